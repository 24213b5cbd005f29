// Test driver that runs inside Wine: starts a program with an exact command
// line, reads and answers the message boxes it shows, and reports them.
//
//   wdriver.exe [--answer ID]... [--timeout SECONDS] [--dir DIRECTORY] [--env NAME=VALUE]...
//   The command line comes from the environment variable SATCHEL_CMDLINE, so
//   that no quoting layer changes it.
//
// Output, one line each, on standard output:
//   BOX <tab> caption <tab> text <tab> answer     (texts as raw ANSI bytes)
//   DIALOG <tab> caption <tab> text of control 1030   (another dialog, once
//                                                    it is visible with a caption)
//   EXIT <tab> code                               or TIMEOUT
// The exit code is the program's, or 250 when it could not be started and 251
// on time-out (the program is then terminated).
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

std::set<DWORD> gFamily;  // the started process and its descendants
std::set<HWND> gAnswered;
std::set<HWND> gReported;
std::vector<int> gAnswers;
size_t gNextAnswer = 0;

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
        gFamily.insert(entry.th32ProcessID);
        grew = true;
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
  if (id == 1006 || id == 1016 || id == 1018 || id == 1030) probe->hasPageControls = true;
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

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!gFamily.count(pid) || gAnswered.count(window)) return TRUE;
  char cls[64];
  GetClassNameA(window, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770")) return TRUE;
  BoxProbe probe;
  EnumChildWindows(window, ProbeChild, (LPARAM)&probe);
  if (probe.text && !probe.buttons.empty() && !probe.hasPageControls) {
    Answer(window, probe);
  } else if (!gReported.count(window) && IsWindowVisible(window)) {
    char caption[1024] = "", text[1024] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetDlgItemTextA(window, 1030, text, sizeof text);
    if (caption[0]) {
      printf("DIALOG\t%s\t%s\n", caption, text);
      fflush(stdout);
      gReported.insert(window);
    }
  }
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  double timeout = 60;
  const char *directory = 0;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--answer") && i + 1 < argc) gAnswers.push_back(atoi(argv[++i]));
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = atof(argv[++i]);
    else if (!strcmp(argv[i], "--dir") && i + 1 < argc) directory = argv[++i];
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
  gFamily.insert(info.dwProcessId);
  DWORD deadline = GetTickCount() + (DWORD)(timeout * 1000);
  for (;;) {
    if (WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) break;
    RefreshFamily();
    EnumWindows(VisitTopLevel, 0);
    if ((int)(GetTickCount() - deadline) > 0) {
      printf("TIMEOUT\n");
      fflush(stdout);
      TerminateProcess(info.hProcess, 251);
      return 251;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  printf("EXIT\t%lu\n", code);
  fflush(stdout);
  return (int)code;
}
