// Reads a shell link through IShellLinkA and prints its fields, one
// "name<TAB>value" line each: lnkread.exe LINK
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  CoInitialize(0);
  IShellLinkA *link;
  IPersistFile *file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&link))) return 3;
  if (FAILED(link->QueryInterface(IID_IPersistFile, (void **)&file))) return 3;
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wide, MAX_PATH);
  if (FAILED(file->Load(wide, STGM_READ))) return 4;
  char text[1024];
  int number;
  WORD hotkey;
  // Raw path: no resolving, so a web address comes back as stored.
  text[0] = 0;
  link->GetPath(text, sizeof text, 0, SLGP_RAWPATH);
  printf("target\t%s\n", text);
  text[0] = 0;
  link->GetArguments(text, sizeof text);
  printf("arguments\t%s\n", text);
  text[0] = 0;
  link->GetWorkingDirectory(text, sizeof text);
  printf("workdir\t%s\n", text);
  text[0] = 0;
  number = -1;
  link->GetIconLocation(text, sizeof text, &number);
  printf("icon\t%s\nicon_index\t%d\n", text, number);
  link->GetHotkey(&hotkey);
  printf("hotkey\t%d\n", hotkey);
  link->GetShowCmd(&number);
  printf("show\t%d\n", number);
  text[0] = 0;
  link->GetDescription(text, sizeof text);
  printf("description\t%s\n", text);
  file->Release();
  link->Release();
  return 0;
}
