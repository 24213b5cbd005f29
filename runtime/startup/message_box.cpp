#include "../../format/numbers.h"
#include "../base/state.h"
#include "startup.h"

int ShowMessageBox(const char *text, uint32_t style) {
  // Bits 21..31 carry the answer assumed when the installation is silent.
  if (gFlags[RF_SILENT] && (style >> MSGBOX_SILENT_ANSWER_SHIFT)) return (int)(style >> MSGBOX_SILENT_ANSWER_SHIFT);
  style &= MSGBOX_SYSTEM_BITS;
  if (gFlags[RF_RTL]) style ^= MB_RIGHT | MB_RTLREADING;
  return MessageBoxA(gMainWindow, text, gCaption, style);
}

HANDLE LaunchProcess(const char *commandLine, const char *workingDirectory) {
  DWORD attributes = GetFileAttributesA(workingDirectory);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    workingDirectory = 0;
  // CreateProcessA may write into the command line: give it a copy.
  char line[2 * TEXT_SIZE];
  lstrcpynA(line, commandLine, sizeof line);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  if (!CreateProcessA(0, line, 0, 0, FALSE, 0, 0, workingDirectory, &startup, &info)) return 0;
  CloseHandle(info.hThread);
  return info.hProcess;
}
