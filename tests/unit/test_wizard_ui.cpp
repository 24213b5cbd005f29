// The wizard's drawing rules that need no dialog: the control-colours
// handler every dialog procedure ends in, and the background gradient with
// its caption.
#include "script_builder.h"
#include "ui/background.h"
#include "ui/control_colors.h"

// ------------------------------------------------------------------ control colours

struct ControlColorsTest : ::testing::Test {
  HWND control = 0;
  HDC dc = 0;
  void SetUp() override {
    control = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
    dc = CreateCompatibleDC(0);
  }
  void TearDown() override {
    DeleteDC(dc);
    DestroyWindow(control);
  }
  // Sentinels, so that a colour the handler did not set is seen as unset.
  void ResetDc() {
    SetTextColor(dc, 0x010101);
    SetBkColor(dc, 0x020202);
    SetBkMode(dc, OPAQUE);
  }
  INT_PTR Handle(ControlColors *record, UINT message = WM_CTLCOLORSTATIC) {
    SetWindowLongPtrA(control, GWLP_USERDATA, (LONG_PTR)record);
    ResetDc();
    return ControlColorsHandler(message, (WPARAM)dc, (LPARAM)control);
  }
};

TEST_F(ControlColorsTest, ColoursAndModes) {
  struct Case {
    const char *name;
    ControlColors record;
    COLORREF text, background;
    int mode;
  } cases[] = {
      {"text only", {0x123456, 0x654321, 0, 0, TRANSPARENT, CC_TEXT}, 0x123456, 0x020202, TRANSPARENT},
      {"system text colour", {COLOR_WINDOWTEXT, 0, 0, 0, OPAQUE, CC_TEXT | CC_TEXT_SYSCOLOR},
       GetSysColor(COLOR_WINDOWTEXT), 0x020202, OPAQUE},
      {"background only", {0x123456, 0x00FF00, 0, 0, OPAQUE, CC_BK}, 0x010101, 0x00FF00, OPAQUE},
      {"system background", {0, COLOR_HIGHLIGHT, 0, 0, TRANSPARENT, CC_BK | CC_BK_SYSCOLOR}, 0x010101,
       GetSysColor(COLOR_HIGHLIGHT), TRANSPARENT},
      {"mode alone is always applied", {0x123456, 0x654321, 0, 0, TRANSPARENT, 0}, 0x010101, 0x020202,
       TRANSPARENT},
  };
  for (auto &c : cases) {
    EXPECT_EQ(Handle(&c.record), 0) << c.name;
    EXPECT_EQ(GetTextColor(dc), c.text) << c.name;
    EXPECT_EQ(GetBkColor(dc), c.background) << c.name;
    EXPECT_EQ(GetBkMode(dc), c.mode) << c.name;
  }
}

TEST_F(ControlColorsTest, NoRecordOrOtherMessageLeavesThePlatformColours) {
  ControlColors record = {0x123456, 0x654321, BS_SOLID, 0, TRANSPARENT, CC_TEXT | CC_BK | CC_BRUSH};
  EXPECT_EQ(Handle(0), 0);
  EXPECT_EQ(GetTextColor(dc), 0x010101u);
  for (UINT message : {(UINT)WM_PAINT, (UINT)WM_CTLCOLORMSGBOX, (UINT)WM_CTLCOLORSTATIC + 1}) {
    EXPECT_EQ(Handle(&record, message), 0) << message;
    EXPECT_EQ(GetTextColor(dc), 0x010101u) << message;
    EXPECT_EQ(record.brush, 0u);
  }
  // Every control-colour message from edit to static is answered.
  for (UINT message = WM_CTLCOLOREDIT; message <= WM_CTLCOLORSTATIC; message++) {
    EXPECT_NE(Handle(&record, message), 0) << message;
    EXPECT_EQ(GetTextColor(dc), 0x123456u) << message;
  }
}

TEST_F(ControlColorsTest, OneLiveBrushPerRecord) {
  ControlColors solid = {0, 0x00FF00, BS_SOLID, 0, OPAQUE, CC_BRUSH};
  HBRUSH first = (HBRUSH)Handle(&solid);
  ASSERT_NE(first, (HBRUSH)0);
  EXPECT_EQ((uint32_t)(UINT_PTR)first, solid.brush);
  LOGBRUSH made;
  ASSERT_EQ(GetObjectA(first, sizeof made, &made), (int)sizeof made);
  EXPECT_EQ(made.lbStyle, (UINT)BS_SOLID);
  EXPECT_EQ(made.lbColor, 0x00FF00u);
  EXPECT_EQ(GetBkColor(dc), 0x020202u);  // the brush alone does not set the background
  HBRUSH second = (HBRUSH)Handle(&solid);
  EXPECT_EQ((uint32_t)(UINT_PTR)second, solid.brush);
  EXPECT_EQ(GetObjectType(first), 0u);  // the previous brush is gone
  // A hollow brush lets the parent's background show through.
  ControlColors hollow = {0, 0, BS_HOLLOW, 0, TRANSPARENT, CC_BRUSH};
  HBRUSH none = (HBRUSH)Handle(&hollow);
  ASSERT_EQ(GetObjectA(none, sizeof made, &made), (int)sizeof made);
  EXPECT_EQ(made.lbStyle, (UINT)BS_HOLLOW);
  DeleteObject(second);
  DeleteObject(none);
}

// ------------------------------------------------------------------ background

struct Background : ::testing::Test {
  ScriptBuilder b;
  HDC dc = 0;
  HBITMAP bitmap = 0;
  uint32_t *pixels = 0;
  int width = 0, height = 0;
  void SetUp() override {
    ResetRuntimeState();
    b.header.bgTopColor = 0x0000FF;     // red
    b.header.bgBottomColor = 0xFF0000;  // blue
  }
  void TearDown() override {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
  }
  // Paints into a top-down 32-bit surface first filled with grey.
  void Paint(int w, int h) {
    ASSERT_EQ(b.Load(), 0);
    width = w;
    height = h;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -(h + 4);  // room below the client for a last whole band
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(0);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void **)&pixels, 0, 0);
    SelectObject(dc, bitmap);
    for (int i = 0; i < w * (h + 4); i++) pixels[i] = 0x808080;
    PaintBackground(dc, w, h);
    GdiFlush();
  }
  COLORREF At(int x, int y) {  // surface pixels are 0x00RRGGBB
    uint32_t p = pixels[y * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  static COLORREF Band(int y, int h) {  // red falls, blue rises, truncated
    return RGB(255 * (h - y) / h, 0, 255 * y / h);
  }
};

TEST_F(Background, BandsOfFourPixelsTheLastClipped) {
  Paint(8, 10);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 8; x += 7) EXPECT_EQ(At(x, y), Band(y / 4 * 4, 10)) << "row " << y;
  EXPECT_EQ(At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(At(0, 4), RGB(153, 0, 102));
  EXPECT_EQ(At(0, 9), RGB(51, 0, 204));
  // The last band is a whole one: a window's client area clips it.
  EXPECT_EQ(At(0, 11), RGB(51, 0, 204));
  EXPECT_EQ(At(0, 12), RGB(128, 128, 128));
}

TEST_F(Background, EqualColoursAreUniformAndNothingWithoutHeight) {
  b.header.bgTopColor = b.header.bgBottomColor = 0x336699;
  Paint(4, 37);
  for (int y = 0; y < 37; y++) EXPECT_EQ(At(2, y), (COLORREF)0x336699) << y;
  Paint(4, 0);
  EXPECT_EQ(At(0, 0), RGB(128, 128, 128));
}

TEST_F(Background, CaptionOnlyWithATextColour) {
  lstrcpyA(gCaption, "WWWW");
  Paint(200, 40);  // bgTextColor -1: the gradient alone
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) ASSERT_EQ(At(x, y), Band(y / 4 * 4, 40)) << x << "," << y;
  b.header.bgTextColor = 0x00FF00;
  Paint(200, 40);
  int green = 0, outside = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) {
      if (At(x, y) == Band(y / 4 * 4, 40)) continue;
      if (At(x, y) == RGB(0, 255, 0)) green++;
      if (x < 16 || y < 8) outside++;
    }
  EXPECT_GT(green, 0);      // drawn in the text colour, transparently
  EXPECT_EQ(outside, 0);    // from (16, 8) on
}
