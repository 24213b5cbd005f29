/*
 * Flags a command line whose unquoted first word is a path and whose second word appears to
 * continue that path across a space.
 */
#include "command_check.h"

#include <cctype>

namespace satchel {

// Only `text` is lowercased, so `end` must be passed in lowercase.
static bool EndsWithNoCase(const std::string &text, const char *end) {
  std::string tail(end);
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); i++)
    if (std::tolower((unsigned char)text[text.size() - tail.size() + i]) != tail[i]) return false;
  return true;
}

bool HasUnquotedProgramPathWithSpaces(const std::string &command) {
  size_t start = command.find_first_not_of(' ');
  if (start == std::string::npos || command[start] == '"') return false;
  size_t space = command.find(' ', start);
  if (space == std::string::npos) return false;
  // The first word counts as a path only if it holds a backslash, slash or colon. For "C:\Program
  // Files\App\run.exe" it is "C:\Program", and the next word, "Files\App\run.exe", holds a
  // backslash, so the result is true.
  if (command.substr(start, space - start).find_first_of("\\/:") == std::string::npos) return false;
  size_t nextStart = command.find_first_not_of(' ', space);
  if (nextStart == std::string::npos) return false;
  // Without a later space, find gives npos and substr takes the rest; `next` is never empty
  // because nextStart is a non-space.
  std::string next = command.substr(nextStart, command.find(' ', nextStart) - nextStart);
  char first = next[0];
  if (first == '/' || first == '-' || first == '"' || first == '$' || first == '\\' ||
      (next.size() > 1 && next[1] == ':'))
    return false;
  if (next.find('\\') != std::string::npos) return true;
  for (const char *extension : {".exe", ".com", ".bat", ".cmd"})
    if (EndsWithNoCase(next, extension)) return true;
  return false;
}

}  // namespace satchel
