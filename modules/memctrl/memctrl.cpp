#include "memctrl/memctrl.h"

#include <cstdlib>
#include <limits>

#include "interfc/messages.h"

std::uint32_t _nallocated = 0;
std::uint32_t _ndeallocated = 0;

void memoryreport() {
  ErrorMessage("Allocation calls:   %lu\nDeallocation calls: %lu\nDifference in calls:%lu\n",
               static_cast<unsigned long>(_nallocated), static_cast<unsigned long>(_ndeallocated),
               static_cast<unsigned long>(static_cast<std::uint32_t>(_nallocated - _ndeallocated)));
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
    return block;
  }
  ErrorMessage("\nallocate: Out of memory in file `%s' in line %i. Requiring %li\n", file, line,
               static_cast<long>(size));
  checkmemory();
  ExitProcess(1);
}

void deallocate(void* block) {
  if (block == nullptr) return;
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
