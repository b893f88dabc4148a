#include "memctrl/memctrl.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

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

// A live group of allocategroup: its memory, its block size and which of its
// blocks are still out. The list (sorted by address) is the accounting's own
// bookkeeping, like the tracked blocks.
struct Group {
  char* begin;
  char* end;
  std::size_t size;
  std::int64_t live;
  std::vector<bool> released;
};
std::vector<Group>* groups = nullptr;

// The group last found: a set's blocks are mostly released one after another.
// Its place in the list; reset whenever the list changes.
std::size_t lastgroup = 0;

// The group holding the block, or null.
Group* GroupOf(void* block) {
  if (groups == nullptr || groups->empty()) return nullptr;
  char* address = static_cast<char*>(block);
  if (lastgroup < groups->size()) {
    Group& last = (*groups)[lastgroup];
    if (address >= last.begin && address < last.end) return &last;
  }
  auto after = std::upper_bound(groups->begin(), groups->end(), address,
                                [](char* a, const Group& g) { return a < g.begin; });
  if (after == groups->begin()) return nullptr;
  Group& group = *(after - 1);
  if (address >= group.end) return nullptr;
  lastgroup = static_cast<std::size_t>(&group - groups->data());
  return &group;
}

// Blocks of at least a large page start on a large-page boundary and ask for
// large pages over their whole large pages (the rest stays in small pages, so
// the resident size does not grow): a fresh block of tens of megabytes
// otherwise costs a page fault per 4 KB when it is first written.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

void* SystemBlock(std::size_t size) {
  if (size < kLargePage) return std::malloc(size == 0 ? 1 : size);
  // posix_memalign: aligned_alloc may refuse a size that is not a multiple of
  // the alignment.
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
  madvise(block, size & ~(kLargePage - 1), MADV_HUGEPAGE);
  return block;
}

[[noreturn]] void OutOfMemory(std::int64_t size, const char* file, int line) {
  ErrorMessage("\nallocate: Out of memory in file `%s' in line %i. Requiring %li\n", file, line,
               static_cast<long>(size));
  checkmemory();
  ExitProcess(1);
}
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
    block = SystemBlock(static_cast<std::size_t>(size));
  if (block != nullptr) {
    ++_nallocated;
    if (tracked != nullptr) tracked->insert(block);
    return block;
  }
  OutOfMemory(size, file, line);
}

void deallocate(void* block) {
  if (block == nullptr) return;
  if (tracked != nullptr) tracked->erase(block);
  ++_ndeallocated;
  Group* group = GroupOf(block);
  if (group == nullptr) {
    std::free(block);
    return;
  }
#ifndef NDEBUG
  // Only the assertions need the block's number (a division per release).
  std::size_t offset = static_cast<std::size_t>(static_cast<char*>(block) - group->begin);
  assert(offset % group->size == 0 && "not the start of a block of the group");
  std::size_t index = offset / group->size;
  assert(!group->released[index] && "block of a group released twice");
  group->released[index] = true;
#endif
  if (--group->live > 0) return;
  std::free(group->begin);
  groups->erase(groups->begin() + (group - groups->data()));
  lastgroup = 0;
}

void* allocategroup(std::int64_t count, std::int64_t size, const char* file, int line) {
  assert(count >= 1 && size >= 1);
  std::int64_t total = -1;  // a byte count that cannot be represented is never satisfied
  if (count >= 1 && size >= 1 && count <= std::numeric_limits<std::int64_t>::max() / size)
    total = count * size;
  void* memory = nullptr;
  if (total > 0 && static_cast<std::uint64_t>(total) <= std::numeric_limits<std::size_t>::max())
    memory = SystemBlock(static_cast<std::size_t>(total));
  if (memory == nullptr) OutOfMemory(total, file, line);
  if (groups == nullptr) groups = new std::vector<Group>();
  char* begin = static_cast<char*>(memory);
  Group group{begin, begin + total, static_cast<std::size_t>(size), count,
              std::vector<bool>(static_cast<std::size_t>(count), false)};
  auto place = std::upper_bound(groups->begin(), groups->end(), begin,
                                [](char* a, const Group& g) { return a < g.begin; });
  groups->insert(place, std::move(group));
  lastgroup = 0;
  _nallocated += static_cast<std::uint32_t>(count);
  if (tracked != nullptr)
    for (std::int64_t i = 0; i < count; ++i) tracked->insert(begin + i * size);
  return memory;
}

void* allocatearray(std::int64_t count, std::int64_t elemsize, const char* file, int line) {
  std::int64_t size = -1;  // a count that cannot be represented is never satisfied
  if (count >= 0 && elemsize >= 0 &&
      (elemsize == 0 || count <= std::numeric_limits<std::int64_t>::max() / elemsize))
    size = count * elemsize;
  return allocatememory(size, file, line);
}
