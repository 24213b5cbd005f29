// The uninstaller's two roles. Started by the user, it cannot delete its own
// running file, so it copies itself into a new folder under the temporary
// directory and starts that copy with " _?=" and the directory to uninstall
// at the end of its command line. The copy finds the marker and runs the
// uninstaller's interface in place (the entry point starts it).
#include "../base/log_file.h"
#include "../base/messages.h"
#include "../base/paths.h"
#include "../base/reboot.h"
#include "../base/state.h"
#include "../script/install_dir.h"
#include "startup.h"

static const char kMarker[] = " _?=";

char *FindUninstallMarker(char *line) {
  // Backwards, byte by byte, from the terminating zero: the last one wins.
  // (At the zero or a character before it the test stops at the first byte
  // that differs, so nothing past the terminator is read.)
  for (int i = lstrlenA(line); i >= 0; i--) {
    char *p = line + i;
    if (p[0] == ' ' && p[1] == '_' && p[2] == '?' && p[3] == '=') return p;
  }
  return 0;
}

// Appends text at *at when it fits before end; false otherwise.
static bool Put(char **at, char *end, const char *text) {
  int length = lstrlenA(text);
  if (length >= end - *at) return false;
  CopyBytes(*at, text, length + 1);
  *at += length;
  return true;
}

bool BuildRelaunchLine(char *line, int capacity, const char *copyPath, const char *argumentTail,
                       const char *directory) {
  char *at = line, *end = line + capacity;
  *line = 0;
  // The log goes on in the copy: the marker and the directory stay last.
  if (!(Put(&at, end, "\"") && Put(&at, end, copyPath) && Put(&at, end, "\" ") &&
        Put(&at, end, argumentTail) &&
        (!gLogPath[0] || (Put(&at, end, " /LOG=\"") && Put(&at, end, gLogPath) && Put(&at, end, "\""))) &&
        Put(&at, end, kMarker) && Put(&at, end, directory)))
    return false;
  // Stepping back by characters: a trail byte 0x5C is no backslash.
  return *CharPrevA(line, at) == '\\' || Put(&at, end, "\\");
}

static bool EndsWithCopyName(const char *path) {
  int length = lstrlenA(path);
  return length >= 6 && !lstrcmpiA(path + length - 6, "u_.exe");
}

// RtlGenRandom: exported by advapi32 under this name (since Windows XP), not
// in every import library, so found at run time.
typedef BOOLEAN(WINAPI *GenRandomFn)(void *buffer, ULONG length);

// The relaunch folder and the copy belong to the user, SYSTEM and the
// Administrators alone (full control, inherited by the copy), and take
// nothing from the temporary folder above: SYSTEM's is shared with every
// user when a deployment tool runs the uninstaller.
static const BYTE kSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
static const BYTE kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

static bool MakeFolderAccess(SECURITY_DESCRIPTOR *descriptor) {
  static DWORD user[32], acl[32];  // TOKEN_USER with its SID; three entries
  HANDLE token;
  DWORD size;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  const void *sids[] = {((TOKEN_USER *)user)->User.Sid, kSystemSid, kAdministratorsSid};
  if (!known || !InitializeAcl((ACL *)acl, sizeof acl, ACL_REVISION)) return false;
  for (const void *sid : sids)
    if (!AddAccessAllowedAceEx((ACL *)acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, (PSID)sid))
      return false;
  descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  descriptor->Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
  descriptor->Dacl = (ACL *)acl;
  return true;
}

// Writes this executable's bytes into the new file `copy`, which nobody else
// can then write, delete or rename while *reader and *image are open: the
// creating handle shares reading only while the bytes go in; the file's
// image section then refuses every later opening for writing, and the
// reading handle, which shares no deletion, refuses deleting and renaming.
// Process creation opens the file for reading and executing, which both
// allow. Both handles are inheritable: the copy's process holds them for
// its whole run, so no moment is left between its start and its own
// opening of its file (Wine's image of a starting process does not yet
// refuse writing).
static bool WriteHeldCopy(const char *module, const char *copy, HANDLE *reader, HANDLE *image) {
  HANDLE source = CreateFileA(module, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  HANDLE writer = CreateFileA(copy, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE, FILE_SHARE_READ, 0,
                              CREATE_NEW, 0, 0);
  bool written = source != INVALID_HANDLE_VALUE && writer != INVALID_HANDLE_VALUE;
  char block[4096];
  DWORD got, put;
  while (written && (written = ReadFile(source, block, sizeof block, &got, 0)) && got)
    written = WriteFile(writer, block, got, &put, 0) && put == got;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, 0, TRUE};
  *image = written ? CreateFileMappingA(writer, &inherited, PAGE_READONLY | SEC_IMAGE, 0, 0, 0) : 0;
  *reader = *image ? CreateFileA(copy, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, 0)
                   : INVALID_HANDLE_VALUE;
  CloseHandle(source);
  CloseHandle(writer);
  return *reader != INVALID_HANDLE_VALUE;
}

// The relaunching role. The copy goes into a new folder with an
// unpredictable name that this process makes itself: a name that already
// exists (a folder or a link someone placed there) fails to be created and
// the next is tried. The folder is held open without delete sharing, so
// that it cannot be renamed or replaced by a link, and the copy is held,
// from the moment it is created until its process has started, so that it
// cannot be written, deleted or renamed. Nothing is deleted by a fixed name;
// the copy and its folder go at the next reboot.
static int Relaunch(const char *argumentTail) {
  char module[TEXT_SIZE], directory[TEXT_SIZE], copy[TEXT_SIZE], line[RELAUNCH_LINE_SIZE];
  GetModuleFileNameA(0, module, TEXT_SIZE);
  if (EndsWithCopyName(module)) return UNINSTALLER_FAILED;
  // " /D=" gave the directory, or else this executable's own folder.
  CopyBounded(directory, gVars[VAR_INSTDIR]);
  if (!directory[0]) {
    CopyBounded(directory, module);
    TrimLastComponent(directory);
  }
  SECURITY_DESCRIPTOR descriptor = {};
  SECURITY_ATTRIBUTES access = {sizeof access, &descriptor, FALSE};
  if (!MakeFolderAccess(&descriptor)) return UNINSTALLER_FAILED;
  GenRandomFn genRandom = (GenRandomFn)GetProcFromModule("ADVAPI32.dll", "SystemFunction036");
  // VAR_TEMP keeps the folder's name for the rest of the process.
  char *folder = gVars[VAR_TEMP];
  int tempLength = lstrlenA(folder);
  for (int attempt = 0; attempt < 8; attempt++) {
    DWORD random;
    char name[20];
    if (!genRandom || !genRandom(&random, sizeof random)) break;
    wsprintfA(name, "~vqu%08lx.tmp\\", random);
    folder[tempLength] = 0;
    // A line that does not fit fails the relaunch before anything is made.
    if (!AppendIfFits(folder, name) || !AppendIfFits(CopyBounded(copy, folder), "Au_.exe") ||
        !BuildRelaunchLine(line, sizeof line, copy, argumentTail, directory))
      break;
    if (!CreateDirectoryA(folder, &access)) continue;
    HANDLE held = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
    DWORD attributes = GetFileAttributesA(folder);
    HANDLE process = 0;
    if (held != INVALID_HANDLE_VALUE &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
      HANDLE reader, image;
      if (WriteHeldCopy(module, copy, &reader, &image)) process = StartProgram(copy, line, folder, TRUE);
      CloseHandle(reader);
      CloseHandle(image);
      // Registered once no handle of ours refuses the deletion's sharing.
      ScheduleAtReboot(copy, 0);
    }
    CloseHandle(held);
    ScheduleAtReboot(folder, 0);
    if (process) {
      CloseHandle(process);
      gPendingMessage = 0;
      gLogPath[0] = 0;  // the copy's log: this process writes none
      return UNINSTALLER_RELAUNCHED;
    }
  }
  return UNINSTALLER_FAILED;
}

int RunUninstallerBranch(const char *argumentTail) {
  gPendingMessage = kMsgCannotStart;
  char *marker = FindUninstallMarker(gVars[VAR_CMDLINE]);
  if (!marker) return Relaunch(argumentTail);
  // The copy's role: the line ends before the marker, and everything after
  // "=" to the end of the line, spaces included, is the directory.
  *marker = 0;
  const char *directory = marker + 4;
  if (!IsValidInstallDir(directory)) return UNINSTALLER_FAILED;
  CopyBounded(gVars[VAR_INSTDIR], directory);
  CanonicalizeInstallDir(gVars[VAR_INSTDIR]);
  CopyBounded(gVars[VAR_OUTDIR], gVars[VAR_INSTDIR]);
  gPendingMessage = 0;
  gFlags[RF_EXIT_CODE] = -1;
  return UNINSTALLER_INTERFACE;
}
