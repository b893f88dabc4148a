#include "vqstat-mpi/rankduplicates.h"

#include <algorithm>
#include <cstring>

#include "cb/duplicates.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"
#include "vqstat-mpi/packing.h"
#include "vqstat-mpi/routing.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

constexpr const char* kSource = "vqstat-mpi";

// Vectors counted at once: a group's set of this many takes some 90 MB.
constexpr std::int64_t kGroupRecords = std::int64_t{1} << 20;

// The rank of a hash: its bits 32 to 47, which neither the slots (the low
// bits) nor the tags (the top bits) of DuplicatesInCodebook's table use, so
// that the vectors of one rank still spread over its table.
int RankOfHash(std::uint64_t hash, int ranks) {
  return static_cast<int>((((hash >> 32) & 0xFFFF) * static_cast<std::uint64_t>(ranks)) >> 16);
}

// The group of a hash among `groups` (at most 2^16): the top bits of a
// bijective mix of it, unrelated to any bits the rank or the table use.
int GroupOfHash(std::uint64_t hash, int groups) {
  std::uint64_t z = hash + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<int>(((z >> 48) * static_cast<std::uint64_t>(groups)) >> 16);
}

// The records that arrived at this rank, packed.
struct Arrivals {
  unsigned char* Bytes;
  std::int64_t Count;
  std::int64_t Capacity;
  PackedLayout Layout;
};

std::uint64_t HashOfPacked(const Arrivals& arrivals, std::int64_t i, int* vector) {
  UnpackElements(arrivals.Bytes + i * arrivals.Layout.RecordBytes, arrivals.Layout, vector);
  return HashVector(vector, arrivals.Layout.Elements);
}

// The duplicates of the records in group order[begin .. end), in a set of
// their own made on the model's header.
std::int64_t CountGroup(const Arrivals& arrivals, const std::int64_t* order, std::int64_t begin,
                        std::int64_t end, const Codebook& model) {
  Codebook group;
  CreateNewCodebook(group, static_cast<int>(end - begin), model);
  for (std::int64_t k = begin; k < end; ++k) {
    UnpackElements(arrivals.Bytes + order[k] * arrivals.Layout.RecordBytes, arrivals.Layout,
                   Vector(group, static_cast<int>(k - begin)));
  }
  const int duplicates = DuplicatesInCodebook(group);
  FreeCodebook(group);
  return duplicates;
}

// The duplicates among all arrivals, group after group.
std::int64_t CountArrivals(const Arrivals& arrivals, const Codebook& model) {
  const std::int64_t n = arrivals.Count;
  if (n < 2) return 0;
  const int groups = static_cast<int>(std::min<std::int64_t>((n + kGroupRecords - 1) / kGroupRecords,
                                                              1 << 16));
  auto* group = allocatetyped<std::uint16_t>(n, kSource, __LINE__);
  const int threads = ThreadsFor(n, arrivals.Layout.Elements * 4);
  const int size = std::max(arrivals.Layout.Elements, 1);
  auto* vectors = allocatetyped<int>(static_cast<std::int64_t>(threads) * size, kSource, __LINE__);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    int* vector = vectors + static_cast<std::int64_t>(omp_get_thread_num()) * size;
    group[i] = static_cast<std::uint16_t>(GroupOfHash(HashOfPacked(arrivals, i, vector), groups));
  }
  deallocate(vectors);
  auto* starts = allocatetyped<std::int64_t>(groups + 1, kSource, __LINE__);
  std::fill(starts, starts + groups + 1, 0);
  for (std::int64_t i = 0; i < n; ++i) starts[group[i] + 1]++;
  for (int g = 0; g < groups; ++g) starts[g + 1] += starts[g];
  auto* order = allocatetyped<std::int64_t>(n, kSource, __LINE__);
  auto* next = allocatetyped<std::int64_t>(groups, kSource, __LINE__);
  std::copy(starts, starts + groups, next);
  for (std::int64_t i = 0; i < n; ++i) order[next[group[i]]++] = i;
  deallocate(next);
  deallocate(group);
  std::int64_t duplicates = 0;
  for (int g = 0; g < groups; ++g) duplicates += CountGroup(arrivals, order, starts[g], starts[g + 1], model);
  deallocate(order);
  deallocate(starts);
  return duplicates;
}

// The rank of every record's hash.
int* RanksOfRecords(const Codebook& share) {
  const int n = share.CodebookSize;
  auto* ranks = allocatetyped<int>(std::max(n, 1), kSource, __LINE__);
  const int ranksinjob = RankCount();
  const int size = VectorSize(share);
#pragma omp parallel for num_threads(ThreadsFor(n, size)) schedule(static)
  for (int i = 0; i < n; ++i) ranks[i] = RankOfHash(HashVector(Vector(share, i), size), ranksinjob);
  return ranks;
}

}  // namespace

std::int64_t DuplicatesOverRanks(const Codebook& share) {
  const PackedLayout layout = PackedLayoutOverRanks(share, 0);
  int* ranks = RanksOfRecords(share);
  // What arrives in all, so that the arrivals take one block.
  const int n = RankCount();
  auto* counts = allocatetyped<std::int64_t>(2 * n, kSource, __LINE__);
  CountByRank(ranks, share.CodebookSize, counts);
  ExchangeCounts(counts, counts + n);
  Arrivals arrivals{nullptr, 0, 0, layout};
  for (int r = 0; r < n; ++r) arrivals.Capacity += counts[n + r];
  deallocate(counts);
  arrivals.Bytes = allocatetyped<unsigned char>(
      std::max<std::int64_t>(arrivals.Capacity * layout.RecordBytes, 1), kSource, __LINE__);
  RouteRecords(
      ranks, share.CodebookSize, layout.RecordBytes,
      [&](std::int64_t i, unsigned char* out) {
        PackElements(Vector(share, static_cast<int>(i)), layout, out);
      },
      [&](const unsigned char* bytes, std::int64_t count) {
        std::memcpy(arrivals.Bytes + arrivals.Count * layout.RecordBytes, bytes,
                    static_cast<std::size_t>(count * layout.RecordBytes));
        arrivals.Count += count;
      });
  deallocate(ranks);
  const std::int64_t mine = CountArrivals(arrivals, share);
  deallocate(arrivals.Bytes);
  auto total = static_cast<std::uint64_t>(mine);
  SumWords(&total, 1);
  return static_cast<std::int64_t>(total);
}
