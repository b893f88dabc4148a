/*
 * Tracks what the process holds and what it is reading, and ends the run with one message when
 * memory runs out. Watches form a stack linked through innermost, while open inputs sit in a small
 * fixed table. CheckMemoryBudget weighs the innermost watch's bytes against a limit measured on
 * first use. OutOfMemory, reached from that check or from a failed allocation, builds its text
 * from the same shared state.
 */
#include "readers/memorybudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "readers/failure.h"

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

std::int64_t budget = -1;  // -1: not yet known
MemoryWatch* innermost = nullptr;

struct WatchedInput {
  const void* stream = nullptr;
  const char* name = nullptr;
  ReadShare share = nullptr;
};
constexpr int kMaxInputs = 8;
WatchedInput inputs[kMaxInputs];

// Failed allocations of the accounting and of operator new end with the
// message from the first watch on.
void TakeOverOutOfMemory() {
  static bool taken = false;
  if (!taken) SetOutOfMemoryHandler(OutOfMemory);
  taken = true;
}

// A limit of the process in bytes, or kUnlimited.
std::int64_t Limit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  // The minimum is taken in rlim_t, so a limit above the signed 64-bit range becomes kUnlimited
  // instead of turning negative in the cast.
  return static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, kUnlimited));
}

// MemAvailable plus SwapFree, in bytes; kUnlimited when the system does not say.
std::int64_t AvailableMemory() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (meminfo == nullptr) return kUnlimited;
  char line[256];
  std::int64_t available = -1, swapfree = 0;
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    long long kilobytes = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) available = kilobytes;
    if (std::sscanf(line, "SwapFree: %lld kB", &kilobytes) == 1) swapfree = kilobytes;
  }
  std::fclose(meminfo);
  // Without a MemAvailable line there is no usable figure, whereas a missing SwapFree line merely
  // counts as 0.
  if (available < 0) return kUnlimited;
  return (available + swapfree) * 1024;
}

const WatchedInput* CurrentInput() {
  // Searches from the back because WatchInput fills the first free slot: with slots 0 and 1 taken
  // by nested inputs, slot 1 is the inner one.
  for (int i = kMaxInputs - 1; i >= 0; --i) {
    if (inputs[i].stream != nullptr) return &inputs[i];
  }
  return nullptr;
}

// MiB rounded up, at least 1.
std::int64_t MiBOf(double bytes) {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(bytes / kMiB)));
}

}  // namespace

std::int64_t MemoryBudget() {
  if (budget < 0) budget = std::min({Limit(RLIMIT_AS), Limit(RLIMIT_DATA), AvailableMemory()});
  return budget;
}

// Clamped at 0, since a negative budget would make MemoryBudget measure the system again.
void SetMemoryBudget(std::int64_t bytes) { budget = std::max<std::int64_t>(bytes, 0); }

MemoryWatch::MemoryWatch(const char* file, Measure held, const void* owner,
                         const std::int64_t* vectors)
    : file_(file), held_(held), owner_(owner), vectors_(vectors), outer_(innermost) {
  TakeOverOutOfMemory();
  innermost = this;
}

// Restoring outer_ keeps the stack right only if watches end in the reverse order of their
// creation.
MemoryWatch::~MemoryWatch() { innermost = outer_; }

void CheckMemoryBudget(std::int64_t more) {
  const std::int64_t held = innermost != nullptr ? innermost->Held().reserved : 0;
  // Subtracting from the budget avoids the overflow that held + more could cause near the 64-bit
  // limit.
  if (held > MemoryBudget() - more) OutOfMemory(more);
}

void WatchInput(const void* stream, const char* name, ReadShare share) {
  TakeOverOutOfMemory();
  for (WatchedInput& slot : inputs) {
    if (slot.stream == nullptr) {
      slot = WatchedInput{stream, name, share};
      return;
    }
  }
}

void ForgetInput(const void* stream) {
  for (WatchedInput& slot : inputs) {
    if (slot.stream == stream) slot = WatchedInput{};
  }
}

void OutOfMemory(std::int64_t request) {
  const WatchedInput* in = CurrentInput();
  const char* file = innermost != nullptr ? innermost->File() : in != nullptr ? in->name : nullptr;
  const HeldBytes held = innermost != nullptr ? innermost->Held() : HeldBytes{};
  double needed =
      static_cast<double>(held.reserved) + static_cast<double>(std::max<std::int64_t>(request, 0));
  const double share = in != nullptr ? in->share(in->stream) : -1;
  // With 30 MiB used at a share of 0.25 the whole input is put at 120 MiB. The maximum keeps the
  // estimate from falling below what is already held plus the request; a share of 0 or -1 gives no
  // basis for scaling.
  if (share > 0) needed = std::max(needed, static_cast<double>(held.used) / share);
  char text[128];
  if (innermost != nullptr && innermost->Vectors() != nullptr)
    std::snprintf(text, sizeof text, "out of memory after %" PRId64 " vectors",
                  *innermost->Vectors());
  else
    std::snprintf(text, sizeof text, "out of memory");
  // Nothing to estimate from (operator new failing before any reading).
  if (needed > 0) {
    const std::size_t length = std::strlen(text);
    std::snprintf(text + length, sizeof text - length, " (about %" PRId64 " MiB needed)",
                  MiBOf(needed));
  }
  if (file != nullptr) Fail("%s: %s", file, text);
  Fail("%s", text);
}
