/*
 * Keeps a fixed table of temporary file paths and unlinks those still registered when the process
 * exits or a handled signal ends it. The atomic state of each slot is the only synchronisation: a
 * thread claims a free slot as busy, copies the path, then publishes it as held. The table needs
 * neither a lock nor heap memory, so the signal handler never waits for the thread it interrupted.
 */
#include "file/safewriteregistry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A slot is free, being filled or emptied by one thread, or holds a path. The
// signal handler reads only slots that hold one.
enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kLongestTemporaryPath];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads slot states");

Slot slots[kMaxTemporaryFiles];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void RemoveHeld() {
  for (Slot& slot : slots) {
    // The acquire load pairs with the release store in RegisterTemporaryFile, so a slot seen as
    // held shows its complete path.
    if (slot.state.load(std::memory_order_acquire) == kHeld) unlink(slot.path);
  }
}

void OnSignal(int signal) {
  const int saved = errno;
  RemoveHeld();
  // The default action again, raised anew: the process ends by this signal, as
  // its parent expects. It is blocked while the handler runs and is delivered
  // when the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  errno = saved;
}

void InstallHandler(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  // The handler field is meaningful only without SA_SIGINFO, so that flag is tested first.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Holds back the other handled signals until the running handler returns.
  for (int other : kSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Six letters or digits for a new name, different from call to call and
// from process to process.
void FillName(char* place) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
  }
  // The step is odd, so the counter does not repeat within 2^64 calls, even if the clock reading
  // does.
  bits += counter.fetch_add(0x9E3779B97F4A7C15ull);
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9ull;
  bits ^= bits >> 29;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 6; ++i) {
    // Takes base-62 digits from the low end: remainder 0 gives 'a', 26 gives 'A', 61 gives '9'.
    place[i] = kLetters[bits % 62];
    bits /= 62;
  }
}

}  // namespace

int CreateTemporaryFile(char* path) {
  const std::size_t length = std::strlen(path);
  if (length < 6 || std::strcmp(path + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    FillName(path + length - 6);
    // A full table or an overlong path does not stop the creation; the file is then made
    // unregistered.
    const bool registered = RegisterTemporaryFile(path);
    const int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
    const int reason = errno;
    if (registered) ForgetTemporaryFile(path);
    errno = reason;
    // Only a taken name is worth another draw; other errors, such as a missing folder, end the
    // loop at once.
    if (reason != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool RegisterTemporaryFile(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kLongestTemporaryPath) return false;
  for (Slot& slot : slots) {
    int expected = kFree;
    // Busy keeps other threads and the handler off the slot while its path is half written.
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.state.store(kHeld, std::memory_order_release);
    return true;
  }
  return false;
}

void ForgetTemporaryFile(const char* path) {
  for (Slot& slot : slots) {
    int expected = kHeld;
    if (slot.state.load(std::memory_order_acquire) != kHeld) continue;
    if (std::strcmp(slot.path, path) != 0) continue;
    // Frees one slot per call, so a path registered twice must be forgotten twice. If another
    // thread changed the slot first, the search goes on.
    if (slot.state.compare_exchange_strong(expected, kFree, std::memory_order_release)) return;
  }
}

void RemoveTemporaryFiles() {
  for (Slot& slot : slots) {
    int expected = kHeld;
    // Claimed before the unlink, so that no other thread can refill the slot and change the path
    // meanwhile.
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    unlink(slot.path);
    slot.state.store(kFree, std::memory_order_release);
  }
}

void InstallTemporaryFileCleanup() {
  static std::atomic<bool> installed{false};
  // The exchange returns the old value, so just one of several concurrent callers installs the
  // handlers and the exit function.
  if (installed.exchange(true)) return;
  for (int signal : kSignals) InstallHandler(signal);
  std::atexit(RemoveTemporaryFiles);
}
