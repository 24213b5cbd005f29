/* Start-up timer for bench/peers.py, run inside Wine: starts the program
 * whose command line is in the environment variable PEERS_CMDLINE and
 * measures the time until a new top-level window of another process is
 * visible with a visible child (a wizard page on screen), polling every
 * millisecond. Then ends the program and every process it started.
 *   firstpage.exe TIMEOUT_SECONDS
 * Prints "FIRST seconds class title" or "TIMEOUT". */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>

enum { MAX_KNOWN = 4096 };
static HWND gKnown[MAX_KNOWN];
static int gKnownCount, gBaseline = 1;
static HWND gFound;

static BOOL CALLBACK VisibleChild(HWND child, LPARAM found) {
  if (IsWindowVisible(child)) {
    *(int *)found = 1;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK Look(HWND window, LPARAM unused) {
  (void)unused;
  if (gBaseline) {
    if (gKnownCount < MAX_KNOWN) gKnown[gKnownCount++] = window;
    return TRUE;
  }
  for (int i = 0; i < gKnownCount; i++)
    if (gKnown[i] == window) return TRUE;
  DWORD pid;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  int found = 0;
  EnumChildWindows(window, VisibleChild, (LPARAM)&found);
  if (!found) return TRUE;
  gFound = window;
  return FALSE;
}

static double Now(void) {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return (double)t.QuadPart / (double)f.QuadPart;
}

/* Ends root and every process below it, children first. */
static void EndTree(DWORD root) {
  for (int pass = 0; pass < 8; pass++) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    DWORD pids[256], parents[256];
    int n = 0;
    for (BOOL ok = Process32First(snap, &e); ok && n < 256; ok = Process32Next(snap, &e)) {
      pids[n] = e.th32ProcessID;
      parents[n++] = e.th32ParentProcessID;
    }
    CloseHandle(snap);
    int ended = 0;
    for (int i = 0; i < n; i++) {
      DWORD p = pids[i];
      int inTree = p == root;
      for (int depth = 0; depth < 16 && !inTree; depth++) {
        int j;
        for (j = 0; j < n && pids[j] != p; j++) {
        }
        if (j == n || parents[j] == p) break;
        p = parents[j];
        inTree = p == root;
      }
      if (!inTree) continue;
      HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pids[i]);
      if (h) {
        TerminateProcess(h, 9);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
        ended++;
      }
    }
    if (!ended) return;
  }
}

int main(int argc, char **argv) {
  double timeout = argc > 1 ? atof(argv[1]) : 60;
  static char cmdline[4096];
  if (!GetEnvironmentVariableA("PEERS_CMDLINE", cmdline, sizeof cmdline)) return 2;
  EnumWindows(Look, 0);
  gBaseline = 0;
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi;
  double start = Now();
  if (!CreateProcessA(0, cmdline, 0, 0, FALSE, 0, 0, 0, &si, &pi)) return 3;
  double found = 0;
  while (Now() - start < timeout) {
    EnumWindows(Look, 0);
    if (gFound) {
      found = Now() - start;
      break;
    }
    Sleep(1);
  }
  if (gFound) {
    char cls[128] = "", title[256] = "";
    GetClassNameA(gFound, cls, sizeof cls);
    GetWindowTextA(gFound, title, sizeof title);
    printf("FIRST %.6f %s %s\n", found, cls, title);
  } else {
    printf("TIMEOUT\n");
  }
  fflush(stdout);
  EndTree(pi.dwProcessId);
  return gFound ? 0 : 1;
}
