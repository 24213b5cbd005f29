/*
 * Runs a signing command through /bin/sh on a copy of the uninstaller and reads back the signed
 * bytes. RunSignCommand writes the input into a new temporary folder, puts the shell-quoted paths
 * in place of {in} and {out}, runs the shell, reads whichever file holds the result, and then
 * removes the folder.
 */
#include "sign_command.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace satchel {

std::string ShellQuote(const std::string &path) {
  std::string out = "'";
  // Each quote becomes '\'' (close, escaped quote, reopen), so any path is one shell word.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

namespace {

std::string Substitute(std::string command, const std::string &name, const std::string &value) {
  // Moving past the inserted value keeps it from being searched again, even if it contains `name`.
  for (size_t at = 0; (at = command.find(name, at)) != std::string::npos; at += value.size())
    command.replace(at, name.size(), value);
  return command;
}

// Exit status of `command` run by /bin/sh, or -1 (with `error`) when it ends
// otherwise.
int RunShell(const std::string &command, std::string &error) {
  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot start /bin/sh: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // The signer's messages go with ours, to the standard error.
    dup2(2, 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
    // Reached only if execl fails; the parent sees an ordinary non-zero exit.
    _exit(127);
  }
  int status = 0;
  // Retried when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) {
      error = std::string("waiting for the command: ") + std::strerror(errno);
      return -1;
    }
  if (WIFSIGNALED(status)) {
    error = "the command was ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  // Without a signal and without WUNTRACED, the child exited, so WEXITSTATUS is meaningful.
  return WEXITSTATUS(status);
}

}  // namespace

bool RunSignCommand(const std::string &command, const Bytes &input, Bytes &output, std::string &error) {
  if (command.find("{in}") == std::string::npos) {
    error = "the command names no {in} (the file to sign)";
    return false;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/mksetup-sign-XXXXXX";
  if (!mkdtemp(&dir[0])) {
    // Drops the 20-character "/mksetup-sign-XXXXXX" suffix to name the parent folder.
    error = "cannot make a temporary folder in " + dir.substr(0, dir.size() - 20) + ": " + std::strerror(errno);
    return false;
  }
  std::string in = dir + "/uninstall.exe", out = dir + "/uninstall-signed.exe";
  // Without {out}, the command must sign {in} in place, and the result is read back from there.
  bool inPlace = command.find("{out}") == std::string::npos;
  bool ok = WriteNewFile(in, input, error);
  if (ok) {
    std::string line = Substitute(Substitute(command, "{in}", ShellQuote(in)), "{out}", ShellQuote(out));
    int status = RunShell(line, error);
    // A status of -1 keeps RunShell's message; only 0 succeeds.
    if (status > 0) error = "the command failed with exit status " + std::to_string(status);
    ok = status == 0;
  }
  if (ok) {
    struct stat st;
    const std::string &result = inPlace ? in : out;
    if (stat(result.c_str(), &st) != 0) {
      error = inPlace ? "the command left no file at {in}" : "the command wrote no file for {out}";
      ok = false;
    } else if (!ReadFile(result, output, error)) {
      ok = false;
    } else if (output.empty()) {
      error = "the command wrote an empty file";
      ok = false;
    }
  }
  // With whatever else the command left there.
  std::error_code ignored;
  // This runs on every path after mkdtemp succeeds; a failed removal is ignored and leaves the
  // result unchanged.
  std::filesystem::remove_all(dir, ignored);
  return ok;
}

}  // namespace satchel
