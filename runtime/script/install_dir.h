// The install-directory rule shared by the wizard, the directory page and
// deletion: an absolute path below a root that exists, with no component that
// is a file, and not the bare root when the script forbids it.
#ifndef SATCHEL_SCRIPT_INSTALL_DIR_H
#define SATCHEL_SCRIPT_INSTALL_DIR_H

int IsValidInstallDir(const char *text);

#endif
