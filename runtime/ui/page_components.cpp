// The components page (template IDD_COMPONENTS): the sections as a tree with
// state images (bitmap IDB_TREE_STATES) and the setup types in a combo box.
// A click on an item or the space bar toggles its section; a setup type
// selects its sections; after each change the group states, the matching
// setup type, the images and the required space are derived again. Hovering
// tells the script which section is under the pointer.
#include "pages.h"

#include <commctrl.h>

#include "../../format/numbers.h"
#include "../../format/ui_ids.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../interp/engine.h"
#include "../script/header.h"
#include "../script/sections.h"
#include "../script/text.h"
#include "control_colors.h"
#include "wizard_ops.h"

// Six state images: partial takes image 3, otherwise 1 plus the section's masked selected flag;
// read-only adds 3, moving into the second set of three.
enum {
  STATE_IMAGES = 6,
  STATE_IMAGE_SIZE = 16,
  TRANSPARENT_COLOUR = 0xFF00FF,
  HIT_ON_ITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMRIGHT | TVHT_ONITEMSTATEICON,  // 0x66
  ITEM_STATE_MASK = TVIS_STATEIMAGEMASK | TVIS_BOLD | TVIS_EXPANDED,                        // 0xF030
};

// Page state, from the page's start to its leaving. The item table holds a
// tree item per section (0: none), followed by a byte per section telling
// whether it has one, which is the visible array of DetectSetupType.
static HWND gComponentsPage;
// gTreeItems and gInTree share one zeroed GlobalAlloc block, freed together in ReleasePage.
static HTREEITEM *gTreeItems;
static uint8_t *gInTree;
static HIMAGELIST gStateImages;
static WNDPROC gTreeProc;
// Compared with each hover so that the script's callback runs only when the section under the
// pointer changes.
static int32_t gHoveredSection;  // -1 (none) from the tree's creation on

// The section of the selected item, or from the mouse of the item under the
// current message's position; -1 when there is none.
static int32_t TreeItemSection(HWND tree, int fromMouse) {
  HTREEITEM item;
  if (fromMouse) {
    // Screen coordinates packed in one value; the short casts keep negative positions on monitors
    // left of or above the primary one.
    DWORD position = GetMessagePos();
    TVHITTESTINFO hit;
    hit.pt.x = (short)LOWORD(position);
    hit.pt.y = (short)HIWORD(position);
    ScreenToClient(tree, &hit.pt);
    SendMessageA(tree, TVM_HITTEST, 0, (LPARAM)&hit);
    // Only the icon, label, state icon or the row to their right count, so a click on the indent
    // or the expand button toggles nothing.
    if (!(hit.flags & HIT_ON_ITEM)) return -1;
    item = hit.hItem;
  } else {
    item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  }
  if (!item) return -1;
  TVITEMA data;
  data.mask = TVIF_PARAM;
  data.hItem = item;
  SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&data);
  // lParam is the section index stored by BuildTree.
  return (int32_t)data.lParam;
}

static LRESULT CALLBACK TreeProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
  // Swallowed here: the page toggles the selected item itself, with the same checks as a click.
  if (message == WM_CHAR && wParam == ' ') {
    NotifyPage(MSG_TREE_TOGGLE);
    return 0;
  }
  // So that the first hover over a newly created tree reports its section even if it equals the
  // last one.
  if (message == WM_DESTROY) gHoveredSection = -1;
  if (message == WM_MOUSEMOVE && IsWindowVisible(tree)) {
    message = MSG_TREE_HOVER;
    lParam = TreeItemSection(tree, 1);
  }
  // Leaving every item sends -1, so the callback runs once more with -1.
  if (message == MSG_TREE_HOVER && (int32_t)lParam != gHoveredSection) {
    gHoveredSection = (int32_t)lParam;
    char saved[TEXT_SIZE];
    // The callback receives the section number in variable 0; the script's own value is saved
    // around it and restored.
    CopyBytes(saved, gVars[0], TEXT_SIZE);
    FormatNumber(gVars[0], gHoveredSection);
    RunCallback(CB_MOUSE_OVER_SECTION);
    CopyBytes(gVars[0], saved, TEXT_SIZE);
  }
  return CallWindowProcA(gTreeProc, tree, message, wParam, lParam);
}

static HWND Tree(HWND page) { return GetDlgItem(page, IDC_TREE); }

static void ShowSetupTypeView(HWND page, uint32_t type) {
  // Only in custom-only mode: the tree and its text are shown just for the custom setup type.
  if (!(gScript.flags & SH_TREE_CUSTOM_ONLY)) return;
  int show = type == SETUP_TYPE_CUSTOM ? SW_SHOWNA : SW_HIDE;
  ShowWindow(Tree(page), show);
  ShowWindow(GetDlgItem(page, IDC_TREE_TEXT), show);
}

// runCallback runs the selection-change callback; detectType derives the setup type from the
// selection and updates the combo box to match.
static void Refresh(HWND page, WPARAM runCallback, LPARAM detectType) {
  HWND tree = Tree(page);
  // Group states are derived before the callback so it sees consistent groups, and again after the
  // setup type may have changed sections.
  UpdateGroupStates(0, 0);
  if (runCallback) RunCallback(CB_SELECTION_CHANGE);
  if (detectType && gInTree) {
    uint32_t type = DetectSetupType(gInTree);
    ApplySetupType(type);
    // The combo box lists only the defined types, in order.
    int position = 0;
    // E.g. names defined for types 0, 2 and 3: type 3 sits at combo position 2.
    for (uint32_t t = 0; t < type; t++)
      if (gScript.header->setupTypeNames[t]) position++;
    SendDlgItemMessageA(page, IDC_SETUP_TYPES, CB_SETCURSEL, position, 0);
    ShowSetupTypeView(page, type);
  }
  UpdateGroupStates(0, 0);
  for (uint32_t i = 0; gTreeItems && i < SectionCount(); i++) {
    // Sections without an item (empty text, group ends) are skipped.
    if (!gTreeItems[i]) continue;
    SectionRecord *s = GetSection(i);
    uint32_t flags = s->flags;
    uint32_t image = flags & SF_PARTIAL ? 3 : 1 + (flags & SF_SELECTED);
    if (flags & SF_READ_ONLY) image += 3;
    TVITEMA item;
    item.mask = TVIF_STATE;
    item.hItem = gTreeItems[i];
    item.state = INDEXTOSTATEIMAGEMASK(image);
    if (flags & SF_BOLD) item.state |= TVIS_BOLD;
    if (flags & SF_EXPANDED) item.state |= TVIS_EXPANDED;
    item.stateMask = ITEM_STATE_MASK;
    // The text is resent only when it was marked changed, and the mark is cleared so later
    // refreshes skip it.
    if (flags & SF_TEXT_CHANGED) {
      item.mask |= TVIF_TEXT;
      item.pszText = s->text;
      s->flags &= ~SF_TEXT_CHANGED;
    }
    SendMessageA(tree, TVM_EXPAND, flags & SF_EXPANDED ? TVE_EXPAND : TVE_COLLAPSE, (LPARAM)gTreeItems[i]);
    SendMessageA(tree, TVM_SETITEMA, 0, (LPARAM)&item);
  }
  InvalidateRect(tree, 0, TRUE);
  // The required space is shown only when the language defines its string.
  if (LanguageStringOffset(LS_SPACE_REQUIRED) > 0)
    ShowSizeText(SumSelectedField(SECTION_FIELD_SIZE_KB), IDC_SPACE_REQUIRED, LANG_REF(LS_SPACE_REQUIRED));
}

static void Toggle(HWND page, int fromMouse) {
  if (gScript.flags & SH_TREE_READ_ONLY) return;
  int32_t index = TreeItemSection(Tree(page), fromMouse);
  SectionRecord *section = index >= 0 ? GetSection((uint32_t)index) : 0;
  // Read-only trees, read-only sections and misses off any item are ignored.
  if (!section || (section->flags & SF_READ_ONLY)) return;
  ToggleSection((uint32_t)index);
  // In custom-only mode the setup type is not detected again: the tree is visible only under the
  // custom type.
  Refresh(page, 1, !(gScript.flags & SH_TREE_CUSTOM_ONLY));
}

static void ChooseSetupType(HWND page) {
  LRESULT position = SendDlgItemMessageA(page, IDC_SETUP_TYPES, CB_GETCURSEL, 0, 0);
  if (position == CB_ERR) return;
  uint32_t type = (uint32_t)SendDlgItemMessageA(page, IDC_SETUP_TYPES, CB_GETITEMDATA, position, 0);
  // The item data is the type index; an out-of-range or unnamed type becomes custom.
  if (type >= SETUP_TYPE_CUSTOM || !gScript.header->setupTypeNames[type]) type = SETUP_TYPE_CUSTOM;
  ApplySetupType(type);
  SendMessageA(page, MSG_SETUP_TYPE_VIEW, 0, type);
  // The user's choice stands: no detection, only the callback and the redraw.
  Refresh(page, 1, 0);
}

static void BuildTree(HWND tree) {
  HTREEITEM parent = 0;
  int groups = 0;
  for (uint32_t i = 0; i < SectionCount(); i++) {
    SectionRecord *s = GetSection(i);
    // Sections with empty text are left out; their entries stay 0 from the zeroed allocation.
    if (!s->text[0]) continue;
    if (s->flags & SF_GROUP_END) {
      // An end without an open group stays at the top.
      if (parent) parent = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)parent);
      continue;
    }
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
    insert.item.pszText = s->text;
    insert.item.lParam = (LPARAM)i;
    insert.item.state = s->flags & SF_EXPANDED ? TVIS_EXPANDED : 0;
    insert.item.stateMask = TVIS_EXPANDED;
    insert.item.cChildren = (s->flags & SF_GROUP_START) != 0;
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&insert);
    gTreeItems[i] = item;
    gInTree[i] = item != 0;
    if (s->flags & SF_GROUP_START) {
      parent = item;
      groups++;
    }
  }
  // Without groups every item is at the root, so the root lines are dropped.
  if (!groups) SetWindowLongA(tree, GWL_STYLE, GetWindowLongA(tree, GWL_STYLE) & ~TVS_LINESATROOT);
}

static void InitPage(HWND page, const PageRecord *record) {
  HWND tree = Tree(page);
  uint32_t count = SectionCount();
  gComponentsPage = page;
  // Room for one handle and one byte per section, plus one byte.
  gTreeItems = (HTREEITEM *)GlobalAlloc(GPTR, count * (sizeof(HTREEITEM) + 1) + 1);
  gInTree = (uint8_t *)(gTreeItems + count);
  gHoveredSection = -1;
  // The previous procedure is kept for TreeProc to forward to.
  gTreeProc = (WNDPROC)SetWindowLongPtrA(tree, GWLP_WNDPROC, (LONG_PTR)TreeProc);

  HBITMAP bitmap = LoadBitmapA(gInstance, MAKEINTRESOURCEA(IDB_TREE_STATES));
  gStateImages = ImageList_Create(STATE_IMAGE_SIZE, STATE_IMAGE_SIZE, ILC_COLOR32 | ILC_MASK, STATE_IMAGES, 0);
  // Magenta pixels of the bitmap become transparent.
  ImageList_AddMasked(gStateImages, bitmap, TRANSPARENT_COLOUR);
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_STATE, (LPARAM)gStateImages);
  // Rows are made at least as tall as the state images so they are not clipped.
  if (SendMessageA(tree, TVM_GETITEMHEIGHT, 0, 0) < STATE_IMAGE_SIZE)
    SendMessageA(tree, TVM_SETITEMHEIGHT, STATE_IMAGE_SIZE, 0);
  DeleteObject(bitmap);

  HWND combo = GetDlgItem(page, IDC_SETUP_TYPES);
  int predefined = 0;
  for (uint32_t t = 0; t < SETUP_TYPE_COUNT; t++) {
    int32_t name = gScript.header->setupTypeNames[t];
    if (!name) continue;
    LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)ExpandString(0, name));
    SendMessageA(combo, CB_SETITEMDATA, at, t);
    if (t < SETUP_TYPE_CUSTOM) predefined = 1;
  }
  // If any named type precedes custom, the combo box is shown with texts from params 0 and 1;
  // otherwise params 2 and 3 are used and the tree takes the focus.
  const int32_t *texts = record->params + (predefined ? 0 : 2);
  SetItemText(page, IDC_TYPES_TEXT - IDC_ITEM_BASE, texts[0]);
  SetItemText(page, IDC_TREE_TEXT - IDC_ITEM_BASE, texts[1]);
  if (gTreeItems) BuildTree(tree);
  if (predefined) ShowWindow(combo, SW_SHOW);
  FocusControl(predefined ? combo : tree);
}

static void ReleasePage(HWND page) {
  // Both leaving and destruction arrive; the second call finds no page and does nothing.
  if (page != gComponentsPage) return;
  // The image list is detached from the tree before it is destroyed.
  SendMessageA(Tree(page), TVM_SETIMAGELIST, TVSIL_STATE, 0);
  ImageList_Destroy(gStateImages);
  GlobalFree(gTreeItems);
  gStateImages = 0;
  gTreeItems = 0;
  gInTree = 0;
  gComponentsPage = 0;
}

static void TreeNotification(HWND page, const NMHDR *header) {
  // A click toggles the item under the pointer.
  if (header->code == (UINT)NM_CLICK) Toggle(page, 1);
  const NMTREEVIEWA *change = (const NMTREEVIEWA *)header;
  // The tree may speak either character set; the fields read are the same.
  if (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW) {
    // Keyboard selection reports its section as a hover too, through the tree's procedure so the
    // same change check applies.
    SendMessageA(header->hwndFrom, MSG_TREE_HOVER, 0, change->itemNew.lParam);
  } else if (header->code == TVN_ITEMEXPANDEDA || header->code == TVN_ITEMEXPANDEDW) {
    SectionRecord *s = GetSection((uint32_t)change->itemNew.lParam);
    if (s) {
      // The expanded state is kept in the section so Refresh restores it instead of collapsing the
      // group.
      if (change->action & TVE_EXPAND) s->flags |= SF_EXPANDED;
      else s->flags &= ~SF_EXPANDED;
    }
  }
}

INT_PTR CALLBACK ComponentsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, (const PageRecord *)lParam);
      break;
    case MSG_PAGE_SHOWN:
      Refresh(page, 0, 1);
      break;
    case MSG_PAGE_REFRESH:
      Refresh(page, wParam, lParam);
      break;
    case MSG_TREE_TOGGLE:
      Toggle(page, 0);
      break;
    case MSG_SETUP_TYPE_VIEW:
      ShowSetupTypeView(page, (uint32_t)lParam);
      break;
    case WM_NOTIFY:
      if (((const NMHDR *)lParam)->idFrom == IDC_TREE) TreeNotification(page, (const NMHDR *)lParam);
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SETUP_TYPES && HIWORD(wParam) == CBN_SELCHANGE) ChooseSetupType(page);
      break;
    case WM_MOUSEMOVE:
      // Off the tree: the hovered section becomes -1.
      SendMessageA(Tree(page), WM_MOUSEMOVE, wParam, lParam);
      break;
    case MSG_PAGE_LEAVE:
    case WM_DESTROY:
      ReleasePage(page);
      break;
  }
  // Every message ends here; its result is the dialog procedure's return value.
  return ControlColorsHandler(message, wParam, lParam);
}
