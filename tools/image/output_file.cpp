/*
 * Writes a setup through a temporary file named after the output with ".part" added. The writer
 * callbacks append to it or patch it and keep the first error. Commit renames the file over the
 * output only when nothing failed, and Discard removes it. The callbacks hold a plain pointer into
 * the state that out.state owns, so they may run only while that state lives.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace satchel {

bool OpenOutputFile(const std::string &path, OutputFile &out, std::string &error) {
  auto state = std::make_shared<OutputState>();
  state->path = path;
  state->temporary = path + ".part";
  state->file = std::fopen(state->temporary.c_str(), "wb");
  if (!state->file) {
    error = state->temporary + ": " + std::strerror(errno);
    return false;
  }
  out.state = state;
  OutputState *s = state.get();
  out.writer.write = [s](const uint8_t *data, size_t n) {
    // After the first error every write does nothing and returns false; a zero-length write skips
    // fwrite.
    if (s->error.empty() && n && std::fwrite(data, 1, n, s->file) != n) s->error = s->path + ": " + std::strerror(errno);
    return s->error.empty();
  };
  out.writer.patch = [s](uint64_t at, const uint8_t *data, size_t n) {
    if (!s->error.empty()) return false;
    // The end position is saved and restored, so appends after a patch continue at the end of the
    // file.
    off_t end = ftello(s->file);
    if (fseeko(s->file, (off_t)at, SEEK_SET) != 0 || std::fwrite(data, 1, n, s->file) != n ||
        fseeko(s->file, end, SEEK_SET) != 0)
      s->error = s->path + ": " + std::strerror(errno);
    return s->error.empty();
  };
  out.writer.error = &s->error;
  return true;
}

bool CommitOutputFile(OutputFile &out, std::string &error) {
  OutputState *s = out.state.get();
  if (s->error.empty() && std::fflush(s->file) != 0) s->error = s->path + ": " + std::strerror(errno);
  // The file is closed even after an earlier error, and that first error stays the message.
  if (std::fclose(s->file) != 0 && s->error.empty()) s->error = s->path + ": " + std::strerror(errno);
  s->file = nullptr;
  if (s->error.empty() && std::rename(s->temporary.c_str(), s->path.c_str()) != 0)
    s->error = s->path + ": " + std::strerror(errno);
  if (s->error.empty()) return true;
  error = s->error;
  // Any failure removes the temporary file, so the output path keeps what it held before.
  unlink(s->temporary.c_str());
  return false;
}

void DiscardOutputFile(OutputFile &out) {
  OutputState *s = out.state.get();
  if (s->file) std::fclose(s->file);
  s->file = nullptr;
  unlink(s->temporary.c_str());
}

}  // namespace satchel
