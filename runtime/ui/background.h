// The full-screen background window (class "_Vb"): a vertical gradient from
// bgTopColor to bgBottomColor with the installer caption in BLOCK_BGFONT,
// always directly behind the main dialog and never active.
#ifndef SATCHEL_UI_BACKGROUND_H
#define SATCHEL_UI_BACKGROUND_H

#include "../base/platform.h"

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Paints a client area of width x height: bands of 4 pixels, then the
// caption. Used by the window procedure; separate so that it can be tested.
void PaintBackground(HDC dc, int width, int height);

#endif
