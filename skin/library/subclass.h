/* Inside SkinH_EL.dll: the subclass every skinned window gets. */
#ifndef SORVALEN_SKIN_LIBRARY_SUBCLASS_H
#define SORVALEN_SKIN_LIBRARY_SUBCLASS_H

#include <windows.h>

/* Subclasses one window. A window created from now on gets the skin's font and
   colours after WM_CREATE; an `existing` one gets them at once. */
void SkinWindow(HWND window, int existing);

#endif
