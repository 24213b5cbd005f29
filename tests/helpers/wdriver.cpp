// Test driver that runs inside Wine: starts a program with an exact command
// line, reads and answers the message boxes it shows, reports them, and
// drives the wizard by control id as a user would.
//
//   wdriver.exe [--answer ID]... [--timeout SECONDS] [--dir DIRECTORY] [--env NAME=VALUE]... [--family]
//   --family waits for the program's descendants too (a program that starts
//   a copy of itself and ends) and reports their exit codes.
//   The command line comes from the environment variable SATCHEL_CMDLINE, so
//   that no quoting layer changes it; wizard steps from SATCHEL_STEPS.
//
// Output, one line each, on standard output:
//   BOX <tab> caption <tab> text <tab> answer     (texts as raw ANSI bytes)
//   DIALOG <tab> caption <tab> text of control 1030   (another dialog, once
//                                                    it is visible with a caption;
//                                                    the wizard's main dialog is not one)
//   EXIT <tab> code                               or TIMEOUT
//   CHILD <tab> code <tab> program                with --family: each descendant,
//                                                 in the order they were seen
// The exit code is the program's, or 250 when it could not be started and 251
// on time-out (the program is then terminated).
//
// Wizard steps (SATCHEL_STEPS, separated by ';', run in order while message
// boxes keep being answered; a wait holds the next steps until it is true;
// HEX is a text as hexadecimal bytes):
//   wait-main                 the main dialog (the one with control 1018) is visible
//   wait-page ID              the current page window has a control ID
//   wait-title HEX            the main dialog's title is that text
//   wait-enabled ID 0|1       main dialog control ID is disabled / enabled
//   wait-visible ID 0|1       page (or main dialog) control ID is hidden / visible
//   wait-list N               the detail list holds at least N items
//   wait-text ID HEX          page control ID shows that text
//   click ID                  a user's click: WM_COMMAND to the control's parent;
//                             prints CLICKFAIL when the control is missing or disabled
//   command ID                WM_COMMAND to the main dialog whatever the control's state
//   go STEP                   MSG_GO_PAGE with that step, as a script or plug-in sends it
//   close                     WM_CLOSE to the main dialog
//   (these four are sent from a thread of the driver and end once handled)
//   query-end                 WM_QUERYENDSESSION; prints QUERYEND <tab> result
//   snap                      prints the wizard's state (below)
//   menu N                    context menu of the detail list (keyboard request);
//                             prints MENU <tab> none, or MENU <tab> item text, then
//                             chooses item N (0: dismisses it)
//   clipboard                 prints CLIP <tab> hex bytes up to the first zero
//   shot PATH                 saves the screen as a 24-bit BMP (meaningful under X)
//   sleep MS                  waits (before a shot, so that the program has painted)
//   kill                      terminates the program and its descendants (exit code 252)
//   tree                      prints the component tree (TREE lines, below)
//   tree-click HEX            a mouse click on the state image of the item labelled HEX
//   tree-label-click HEX      a mouse click on the label of that item
//   tree-select HEX           moves the tree's selection to that item (as the arrow keys do)
//   tree-hover HEX            the mouse moves over that item; tree-hover-off: over the
//                             page beside the tree
//   char ID CODE              WM_CHAR CODE to control ID (32: the space bar)
//   keydown ID VK             WM_KEYDOWN VK to control ID (13 Enter, 27 Escape)
//   type ID HEX               WM_CHAR for each byte of the text, as keys typed at its end
//   settext ID HEX            WM_SETTEXT: control ID's text replaced at once
//   button ID                 BM_CLICK: a check box or radio button clicked by the mouse
//   combo ID N                the user picks entry N of combo box ID
//   rich-click ID N           a mouse click on character N of rich edit ID
//   hang-window MS            makes a window titled "SatchelHung" whose thread handles no
//                             message for MS milliseconds, then answers 0x407 with 4242
//   post-click ID             a click that does not wait for its handling (Browse)
//   picker ok|cancel          the folder picker is up; its OK or Cancel is pressed
//   picker-snap               prints PICKER <tab> OK enabled (0|1), once the picker is up
//   picker-select HEX         selects the folder HEX (a path X:\...) in the picker's tree
// (the mouse steps move the cursor there first, so that the program finds
// the position of the message where the platform keeps it)
//   wait-box                  a message box is up (boxes are answered by themselves
//   answer ID                 unless an answer step is still to come; this one
//                             answers the box that is up)
// A snapshot:
//   SNAP
//   TITLE <tab> title
//   VISIBLE <tab> 0|1                                                    (main dialog's visible style)
//   MAIN <tab> id <tab> text <tab> enabled <tab> visible <tab> default   (1, 2, 3, 1028, 1037, 1038)
//   PAGE <tab> id <tab> class <tab> text <tab> enabled <tab> visible <tab> checked  (page controls)
//   BAR <tab> position                                                   (progress bar)
//   LIST <tab> text                                                      (detail items)
//   END
// A tree:
//   TREEBEGIN, then per item: TREE <tab> depth <tab> label <tab> state image <tab> bold <tab> expanded <tab> section
#include <windows.h>
#include <tlhelp32.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../format/ui_ids.h"

namespace {

std::set<DWORD> gFamily;  // the started process and its descendants
std::set<HWND> gAnswered;
std::set<HWND> gReported;
std::vector<int> gAnswers;
size_t gNextAnswer = 0;
bool gHoldBoxes = false;  // an answer step is still to come
HWND gBoxUp;              // the box it will answer

bool gWaitFamily = false;
std::vector<HANDLE> gChildren;  // with --family: handles of the descendants seen
std::vector<std::string> gChildNames;  // their program names, for the report
std::map<DWORD, HANDLE> gMemberHandles;  // with --family: each member's handle, the started process's too

// Wine hands an ended process's id to the next process at once, so a
// process whose parent id names a family member is that member's child only
// if it was created while the member lived (an unrelated process that took
// the id of a member that ended may start processes of its own).
bool BornOfMember(HANDLE candidate, DWORD parent) {
  auto member = gMemberHandles.find(parent);
  if (!candidate || member == gMemberHandles.end()) return true;
  FILETIME memberStart, memberEnd, childStart, childEnd, kernel, user;
  if (!GetProcessTimes(member->second, &memberStart, &memberEnd, &kernel, &user) ||
      !GetProcessTimes(candidate, &childStart, &childEnd, &kernel, &user))
    return true;
  if (CompareFileTime(&childStart, &memberStart) < 0) return false;
  bool memberEnded = WaitForSingleObject(member->second, 0) == WAIT_OBJECT_0;
  return !(memberEnded && CompareFileTime(&childStart, &memberEnd) > 0);
}

void RefreshFamily() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  bool grew = true;
  while (grew) {
    grew = false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry)) {
      if (gFamily.count(entry.th32ParentProcessID) && !gFamily.count(entry.th32ProcessID)) {
        HANDLE child = gWaitFamily ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE |
                                                     PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                                 FALSE, entry.th32ProcessID)
                                   : 0;
        if (!BornOfMember(child, entry.th32ParentProcessID)) {
          CloseHandle(child);
          continue;
        }
        gFamily.insert(entry.th32ProcessID);
        grew = true;
        if (child) {
          gChildren.push_back(child);
          gChildNames.push_back(entry.szExeFile);
          gMemberHandles[entry.th32ProcessID] = child;
        }
      }
    }
  }
  CloseHandle(snap);
}

struct BoxProbe {
  HWND text = 0;
  std::vector<int> buttons;
  bool hasPageControls = false;
};

BOOL CALLBACK ProbeChild(HWND child, LPARAM param) {
  BoxProbe *probe = (BoxProbe *)param;
  char cls[64];
  GetClassNameA(child, cls, sizeof cls);
  int id = GetDlgCtrlID(child);
  if (!lstrcmpiA(cls, "Static") && (id & 0xFFFF) == 0xFFFF && !probe->text) probe->text = child;
  // Message boxes carry every button and hide the ones not asked for.
  if (!lstrcmpiA(cls, "Button") && id >= 1 && id <= 11 && IsWindowVisible(child))
    probe->buttons.push_back(id);
  // Controls of our own dialogs (the wizard frame, pages, progress dialog).
  if (id == IDC_PAGE_TEXT || id == IDC_DETAIL_LIST || id == IDC_PAGE_ANCHOR || id == IDC_PROGRESS_TEXT)
    probe->hasPageControls = true;
  if (!lstrcmpiA(cls, "SysTreeView32")) probe->hasPageControls = true;  // the folder picker
  return TRUE;
}

void Answer(HWND box, const BoxProbe &probe) {
  char caption[1024] = "", text[4096] = "";
  GetWindowTextA(box, caption, sizeof caption);
  if (probe.text) GetWindowTextA(probe.text, text, sizeof text);
  int answer = gNextAnswer < gAnswers.size() ? gAnswers[gNextAnswer++] : probe.buttons.front();
  for (char *p = text; *p; p++)
    if (*p == '\n' || *p == '\r') *p = ' ';
  printf("BOX\t%s\t%s\t%d\n", caption, text, answer);
  fflush(stdout);
  HWND button = GetDlgItem(box, answer);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), (LPARAM)button);
  gAnswered.insert(box);
}

// The wizard's main dialogs seen so far: never a dialog to report, even
// while one is being torn down and has lost its controls.
std::set<HWND> gFrames;

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!gFamily.count(pid) || gAnswered.count(window)) return TRUE;
  char cls[64];
  GetClassNameA(window, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770")) return TRUE;
  if (GetDlgItem(window, IDC_PAGE_ANCHOR)) gFrames.insert(window);
  if (gFrames.count(window)) return TRUE;
  // A window not shown yet (a message box between its making and its first
  // showing, its buttons hidden with it) is looked at by a later poll, whole.
  if (!IsWindowVisible(window)) return TRUE;
  BoxProbe probe;
  EnumChildWindows(window, ProbeChild, (LPARAM)&probe);
  if (probe.text && !probe.buttons.empty() && !probe.hasPageControls) {
    if (gHoldBoxes) gBoxUp = window;
    else Answer(window, probe);
  } else if (!gReported.count(window)) {
    char caption[1024] = "", text[1024] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetDlgItemTextA(window, 1030, text, sizeof text);
    // Still visible once the frame's anchor was found missing: the program
    // runs on meanwhile, and a main dialog at its end is hidden before it
    // loses its controls.
    if (caption[0] && IsWindowVisible(window)) {
      printf("DIALOG\t%s\t%s\n", caption, text);
      fflush(stdout);
      gReported.insert(window);
    }
  }
  return TRUE;
}


// ---------------------------------------------------------------- the wizard
HANDLE gProcess;
HWND gMain;  // the wizard's main dialog once found

HANDLE gMainProcess;  // the process that owns gMain (a descendant's wizard too)

BOOL CALLBACK FindMain(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[64];
  GetClassNameA(window, cls, sizeof cls);
  if (gFamily.count(pid) && !lstrcmpA(cls, "#32770") && GetDlgItem(window, IDC_PAGE_ANCHOR)) {
    gMain = window;
    gMainProcess = gProcess;
    if (pid != GetProcessId(gProcess)) {
      HANDLE owner = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
      if (owner) gMainProcess = owner;
    }
    return FALSE;
  }
  return TRUE;
}

HWND MainDialog() {
  if (!gMain || !IsWindow(gMain)) {
    gMain = 0;
    EnumWindows(FindMain, 0);
  }
  return gMain;
}

// The current page: the child dialog of the main dialog.
HWND PageWindow() {
  HWND main = MainDialog();
  if (!main) return 0;
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64];
    GetClassNameA(child, cls, sizeof cls);
    if (!lstrcmpA(cls, "#32770")) return child;
  }
  return 0;
}

// A control of the page, else of the main dialog.
HWND Control(int id) {
  HWND page = PageWindow(), control = page ? GetDlgItem(page, id) : 0;
  if (!control && MainDialog()) control = GetDlgItem(MainDialog(), id);
  return control;
}

// WM_GETTEXT itself: GetWindowText gives only the caption of another
// process's window, which an edit control does not keep.
std::string Text(HWND window) {
  char text[4096] = "";
  DWORD_PTR got;
  if (window) SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_NORMAL, 5000, &got);
  for (char *p = text; *p; p++)
    if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
  return text;
}

std::string Unhex(const char *hex) {
  std::string out;
  for (; hex[0] && hex[1]; hex += 2) {
    char pair[3] = {hex[0], hex[1], 0};
    out += (char)strtol(pair, 0, 16);
  }
  return out;
}

int ListCount() {
  HWND list = Control(IDC_DETAIL_LIST);
  return list ? (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) : -1;
}

// List texts live in the program's memory: the request and its buffer are
// placed there.
std::vector<std::string> ListItems() {
  std::vector<std::string> items;
  HWND list = Control(IDC_DETAIL_LIST);
  int count = ListCount();
  if (count <= 0) return items;
  const SIZE_T textSize = 4096;
  HANDLE owner = gMainProcess ? gMainProcess : gProcess;
  char *remote = (char *)VirtualAllocEx(owner, 0, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return items;
  static char text[4096];
  for (int i = 0; i < count; i++) {
    LVITEMA item = {};
    item.iSubItem = 0;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = textSize;
    WriteProcessMemory(owner, remote, &item, sizeof item, 0);
    SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)remote);
    text[0] = 0;
    ReadProcessMemory(owner, remote + sizeof(LVITEMA), text, textSize, 0);
    text[textSize - 1] = 0;
    items.push_back(text);
  }
  VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
  return items;
}

// ---------------------------------------------------------------- the component tree
// Tree requests carry pointers: they are placed in the program's memory.
struct Remote {
  char *at = 0;
  explicit Remote(SIZE_T size) { at = (char *)VirtualAllocEx(gProcess, 0, size, MEM_COMMIT, PAGE_READWRITE); }
  ~Remote() {
    if (at) VirtualFreeEx(gProcess, at, 0, MEM_RELEASE);
  }
  void Put(const void *data, SIZE_T size, SIZE_T offset = 0) { WriteProcessMemory(gProcess, at + offset, data, size, 0); }
  void Get(void *data, SIZE_T size, SIZE_T offset = 0) { ReadProcessMemory(gProcess, at + offset, data, size, 0); }
};

struct TreeItem {
  HTREEITEM handle;
  int depth;
  std::string label;
  int image, bold, expanded, section;
};

void ReadTree(HWND tree, HTREEITEM item, int depth, std::vector<TreeItem> &out) {
  Remote remote(sizeof(TVITEMA) + 1024);
  for (; item; item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
    TVITEMA data = {};
    data.mask = TVIF_TEXT | TVIF_STATE | TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    data.stateMask = 0xF0FF;
    data.pszText = remote.at + sizeof data;
    data.cchTextMax = 1024;
    remote.Put(&data, sizeof data);
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)remote.at);
    remote.Get(&data, sizeof data);
    char text[1024] = "";
    remote.Get(text, sizeof text, sizeof data);
    text[1023] = 0;
    out.push_back({item, depth, text, (int)((data.state >> 12) & 0xF), (data.state & TVIS_BOLD) != 0,
                   (data.state & TVIS_EXPANDED) != 0, (int)data.lParam});
    HTREEITEM child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
    if (child) ReadTree(tree, child, depth + 1, out);
  }
}

std::vector<TreeItem> TreeItems() {
  std::vector<TreeItem> items;
  HWND tree = Control(IDC_TREE);
  if (tree) ReadTree(tree, (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0), 0, items);
  return items;
}

void PrintTree() {
  printf("TREEBEGIN\n");
  for (const TreeItem &i : TreeItems())
    printf("TREE\t%d\t%s\t%d\t%d\t%d\t%d\n", i.depth, i.label.c_str(), i.image, i.bold, i.expanded, i.section);
}

// Client point of an item's label (its left edge when onStateImage is
// false) or of the state image just left of it; false when not visible.
bool ItemPoint(HWND tree, HTREEITEM item, bool onStateImage, POINT *point) {
  Remote remote(sizeof(RECT));
  RECT r;
  *(HTREEITEM *)&r = item;
  remote.Put(&r, sizeof r);
  if (!SendMessageA(tree, TVM_GETITEMRECT, TRUE, (LPARAM)remote.at)) return false;
  remote.Get(&r, sizeof r);
  point->x = onStateImage ? r.left - 8 : r.left + 4;
  point->y = (r.top + r.bottom) / 2;
  return true;
}

HTREEITEM FindItem(const std::string &label) {
  for (const TreeItem &i : TreeItems())
    if (i.label == label) return i.handle;
  return 0;
}

// The cursor goes where the mouse message says: a program that asks where
// the current message happened (GetMessagePos) is told that place. During a
// message sent from another thread, that is the position of the last message
// the program's thread retrieved, so the program must have taken the mouse
// move that moving the cursor queues before the step sends its own message.
// A short pause lets it; a longer one (a wait for input idle) reaches the
// mouse-hover time, after which the tree acts on its own.
void MoveCursorTo(HWND window, POINT client) {
  POINT screen = client;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  Sleep(50);
}

HWND FindPicker() {
  struct Search {
    static BOOL CALLBACK Visit(HWND window, LPARAM param) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      char cls[64];
      GetClassNameA(window, cls, sizeof cls);
      if (gFamily.count(pid) && !lstrcmpA(cls, "#32770") && IsWindowVisible(window) &&
          !GetDlgItem(window, IDC_PAGE_ANCHOR) && FindWindowExA(window, 0, "SysTreeView32", 0)) {
        *(HWND *)param = window;
        return FALSE;
      }
      return TRUE;
    }
  };
  HWND found = 0;
  EnumWindows(Search::Visit, (LPARAM)&found);
  return found;
}

// The picker's item for a path "X:\\a\\b": the drive is the item whose label
// ends in "(X:)", the folders are found below it by name, each level
// expanded on the way as a user would.
HTREEITEM PickerItem(HWND tree, const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = path.find('\\', start)) != std::string::npos; start = end + 1)
    parts.push_back(path.substr(start, end - start));
  parts.push_back(path.substr(start));
  std::string drive = "(" + parts[0] + ")";
  HTREEITEM item = 0;
  // Drives sit two levels down (desktop, computer); the picker fills a
  // level only once it is expanded.
  HTREEITEM root = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)root);
  for (HTREEITEM i = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)root); i;
       i = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)i))
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)i);
  std::vector<TreeItem> items;
  ReadTree(tree, (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0), 0, items);
  for (const TreeItem &i : items)
    if (i.label.size() >= drive.size() && i.label.compare(i.label.size() - drive.size(), drive.size(), drive) == 0)
      item = i.handle;
  for (size_t k = 1; item && k < parts.size(); k++) {
    if (parts[k].empty()) continue;
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)item);
    HTREEITEM child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
    item = 0;
    Remote remote(sizeof(TVITEMA) + 1024);
    for (; child; child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)child)) {
      TVITEMA data = {};
      data.mask = TVIF_TEXT | TVIF_HANDLE;
      data.hItem = child;
      data.pszText = remote.at + sizeof data;
      data.cchTextMax = 1024;
      remote.Put(&data, sizeof data);
      SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)remote.at);
      char text[1024] = "";
      remote.Get(text, sizeof text, sizeof data);
      text[1023] = 0;
      if (!lstrcmpiA(text, parts[k].c_str())) item = child;
    }
  }
  return item;
}

void Snap() {
  HWND main = MainDialog();
  printf("SNAP\nTITLE\t%s\nVISIBLE\t%d\n", Text(main).c_str(), (GetWindowLongA(main, GWL_STYLE) & WS_VISIBLE) != 0);
  for (int id : {1, 2, 3, IDC_BRANDING, IDC_HEADER_TITLE, IDC_HEADER_SUBTITLE}) {
    HWND b = GetDlgItem(main, id);
    LONG style = b ? GetWindowLongA(b, GWL_STYLE) : 0;
    printf("MAIN\t%d\t%s\t%d\t%d\t%d\n", id, Text(b).c_str(), b && IsWindowEnabled(b),
           b && (style & WS_VISIBLE) != 0, (style & 0xF) == BS_DEFPUSHBUTTON);
  }
  HWND page = PageWindow();
  for (HWND c = page ? GetWindow(page, GW_CHILD) : 0; c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[64];
    GetClassNameA(c, cls, sizeof cls);
    int checked = !lstrcmpiA(cls, "Button") ? (int)SendMessageA(c, BM_GETCHECK, 0, 0) : 0;
    printf("PAGE\t%d\t%s\t%s\t%d\t%d\t%d\n", GetDlgCtrlID(c), cls, Text(c).c_str(), IsWindowEnabled(c) != 0,
           (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) != 0, checked);
  }
  if (HWND bar = Control(IDC_PROGRESS_BAR)) printf("BAR\t%d\n", (int)SendMessageA(bar, PBM_GETPOS, 0, 0));
  for (const std::string &item : ListItems()) printf("LIST\t%s\n", item.c_str());
  printf("END\n");
}

struct MenuRequest {
  HWND page, list;
};

DWORD WINAPI SendContextMenu(void *param) {
  MenuRequest *r = (MenuRequest *)param;
  SendMessageA(r->page, WM_CONTEXTMENU, (WPARAM)r->list, MAKELPARAM(-1, -1));
  return 0;
}

HWND gMenuWindow;
BOOL CALLBACK FindMenu(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[64];
  GetClassNameA(window, cls, sizeof cls);
  if (gFamily.count(pid) && !lstrcmpA(cls, "#32768") && IsWindowVisible(window)) {
    gMenuWindow = window;
    return FALSE;
  }
  return TRUE;
}

// The context menu is modal inside the program: the request is sent from a
// thread of ours, which returns only once the menu (if any) has closed.
void ContextMenu(int choice) {
  MenuRequest request = {PageWindow(), Control(IDC_DETAIL_LIST)};
  if (!request.page || !request.list) {
    printf("MENU\tno list\n");
    return;
  }
  HANDLE thread = CreateThread(0, 0, SendContextMenu, &request, 0, 0);
  gMenuWindow = 0;
  while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) {
    EnumWindows(FindMenu, 0);
    if (gMenuWindow) break;
  }
  if (!gMenuWindow) {
    printf("MENU\tnone\n");
    CloseHandle(thread);
    return;
  }
  char text[256] = "";
  HMENU menu = (HMENU)SendMessageA(gMenuWindow, 0x01E1 /* MN_GETHMENU */, 0, 0);
  if (menu) GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
  printf("MENU\t%s\n", text);
  fflush(stdout);
  for (int i = 0; i < choice; i++) PostMessageA(gMenuWindow, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageA(gMenuWindow, WM_KEYDOWN, choice ? VK_RETURN : VK_ESCAPE, 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void PrintClipboard() {
  std::string hex;
  if (OpenClipboard(0)) {
    HANDLE data = GetClipboardData(CF_TEXT);
    const unsigned char *text = data ? (const unsigned char *)GlobalLock(data) : 0;
    if (text) {
      for (SIZE_T i = 0, n = GlobalSize(data); i < n && text[i]; i++) {
        char pair[3];
        sprintf(pair, "%02x", text[i]);
        hex += pair;
      }
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  printf("CLIP\t%s\n", hex.c_str());
}

void Screenshot(const char *path) {
  // Painting is asynchronous: let the program catch up (screenshots only).
  DWORD_PTR ignored;
  if (MainDialog()) SendMessageTimeoutA(MainDialog(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  Sleep(700);
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(0), memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void *bits = 0;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DWORD rowBytes = (width * 3 + 3) & ~3u, imageBytes = rowBytes * height;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  FILE *out = fopen(path, "wb");
  if (out) {
    fwrite(&file, sizeof file, 1, out);
    fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    fwrite(bits, imageBytes, 1, out);
    fclose(out);
  }
  printf("SHOT\t%s\t%s\n", path, out ? "ok" : "failed");
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(0, screen);
}

// A window that does not answer at first: its thread sleeps before it
// handles any message, then answers message 0x407 with 4242 for a while.
DWORD gHangMs;
HANDLE gHangReady;
LRESULT CALLBACK HungProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 0x407) return 4242;
  return DefWindowProcA(window, message, wParam, lParam);
}
DWORD WINAPI HungThread(void *) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HungProc;
  wc.lpszClassName = "SatchelHungClass";
  RegisterClassA(&wc);
  HWND window = CreateWindowA(wc.lpszClassName, "SatchelHung", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
  SetEvent(gHangReady);
  Sleep(gHangMs);
  for (DWORD until = GetTickCount() + 20000; (int)(GetTickCount() - until) < 0;) {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(5);
  }
  DestroyWindow(window);
  return 0;
}

std::vector<std::string> gSteps;
size_t gNextStep = 0;

// A message sent as the user's action would be: from a thread of ours, so
// that message boxes it brings up keep being answered; the step ends when
// the program has handled it.
struct PendingSend {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  HANDLE thread;
} gSend;

DWORD WINAPI SendPending(void *) {
  SendMessageA(gSend.window, gSend.message, gSend.wParam, gSend.lParam);
  return 0;
}

bool SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!gSend.thread) {
    gSend = {window, message, wParam, lParam, 0};
    gSend.thread = CreateThread(0, 0, SendPending, 0, 0, 0);
    return false;
  }
  if (WaitForSingleObject(gSend.thread, 0) == WAIT_TIMEOUT) return false;
  CloseHandle(gSend.thread);
  gSend.thread = 0;
  return true;
}

// Runs the next step if it can run now; true when it is done.
bool TryStep(const std::string &step) {
  char name[32] = "", arg[4096] = "";
  int a = 0, b = 0;
  sscanf(step.c_str(), "%31s %d %d", name, &a, &b);
  sscanf(step.c_str(), "%*s %4095s", arg);
  char argHex[4096] = "";
  sscanf(step.c_str(), "%*s %*d %4095s", argHex);
  std::string n = name;
  if (n == "wait-box") return gBoxUp && IsWindow(gBoxUp);
  if (n == "answer") {
    if (!gBoxUp || !IsWindow(gBoxUp)) return false;
    BoxProbe probe;
    EnumChildWindows(gBoxUp, ProbeChild, (LPARAM)&probe);
    gAnswers.insert(gAnswers.begin() + gNextAnswer, a);
    Answer(gBoxUp, probe);
    gBoxUp = 0;
    return true;
  }
  if (n == "kill") {
    // As a user or a deployment tool ends a run, with or without a window:
    // nothing of the program runs on.
    TerminateProcess(gProcess, 252);
    for (HANDLE child : gChildren) TerminateProcess(child, 252);
    WaitForSingleObject(gProcess, INFINITE);
    return true;
  }
  // Every other step waits for the main dialog to be shown: before that its
  // buttons still have the template's states.
  // Once shown, a script may suspend its drawing (which clears its visible
  // style): steps go on then.
  HWND main = MainDialog();
  static HWND shown;
  if (main && IsWindowVisible(main)) shown = main;
  if (!main || main != shown) return false;
  if (n == "wait-main") return true;
  // A page counts once the navigation that made it has finished, which
  // shows both the page and the main dialog.
  if (n == "wait-page")
    return IsWindowVisible(main) && PageWindow() && IsWindowVisible(PageWindow()) && GetDlgItem(PageWindow(), a);
  if (n == "wait-title") return Text(main) == Unhex(arg);
  if (n == "wait-enabled") {
    HWND c = GetDlgItem(main, a);
    return c && (IsWindowEnabled(c) != 0) == (b != 0);
  }
  if (n == "wait-visible") {
    HWND c = Control(a);
    return c && ((GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) != 0) == (b != 0);
  }
  if (n == "wait-list") return ListCount() >= a;
  if (n == "wait-text") return Text(Control(a)) == Unhex(argHex);
  if (n == "click") {
    HWND c = gSend.thread ? 0 : Control(a);
    if (!gSend.thread && (!c || !IsWindowEnabled(c) || !IsWindowVisible(c))) printf("CLICKFAIL\t%d\n", a);
    else if (!SendAndWait(GetParent(c), WM_COMMAND, MAKEWPARAM(a, BN_CLICKED), (LPARAM)c)) return false;
  } else if (n == "command") {
    if (!SendAndWait(main, WM_COMMAND, MAKEWPARAM(a, BN_CLICKED), (LPARAM)GetDlgItem(main, a))) return false;
  } else if (n == "go") {
    if (!SendAndWait(main, MSG_GO_PAGE, (WPARAM)a, 0)) return false;
  } else if (n == "close") {
    if (!SendAndWait(main, WM_CLOSE, 0, 0)) return false;
  } else if (n == "query-end") {
    DWORD_PTR result = 99;
    SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &result);
    printf("QUERYEND\t%d\n", (int)result);
  } else if (n == "tree") {
    PrintTree();
  } else if (n == "tree-click" || n == "tree-label-click" || n == "tree-hover") {
    HWND tree = Control(IDC_TREE);
    HTREEITEM item = gSend.thread ? 0 : FindItem(Unhex(arg));
    static POINT p;
    if (!gSend.thread) {
      if (!tree || !item || !ItemPoint(tree, item, n == "tree-click", &p)) {
        printf("NOITEM\t%s\n", step.c_str());
        fflush(stdout);
        return true;
      }
      MoveCursorTo(tree, p);
    }
    if (n == "tree-hover") {
      if (!SendAndWait(tree, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y))) return false;
    } else if (!SendAndWait(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y))) {
      return false;
    } else {
      SendMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
  } else if (n == "tree-hover-off") {
    HWND page = PageWindow();
    static POINT p = {2, 2};
    if (!gSend.thread) MoveCursorTo(page, p);
    if (!SendAndWait(page, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y))) return false;
  } else if (n == "tree-select") {
    HWND tree = Control(IDC_TREE);
    if (!SendAndWait(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)FindItem(Unhex(arg)))) return false;
  } else if (n == "char") {
    if (!SendAndWait(Control(a), WM_CHAR, b, 1)) return false;
  } else if (n == "keydown") {
    if (!SendAndWait(Control(a), WM_KEYDOWN, b, 1)) return false;
  } else if (n == "type") {
    // One key after another, each handled before the next.
    static std::string typing;
    static size_t typed;
    if (!gSend.thread && typing.empty()) {
      typing = Unhex(argHex);
      typed = 0;
      SendMessageA(Control(a), EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);  // at the end of the text
    }
    while (typed < typing.size()) {
      if (!SendAndWait(Control(a), WM_CHAR, (unsigned char)typing[typed], 1)) return false;
      typed++;
    }
    typing.clear();
  } else if (n == "settext") {
    static std::string text;
    if (!gSend.thread) text = Unhex(argHex);
    if (!SendAndWait(Control(a), WM_SETTEXT, 0, (LPARAM)text.c_str())) return false;
  } else if (n == "button") {
    if (!SendAndWait(Control(a), BM_CLICK, 0, 0)) return false;
  } else if (n == "combo") {
    HWND combo = Control(a);
    if (!gSend.thread) SendMessageA(combo, CB_SETCURSEL, b, 0);
    if (!SendAndWait(GetParent(combo), WM_COMMAND, MAKEWPARAM(a, CBN_SELCHANGE), (LPARAM)combo)) return false;
  } else if (n == "rich-click") {
    HWND edit = Control(a);
    POINT p = {0, 0};
    if (!gSend.thread) {
      LRESULT at = SendMessageA(edit, EM_POSFROMCHAR, b, 0);
      p.x = (short)LOWORD(at) + 2;
      p.y = (short)HIWORD(at) + 4;
      MoveCursorTo(edit, p);
      printf("RICHAT\t%ld\t%ld\n", p.x, p.y);
    }
    static LPARAM where;
    if (!gSend.thread) where = MAKELPARAM(p.x, p.y);
    if (!SendAndWait(edit, WM_LBUTTONDOWN, MK_LBUTTON, where)) return false;
    SendMessageA(edit, WM_LBUTTONUP, 0, where);
  } else if (n == "post-click") {
    HWND c = Control(a);
    PostMessageA(GetParent(c), WM_COMMAND, MAKEWPARAM(a, BN_CLICKED), (LPARAM)c);
  } else if (n == "picker") {
    HWND picker = FindPicker();
    if (!picker) return false;
    PostMessageA(picker, WM_COMMAND, !strcmp(arg, "ok") ? IDOK : IDCANCEL, 0);
  } else if (n == "picker-snap") {
    HWND picker = FindPicker();
    if (!picker) return false;
    HWND ok = GetDlgItem(picker, IDOK);
    printf("PICKER\t%d\n", ok && IsWindowEnabled(ok));
  } else if (n == "picker-select") {
    HWND picker = FindPicker();
    if (!picker) return false;
    static HTREEITEM target;
    HWND tree = FindWindowExA(picker, 0, "SysTreeView32", 0);
    if (!gSend.thread) target = PickerItem(tree, Unhex(arg));
    if (!target) {
      printf("NOITEM\t%s\n", step.c_str());
    } else if (!SendAndWait(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)target)) {
      return false;
    }
  } else if (n == "sleep") {
    Sleep(a);  // screenshots only: lets the program paint
  } else if (n == "hang-window") {
    gHangMs = a;
    gHangReady = CreateEventA(0, TRUE, FALSE, 0);
    CloseHandle(CreateThread(0, 0, HungThread, 0, 0, 0));
    WaitForSingleObject(gHangReady, INFINITE);
  } else if (n == "snap") {
    Snap();
  } else if (n == "menu") {
    ContextMenu(a);
  } else if (n == "clipboard") {
    PrintClipboard();
  } else if (n == "shot") {
    Screenshot(arg);
  } else {
    printf("BADSTEP\t%s\n", step.c_str());
  }
  fflush(stdout);
  return true;
}

void RunSteps() {
  while (gNextStep < gSteps.size() && TryStep(gSteps[gNextStep])) gNextStep++;
  gHoldBoxes = false;
  for (size_t i = gNextStep; i < gSteps.size(); i++)
    if (!strncmp(gSteps[i].c_str(), "answer", 6)) gHoldBoxes = true;
}

void ReadSteps() {
  static char steps[32768];
  DWORD got = GetEnvironmentVariableA("SATCHEL_STEPS", steps, sizeof steps);
  if (!got || got >= sizeof steps) return;
  for (char *step = strtok(steps, ";"); step; step = strtok(0, ";"))
    if (*step) gSteps.push_back(step);
}

}  // namespace

int main(int argc, char **argv) {
  double timeout = 60;
  const char *directory = 0;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--answer") && i + 1 < argc) gAnswers.push_back(atoi(argv[++i]));
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = atof(argv[++i]);
    else if (!strcmp(argv[i], "--dir") && i + 1 < argc) directory = argv[++i];
    else if (!strcmp(argv[i], "--family")) gWaitFamily = true;
    else if (!strcmp(argv[i], "--env") && i + 1 < argc) {
      // Set here, inside Wine, so that the program inherits it (Wine takes
      // TEMP and TMP of its first process from the registry, not the host).
      char *pair = argv[++i], *equals = strchr(pair, '=');
      if (equals) {
        *equals = 0;
        SetEnvironmentVariableA(pair, equals + 1);
      }
    }
  }
  static char line[32768];
  DWORD got = GetEnvironmentVariableA("SATCHEL_CMDLINE", line, sizeof line);
  if (!got || got >= sizeof line) {
    fprintf(stderr, "wdriver: SATCHEL_CMDLINE is not set\n");
    return 250;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  if (!CreateProcessA(0, line, 0, 0, FALSE, 0, 0, directory, &startup, &info)) {
    printf("NOSTART\t%lu\n", GetLastError());
    return 250;
  }
  CloseHandle(info.hThread);
  gProcess = info.hProcess;
  gFamily.insert(info.dwProcessId);
  gMemberHandles[info.dwProcessId] = info.hProcess;
  ReadSteps();
  RunSteps();
  DWORD deadline = GetTickCount() + (DWORD)(timeout * 1000);
  for (;;) {
    // Short polls while steps wait: a wizard test waits on many conditions;
    // and while descendants may appear and end quickly.
    DWORD poll = gNextStep < gSteps.size() || gWaitFamily ? 10 : 50;
    bool ended = WaitForSingleObject(info.hProcess, poll) == WAIT_OBJECT_0;
    if (ended && !gWaitFamily) break;
    RefreshFamily();
    EnumWindows(VisitTopLevel, 0);
    RunSteps();
    if (ended) {
      bool running = false;
      for (HANDLE child : gChildren) running |= WaitForSingleObject(child, 0) != WAIT_OBJECT_0;
      if (!running) break;
    }
    if ((int)(GetTickCount() - deadline) > 0) {
      if (gNextStep < gSteps.size()) printf("WAITING\t%s\n", gSteps[gNextStep].c_str());
      printf("TIMEOUT\n");
      fflush(stdout);
      TerminateProcess(info.hProcess, 251);
      for (HANDLE child : gChildren) TerminateProcess(child, 251);
      return 251;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  printf("EXIT\t%lu\n", code);
  for (size_t i = 0; i < gChildren.size(); i++) {
    DWORD childCode = 0;
    GetExitCodeProcess(gChildren[i], &childCode);
    printf("CHILD\t%lu\t%s\n", childCode, gChildNames[i].c_str());
  }
  fflush(stdout);
  return (int)code;
}
