// Test helper that runs inside Wine: prints the access list of a file or
// folder, one entry a line: "ACE <type> <flags> <mask> <SID>", after a line
// "CONTROL <descriptor control bits>".
#include <windows.h>
#include <sddl.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  static BYTE buffer[8192];
  DWORD size;
  if (!GetFileSecurityA(argv[1], DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &size)) {
    printf("FAILED %lu\n", GetLastError());
    return 1;
  }
  SECURITY_DESCRIPTOR_CONTROL control;
  DWORD revision;
  GetSecurityDescriptorControl(buffer, &control, &revision);
  printf("CONTROL %u\n", control);
  BOOL present, defaulted;
  ACL *acl;
  if (!GetSecurityDescriptorDacl(buffer, &present, &acl, &defaulted) || !present || !acl) {
    printf("NODACL\n");
    return 0;
  }
  for (DWORD i = 0; i < acl->AceCount; i++) {
    ACCESS_ALLOWED_ACE *ace;
    if (!GetAce(acl, i, (void **)&ace)) break;
    char *sid = 0;
    ConvertSidToStringSidA(&ace->SidStart, &sid);
    printf("ACE %u %u %lu %s\n", ace->Header.AceType, ace->Header.AceFlags, ace->Mask,
           sid ? sid : "?");
    LocalFree(sid);
  }
  return 0;
}
