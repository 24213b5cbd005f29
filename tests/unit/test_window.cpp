// Window and interface instructions against real windows: messages with and
// without a time-out, finding windows, pictures, fonts, the redraw lock and
// the detail windows; section properties and setup types on loaded records.
#include <string>
#include <vector>

#include "script_builder.h"
#include "test_engine_fixture.h"

namespace {

enum { V_OUT = 3 };

std::string Num(const void *handle) { return std::to_string((int32_t)(INT_PTR)handle); }

// A top-level window of class "SatchelTestWin" that records the WM_SETREDRAW
// values it receives.
std::vector<WPARAM> gRedraws;
LRESULT CALLBACK RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETREDRAW) gRedraws.push_back(wp);
  return DefWindowProcA(w, m, wp, lp);
}
HWND MakeWindow(const char *title, HWND parent = 0, int id = 0, const char *cls = "SatchelTestWin",
                DWORD style = 0) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "SatchelTestWin";
    RegisterClassA(&wc);
    registered = true;
  }
  style |= parent ? WS_CHILD : WS_POPUP;
  return CreateWindowExA(0, cls, title, style, 0, 0, 120, 80, parent, (HMENU)(INT_PTR)id, 0, 0);
}

// A window owned by another thread that stops answering while `hold` is set.
struct StuckWindow {
  HWND window = 0;
  HANDLE ready = CreateEventA(0, TRUE, FALSE, 0), release = CreateEventA(0, TRUE, FALSE, 0);
  HANDLE thread;
  static DWORD WINAPI Run(void *p) {
    StuckWindow *s = (StuckWindow *)p;
    s->window = MakeWindow("stuck");
    SetEvent(s->ready);
    WaitForSingleObject(s->release, INFINITE);  // no messages handled meanwhile
    DestroyWindow(s->window);
    return 0;
  }
  StuckWindow() {
    thread = CreateThread(0, 0, Run, this, 0, 0);
    WaitForSingleObject(ready, INFINITE);
  }
  ~StuckWindow() {
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

struct Window : EngineFixture {
  // Emits the instructions, loads once, runs them in order.
  void RunAll(const std::vector<Instruction> &list) {
    std::vector<int> at;
    for (auto &i : list) at.push_back(b.Emit(i.opcode, i.params[0], i.params[1], i.params[2], i.params[3],
                                             i.params[4], i.params[5]));
    ASSERT_EQ(b.Load(), 0);
    for (int i : at) ExecuteInstruction(GetInstruction(i));
  }
  void Run1(int32_t op, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0,
            int32_t p5 = 0) {
    RunAll({Instruction{op, {p0, p1, p2, p3, p4, p5}}});
  }
  int32_t S(const std::string &text) { return b.Str(text); }
  void TearDown() override {
    gMainWindowShown = gMainDrawingHeld = 0;
    gDetailList = gDetailsButton = 0;
    EngineFixture::TearDown();
  }
};

TEST_F(Window, SendMessageOperandModesAndTimeOut) {
  HWND target = MakeWindow("before");
  // p5 = 2: lParam is the text of p4, wParam the number in p3.
  Run1(OP_SEND_MESSAGE, V_OUT, S(Num(target)), S(std::to_string(WM_SETTEXT)), S("0"), S("after"), 2);
  char title[32];
  GetWindowTextA(target, title, sizeof title);
  EXPECT_STREQ(title, "after");
  EXPECT_STREQ(Var(V_OUT), "1");
  Reset();
  Run1(OP_SEND_MESSAGE, V_OUT, S(Num(target)), S(std::to_string(WM_GETTEXTLENGTH)), S(""), S(""), 0);
  EXPECT_STREQ(Var(V_OUT), "5");
  EXPECT_EQ(gFlags[RF_ERROR], 0);

  // A window that does not answer: with a 1 ms time-out (p5 = 4) the
  // instruction fails and stores 0 instead of waiting.
  {
    StuckWindow stuck;
    Reset();
    lstrcpyA(Var(V_OUT), "x");
    Run1(OP_SEND_MESSAGE, V_OUT, S(Num(stuck.window)), S(std::to_string(WM_NULL)), S(""), S(""), 4);
    EXPECT_EQ(gFlags[RF_ERROR], 1);
    EXPECT_STREQ(Var(V_OUT), "0");
  }
  // Negative p0: no output.
  Reset();
  lstrcpyA(Var(V_OUT), "kept");
  Run1(OP_SEND_MESSAGE, -1, S(Num(target)), S(std::to_string(WM_GETTEXTLENGTH)), S(""), S(""), 0);
  EXPECT_STREQ(Var(V_OUT), "kept");
  DestroyWindow(target);
}

TEST_F(Window, FindWindowAndIsWindow) {
  HWND a = MakeWindow("satchel-find-me");
  HWND child = MakeWindow("kid", a, 7, "STATIC");
  Run1(OP_FIND_WINDOW, V_OUT, S("SatchelTestWin"), S("satchel-find-me"), S(""), S(""), 0);
  EXPECT_EQ(std::string(Var(V_OUT)), Num(a));
  Reset();  // a child by class under a parent given as a number (p5 = 0)
  Run1(OP_FIND_WINDOW, V_OUT, S("Static"), S(""), S(Num(a)), S("0"), 0);
  EXPECT_EQ(std::string(Var(V_OUT)), Num(child));
  Reset();  // nothing found: 0, and never a failure
  Run1(OP_FIND_WINDOW, V_OUT, S("NoSuchClassHere"), S(""), S(""), S(""), 0);
  EXPECT_STREQ(Var(V_OUT), "0");
  EXPECT_EQ(gFlags[RF_ERROR], 0);

  Reset();
  RunAll({{OP_GET_DLG_ITEM, {V_OUT, S(Num(a)), S("7")}}});
  EXPECT_EQ(std::string(Var(V_OUT)), Num(child));

  Reset();
  int check = b.Emit(OP_IS_WINDOW, S(Num(a)), 11, 22);
  int bad = b.Emit(OP_IS_WINDOW, S("12345"), 11, 22);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(ExecuteInstruction(GetInstruction(check)), 11);
  EXPECT_EQ(ExecuteInstruction(GetInstruction(bad)), 22);
  DestroyWindow(a);
}

TEST_F(Window, ShowEnableDetailWindowsAndRedrawLock) {
  HWND main = MakeWindow("main");
  HWND list = MakeWindow("list", main, 1016, "STATIC");
  HWND button = MakeWindow("button", main, 1027, "BUTTON", WS_VISIBLE);
  gMainWindow = main;
  Run1(OP_SHOW_ENABLE_WINDOW, S(Num(button)), S("0"), 0, 1);  // disable
  EXPECT_FALSE(IsWindowEnabled(button));
  Reset();
  gMainWindow = main;
  Run1(OP_SHOW_ENABLE_WINDOW, S(Num(main)), S("5"), 0, 0);  // show
  EXPECT_TRUE(IsWindowVisible(main));

  // The detail windows: only those the install page recorded.
  Reset();
  Run1(OP_DETAIL_WINDOWS, SW_SHOW, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_TRUE(IsWindowVisible(button));
  gDetailList = list;
  gDetailsButton = button;
  Reset();
  gDetailList = list;
  gDetailsButton = button;
  Run1(OP_DETAIL_WINDOWS, SW_SHOW, SW_HIDE);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_FALSE(IsWindowVisible(button));

  // Drawing comes back only once the main window has been shown; 2 AND 1 is 0.
  // Off on a shown main window, it is held off (the wizard keeps the
  // platform's own showing from undoing it); before, the first showing ends it.
  struct Case {
    int shown, value;
    WPARAM sent;
    int held;
  } cases[] = {{1, 1, 1, 0}, {1, 0, 0, 1}, {1, 2, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}};
  for (auto &c : cases) {
    Reset();
    gMainWindow = main;
    gMainWindowShown = c.shown;
    gMainDrawingHeld = !c.held;
    gRedraws.clear();
    Run1(OP_REDRAW_LOCK, c.value);
    ASSERT_EQ(gRedraws.size(), 1u);
    EXPECT_EQ(gRedraws[0], c.sent) << c.shown << " " << c.value;
    EXPECT_EQ(gMainDrawingHeld, c.held) << c.shown << " " << c.value;
  }
  // Showing the main window outright ends the hold, as it turns drawing on.
  Reset();
  gMainWindow = main;
  gMainDrawingHeld = 1;
  Run1(OP_SHOW_ENABLE_WINDOW, S(Num(main)), S(std::to_string(SW_SHOWNA)), 0, 0);
  EXPECT_EQ(gMainDrawingHeld, 0);
  EXPECT_TRUE(IsWindowVisible(main));
  ShowWindow(main, SW_HIDE);
  gMainDrawingHeld = 0;
  DestroyWindow(main);
}

TEST_F(Window, MakeFontFields) {
  std::string face(40, 'F');  // longer than the 32-byte field
  Run1(OP_MAKE_FONT, V_OUT, S(face), S("12"), S("700"), 1 | 4);
  HFONT font = (HFONT)(INT_PTR)ParseNumber(Var(V_OUT));
  ASSERT_NE(font, (HFONT)0);
  LOGFONTA lf = {};
  ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), (int)sizeof lf);
  HDC dc = GetDC(0);
  EXPECT_EQ(lf.lfHeight, -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72));
  ReleaseDC(0, dc);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_NE(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfUnderline, 0);
  EXPECT_NE(lf.lfStrikeOut, 0);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(std::string(lf.lfFaceName), std::string(31, 'F'));
  DeleteObject(font);
}

TEST_F(Window, LoadImageSizesToTheControl) {
  // A 2 x 2 24-bit bitmap file.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string file = std::string(temp) + "satchel-picture.bmp";
  std::vector<uint8_t> bmp(54 + 16, 0);
  bmp[0] = 'B', bmp[1] = 'M', bmp[2] = (uint8_t)bmp.size(), bmp[10] = 54, bmp[14] = 40;
  bmp[18] = 2, bmp[22] = 2, bmp[26] = 1, bmp[28] = 24;
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  DWORD done;
  WriteFile(h, bmp.data(), (DWORD)bmp.size(), &done, 0);
  CloseHandle(h);

  HWND main = MakeWindow("main");
  HWND picture = MakeWindow("", main, 1046, "STATIC", SS_BITMAP);
  struct Case {
    int factor;
    LONG width, height;  // 0: the control's client size
  } cases[] = {{0, 2, 2}, {1, 0, 0}};
  for (auto &c : cases) {
    // A bitmap control takes the size of its picture: set it again each time.
    SetWindowPos(picture, 0, 0, 0, 30, 20, SWP_NOZORDER);
    RECT client;
    GetClientRect(picture, &client);
    if (!c.width) c.width = client.right, c.height = client.bottom;
    ASSERT_GT(client.right, 2);
    Reset();
    gMainWindow = main;
    Run1(OP_LOAD_IMAGE, S(file), 1046, c.factor);
    HBITMAP shown = (HBITMAP)SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0);
    ASSERT_NE(shown, (HBITMAP)0) << c.factor;
    BITMAP info = {};
    GetObjectA(shown, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
  }
  Reset();  // a missing file leaves no picture and never fails
  gMainWindow = main;
  Run1(OP_LOAD_IMAGE, S(file + ".missing"), 1046, 0);
  EXPECT_EQ(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  DestroyWindow(main);
  DeleteFileA(file.c_str());
}

TEST_F(Window, ControlColorsBindsARecordInsideTheBlock) {
  b.colors.resize(2);
  HWND w = MakeWindow("coloured");
  Run1(OP_CONTROL_COLORS, S(Num(w)), (int32_t)sizeof(ControlColors));
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), (LONG_PTR)GetControlColors(sizeof(ControlColors)));
  EXPECT_NE(GetWindowLongPtrA(w, GWLP_USERDATA), 0);
  // The block runs to the end of the header item: an offset whose record
  // would reach past it binds nothing.
  for (int32_t offset : {(int32_t)(b.item.size() - HEADER_GUARD_BYTES - sizeof(ControlColors) + 1), 0x7FFFFFF0, -24}) {
    Reset();
    b.colors.resize(2);
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);
    Run1(OP_CONTROL_COLORS, S(Num(w)), offset);
    EXPECT_EQ(gFlags[RF_ERROR], 1) << offset;
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0) << offset;
  }
  DestroyWindow(w);
}

TEST_F(Window, SectionPropertiesReadWriteAndBounds) {
  b.AddSection("group", SF_GROUP_START);
  b.AddSection("a", 0, -1, 0, 7);
  b.AddSection("locked", SF_READ_ONLY);
  b.AddSection("", SF_GROUP_END);
  lstrcpyA(Var(0), "X");
  RunAll({
      {OP_SECTION_PROP, {S("1"), V_OUT, 0}},                                  // read the text
      {OP_SECTION_PROP, {S("1"), 4, SECTION_FIELD_SIZE_KB}},                 // read sizeKb
      {OP_SECTION_PROP, {S("1"), 55, -1, 0, S("renamed " + ScriptBuilder::VarCode(0))}},               // write the text
      {OP_SECTION_PROP, {S("0"), S(std::to_string(SF_GROUP_START | SF_SELECTED)), -3, 1}},  // flags, propagate
  });
  EXPECT_STREQ(Var(V_OUT), "a");
  EXPECT_STREQ(Var(4), "7");
  EXPECT_STREQ(GetSection(1)->text, "renamed X");
  EXPECT_EQ(GetSection(1)->name, 55);
  EXPECT_TRUE(GetSection(1)->flags & SF_TEXT_CHANGED);
  EXPECT_TRUE(GetSection(1)->flags & SF_SELECTED);    // an ordinary member follows the group
  EXPECT_FALSE(GetSection(2)->flags & SF_SELECTED);   // a read-only one does not
  EXPECT_EQ(gFlags[RF_ERROR], 0);

  // Outside the records: a section index past the count (or negative), and a
  // field beyond the record's 262 words, fail and change nothing.
  struct Case {
    const char *index;
    int32_t field;
    int failures;
  } cases[] = {{"4", 1, 1}, {"-1", 1, 1}, {"1", 262, 1}, {"1", -263, 1}, {"1", 261, 0}, {"1", INT32_MIN, 1}};
  for (auto &c : cases) {
    Reset();
    b.AddSection("only", 0);
    b.AddSection("two", 0);
    Run1(OP_SECTION_PROP, S(c.index), V_OUT, c.field, 0, 0);
    EXPECT_EQ(gFlags[RF_ERROR], c.failures) << c.index << " " << c.field;
  }
}

TEST_F(Window, SetupTypesSelectionAndNames) {
  b.header.setupTypeNames[0] = S("Full");
  b.header.setupTypeNames[1] = S("Minimal");
  b.AddSection("core", SF_SELECTED, -1, 0b11);
  b.AddSection("extra", SF_SELECTED, -1, 0b01);
  RunAll({
      {OP_SETUP_TYPE, {S("1"), 0, 1, 1}},           // select type 1
      {OP_SETUP_TYPE, {S("0"), V_OUT, 0, 1}},       // read the selection (t unused)
      {OP_SETUP_TYPE, {S("2"), S("Custom two"), 1, 0}},  // name type 2
      {OP_SETUP_TYPE, {S("2"), 4, 0, 0}},           // read it back
      {OP_SETUP_TYPE, {S("32"), 5, 0, 0}},          // the custom type cannot be addressed
      {OP_SETUP_TYPE, {S("-1"), 5, 0, 0}},
  });
  EXPECT_STREQ(Var(V_OUT), "1");
  EXPECT_FALSE(GetSection(1)->flags & SF_SELECTED);
  EXPECT_STREQ(Var(4), "Custom two");
  EXPECT_EQ(gFlags[RF_ERROR], 2);
}

}  // namespace
