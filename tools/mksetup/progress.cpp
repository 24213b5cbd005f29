/*
 * Gathers build counters from the hooks the format layer calls (file read, bytes queued for
 * compression, bytes compressed, end) and, when stderr is a terminal, redraws one line that starts
 * with a carriage return. StartProgress installs the hooks and PrintProgressSummary removes them
 * before printing totals, so the summary needs a prior non-quiet start. Counters are atomic
 * because any thread may report progress. Drawing uses a try-lock, so a thread that finds another
 * drawing skips its draw instead of waiting.
 */
#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "../format/progress.h"

namespace satchel {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint64_t> gFiles, gRead, gTotal, gIn, gOut;
Clock::time_point gStart, gCompressStart, gEnd;
std::atomic<bool> gCompressing;
bool gLive;                     // stderr is a terminal
// Set only by a non-quiet start; it gates the summary.
bool gWatching;
std::mutex gDrawing;            // one thread draws; the others go on
Clock::time_point gLastDraw;
size_t gShown;                  // length of the live line on screen

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// "12.3 MB", "456 KB", "789 B"
std::string Size(uint64_t bytes) {
  char text[32];
  // The thresholds are 10 MiB and 10 KiB: 5,000,000 bytes shows as "4882 KB".
  if (bytes >= 10u << 20) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  else if (bytes >= 10u << 10) std::snprintf(text, sizeof text, "%llu KB", (unsigned long long)(bytes >> 10));
  else std::snprintf(text, sizeof text, "%llu B", (unsigned long long)bytes);
  return text;
}

// Bytes compressed per second, 0 before any.
double Rate() {
  // Measured from the first Compressing call to gEnd, which each draw and Ended move forward.
  double seconds = gCompressing ? std::chrono::duration<double>(gEnd - gCompressStart).count() : 0;
  return seconds > 0 ? gIn / seconds : 0;
}

std::string FilesRead() {
  return std::to_string(gFiles.load()) + (gFiles == 1 ? " file (" : " files (") + Size(gRead) + ") read";
}

void Draw() {
  if (!gLive) return;
  std::unique_lock<std::mutex> lock(gDrawing, std::try_to_lock);
  if (!lock) return;
  Clock::time_point now = Clock::now();
  // Throttled to one draw per 100 ms, except that the first draw, with nothing shown yet, goes at
  // once.
  if (gShown && now - gLastDraw < std::chrono::milliseconds(100)) return;
  gLastDraw = gEnd = now;
  std::string line = "mksetup: " + FilesRead();
  if (gCompressing) {
    uint64_t in = gIn, total = gTotal;
    double rate = Rate();
    line += ", compressing " + Size(in) + " of " + Size(total) + " to " + Size(gOut);
    if (rate > 0) {
      char text[64];
      // Remaining bytes over the rate, rounded: 30 MB left at 1 MB/s gives 30 s, shown as "0:30".
      unsigned left = (unsigned)((total > in ? total - in : 0) / rate + 0.5);
      std::snprintf(text, sizeof text, ", %s/s, %u:%02u left", Size((uint64_t)rate).c_str(), left / 60, left % 60);
      line += text;
    }
  }
  // Padded over the longer line it replaces: no terminal control codes.
  size_t length = line.size();
  if (length < gShown) line.append(gShown - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  gShown = length;
}

void FileRead(uint64_t bytes) {
  gFiles++;
  gRead += bytes;
  Draw();
}

void Compressing(uint64_t bytes) {
  // exchange makes only the first call record the start time.
  if (!gCompressing.exchange(true)) gCompressStart = Clock::now();
  gTotal += bytes;
  Draw();
}

void Compressed(uint64_t in, uint64_t out) {
  gIn += in;
  gOut += out;
  Draw();
}

// The live line goes before anything else is written (an error, the summary).
void Ended() {
  // Blocks rather than trying the lock, so clearing the line cannot interleave with a draw in
  // progress.
  std::lock_guard<std::mutex> lock(gDrawing);
  gEnd = Clock::now();
  if (!gShown) return;
  // Overwrites the line with as many spaces as were shown, then returns to its start.
  std::fprintf(stderr, "\r%*s\r", (int)gShown, "");
  std::fflush(stderr);
  gShown = 0;
}

const ProgressHooks kHooks = {FileRead, Compressing, Compressed, Ended};

}  // namespace

void StartProgress(bool quiet) {
  if (quiet) return;
  gStart = Clock::now();
  gWatching = true;
  gLive = isatty(2);
  SetProgressHooks(&kHooks);
}

void PrintProgressSummary(const std::string &output) {
  if (!gWatching) return;
  // The hooks are removed first, so no live line is drawn after or across the summary.
  SetProgressHooks(nullptr);
  struct stat info;
  // If stat fails, the setup size is reported as 0.
  uint64_t size = stat(output.c_str(), &info) == 0 ? (uint64_t)info.st_size : 0;
  std::fprintf(stderr, "mksetup: %s: %s, %s compressed to %s, setup %s, %.1f s", output.c_str(), FilesRead().c_str(),
               Size(gIn).c_str(), Size(gOut).c_str(), Size(size).c_str(), Seconds(gStart));
  if (Rate() > 0) std::fprintf(stderr, " (%s/s)", Size((uint64_t)Rate()).c_str());
  std::fputc('\n', stderr);
}

}  // namespace satchel
