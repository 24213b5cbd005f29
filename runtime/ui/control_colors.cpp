// A control is bound to a ControlColors record of the loaded header by the
// record's address in its user data (the control-colours instruction sets it).
#include "control_colors.h"

static COLORREF Colour(uint32_t value, bool systemColour) {
  return systemColour ? GetSysColor((int)value) : value;
}

INT_PTR ControlColorsHandler(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < WM_CTLCOLOREDIT || message > WM_CTLCOLORSTATIC) return 0;
  ControlColors *c = (ControlColors *)GetWindowLongPtrA((HWND)lParam, GWLP_USERDATA);
  if (!c) return 0;
  HDC dc = (HDC)wParam;
  uint32_t flags = c->flags;
  if (flags & CC_TEXT) SetTextColor(dc, Colour(c->textColor, flags & CC_TEXT_SYSCOLOR));
  SetBkMode(dc, (int)c->bkMode);
  COLORREF background = Colour(c->bgColor, flags & CC_BK_SYSCOLOR);
  if (flags & CC_BK) SetBkColor(dc, background);
  if (flags & CC_BRUSH) {
    // One live brush per record: the previous one goes. A hatched style
    // takes the first hatch pattern (horizontal): the record has no field
    // for it.
    if (c->brush) DeleteObject((HGDIOBJ)(UINT_PTR)c->brush);
    LOGBRUSH brush = {c->brushStyle, background, HS_HORIZONTAL};
    c->brush = (uint32_t)(UINT_PTR)CreateBrushIndirect(&brush);
  }
  return (INT_PTR)c->brush;
}
