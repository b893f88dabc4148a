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

// Vectors of a group, about: the set a rank counts them in takes some 45 MB.
constexpr std::int64_t kGroupRecords = std::int64_t{1} << 19;
std::int64_t grouprecords = kGroupRecords;

// The group of a hash among `groups`: the top bits of a bijective mix of it,
// so that the vectors of a group still spread over every bit of the hash that
// DuplicatesInCodebook's table uses.
std::int64_t GroupOfHash(std::uint64_t hash, std::int64_t groups) {
  std::uint64_t z = hash + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  __extension__ typedef unsigned __int128 Wide;
  return static_cast<std::int64_t>((static_cast<Wide>(z) * static_cast<std::uint64_t>(groups)) >>
                                   64);
}

// The records of this rank in group order: order[Starts[g] .. Starts[g + 1])
// are those of group g. Group g goes to rank g mod RankCount() in round g /
// RankCount().
struct GroupOrder {
  std::int64_t Groups;
  std::int64_t* Starts;
  int* Order;
};

GroupOrder OrderByGroup(const Codebook& share, std::int64_t groups) {
  const int n = share.CodebookSize;
  const int size = VectorSize(share);
  auto* group = allocatetyped<int>(std::max(n, 1), kSource, __LINE__);
#pragma omp parallel for num_threads(ThreadsFor(n, size)) schedule(static)
  for (int i = 0; i < n; ++i)
    group[i] = static_cast<int>(GroupOfHash(HashVector(Vector(share, i), size), groups));
  GroupOrder order{groups, allocatetyped<std::int64_t>(groups + 1, kSource, __LINE__),
                   allocatetyped<int>(std::max(n, 1), kSource, __LINE__)};
  std::fill(order.Starts, order.Starts + groups + 1, 0);
  for (int i = 0; i < n; ++i) order.Starts[group[i] + 1]++;
  for (std::int64_t g = 0; g < groups; ++g) order.Starts[g + 1] += order.Starts[g];
  auto* next = allocatetyped<std::int64_t>(groups, kSource, __LINE__);
  std::copy(order.Starts, order.Starts + groups, next);
  for (int i = 0; i < n; ++i) order.Order[next[group[i]]++] = i;
  deallocate(next);
  deallocate(group);
  return order;
}

// The records of one group as they arrive, packed.
struct Arrivals {
  unsigned char* Bytes;
  std::int64_t Count;
  std::int64_t Capacity;
  PackedLayout Layout;
};

void Arrive(Arrivals& arrivals, const unsigned char* bytes, std::int64_t count) {
  const int size = arrivals.Layout.RecordBytes;
  if (arrivals.Count + count > arrivals.Capacity) {
    const std::int64_t capacity = std::max(2 * arrivals.Capacity, arrivals.Count + count);
    auto* larger = allocatetyped<unsigned char>(capacity * size, kSource, __LINE__);
    if (arrivals.Count > 0)
      std::memcpy(larger, arrivals.Bytes, static_cast<std::size_t>(arrivals.Count * size));
    deallocate(arrivals.Bytes);
    arrivals.Bytes = larger;
    arrivals.Capacity = capacity;
  }
  if (count > 0)
    std::memcpy(arrivals.Bytes + arrivals.Count * size, bytes,
                static_cast<std::size_t>(count * size));
  arrivals.Count += count;
}

// The duplicates among the arrivals, in a set of their own on the model's
// header.
std::int64_t CountArrivals(const Arrivals& arrivals, const Codebook& model) {
  if (arrivals.Count < 2) return 0;
  Codebook group;
  CreateNewCodebook(group, static_cast<int>(arrivals.Count), model);
  for (int k = 0; k < group.CodebookSize; ++k) {
    UnpackElements(arrivals.Bytes + k * static_cast<std::int64_t>(arrivals.Layout.RecordBytes),
                   arrivals.Layout, Vector(group, k));
  }
  const int duplicates = DuplicatesInCodebook(group);
  FreeCodebook(group);
  return duplicates;
}

// Round k: every rank's records of groups k x ranks .. k x ranks + ranks - 1
// go to their ranks, and this rank counts the group it receives.
std::int64_t CountRound(const Codebook& share, const GroupOrder& order, std::int64_t round,
                        const PackedLayout& layout) {
  const int ranks = RankCount();
  const std::int64_t first = order.Starts[round * ranks];
  const std::int64_t count = order.Starts[round * ranks + ranks] - first;
  auto* destinations = allocatetyped<int>(std::max<std::int64_t>(count, 1), kSource, __LINE__);
  for (int r = 0; r < ranks; ++r) {
    std::fill(destinations + (order.Starts[round * ranks + r] - first),
              destinations + (order.Starts[round * ranks + r + 1] - first), r);
  }
  Arrivals arrivals{nullptr, 0, 0, layout};
  RouteRecords(
      destinations, count, layout.RecordBytes,
      [&](std::int64_t j, unsigned char* out) {
        PackElements(Vector(share, order.Order[first + j]), layout, out);
      },
      [&](const unsigned char* bytes, std::int64_t n) { Arrive(arrivals, bytes, n); });
  deallocate(destinations);
  const std::int64_t duplicates = CountArrivals(arrivals, share);
  deallocate(arrivals.Bytes);
  return duplicates;
}

}  // namespace

std::int64_t DuplicatesOverRanks(const Codebook& share) {
  const PackedLayout layout = PackedLayoutOverRanks(share, 0);
  const int ranks = RankCount();
  // About a share's records arrive at every rank in all.
  const std::int64_t largest = LargestWord(share.CodebookSize);
  const std::int64_t rounds =
      std::max<std::int64_t>(1, (largest + grouprecords - 1) / grouprecords);
  const GroupOrder order = OrderByGroup(share, rounds * ranks);
  std::int64_t duplicates = 0;
  for (std::int64_t round = 0; round < rounds; ++round)
    duplicates += CountRound(share, order, round, layout);
  deallocate(order.Order);
  deallocate(order.Starts);
  auto total = static_cast<std::uint64_t>(duplicates);
  SumWords(&total, 1);
  return static_cast<std::int64_t>(total);
}

void SetGroupRecords(std::int64_t records) {
  grouprecords = records == 0 ? kGroupRecords : records;
}
