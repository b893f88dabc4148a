#include "memctrl/memctrl.h"

#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "interfc/messages.h"

std::uint32_t _nallocated = 0;
std::uint32_t _ndeallocated = 0;

void memoryreport() {
  ErrorMessage("Allocation calls:   %lu\nDeallocation calls: %lu\nDifference in calls:%lu\n",
               static_cast<unsigned long>(_nallocated), static_cast<unsigned long>(_ndeallocated),
               static_cast<unsigned long>(static_cast<std::uint32_t>(_nallocated - _ndeallocated)));
}

namespace {
// The blocks of a tracked call; null when tracking is off. The list is the
// accounting's own bookkeeping, not a block of the modules.
std::unordered_set<void*>* tracked = nullptr;
}  // namespace

void StartBlockTracking() {
  StopBlockTracking();
  tracked = new std::unordered_set<void*>();
}

void StopBlockTracking() {
  delete tracked;
  tracked = nullptr;
}

void ReleaseTrackedBlocks() {
  std::unordered_set<void*>* blocks = tracked;
  tracked = nullptr;
  if (blocks == nullptr) return;
  for (void* block : *blocks) deallocate(block);
  delete blocks;
}

std::int64_t TrackedBlocks() {
  return tracked == nullptr ? 0 : static_cast<std::int64_t>(tracked->size());
}

static bool CountsBalance() { return _nallocated == _ndeallocated; }

void checkmemory() {
  if (CountsBalance()) return;
  ErrorMessage("Memory handling stinks:\n");
  memoryreport();
  ExitProcess(-1);
}

void* allocatememory(std::int64_t size, const char* file, int line) {
  void* block = nullptr;
  // A zero-byte request still yields a distinct block.
  if (size >= 0 && static_cast<std::uint64_t>(size) <= std::numeric_limits<std::size_t>::max())
    block = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block != nullptr) {
    ++_nallocated;
    if (tracked != nullptr) tracked->insert(block);
    return block;
  }
  ErrorMessage("\nallocate: Out of memory in file `%s' in line %i. Requiring %li\n", file, line,
               static_cast<long>(size));
  checkmemory();
  ExitProcess(1);
}

void deallocate(void* block) {
  if (block == nullptr) return;
  if (tracked != nullptr) tracked->erase(block);
  std::free(block);
  ++_ndeallocated;
}

void* allocatearray(std::int64_t count, std::int64_t elemsize, const char* file, int line) {
  std::int64_t size = -1;  // a count that cannot be represented is never satisfied
  if (count >= 0 && elemsize >= 0 &&
      (elemsize == 0 || count <= std::numeric_limits<std::int64_t>::max() / elemsize))
    size = count * elemsize;
  return allocatememory(size, file, line);
}
