/* Inside SkinH_EL.dll: push buttons drawn by the skin, a Button window of a push
   button style (the style may change, the class does not). */
#ifndef SORVALEN_SKIN_LIBRARY_BUTTON_H
#define SORVALEN_SKIN_LIBRARY_BUTTON_H

#include <windows.h>

int IsPushButton(HWND button);
LRESULT SkinButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
void ForgetButton(HWND button);

#endif
