/* Inside SkinH_EL.dll: a skin file's fields. */
#ifndef SORVALEN_SKIN_LIBRARY_PARSE_H
#define SORVALEN_SKIN_LIBRARY_PARSE_H

#include <windows.h>

#include "skin/skin_format.h"

/* A skin file's fields, copied out of the caller's bytes. */
typedef struct ParsedSkin {
    COLORREF colours[kSkinColourCount];
    int fontHeight;
    int fontWeight;
    int fontCharset;
    int faceCount;
    char faces[kSkinFaceSlots][kSkinFaceSize];
    int cornerRadius;
    int borderWidth;
} ParsedSkin;

/* 1 when the bytes are a valid skin file of exactly `size` bytes. */
int ParseSkin(const unsigned char* bytes, int size, ParsedSkin* out);

#endif
