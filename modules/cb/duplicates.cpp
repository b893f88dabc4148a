#include "cb/duplicates.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Sets below this size are counted on one thread.
constexpr int kParallelThreshold = 8192;
// About this many vectors per part: a part's table stays in the caches.
constexpr int kVectorsPerPart = 4096;
constexpr int kMaxPartBits = 16;

// A part is counted by sorting once its probes pass this bound; linear probing
// at a load of one half needs about 2.5 probes per vector.
std::int64_t ProbeBound(std::int64_t vectors) { return 8 * vectors + 1024; }

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The part of a hash: its top bits.
int PartOf(std::uint64_t hash, int partbits) {
  return partbits == 0 ? 0 : static_cast<int>(hash >> (64 - partbits));
}

// The first slot to probe in a table of capacity slots: from the low bits,
// which the part does not use.
std::int64_t SlotOf(std::uint64_t hash, std::int64_t capacity) {
  return static_cast<std::int64_t>(((hash & 0xFFFFFFFFull) * static_cast<std::uint64_t>(capacity)) >> 32);
}

// Vectors of a part counted by sorting them: every vector equal to its
// predecessor in the order is a duplicate.
int SortedDuplicates(const Codebook& set, int* indices, std::int64_t count) {
  const int vectorsize = VectorSize(set);
  std::sort(indices, indices + count, [&set, vectorsize](int a, int b) {
    return CompareVectors(set.Book[a].Vector, set.Book[b].Vector, vectorsize) < 0;
  });
  int duplicates = 0;
  for (std::int64_t i = 1; i < count; ++i)
    if (CompareVectors(set.Book[indices[i - 1]].Vector, set.Book[indices[i]].Vector, vectorsize) == 0)
      ++duplicates;
  return duplicates;
}

// The duplicates among the count vectors of a part, with a table of
// 2 * count + 1 slots (contents on entry irrelevant).
int PartDuplicates(const Codebook& set, VectorHash hash, int* indices, std::int64_t count,
                   int* table) {
  const int vectorsize = VectorSize(set);
  const std::int64_t capacity = 2 * count + 1;
  std::fill(table, table + capacity, -1);
  const std::int64_t bound = ProbeBound(count);
  std::int64_t probes = 0;
  int duplicates = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const int v = indices[i];
    const int* vector = set.Book[v].Vector;
    std::int64_t slot = SlotOf(hash(vector, vectorsize), capacity);
    for (;;) {
      const int occupant = table[slot];
      if (occupant < 0) {
        table[slot] = v;
        break;
      }
      if (CompareVectors(set.Book[occupant].Vector, vector, vectorsize) == 0) {
        ++duplicates;
        break;
      }
      if (++probes > bound) return SortedDuplicates(set, indices, count);
      if (++slot == capacity) slot = 0;
    }
  }
  return duplicates;
}

}  // namespace

std::uint64_t HashVector(const int* vector, int n) {
  // Two lanes of 64-bit words of two elements each, then a full mix.
  std::uint64_t a = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n);
  std::uint64_t b = 0xD6E8FEB86659FD93ull;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    std::uint64_t w0 = static_cast<std::uint32_t>(vector[k]) |
                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(vector[k + 1])) << 32;
    std::uint64_t w1 = static_cast<std::uint32_t>(vector[k + 2]) |
                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(vector[k + 3])) << 32;
    a = (a ^ w0) * 0x9FB21C651E98DF25ull;
    a ^= a >> 29;
    b = (b ^ w1) * 0xC2B2AE3D27D4EB4Full;
    b ^= b >> 31;
  }
  for (; k < n; ++k) {
    a = (a ^ static_cast<std::uint32_t>(vector[k])) * 0x9FB21C651E98DF25ull;
    a ^= a >> 29;
  }
  return Mix(a ^ std::rotl(b, 23));
}

int CountDuplicates(const Codebook& set, VectorHash hash) {
  const int n = set.CodebookSize;
  if (n < 2) return 0;
  const int vectorsize = VectorSize(set);
  int partbits = 0;
  while (partbits < kMaxPartBits && (std::int64_t{kVectorsPerPart} << partbits) < n) ++partbits;
  const int parts = 1 << partbits;
  const bool parallel = n >= kParallelThreshold;
  const int threads = parallel ? std::max(1, omp_get_max_threads()) : 1;

  // Per thread a count per part, then the start of every part in the order.
  auto* counts = allocatetyped<std::int64_t>(static_cast<std::int64_t>(threads) * parts, kSource, __LINE__);
  auto* starts = allocatetyped<std::int64_t>(parts + 1, kSource, __LINE__);
  int* order = allocatetyped<int>(n, kSource, __LINE__);
  // Part p uses 2 * size + 1 slots from 2 * start + p.
  int* tables = allocatetyped<int>(2 * static_cast<std::int64_t>(n) + parts, kSource, __LINE__);
  std::fill(counts, counts + static_cast<std::int64_t>(threads) * parts, 0);

  int duplicates = 0;
#pragma omp parallel num_threads(threads) if (parallel)
  {
    const int team = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const int first = static_cast<int>(static_cast<std::int64_t>(n) * t / team);
    const int last = static_cast<int>(static_cast<std::int64_t>(n) * (t + 1) / team);
    std::int64_t* mine = counts + static_cast<std::int64_t>(t) * parts;
    for (int i = first; i < last; ++i) ++mine[PartOf(hash(set.Book[i].Vector, vectorsize), partbits)];
#pragma omp barrier
#pragma omp single
    {
      // The counts become every thread's first place in every part.
      std::int64_t place = 0;
      for (int p = 0; p < parts; ++p) {
        starts[p] = place;
        for (int u = 0; u < team; ++u) {
          std::int64_t c = counts[static_cast<std::int64_t>(u) * parts + p];
          counts[static_cast<std::int64_t>(u) * parts + p] = place;
          place += c;
        }
      }
      starts[parts] = place;
    }
    for (int i = first; i < last; ++i)
      order[mine[PartOf(hash(set.Book[i].Vector, vectorsize), partbits)]++] = i;
#pragma omp barrier
#pragma omp for schedule(dynamic, 1) reduction(+ : duplicates)
    for (int p = 0; p < parts; ++p) {
      const std::int64_t start = starts[p];
      const std::int64_t size = starts[p + 1] - start;
      if (size > 1) duplicates += PartDuplicates(set, hash, order + start, size, tables + 2 * start + p);
    }
  }

  deallocate(tables);
  deallocate(order);
  deallocate(starts);
  deallocate(counts);
  return duplicates;
}

int DuplicatesInCodebook(const Codebook& set) { return CountDuplicates(set, HashVector); }

int DuplicatesInCodebookPairwise(const Codebook& set) {
  const int vectorsize = VectorSize(set);
  int count = 0;
  for (int i = 0; i + 1 < set.CodebookSize; ++i)
    for (int j = i + 1; j < set.CodebookSize; ++j)
      if (CompareVectors(set.Book[i].Vector, set.Book[j].Vector, vectorsize) == 0) {
        ++count;
        break;
      }
  return count;
}
