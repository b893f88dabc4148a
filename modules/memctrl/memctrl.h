// Memory accounting: every heap block of the modules and the tool is obtained
// from allocatememory and returned with deallocate. Two counters, of blocks
// handed out and blocks returned, must balance when checkmemory runs at the end
// of a run; the module keeps no list of blocks.
#pragma once

#include <cstdint>

extern std::uint32_t _nallocated;
extern std::uint32_t _ndeallocated;

// Returns a block of size bytes (contents not initialised), never null. A size
// below 0 is never satisfied. On failure prints the out-of-memory line with the
// caller's file and line, then ends the process: status 1 when no block is
// outstanding, otherwise the leak report and status -1. The size is 64-bit so
// that a byte count formed from large element counts cannot wrap silently.
void* allocatememory(std::int64_t size, const char* file, int line);

// A host that ends a run its own way when memory runs out (a companion tool,
// whose message names the file being read) sets a handler: a failed request
// then goes to it, with its size, in place of the out-of-memory line and the
// exit above. It must end the process (or leave by an exception); should it
// return, the line and the exit follow. Null, the default: the line and the
// exit alone.
using AllocationFailureHandler = void (*)(std::int64_t size);
void SetAllocationFailureHandler(AllocationFailureHandler handler);

// Releases a block from allocatememory or allocategroup; null is ignored and
// not counted.
void deallocate(void* block);

// deallocate of each block in turn, each pointer then set to null: the
// release of a record's blocks, after which freeing it again releases nothing.
inline void deallocateandclear() {}
template <typename T, typename... Rest>
void deallocateandclear(T*& block, Rest*&... rest) {
  deallocate(block);
  block = nullptr;
  deallocateandclear(rest...);
}

// count blocks of size bytes each in one allocation, block i at
// (char*)result + i * size: they count as count blocks of the accounting, each
// is released on its own with deallocate, and the memory returns to the system
// with the last of them. For sets of many equal blocks (the vectors of a
// training set) at the cost of one. count and size must be at least 1; a
// request that cannot be satisfied fails as allocatememory does, with the size
// of the whole group. Releasing a block twice is a programming error (assert).
void* allocategroup(std::int64_t count, std::int64_t size, const char* file, int line);

// Releases the blocks whose addresses a table holds: rows rows of rowbytes
// bytes from first, each holding block addresses (or null, skipped) at the
// byte offsets offsets[0 .. fields - 1]. The same as deallocate of each, in
// the counts and in the memory returned (a group's with its last block), but
// a large table is released on all threads. The table itself is the
// caller's. Not while blocks are tracked from other threads.
void deallocaterows(const void* first, std::int64_t rows, std::int64_t rowbytes,
                    const std::int64_t* offsets, int fields);

// Returns when every allocated block was released; otherwise prints the leak
// report and ends the process with status -1.
void checkmemory();

// Prints the three count lines on standard error.
void memoryreport();

// Block tracking, for a host whose exit handler abandons a call midway (a fuzz
// target, a language binding): between StartBlockTracking and the end of the
// call every block handed out and not yet returned is listed, so that
// ReleaseTrackedBlocks can return all of them (counted as releases) when the
// call was abandoned. Both end the tracking; StopBlockTracking keeps the blocks.
// Tracking nests: a call tracked within a tracked call (a reading that may be
// abandoned on its own) ends with the blocks it keeps listed by the outer one.
// Tracking is off unless started and costs nothing then. Not for use from
// several threads at once.
void StartBlockTracking();
void StopBlockTracking();
void ReleaseTrackedBlocks();
// Blocks listed by the tracking now outstanding (0 when tracking is off).
std::int64_t TrackedBlocks();

// Groups of allocategroup with blocks still out.
std::int64_t GroupsHeld();

// Allocates count elements of elemsize bytes, the byte count formed in 64 bits.
void* allocatearray(std::int64_t count, std::int64_t elemsize, const char* file, int line);

// Typed form of allocatearray for the plain records of the modules.
template <typename T>
T* allocatetyped(std::int64_t count, const char* file, int line) {
  return static_cast<T*>(allocatearray(count, static_cast<std::int64_t>(sizeof(T)), file, line));
}
