// What a companion tool does when memory runs out: one message that names the
// file being read and how far the reading got,
//   "<program>: FILE: out of memory after N vectors (about M MiB needed)"
// (without "after N vectors" where no vectors are being counted: an image, a
// module reader, a writer), then the failure exit of failure.h (status 1,
// nothing left behind). It ends the run so whether a block of the memory
// accounting could not be had, operator new failed, or what is being read
// would grow past the budget of the run: a small compressed file may claim
// rows without end, and a run should end with this message, not by the
// system's out-of-memory killer.
//
// M estimates what the whole input would take: the bytes held now (and the
// request that failed), scaled by the share of the input file read so far when
// its size is known (also for gzip, by its compressed bytes).
#pragma once

#include <cstdint>

// The failure path (failure.h) hands every failed allocation to OutOfMemory
// once a watch or an input has been registered, so a tool that reads through
// these readers gets the message without asking for it.
//
// The budget: the least of the address-space and data limits (ulimit -v, -d)
// and the memory available when it is first asked for (MemAvailable and free
// swap), unless SetMemoryBudget set one.
std::int64_t MemoryBudget();
// A budget of bytes for the rest of the run (a host's option, a test).
void SetMemoryBudget(std::int64_t bytes);

// The bytes something holds: reserved (what it took, growth room included:
// the budget counts these) and used (what its contents fill: the estimate
// scales these).
struct HeldBytes {
  std::int64_t reserved = 0;
  std::int64_t used = 0;
};

// What is being read or written, for the message and the budget: the file's
// name, the bytes it holds now (held(owner)) and, optionally, the vectors read
// so far. The innermost watch alive speaks; the name, the owner and the
// counter must outlive it.
class MemoryWatch {
 public:
  using Measure = HeldBytes (*)(const void* owner);
  MemoryWatch(const char* file, Measure held, const void* owner,
              const std::int64_t* vectors = nullptr);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  const char* File() const { return file_; }
  HeldBytes Held() const { return held_(owner_); }
  const std::int64_t* Vectors() const { return vectors_; }

 private:
  const char* file_;
  Measure held_;
  const void* owner_;
  const std::int64_t* vectors_;
  MemoryWatch* outer_;
};

// The input being read, for the estimate (innermost alive wins): an input
// stream registers itself while it is open, with its name and the share of the
// file read so far (0 to 1; negative when unknown).
using ReadShare = double (*)(const void* stream);
void WatchInput(const void* stream, const char* name, ReadShare share);
void ForgetInput(const void* stream);

// Ends the run with the message when the bytes the innermost watch holds, and
// more bytes about to be taken, pass the budget.
void CheckMemoryBudget(std::int64_t more = 0);

// Ends the run with the message; request is the size of an allocation that
// failed (0 when none).
[[noreturn]] void OutOfMemory(std::int64_t request);
