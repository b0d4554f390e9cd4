/* The look of an attached skin: its brushes and the installed face it names first. */
#include "skin/library/look.h"

/* Head of the chain of attached looks; IsSkinFont walks it through each look's previous link. */
SkinLook* volatile g_look;

/* Any callback means at least one font matched the requested face; returning 0 stops the
   enumeration after that first match. */
static int CALLBACK NoteFace(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM found)
{
    (void)font, (void)metrics, (void)type;
    *(int*)found = 1;
    return 0;
}

static int FaceInstalled(HDC dc, const char* face)
{
    LOGFONTA wanted;
    int found = 0;
    ZeroMemory(&wanted, sizeof wanted);
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
    /* The face name is part of the query, so GDI calls NoteFace only for fonts of that face. */
    EnumFontFamiliesExA(dc, &wanted, NoteFace, (LPARAM)&found, 0);
    return found;
}

static HFONT CreateSkinFont(const ParsedSkin* skin)
{
    LOGFONTA font;
    HDC screen = GetDC(0);
    int chosen = 0, i;
    /* Takes the first installed face in the skin's order; when none is installed, chosen stays 0
       and the font still asks for the first named face. */
    for (i = 0; i < skin->faceCount; ++i) {
        if (FaceInstalled(screen, skin->faces[i])) {
            chosen = i;
            break;
        }
    }
    ReleaseDC(0, screen);

    ZeroMemory(&font, sizeof font);
    font.lfHeight = skin->fontHeight;
    font.lfWeight = skin->fontWeight;
    font.lfCharSet = (BYTE)skin->fontCharset;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    lstrcpynA(font.lfFaceName, skin->faces[chosen], LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

/* Also frees a partly built look: zeroed handles are skipped, so it can run after any failed step
   of CreateLook. */
static void DeleteLook(SkinLook* look)
{
    int i;
    for (i = 0; i < kSkinColourCount; ++i)
        if (look->brushes[i]) DeleteObject(look->brushes[i]);
    if (look->font) DeleteObject(look->font);
    HeapFree(GetProcessHeap(), 0, look);
}

SkinLook* CreateLook(const ParsedSkin* skin)
{
    NONCLIENTMETRICSA metrics;
    int i;
    /* Zeroed memory lets DeleteLook tell made brushes from unmade ones and leaves messageFont
       empty if the system query fails. */
    SkinLook* look = (SkinLook*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *look);
    if (!look) return 0;
    for (i = 0; i < kSkinColourCount; ++i) {
        look->colours[i] = skin->colours[i];
        look->brushes[i] = CreateSolidBrush(skin->colours[i]);
        if (!look->brushes[i]) {
            DeleteLook(look);
            return 0;
        }
    }
    look->font = CreateSkinFont(skin);
    if (!look->font) {
        DeleteLook(look);
        return 0;
    }
    look->cornerRadius = skin->cornerRadius;
    look->borderWidth = skin->borderWidth;

    /* The size without iPaddedBorderWidth, which systems before Vista refuse. */
    ZeroMemory(&metrics, sizeof metrics);
    metrics.cbSize = sizeof metrics - sizeof metrics.iPaddedBorderWidth;
    /* On failure messageFont keeps its zeroed face name, which SameFace in the subclass never
       matches. */
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        look->messageFont = metrics.lfMessageFont;
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof look->guiFont, &look->guiFont);
    return look;
}

int IsSkinFont(HFONT font)
{
    const SkinLook* look;
    /* Fonts of looks attached earlier still count, since windows may still hold them. */
    for (look = g_look; look; look = look->previous)
        if (look->font == font) return 1;
    return 0;
}
