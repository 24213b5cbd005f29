/*
 * Paints the full-screen background window: horizontal bands 4 pixels tall, each a linear blend of
 * the header's top and bottom colours, then the caption in the background font when a text colour
 * is set. The window procedure pins the window behind the main dialog and keeps it inactive.
 */
#include "background.h"

#include "../base/state.h"
#include "../script/header.h"

void PaintBackground(HDC dc, int width, int height) {
  const ScriptHeader *h = gScript.header;
  int y = 0;
  for (; y < height; y += 4) {
    // Each channel from top (y = 0) to bottom (y = height), truncated.
    COLORREF colour = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int top = (h->bgTopColor >> shift) & 0xFF, bottom = (h->bgBottomColor >> shift) & 0xFF;
      // Integer blend per channel, e.g. top 0, bottom 255, height 400 at y = 200: (0*200 +
      // 255*200) / 400 = 127. A height of 0 never enters the loop.
      colour |= (COLORREF)((top * (height - y) + bottom * y) / height) << shift;
    }
    RECT band = {0, y, width, y + 4};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
  // 0xFFFFFFFF means no caption is drawn.
  if (h->bgTextColor == 0xFFFFFFFF) return;
  const LOGFONTA *description = (const LOGFONTA *)GetBackgroundFont();
  HFONT font = description ? CreateFontIndirectA(description) : 0;
  if (!font) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, h->bgTextColor);
  HGDIOBJ previous = SelectObject(dc, font);
  // y is now the first multiple of 4 not below height, e.g. 12 for a height of 10.
  RECT text = {16, 8, width, y};  // down to the end of the last band
  DrawTextA(dc, gCaption, -1, &text, DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, previous);
  DeleteObject(font);
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGING) {
    // Wherever the platform would put it: behind the main dialog, inactive.
    WINDOWPOS *position = (WINDOWPOS *)lParam;
    position->flags |= SWP_NOACTIVATE;
    position->hwndInsertAfter = gMainWindow;
  } else if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    PaintBackground(dc, client.right, client.bottom);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
