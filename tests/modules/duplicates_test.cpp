#include "cb/duplicates.h"

#include <omp.h>

#include <random>
#include <vector>

#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"

namespace {

// Weak hashes that force what a good one makes rare: every vector in one slot
// of one part, parts and slots from the first element only, or two parts whose
// vectors all share a slot.
std::uint64_t ConstantHash(const int*, int) { return 0; }
std::uint64_t FirstElementHash(const int* v, int) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v[0])) * 0x9E3779B97F4A7C15ull;
}
std::uint64_t OneBitHash(const int* v, int) { return static_cast<std::uint64_t>(v[0] & 1) << 63; }
// One home slot, every last element its own high half: a run as long as the set.
std::uint64_t LastElementHighHash(const int* v, int n) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v[n - 1])) << 32;
}

// A set of n random vectors of the given size whose elements take range
// values (few values: many repeats); the extremes of the element range too.
Codebook RandomSet(std::mt19937& random, int n, int size, int range) {
  Codebook set;
  CreateNewTrainingSet(set, n, size, 1, 4, 0, 0, 0, "");
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < size; ++k) {
      int e = static_cast<int>(random() % static_cast<unsigned>(range));
      set.Book[i].Vector[k] = e == 0 ? -2147483647 - 1 : e == 1 ? 2147483647 : e;
    }
  return set;
}

}  // namespace

TEST(Duplicates, AgreeWithThePairwiseDefinitionForEveryHash) {
  const VectorHash hashes[] = {HashVector, ConstantHash, FirstElementHash, OneBitHash};
  struct Shape {
    int n, size, range;
  };
  // Empty, one vector, small sets; sets beyond the one-thread size, with few
  // and with many distinct vectors (the weak hashes then overflow their probe
  // bound and count by sorting).
  const Shape shapes[] = {{0, 2, 2},    {1, 3, 2},    {2, 1, 1},     {2, 1, 2},      {37, 2, 3},
                          {500, 1, 40}, {500, 16, 2}, {9000, 3, 12}, {9000, 2, 600}, {9000, 17, 2}};
  std::mt19937 random(11);
  for (const Shape& s : shapes) {
    OwnedSet set = RandomSet(random, s.n, s.size, s.range);
    const int expected = DuplicatesInCodebookPairwise(set);
    BalanceGuard counts;  // the counts release all they allocate
    for (VectorHash hash : hashes) {
      EXPECT_EQ(CountDuplicates(set, hash), expected)
          << s.n << " x " << s.size << ", range " << s.range;
      EXPECT_EQ(CountDuplicatesByParts(set, hash), expected);
      const int shared = CountDuplicatesShared(set, hash);
      if (shared != -1) {
        EXPECT_EQ(shared, expected);
      }
    }
    EXPECT_EQ(DuplicatesInCodebook(set), expected);
    // A good hash settles the count in the shared table.
    EXPECT_EQ(CountDuplicatesShared(set, HashVector), expected);
  }
}

TEST(Duplicates, SameCountForEveryThreadCount) {
  std::mt19937 random(5);
  OwnedSet set = RandomSet(random, 100000, 4, 16);  // of 16^4 = 65536 possible vectors
  const int threads = omp_get_max_threads();
  std::vector<int> counts;
  for (int t : {1, 2, 3, threads}) {
    omp_set_num_threads(t);
    counts.push_back(DuplicatesInCodebook(set));
    counts.push_back(CountDuplicates(set, OneBitHash));
  }
  omp_set_num_threads(threads);
  // The count checked independently: the distinct vectors through their
  // elements.
  std::vector<char> seen(65536, 0);
  int distinct = 0;
  for (int i = 0; i < set.CodebookSize; ++i) {
    int key = 0;
    for (int k = 0; k < 4; ++k) {
      int e = set.Book[i].Vector[k];
      key = key * 16 + (e == -2147483647 - 1 ? 0 : e == 2147483647 ? 1 : e);
    }
    if (!seen[key]) {
      seen[key] = 1;
      ++distinct;
    }
  }
  for (int c : counts) EXPECT_EQ(c, set.CodebookSize - distinct);
}

TEST(Duplicates, SharedTableSettlesCollisionsAndLeavesClustersToTheParts) {
  struct Case {
    const char* what;
    int n;
    VectorHash hash;
    int shared;  // the shared table's result
  };
  // Vectors (i / 2, i): every one distinct, pairs of them of one first element.
  const Case cases[] = {
      {"equal hashes of other elements", 2, FirstElementHash, 0},
      {"equal hashes in a large set", 20000, FirstElementHash, 0},
      {"one home slot, two hashes", 20000, OneBitHash, -1},
      {"one home slot, a run of the whole set", 20000, LastElementHighHash, -1},
  };
  for (const Case& c : cases) {
    OwnedSet set;
    CreateNewTrainingSet(set, c.n, 2, 1, 4, 0, 0, 0, "");
    for (int i = 0; i < c.n; ++i) {
      set.Book[i].Vector[0] = i / 2;
      set.Book[i].Vector[1] = i;
    }
    EXPECT_EQ(CountDuplicatesShared(set, c.hash), c.shared) << c.what;
    EXPECT_EQ(CountDuplicates(set, c.hash), 0) << c.what;
  }
}
