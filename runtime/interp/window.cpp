// Window and interface instructions: finding windows and sending them
// messages, waiting, the detail windows, dialog items, control colours,
// pictures, fonts, showing and enabling, the redraw lock. Window handles,
// messages and ids travel through variables as decimal text.
//
// They run on whichever thread runs the sequence; windows of the interface
// thread receive the messages synchronously. The main window is the one the
// instruction captured when it started (none before the wizard exists).
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

static HWND WindowParam(int k) { return (HWND)(INT_PTR)GetIntParam(k); }

// Operand p3 or p4 of the find and send instructions: the text in its buffer
// (3 or 4) passed as a pointer when the mode bit is set, else the number the
// text holds.
static LPARAM ModeOperand(int k, int32_t modes) {
  char *text = GetStringParam(STR_PARAM(k, k));
  return (modes & (1 << (k - 3))) ? (LPARAM)text : (LPARAM)ParseNumber(text);
}

// Stores a handle or result in var p0 unless p0 is negative (no output).
static void StoreOptional(ExecFrame *f, int32_t value) {
  if (f->p[0] >= 0) StoreNumber(f, f->p[0], value);
}

int32_t Exec_OP_FIND_WINDOW(ExecFrame *f) {
  HWND parent = (HWND)ModeOperand(3, f->p[5]);
  HWND after = (HWND)ModeOperand(4, f->p[5]);
  const char *className = GetStringParam(STR_PARAM(1, 0));
  const char *title = GetStringParam(STR_PARAM(2, 1));
  HWND found = FindWindowExA(parent, after, *className ? className : 0, *title ? title : 0);
  StoreOptional(f, (int32_t)(INT_PTR)found);
  return 0;
}

int32_t Exec_OP_SEND_MESSAGE(ExecFrame *f) {
  WPARAM wParam = (WPARAM)ModeOperand(3, f->p[5]);
  LPARAM lParam = ModeOperand(4, f->p[5]);
  HWND window = WindowParam(1);
  UINT message = (UINT)GetIntParam(2);
  int32_t timeout = f->p[5] >> 2;
  DWORD_PTR result = 0;
  if (!timeout) {
    result = (DWORD_PTR)SendMessageA(window, message, wParam, lParam);
  } else if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, (UINT)timeout, &result)) {
    // No answer in time: the result is undefined, so 0 is stored.
    result = 0;
    f->failures = 1;
  }
  StoreOptional(f, (int32_t)result);
  return 0;
}

int32_t Exec_OP_IS_WINDOW(ExecFrame *f) { return IsWindow(WindowParam(0)) ? f->p[1] : f->p[2]; }

int32_t Exec_OP_SLEEP(ExecFrame *f) {
  int32_t ms = GetIntParam(0);
  Sleep(ms > 1 ? (DWORD)ms : 1);
  return 0;
}

int32_t Exec_OP_TO_FRONT(ExecFrame *f) {
  SetForegroundWindow(f->mainWindow);
  return 0;
}

int32_t Exec_OP_DETAIL_WINDOWS(ExecFrame *f) {
  if (gDetailsButton) ShowWindow(gDetailsButton, f->p[1]);
  if (gDetailList) ShowWindow(gDetailList, f->p[0]);
  return 0;
}

int32_t Exec_OP_GET_DLG_ITEM(ExecFrame *f) {
  StoreNumber(f, f->p[0], (int32_t)(INT_PTR)GetDlgItem(WindowParam(1), GetIntParam(2)));
  return 0;
}

// A record outside the colours block binds nothing: the instruction fails
// rather than hand the dialog an address outside the header.
int32_t Exec_OP_CONTROL_COLORS(ExecFrame *f) {
  HWND window = WindowParam(0);
  ControlColors *colors = GetControlColors((uint32_t)f->p[1]);
  if (!colors) f->failures = 1;
  else SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)colors);
  return 0;
}

int32_t Exec_OP_LOAD_IMAGE(ExecFrame *f) {
  const char *file = GetStringParam(STR_PARAM(0, 0));
  HWND control = GetDlgItem(f->mainWindow, f->p[1]);
  RECT r = {};
  GetClientRect(control, &r);
  HANDLE image = LoadImageA(0, file, IMAGE_BITMAP, r.right * f->p[2], r.bottom * f->p[2], LR_LOADFROMFILE);
  HGDIOBJ previous = (HGDIOBJ)SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)image);
  if (previous) DeleteObject(previous);
  return 0;
}

int32_t Exec_OP_MAKE_FONT(ExecFrame *f) {
  // On the running thread's stack (both threads may make fonts); the
  // fields the instruction does not set stay 0.
  LOGFONTA font = {};
  HDC dc = GetDC(f->mainWindow);
  int pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(f->mainWindow, dc);
  font.lfHeight = -MulDiv(GetIntParam(2), pixelsPerInch, 72);
  font.lfWeight = GetIntParam(3);
  font.lfItalic = (BYTE)(f->p[4] & 1);
  font.lfUnderline = (BYTE)(f->p[4] & 2);
  font.lfStrikeOut = (BYTE)(f->p[4] & 4);
  font.lfCharSet = DEFAULT_CHARSET;
  // A face name longer than the field keeps its whole leading characters.
  const char *face = GetStringParam(STR_PARAM(1, 0));
  const char *end = face;
  for (const char *next; *end && (next = CharNextA(end)) - face < LF_FACESIZE;) end = next;
  CopyBytes(font.lfFaceName, face, (int)(end - face));
  font.lfFaceName[end - face] = 0;
  StoreNumber(f, f->p[0], (int32_t)(INT_PTR)CreateFontIndirectA(&font));
  return 0;
}

int32_t Exec_OP_SHOW_ENABLE_WINDOW(ExecFrame *f) {
  HWND window = WindowParam(0);
  int32_t value = GetIntParam(1);
  if (f->p[3]) {
    EnableWindow(window, value != 0);
    return 0;
  }
  // Showing the main dialog outright switches its drawing back on, as the
  // platform does: the hold ends with it.
  if (window == f->mainWindow && value) gMainDrawingHeld = 0;
  ShowWindow(window, value);
  return 0;
}

int32_t Exec_OP_REDRAW_LOCK(ExecFrame *f) {
  // Drawing comes back only once the main window has been shown.
  WPARAM on = (WPARAM)(f->p[0] & gMainWindowShown);
  gMainDrawingHeld = gMainWindowShown && !on;
  SendMessageA(f->mainWindow, WM_SETREDRAW, on, 0);
  if (f->p[0]) InvalidateRect(f->mainWindow, 0, FALSE);
  return 0;
}
