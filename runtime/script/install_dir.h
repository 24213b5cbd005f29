// The install-directory rule shared by the wizard, the directory page and
// deletion: an absolute path below a root that exists, with no component that
// is a file, and not the bare root when the script forbids it. The rule
// judges the path the system acts on ("." and ".." resolved); device forms
// ("\\?\", "\\.\") never pass.
#ifndef SATCHEL_SCRIPT_INSTALL_DIR_H
#define SATCHEL_SCRIPT_INSTALL_DIR_H

int IsValidInstallDir(const char *text);

// Rewrites a rooted directory in place as that canonical path, keeping a
// trailing backslash; other texts stay as they are.
void CanonicalizeInstallDir(char *dir);

#endif
