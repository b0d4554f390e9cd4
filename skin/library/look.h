/* Inside SkinH_EL.dll: the brushes and font of an attached skin, which every
   skinned window draws with. */
#ifndef SORVALEN_SKIN_LIBRARY_LOOK_H
#define SORVALEN_SKIN_LIBRARY_LOOK_H

#include <windows.h>

#include "skin/library/parse.h"

/* The GDI objects of one attached skin. Never freed: windows may keep its font. */
typedef struct SkinLook {
    COLORREF colours[kSkinColourCount];
    HBRUSH brushes[kSkinColourCount];
    HFONT font;
    int cornerRadius;
    int borderWidth;
    LOGFONTA messageFont;      /* the system's message box font */
    LOGFONTA guiFont;          /* the system's DEFAULT_GUI_FONT */
    struct SkinLook* previous; /* skins attached before this one */
} SkinLook;

/* The look in force; null until the first successful attach. */
extern SkinLook* volatile g_look;

/* A new look for the skin, or null when a brush or the font cannot be made. */
SkinLook* CreateLook(const ParsedSkin* skin);

/* 1 for the font of any look attached so far. */
int IsSkinFont(HFONT font);

#endif
