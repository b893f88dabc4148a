/*
 * Draws progress on standard error by overwriting one line in place, and separately passes work
 * counts to an installed hook. Opening and closing flip __ProgressCreated, which labels obey,
 * while the figures obey only the two visibility switches. These are plain globals without
 * locking, so the display calls must not run on several threads at once; only the hook pointer is
 * atomic.
 */
#include "interfc/progress.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

int __ShowProgress = 1;
int __ShowProgressBar = 1;
int __ProgressCreated = 0;

// Phase of the spinner of UpdateFancyProgressBar; never reset, so successive
// lines continue the rotation where the previous one stopped.
static int SpinnerPhase = 0;

// As wide as EmptyField and a two- or three-digit percentage figure: " 42 % done  " is 12
// characters.
static const char BackOverField[] = "\b\b\b\b\b\b\b\b\b\b\b\b";
static const char BlankLine[] =
    "\r                                                                      \r";
static const char EmptyField[] = "            ";

// current * 100 / total in 64 bits, truncated toward zero and not clamped: 0 to
// 100 for 0 <= current <= total, and every other pair of ints gives its true
// quotient too (it widens the field).
static long long Percentage(int current, int total) {
  // Widened before multiplying, since 30000000 * 100 overflows a 32-bit int. Both callers rule out
  // a total of 0.
  return static_cast<long long>(current) * 100 / total;
}

int OpenProgressWindow() {
  if (__ShowProgress != 0 && __ProgressCreated == 0) {
    __ProgressCreated = 1;
    std::fflush(stderr);
  }
  return 0;
}

int UpdateProgressLabel(const char* format, ...) {
  if (__ProgressCreated == 0) return 0;
  std::fputs(BlankLine, stderr);
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(stderr, format, args);
  va_end(args);
  // Gives the first figure 12 columns to back over; without them it would overwrite the label's
  // end.
  std::fputs(EmptyField, stderr);
  std::fflush(stderr);
  return written > 0 ? written : 0;
}

int CloseProgressWindow() {
  if (__ShowProgress != 0 && __ProgressCreated != 0) {
    // Must precede the reset of __ProgressCreated, without which the label call returns at once.
    UpdateProgressLabel("%s", "");
    std::fputs("\r", stderr);
    std::fflush(stderr);
  }
  __ProgressCreated = 0;
  return 0;
}

int UpdateProgressBar(int current, int total) {
  if (__ShowProgress != 0 && __ShowProgressBar != 0 && total != 0) {
    std::fprintf(stderr, "%s%3lld %% done  ", BackOverField, Percentage(current, total));
    std::fflush(stderr);
  }
  return 0;
}

int UpdateFancyProgressBar(int current, int total) {
  static const char Spinner[4] = {'-', '\\', '|', '/'};
  if (__ShowProgress == 0 || __ShowProgressBar == 0) return 0;
  if (total == 0) {
    std::fprintf(stderr, "%s stage complete", BackOverField);
  } else if (current == 0) {
    std::fprintf(stderr, "%s wait ...     ", BackOverField);
  } else {
    char spin = Spinner[SpinnerPhase];
    SpinnerPhase = (SpinnerPhase + 1) % 4;
    std::fprintf(stderr, "%s%c)%3lld %% done", BackOverField, spin, Percentage(current, total));
    std::fflush(stderr);
  }
  return 0;
}

int FreezeProgressBar(int freeze) {
  __ShowProgressBar = freeze == 0 ? 1 : 0;
  return freeze;
}

int SetProgressVisibility(int visibility) {
  __ShowProgress = visibility;
  return visibility;
}

static std::atomic<ProgressHook> Hook{nullptr};

// Another thread may already have loaded the old hook, which can therefore still be called after
// this returns.
ProgressHook SetProgressHook(ProgressHook hook) { return Hook.exchange(hook); }

void AdvanceProgress(std::int64_t units, std::int64_t total) {
  // Loaded once, so a hook removed between the test and the call cannot turn into a null call.
  const ProgressHook hook = Hook.load(std::memory_order_relaxed);
  if (hook != nullptr) hook(units, total);
}
