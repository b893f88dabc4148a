/*
 * Draws a temporary status line on standard error and erases it when the object that drew it ends.
 * Progress and StageLine share one job clock and one on/off switch.
 */
#include "readers/progress.h"

#include <unistd.h>

#include <cstdio>

#include "readers/failure.h"

namespace {

bool shownatall = true;

}  // namespace

void ShowReaderProgress(bool show) { shownatall = show; }

std::chrono::steady_clock::time_point JobStart() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

Progress::Progress(const char* what)
    : what_(what),
      enabled_(shownatall && isatty(2) == 1),
      start_(JobStart()),
      last_(std::chrono::steady_clock::now()) {}

// Erases only what was drawn, so no escape codes reach a redirected standard error.
Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::Show(std::int64_t count) {
  const auto now = std::chrono::steady_clock::now();
  // last_ starts at construction, so even late in a job the first line waits 250 ms.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250))
    return;
  last_ = now;
  std::fprintf(stderr, "\r\033[K%s: %s: %lld vectors", ProgramName(), what_,
               static_cast<long long>(count));
  std::fflush(stderr);
  shown_ = true;
}

StageLine::StageLine(const char* what) {
  // Decided once: a stage that begins within the job's first second stays silent however long it
  // lasts.
  if (!shownatall || isatty(2) != 1 ||
      std::chrono::steady_clock::now() - JobStart() < std::chrono::seconds(1))
    return;
  std::fprintf(stderr, "\r\033[K%s: %s ...", ProgramName(), what);
  std::fflush(stderr);
  shown_ = true;
}

StageLine::~StageLine() {
  if (shown_) std::fputs("\r\033[K", stderr);
}
