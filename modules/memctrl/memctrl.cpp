#include "memctrl/memctrl.h"

#include <omp.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "interfc/messages.h"
#include "memctrl/parallel.h"

std::uint32_t _nallocated = 0;
std::uint32_t _ndeallocated = 0;

void memoryreport() {
  ErrorMessage("Allocation calls:   %lu\nDeallocation calls: %lu\nDifference in calls:%lu\n",
               static_cast<unsigned long>(_nallocated), static_cast<unsigned long>(_ndeallocated),
               static_cast<unsigned long>(static_cast<std::uint32_t>(_nallocated - _ndeallocated)));
}

namespace {
// The blocks of a tracked call, and the call it is tracked within; null when
// tracking is off. The lists are the accounting's own bookkeeping, not blocks
// of the modules.
struct TrackedCall {
  std::unordered_set<void*> blocks;
  TrackedCall* outer;
};
TrackedCall* tracked = nullptr;

// A live group of allocategroup: its memory, its block size and how many of
// its blocks are still out (and, where assertions are on, which). The list
// (sorted by address) is the accounting's own bookkeeping, like the tracked
// blocks.
struct Group {
  char* begin;
  char* end;
  std::size_t size;
  std::int64_t live;
  std::unique_ptr<std::atomic<bool>[]> released;
};
std::vector<Group>* groups = nullptr;

// The group last found: a set's blocks are mostly released one after another.
// Its place in the list; reset whenever the list changes.
std::size_t lastgroup = 0;

constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

// The place of the group holding the block in the list, or kNoGroup; hint is
// the place last found, and becomes this one. Only reads the list.
std::size_t FindGroup(const void* block, std::size_t& hint) {
  if (groups == nullptr || groups->empty()) return kNoGroup;
  const char* address = static_cast<const char*>(block);
  if (hint < groups->size()) {
    const Group& last = (*groups)[hint];
    if (address >= last.begin && address < last.end) return hint;
  }
  auto after = std::upper_bound(groups->begin(), groups->end(), address,
                                [](const char* a, const Group& g) { return a < g.begin; });
  if (after == groups->begin()) return kNoGroup;
  const Group& group = *(after - 1);
  if (address >= group.end) return kNoGroup;
  hint = static_cast<std::size_t>(&group - groups->data());
  return hint;
}

// Asserts that the block starts a block of the group and was not released
// before; marks it released. Safe from several threads at once.
void MarkReleased([[maybe_unused]] const Group& group, [[maybe_unused]] const void* block) {
#ifndef NDEBUG
  std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(block) - group.begin);
  assert(offset % group.size == 0 && "not the start of a block of the group");
  assert(!group.released[offset / group.size].exchange(true) && "block of a group released twice");
#endif
}

// Takes released blocks from the group at place; the group's memory returns
// with its last one.
void ReleaseFromGroup(std::size_t place, std::int64_t blocks) {
  Group& group = (*groups)[place];
  group.live -= blocks;
  if (group.live > 0) return;
  std::free(group.begin);
  groups->erase(groups->begin() + static_cast<std::ptrdiff_t>(place));
  lastgroup = 0;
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

AllocationFailureHandler allocationfailure = nullptr;

[[noreturn]] void OutOfMemory(std::int64_t size, const char* file, int line) {
  if (allocationfailure != nullptr) allocationfailure(size);
  ErrorMessage("\nallocate: Out of memory in file `%s' in line %i. Requiring %li\n", file, line,
               static_cast<long>(size));
  checkmemory();
  ExitProcess(1);
}
}  // namespace

void SetAllocationFailureHandler(AllocationFailureHandler handler) { allocationfailure = handler; }

void StartBlockTracking() { tracked = new TrackedCall{{}, tracked}; }

void StopBlockTracking() {
  TrackedCall* call = tracked;
  if (call == nullptr) return;
  tracked = call->outer;
  // What the inner call keeps is the outer call's to release.
  if (tracked != nullptr) tracked->blocks.merge(call->blocks);
  delete call;
}

void ReleaseTrackedBlocks() {
  TrackedCall* call = tracked;
  if (call == nullptr) return;
  tracked = call->outer;
  for (void* block : call->blocks) deallocate(block);
  delete call;
}

std::int64_t TrackedBlocks() {
  return tracked == nullptr ? 0 : static_cast<std::int64_t>(tracked->blocks.size());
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
    if (tracked != nullptr) tracked->blocks.insert(block);
    return block;
  }
  OutOfMemory(size, file, line);
}

void deallocate(void* block) {
  if (block == nullptr) return;
  // A block may have come from an outer call (released within an inner one).
  for (TrackedCall* call = tracked; call != nullptr; call = call->outer)
    if (call->blocks.erase(block) != 0) break;
  ++_ndeallocated;
  const std::size_t place = FindGroup(block, lastgroup);
  if (place == kNoGroup) {
    std::free(block);
    return;
  }
  MarkReleased((*groups)[place], block);
  ReleaseFromGroup(place, 1);
}

namespace {

// The release of a row costs about this many element operations (its
// blocks' addresses looked up among the groups).
constexpr std::int64_t kRowCost = 16;

// The block address in field f of row i.
void* FieldOf(const char* first, std::int64_t i, std::int64_t rowbytes, std::int64_t offset) {
  void* block;
  std::memcpy(&block, first + i * rowbytes + offset, sizeof block);
  return block;
}

// Releases the blocks of rows from .. to - 1 on one thread of several: a
// block of a group is only counted (in tally, per group), any other freed.
// Returns the blocks released. Only reads the group list.
std::int64_t ReleaseRows(const char* first, std::int64_t from, std::int64_t to,
                         std::int64_t rowbytes, const std::int64_t* offsets, int fields,
                         std::int64_t* tally) {
  std::int64_t released = 0;
  std::size_t hint = 0;
  // Counted here for the group of the last block, so that threads do not
  // write next to each other's tallies block after block.
  std::size_t counting = kNoGroup;
  std::int64_t counted = 0;
  for (std::int64_t i = from; i < to; ++i) {
    for (int f = 0; f < fields; ++f) {
      void* block = FieldOf(first, i, rowbytes, offsets[f]);
      if (block == nullptr) continue;
      ++released;
      const std::size_t place = FindGroup(block, hint);
      if (place == kNoGroup) {
        std::free(block);
        continue;
      }
      MarkReleased((*groups)[place], block);
      if (place != counting) {
        if (counting != kNoGroup) tally[counting] += counted;
        counting = place;
        counted = 0;
      }
      ++counted;
    }
  }
  if (counting != kNoGroup) tally[counting] += counted;
  return released;
}

}  // namespace

void deallocaterows(const void* first, std::int64_t rows, std::int64_t rowbytes,
                    const std::int64_t* offsets, int fields) {
  const char* table = static_cast<const char*>(first);
  const int threads = ThreadsFor(rows, kRowCost);
  if (tracked != nullptr || threads == 1) {
    for (std::int64_t i = 0; i < rows; ++i)
      for (int f = 0; f < fields; ++f) deallocate(FieldOf(table, i, rowbytes, offsets[f]));
    return;
  }
  const std::size_t places = groups == nullptr ? 0 : groups->size();
  std::vector<std::int64_t> tallies(static_cast<std::size_t>(threads) * places, 0);
  std::int64_t released = 0;
#pragma omp parallel num_threads(threads) reduction(+ : released)
  {
    const int team = omp_get_num_threads(), t = omp_get_thread_num();
    released += ReleaseRows(table, rows * t / team, rows * (t + 1) / team, rowbytes, offsets,
                            fields, tallies.data() + static_cast<std::size_t>(t) * places);
  }
  _ndeallocated += static_cast<std::uint32_t>(released);
  // From the last place on, so that the places of those before stay.
  for (std::size_t place = places; place-- > 0;) {
    std::int64_t blocks = 0;
    for (int t = 0; t < threads; ++t)
      blocks += tallies[static_cast<std::size_t>(t) * places + place];
    if (blocks > 0) ReleaseFromGroup(place, blocks);
  }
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
  Group group{begin, begin + total, static_cast<std::size_t>(size), count, nullptr};
#ifndef NDEBUG
  group.released = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(count));
#endif
  auto place = std::upper_bound(groups->begin(), groups->end(), begin,
                                [](char* a, const Group& g) { return a < g.begin; });
  groups->insert(place, std::move(group));
  lastgroup = 0;
  _nallocated += static_cast<std::uint32_t>(count);
  if (tracked != nullptr)
    for (std::int64_t i = 0; i < count; ++i) tracked->blocks.insert(begin + i * size);
  return memory;
}

std::int64_t GroupsHeld() {
  return groups == nullptr ? 0 : static_cast<std::int64_t>(groups->size());
}

void* allocatearray(std::int64_t count, std::int64_t elemsize, const char* file, int line) {
  std::int64_t size = -1;  // a count that cannot be represented is never satisfied
  if (count >= 0 && elemsize >= 0 &&
      (elemsize == 0 || count <= std::numeric_limits<std::int64_t>::max() / elemsize))
    size = count * elemsize;
  return allocatememory(size, file, line);
}
