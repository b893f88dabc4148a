#include "memctrl/memctrl.h"

#include <omp.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// The counters are process-wide; death tests set them inside the child.
void SetCounts(std::uint32_t allocated, std::uint32_t deallocated) {
  _nallocated = allocated;
  _ndeallocated = deallocated;
}

std::string LeakReport(const char* allocated, const char* deallocated, const char* difference) {
  return std::string("Memory handling stinks:\n") + "Allocation calls:   " + allocated +
         "\nDeallocation calls: " + deallocated + "\nDifference in calls:" + difference + "\n";
}

}  // namespace

TEST(Memctrl, NullReleaseIsNotCounted) {
  std::uint32_t before = _ndeallocated;
  deallocate(nullptr);
  EXPECT_EQ(_ndeallocated, before);
}

TEST(Memctrl, EveryBlockIsCountedAndZeroBytesGiveDistinctBlocks) {
  std::uint32_t allocated = _nallocated, deallocated = _ndeallocated;
  void* a = allocatememory(0, "modules/cb", __LINE__);
  void* b = allocatememory(0, "modules/cb", __LINE__);
  auto* c = allocatetyped<std::int64_t>(3, "modules/cb", __LINE__);
  c[2] = 7;  // the block is usable over its whole size
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(_nallocated, allocated + 3);
  deallocate(a);
  deallocate(b);
  deallocate(c);
  EXPECT_EQ(_ndeallocated, deallocated + 3);
  checkmemory();  // balanced again (the test binary starts balanced)
}

TEST(Memctrl, MemoryReportShowsTheThreeCountLines) {
  std::uint32_t allocated = _nallocated, deallocated = _ndeallocated;
  SetCounts(5, 3);
  Captured c = CaptureOutput([] { memoryreport(); });
  SetCounts(allocated, deallocated);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "Allocation calls:   5\nDeallocation calls: 3\nDifference in calls:2\n");
}

TEST(MemctrlDeathTest, UnbalancedCountsFailTheRun) {
  EXPECT_EXIT((SetCounts(12, 10), checkmemory()), ExitedWithCode(255),
              Exactly(LeakReport("12", "10", "2")));
  // More releases than allocations: the difference wraps in 32 bits.
  EXPECT_EXIT((SetCounts(10, 11), checkmemory()), ExitedWithCode(255),
              Exactly(LeakReport("10", "11", "4294967295")));
}

TEST(MemctrlDeathTest, OutOfMemoryWithNoBlockOutstandingEndsWithStatusOne) {
  EXPECT_EXIT((SetCounts(4, 4), allocatememory(-1, "modules/cb", 17)), ExitedWithCode(1),
              Exactly("\nallocate: Out of memory in file `modules/cb' in line 17. Requiring -1\n"));
}

TEST(MemctrlDeathTest, OutOfMemoryWithBlocksOutstandingAddsTheLeakReport) {
  EXPECT_EXIT((SetCounts(3, 1), allocatememory(-2147483648LL, "vqstat", 99)), ExitedWithCode(255),
              Exactly("\nallocate: Out of memory in file `vqstat' in line 99. Requiring "
                      "-2147483648\n" +
                      LeakReport("3", "1", "2")));
}

TEST(MemctrlDeathTest, AHandlerTakesAFailedRequestInPlaceOfTheLine) {
  // A handler that leaves: the request's size reaches it, the line never comes.
  auto failing = [](bool group) {
    SetAllocationFailureHandler([](std::int64_t size) {
      std::fprintf(stderr, "handled %lld\n", static_cast<long long>(size));
      std::exit(3);
    });
    SetCounts(2, 0);
    if (group) allocategroup(std::numeric_limits<std::int64_t>::max() / 2, 4, "g", 2);
    allocatememory(-7, "f", 1);
  };
  EXPECT_EXIT(failing(false), ExitedWithCode(3), Exactly("handled -7\n"));
  EXPECT_EXIT(failing(true), ExitedWithCode(3), Exactly("handled -1\n"));
}

TEST(MemctrlDeathTest, AnOverflowingElementCountIsNeverSatisfied) {
  // The byte count cannot be represented: the request fails as a negative size
  // instead of wrapping to a small block.
  EXPECT_EXIT(
      (SetCounts(0, 0),
       allocatearray(std::numeric_limits<std::int64_t>::max() / 2 + 1, 2, "modules/file", 5)),
      ExitedWithCode(1),
      Exactly("\nallocate: Out of memory in file `modules/file' in line 5. Requiring -1\n"));
  EXPECT_EXIT((SetCounts(0, 0), allocatetyped<double>(-1, "modules/cb", 6)), ExitedWithCode(1),
              Exactly("\nallocate: Out of memory in file `modules/cb' in line 6. Requiring -1\n"));
}

TEST(MemctrlDeathTest, AFailedRequestIsNotCounted) {
  // One block really outstanding; the failed request must not add a second.
  EXPECT_EXIT((SetCounts(1, 0), allocatememory(-5, "f", 1)), ExitedWithCode(255),
              Exactly("\nallocate: Out of memory in file `f' in line 1. Requiring -5\n" +
                      LeakReport("1", "0", "1")));
}

TEST(Memctrl, TrackingReleasesWhatAnAbandonedCallHeldAndOnlyThat) {
  const std::uint32_t outstanding = _nallocated - _ndeallocated;
  void* before = allocatememory(8, "modules/cb", __LINE__);
  StartBlockTracking();
  void* held = allocatememory(8, "modules/cb", __LINE__);
  void* returned = allocatememory(8, "modules/cb", __LINE__);
  deallocate(returned);
  deallocate(before);  // a block from before the call may be returned during it
  void* abandoned = allocatememory(16, "modules/cb", __LINE__);
  EXPECT_EQ(TrackedBlocks(), 2);
  (void)held;
  (void)abandoned;
  ReleaseTrackedBlocks();
  EXPECT_EQ(TrackedBlocks(), 0);
  EXPECT_EQ(_nallocated - _ndeallocated, outstanding);

  StartBlockTracking();
  void* kept = allocatememory(8, "modules/cb", __LINE__);
  StopBlockTracking();
  ReleaseTrackedBlocks();  // tracking is over: nothing is released
  EXPECT_EQ(_nallocated - _ndeallocated, outstanding + 1);
  deallocate(kept);

  // Nested calls: the inner one abandoned releases its own blocks only; one
  // that ends keeps its blocks, and the outer call, abandoned, releases them.
  StartBlockTracking();
  void* outer = allocatememory(8, "modules/cb", __LINE__);
  StartBlockTracking();
  void* dropped = allocatememory(8, "modules/cb", __LINE__);
  deallocate(outer);  // the outer call's block, returned during the inner one
  (void)dropped;
  ReleaseTrackedBlocks();
  EXPECT_EQ(_nallocated - _ndeallocated, outstanding);
  void* remaining = allocatememory(8, "modules/cb", __LINE__);
  StartBlockTracking();
  void* handed = allocatememory(8, "modules/cb", __LINE__);
  StopBlockTracking();
  EXPECT_EQ(TrackedBlocks(), 2);
  (void)remaining;
  (void)handed;
  ReleaseTrackedBlocks();
  EXPECT_EQ(_nallocated - _ndeallocated, outstanding);
  EXPECT_EQ(TrackedBlocks(), 0);
}

TEST(Memctrl, BlocksOfAGroupAreCountedAndReleasedOneByOne) {
  const std::uint32_t allocated = _nallocated, deallocated = _ndeallocated;
  auto* first = static_cast<int*>(allocategroup(3, 2 * sizeof(int), "modules/cb", __LINE__));
  auto* second = static_cast<int*>(allocategroup(1, sizeof(int), "modules/cb", __LINE__));
  void* plain = allocatememory(4, "modules/cb", __LINE__);
  EXPECT_EQ(_nallocated, allocated + 5);
  for (int i = 0; i < 6; ++i) first[i] = i;  // the blocks lie one after the other
  second[0] = 9;
  // In any order, each block on its own; the others stay usable.
  deallocate(first + 2);
  deallocate(plain);
  deallocate(first);
  EXPECT_EQ(first[5], 5);
  EXPECT_EQ(second[0], 9);
  EXPECT_EQ(_ndeallocated, deallocated + 3);
  deallocate(second);
  deallocate(first + 4);  // the last one returns the group's memory
  EXPECT_EQ(_ndeallocated, deallocated + 5);

  // An abandoned call releases the blocks of its groups like any other.
  StartBlockTracking();
  void* group = allocategroup(4, 8, "modules/cb", __LINE__);
  deallocate(static_cast<char*>(group) + 8);
  EXPECT_EQ(TrackedBlocks(), 3);
  ReleaseTrackedBlocks();
  EXPECT_EQ(_nallocated - _ndeallocated, allocated - deallocated);
}

// A large table of blocks released at once, on one thread or several: the
// counts are those of deallocate of each, a group goes back with its last
// block, and a group with a block outside the table stays usable.
TEST(Memctrl, ATableOfBlocksIsReleasedAsBlockByBlock) {
  struct Row {
    void* vector;
    int value;
    void* name;
  };
  const std::int64_t offsets[] = {offsetof(Row, vector), offsetof(Row, name)};
  const int rows = 300000;
  for (int threads : {1, 3, 8}) {
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    const std::uint32_t allocated = _nallocated, deallocated = _ndeallocated;
    const std::int64_t groups = GroupsHeld();
    char* kept = static_cast<char*>(allocategroup(rows / 2 + 1, 16, "modules/cb", __LINE__));
    char* whole = static_cast<char*>(allocategroup(rows / 2, 16, "modules/cb", __LINE__));
    std::vector<Row> table(rows);
    std::int64_t blocks = 0;
    for (int i = 0; i < rows; ++i) {
      table[i].vector = i < rows / 2 ? kept + 16 * (i + 1) : whole + 16 * (i - rows / 2);
      if (i % 5 == 0) table[i].vector = nullptr;
      table[i].name = i % 1000 == 7 ? allocatememory(8, "modules/cb", __LINE__) : nullptr;
      blocks += (table[i].vector != nullptr) + (table[i].name != nullptr);
    }
    // The blocks the table does not hold go on their own.
    for (int i = 0; i < rows; i += 5)
      deallocate(i < rows / 2 ? kept + 16 * (i + 1) : whole + 16 * (i - rows / 2));
    deallocaterows(table.data(), rows, sizeof(Row), offsets, 2);
    EXPECT_EQ(_ndeallocated - deallocated, static_cast<std::uint32_t>(blocks + rows / 5))
        << threads;
    EXPECT_EQ(GroupsHeld(), groups + 1) << threads;
    std::memset(kept, 7, 16);  // the group's first block is still out
    deallocate(kept);
    EXPECT_EQ(GroupsHeld(), groups) << threads;
    EXPECT_EQ(_nallocated - allocated, _ndeallocated - deallocated) << threads;
    omp_set_num_threads(previous);
  }
}

TEST(MemctrlDeathTest, AGroupThatCannotBeSatisfiedFailsWithItsWholeSize) {
  EXPECT_EXIT((SetCounts(0, 0),
               allocategroup(std::int64_t{1} << 40, std::int64_t{1} << 30, "modules/cb", 8)),
              ExitedWithCode(1),
              Exactly("\nallocate: Out of memory in file `modules/cb' in line 8. Requiring -1\n"));
}
