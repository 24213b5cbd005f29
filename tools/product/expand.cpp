/*
 * Turns each file entry of a product into the concrete files to install. A source with no wildcard
 * component names one file or a whole folder; otherwise the components before the first wildcard
 * name a folder that Walk lists and GlobMatch filters. Each match is stat'ed for its size and a
 * FILETIME clamped to SOURCE_DATE_EPOCH. Its destination is the entry's dest joined to the
 * backslash-separated relative path. Walk sorts names and ExpandFiles sorts each entry's matches
 * by destination, so the result does not depend on directory order. A lower-case map of
 * destinations shared by all entries makes two files landing on one target fail at the later
 * entry.
 */
#include "expand.h"
#include "paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace satchel {

namespace fs = std::filesystem;

namespace {

// Splits on both '/' and '\\' and drops empty and "." components, so "a//./b/" gives {"a","b"};
// ".." is kept as it stands. The loop runs while start <= size so that the component after the
// last separator is taken too.
std::vector<std::string> Split(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool Wild(const std::string &part) { return part.find_first_of("*?") != std::string::npos; }

// Matches one component: '?' takes exactly one character, and '*' tries every split point, from
// taking nothing up to the end of s, by recursing on the rest of the pattern. For "a*c" against
// "abbc", '*' fails with "bbc" and "bc" left and succeeds with "c" left.
bool MatchComponent(const char *p, const char *s) {
  for (; *p; p++, s++) {
    if (*p == '*') {
      for (const char *t = s;; t++) {
        if (MatchComponent(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s || (*p != '?' && *p != *s)) return false;
  }
  return !*s;
}

// "**" tries swallowing zero up to all remaining path components, so "**" followed by "*.dll"
// matches both {"x.dll"} and {"a","b","x.dll"}. Any other pattern component must match exactly one
// path component.
bool MatchFrom(const std::vector<std::string> &pat, size_t i, const std::vector<std::string> &rel, size_t j) {
  if (i == pat.size()) return j == rel.size();
  if (pat[i] == "**") {
    for (size_t k = j; k <= rel.size(); k++)
      if (MatchFrom(pat, i + 1, rel, k)) return true;
    return false;
  }
  return j < rel.size() && MatchComponent(pat[i].c_str(), rel[j].c_str()) && MatchFrom(pat, i + 1, rel, j + 1);
}

// Seconds between 1601-01-01 and 1970-01-01.
const uint64_t kFileTimeEpoch = 11644473600ull;

// The last write time as a FILETIME (100 ns units since 1601), clamped to
// `latest` seconds since 1970 when that is not negative. Times before 1601
// are 1601.
uint64_t FileTimeOf(const struct stat &st, int64_t latest) {
  int64_t seconds = (int64_t)st.st_mtim.tv_sec;
  uint64_t fraction = (uint64_t)st.st_mtim.tv_nsec / 100;
  // With latest >= 0, any time at or after it becomes exactly latest with no fraction; latest = -1
  // (unset) leaves times as they are.
  if (latest >= 0 && seconds >= latest) seconds = latest, fraction = 0;
  if (seconds < -(int64_t)kFileTimeEpoch) return 0;
  // Example: 0 seconds (1970-01-01) gives 11644473600 * 10^7 = 116444736000000000.
  return ((uint64_t)(seconds + (int64_t)kFileTimeEpoch)) * 10000000ull + fraction;
}

// Regular files under `dir` (symbolic links to files followed, links to
// folders not), as paths relative to it split in components.
void Walk(const std::string &dir, std::vector<std::string> &prefix, std::vector<std::vector<std::string>> &out) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error opening or advancing the iterator just ends the listing with the names read so far;
  // sorting makes the walk order independent of the file system.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  for (auto &name : names) {
    std::string path = dir + "/" + name;
    struct stat link, st;
    // lstat tells whether the name itself is a link, and stat follows it; a name either call fails
    // on, such as a dangling link, is skipped.
    if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &st) != 0) continue;
    // prefix holds the components from the walk's root down to this name and is restored by
    // pop_back afterwards, so each entry of out is a full relative path.
    prefix.push_back(name);
    if (S_ISDIR(st.st_mode)) {
      if (!S_ISLNK(link.st_mode)) Walk(path, prefix, out);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(prefix);
    }
    prefix.pop_back();
  }
}

std::string Join(const std::vector<std::string> &parts, size_t from, size_t to, char sep) {
  std::string out;
  for (size_t i = from; i < to; i++) {
    if (!out.empty()) out += sep;
    out += parts[i];
  }
  return out;
}

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

}  // namespace

bool SourceDateEpoch(int64_t &seconds, std::string &error) {
  seconds = -1;
  const char *text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return true;
  int64_t value = 0;
  for (const char *c = text; *c; c++) {
    // Twelve digits reach past the year 30000: far beyond any file time.
    if (*c < '0' || *c > '9' || c - text >= 12) {
      error = std::string("SOURCE_DATE_EPOCH=\"") + text + "\" is not a number of seconds since 1970";
      return false;
    }
    value = value * 10 + (*c - '0');
  }
  seconds = value;
  return true;
}

bool GlobMatch(const std::vector<std::string> &pattern, const std::vector<std::string> &relative) {
  return MatchFrom(pattern, 0, relative, 0);
}

std::vector<InstallFile> ExpandFiles(const Product &p) {
  std::vector<InstallFile> all;
  int64_t latest;
  std::string ignored;  // mksetup refuses a malformed value before it gets here
  // Should the value be malformed, latest is still -1 from SourceDateEpoch and file times go
  // unclamped.
  SourceDateEpoch(latest, ignored);
  std::map<std::string, int> targets;  // lower-case destination -> entry
  for (size_t e = 0; e < p.files.size(); e++) {
    const FileEntry &entry = p.files[e];
    bool absolute = entry.source[0] == '/';
    std::vector<std::string> parts = Split(entry.source);
    size_t fixed = 0;
    while (fixed < parts.size() && !Wild(parts[fixed])) fixed++;
    std::string base = (absolute ? "/" : p.baseDir + "/") + Join(parts, 0, fixed, '/');
    std::vector<InstallFile> found;
    // add stats the source again, silently dropping a file that has gone, and appends one
    // InstallFile to found.
    auto add = [&](const std::string &source, const std::string &relative) {
      struct stat st;
      if (stat(source.c_str(), &st) != 0) return;
      // A name Windows cannot hold (or that would hide a wildcard or a
      // drive) is refused, not mangled.
      std::string normalized, error;
      // A backslash past base would read as a separator on Windows. NormalizeInstallPath must also
      // leave the relative name unchanged; otherwise the entry fails.
      if (source.find('\\', base.size()) != std::string::npos || !NormalizeInstallPath(relative, normalized, error) ||
          normalized != relative)
        FailAt(p, entry.ref, "the file \"" + source + "\" cannot be installed under that name: " +
                                 (error.empty() ? std::string("it holds a backslash or an empty component") : error));
      InstallFile f;
      f.source = source;
      // An empty dest puts the file at the top of the install folder; otherwise relative goes
      // beneath dest.
      f.dest = entry.dest.empty() ? relative : entry.dest + "\\" + relative;
      f.entry = (int)e;
      f.fileTime = FileTimeOf(st, latest);
      f.size = (uint64_t)st.st_size;
      found.push_back(f);
    };
    struct stat st;
    if (fixed == parts.size()) {
      if (stat(base.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A single file installs under its own name, the last source component.
        add(base, parts.empty() ? base : parts.back());
      } else if (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::vector<std::vector<std::string>> rels;
        std::vector<std::string> prefix;
        Walk(base, prefix, rels);
        for (auto &rel : rels) add(base + "/" + Join(rel, 0, rel.size(), '/'), Join(rel, 0, rel.size(), '\\'));
      } else if (stat(base.c_str(), &st) != 0) {
        FailAt(p, entry.ref, "\"" + base + "\" does not exist; expected a file, folder or glob that matches files");
      } else {
        FailAt(p, entry.ref, "\"" + base + "\" is neither a file nor a folder; expected a regular file or folder");
      }
    } else if (stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> pattern(parts.begin() + (long)fixed, parts.end());
      std::vector<std::vector<std::string>> rels;
      std::vector<std::string> prefix;
      Walk(base, prefix, rels);
      for (auto &rel : rels)
        if (GlobMatch(pattern, rel)) add(base + "/" + Join(rel, 0, rel.size(), '/'), Join(rel, 0, rel.size(), '\\'));
    }
    if (found.empty())
      FailAt(p, entry.ref, fixed == parts.size() ? "the folder holds no files; expected at least one file"
                                                 : "the glob matches nothing; expected at least one file");
    std::sort(found.begin(), found.end(), [](const InstallFile &a, const InstallFile &b) { return a.dest < b.dest; });
    for (auto &f : found) {
      // Destinations are compared lower-cased, as Windows names ignore case. The message says
      // "this entry" when the clash is inside one entry, as with "A.txt" and "a.txt" in one
      // folder.
      std::string key = Lower(f.dest);
      auto [it, fresh] = targets.emplace(key, (int)e);
      if (!fresh)
        FailAt(p, entry.ref, "writes \"" + f.dest + "\", which " +
                                 (it->second == (int)e ? std::string("this entry") : p.files[it->second].ref.entry) +
                                 " writes too; expected each target written by one entry");
      all.push_back(f);
    }
  }
  return all;
}

}  // namespace satchel
