#include "vqstat-mpi/rankduplicates.h"

#include <algorithm>
#include <cstring>

#include "cb/duplicates.h"
#include "file/tempbuckets.h"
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
constexpr std::int64_t kMostGroups = 65535;

// The records of consecutive rounds are packed together, in one pass over the
// share (which reads it in order), into a buffer of about this size.
constexpr std::int64_t kPackBytes = std::int64_t{128} << 20;
std::int64_t packbytes = kPackBytes;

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

// The first record of thread t's block among `threads`.
int BlockBegin(int n, int t, int threads) {
  return static_cast<int>(static_cast<std::int64_t>(n) * t / threads);
}

// Where this rank's records go: group g goes to rank g mod RankCount() in
// round g / RankCount(). In group order (records of a group in set order),
// group g's records are places Starts[g] .. Starts[g + 1] - 1, and thread t's
// of them (its block of records) begin at Places[t x Groups + g].
struct GroupPlan {
  std::int64_t Rounds;
  std::int64_t Groups;
  int Threads;
  std::uint16_t* Group;  // of every record
  std::int64_t* Starts;
  std::int64_t* Places;
};

GroupPlan PlanGroups(const Codebook& share, std::int64_t rounds) {
  const int n = share.CodebookSize;
  const int size = VectorSize(share);
  GroupPlan plan{rounds, rounds * RankCount(), ThreadsFor(n, size), nullptr, nullptr, nullptr};
  const std::int64_t groups = plan.Groups;
  plan.Group = allocatetyped<std::uint16_t>(std::max(n, 1), kSource, __LINE__);
  plan.Starts = allocatetyped<std::int64_t>(groups + 1, kSource, __LINE__);
  plan.Places = allocatetyped<std::int64_t>(plan.Threads * groups, kSource, __LINE__);
  std::fill(plan.Places, plan.Places + plan.Threads * groups, 0);
#pragma omp parallel num_threads(plan.Threads)
  {
    const int t = omp_get_thread_num();
    std::int64_t* mine = plan.Places + t * groups;
    for (int i = BlockBegin(n, t, plan.Threads); i < BlockBegin(n, t + 1, plan.Threads); ++i) {
      plan.Group[i] =
          static_cast<std::uint16_t>(GroupOfHash(HashVector(Vector(share, i), size), groups));
      mine[plan.Group[i]]++;
    }
  }
  std::int64_t place = 0;
  for (std::int64_t g = 0; g < groups; ++g) {
    plan.Starts[g] = place;
    for (int t = 0; t < plan.Threads; ++t) {
      const std::int64_t count = plan.Places[t * groups + g];
      plan.Places[t * groups + g] = place;
      place += count;
    }
  }
  plan.Starts[groups] = place;
  return plan;
}

void FreeGroupPlan(GroupPlan& plan) {
  deallocate(plan.Places);
  deallocate(plan.Starts);
  deallocate(plan.Group);
}

// Packs the records of rounds first .. last - 1, in group order, into out: a
// pass over the share in its order, each thread over its block.
void PackRounds(const Codebook& share, const GroupPlan& plan, const PackedLayout& layout,
                std::int64_t first, std::int64_t last, unsigned char* out) {
  const int n = share.CodebookSize;
  const std::int64_t low = first * RankCount();
  const std::int64_t high = last * RankCount();
  const std::int64_t base = plan.Starts[low];
#pragma omp parallel num_threads(plan.Threads)
  {
    const int t = omp_get_thread_num();
    std::int64_t* next = plan.Places + t * plan.Groups;
    for (int i = BlockBegin(n, t, plan.Threads); i < BlockBegin(n, t + 1, plan.Threads); ++i) {
      const int g = plan.Group[i];
      if (g < low || g >= high) continue;
      PackElements(Vector(share, i), layout, out + (next[g]++ - base) * layout.RecordBytes);
    }
  }
}

// The records of the group at hand as they arrive, packed, and the set they
// are counted in: both kept from round to round, grown where a group needs.
struct Arrivals {
  unsigned char* Bytes;
  std::int64_t Capacity;  // in bytes
  PackedLayout Layout;
  Codebook Group;  // AllocatedSize vectors on the model's header
};

// The duplicates among n arrivals, unpacked into the set (on all threads).
std::int64_t CountArrivals(Arrivals& arrivals, int n, const Codebook& model) {
  if (n < 2) return 0;
  Codebook& group = arrivals.Group;
  if (group.AllocatedSize < n) {
    FreeCodebook(group);
    CreateNewCodebook(group, n, model);
  }
  group.CodebookSize = n;
  const PackedLayout& layout = arrivals.Layout;
#pragma omp parallel for num_threads(ThreadsFor(n, layout.Elements)) schedule(static)
  for (int k = 0; k < n; ++k) {
    UnpackElements(arrivals.Bytes + k * static_cast<std::int64_t>(layout.RecordBytes), layout,
                   Vector(group, k));
  }
  return DuplicatesInCodebook(group);
}

// One round's exchange: counts[r] records of send (in rank order) go to
// rank r, and this rank counts the group it receives.
std::int64_t ExchangeAndCount(const unsigned char* send, std::int64_t* counts, Arrivals& arrivals,
                              const Codebook& model) {
  const int ranks = RankCount();
  ExchangeCounts(counts, counts + ranks);
  std::int64_t total = 0;
  for (int r = 0; r < ranks; ++r) total += counts[ranks + r];
  const int size = arrivals.Layout.RecordBytes;
  ReserveBytes(arrivals.Bytes, arrivals.Capacity, std::max<std::int64_t>(total, 1) * size);
  ExchangeRecords(send, counts, size, arrivals.Bytes, counts + ranks);
  return CountArrivals(arrivals, static_cast<int>(total), model);
}

// Round k of a held share: its records of groups k x ranks .. k x ranks +
// ranks - 1, packed from place `base` on in packed, in group order (so in
// rank order).
std::int64_t CountRound(const GroupPlan& plan, std::int64_t round, const unsigned char* packed,
                        std::int64_t base, Arrivals& arrivals, const Codebook& model) {
  const int ranks = RankCount();
  auto* counts = allocatetyped<std::int64_t>(2 * ranks, kSource, __LINE__);
  for (int r = 0; r < ranks; ++r)
    counts[r] = plan.Starts[round * ranks + r + 1] - plan.Starts[round * ranks + r];
  const std::int64_t duplicates =
      ExchangeAndCount(packed + (plan.Starts[round * ranks] - base) * arrivals.Layout.RecordBytes,
                       counts, arrivals, model);
  deallocate(counts);
  return duplicates;
}

// The rounds of a held share: the records of a few rounds packed at a time.
std::int64_t CountHeldRounds(const Codebook& share, std::int64_t rounds, std::int64_t largest,
                             Arrivals& arrivals) {
  const int size = arrivals.Layout.RecordBytes;
  GroupPlan plan = PlanGroups(share, rounds);
  const std::int64_t passes =
      std::min(rounds, std::max<std::int64_t>(1, largest * size / packbytes));
  const std::int64_t perpass = (rounds + passes - 1) / passes;
  unsigned char* packed = nullptr;
  std::int64_t capacity = 0;
  std::int64_t duplicates = 0;
  for (std::int64_t first = 0; first < rounds; first += perpass) {
    const std::int64_t last = std::min(rounds, first + perpass);
    const std::int64_t base = plan.Starts[first * RankCount()];
    ReserveBytes(packed, capacity,
                 std::max<std::int64_t>(1, plan.Starts[last * RankCount()] - base) * size);
    PackRounds(share, plan, arrivals.Layout, first, last, packed);
    for (std::int64_t round = first; round < last; ++round)
      duplicates += CountRound(plan, round, packed, base, arrivals, share);
  }
  deallocate(packed);
  FreeGroupPlan(plan);
  return duplicates;
}

// A streamed share's records go, in one pass over its pieces, to the
// temporary bucket of their round, each as its group in 16 bits and then its
// packed elements.
void BucketStreamedShare(RankShare& share, std::int64_t groups, const PackedLayout& layout,
                         TemporaryBuckets& store) {
  const int size = VectorSize(share.Header);
  const int entry = 2 + layout.RecordBytes;
  auto* bytes = allocatetyped<unsigned char>(entry, kSource, __LINE__);
  VisitRankShare(share, [&](const Codebook& records, std::int64_t) {
    for (int i = 0; i < records.CodebookSize; ++i) {
      const auto g =
          static_cast<std::uint16_t>(GroupOfHash(HashVector(Vector(records, i), size), groups));
      std::memcpy(bytes, &g, 2);
      PackElements(Vector(records, i), layout, bytes + 2);
      AppendToBucket(store, g / RankCount(), bytes, entry);
    }
  });
  deallocate(bytes);
}

// Round k of a streamed share: its bucket read and put in rank order.
std::int64_t CountStreamedRound(const TemporaryBuckets& store, std::int64_t round,
                                Arrivals& arrivals, const Codebook& model) {
  const int ranks = RankCount();
  const int size = arrivals.Layout.RecordBytes;
  const int entry = 2 + size;
  const std::int64_t n = BucketBytes(store, static_cast<int>(round)) / entry;
  auto* entries =
      allocatetyped<unsigned char>(std::max<std::int64_t>(n, 1) * entry, kSource, __LINE__);
  if (n > 0) ReadBucket(store, static_cast<int>(round), 0, n * entry, entries);
  auto* counts = allocatetyped<std::int64_t>(3 * ranks, kSource, __LINE__);
  std::fill(counts, counts + ranks, 0);
  const auto rankof = [&](std::int64_t e) {
    std::uint16_t g;
    std::memcpy(&g, entries + e * entry, 2);
    return g % ranks;
  };
  for (std::int64_t e = 0; e < n; ++e) counts[rankof(e)]++;
  std::int64_t* next = counts + 2 * ranks;
  for (int r = 0, place = 0; r < ranks; place += static_cast<int>(counts[r]), ++r) next[r] = place;
  auto* send = allocatetyped<unsigned char>(std::max<std::int64_t>(n, 1) * size, kSource, __LINE__);
  for (std::int64_t e = 0; e < n; ++e)
    std::memcpy(send + next[rankof(e)]++ * size, entries + e * entry + 2, size);
  deallocate(entries);
  const std::int64_t duplicates = ExchangeAndCount(send, counts, arrivals, model);
  deallocate(send);
  deallocate(counts);
  return duplicates;
}

std::int64_t CountStreamedRounds(RankShare& share, std::int64_t rounds, std::int64_t budget,
                                 Arrivals& arrivals) {
  TemporaryBuckets store;
  CreateTemporaryBuckets(store, static_cast<int>(rounds), std::max<std::int64_t>(budget / 4, 1),
                         "mpi-duplicates");
  BucketStreamedShare(share, rounds * RankCount(), arrivals.Layout, store);
  std::int64_t duplicates = 0;
  for (std::int64_t round = 0; round < rounds; ++round)
    duplicates += CountStreamedRound(store, round, arrivals, share.Header);
  FreeTemporaryBuckets(store);
  return duplicates;
}

}  // namespace

std::int64_t DuplicatesOverRanks(RankShare& share, std::int64_t budget) {
  // One rank holding the whole set counts it itself.
  if (RankCount() == 1 && !share.Streamed) return DuplicatesInCodebook(share.Records);
  Arrivals arrivals{nullptr, 0, PackedLayoutOverRanks(share.Width, VectorSize(share.Header), 0),
                    Codebook{}};
  // About a share's records arrive at every rank in all; groups are numbered
  // in 16 bits.
  const std::int64_t largest = LargestWord(share.Count);
  const std::int64_t rounds = std::clamp<std::int64_t>((largest + grouprecords - 1) / grouprecords,
                                                       1, kMostGroups / RankCount());
  const std::int64_t duplicates = share.Streamed
                                      ? CountStreamedRounds(share, rounds, budget, arrivals)
                                      : CountHeldRounds(share.Records, rounds, largest, arrivals);
  FreeCodebook(arrivals.Group);
  deallocate(arrivals.Bytes);
  auto total = static_cast<std::uint64_t>(duplicates);
  SumWords(&total, 1);
  return static_cast<std::int64_t>(total);
}

void SetGroupSizes(std::int64_t records, std::int64_t bytes) {
  grouprecords = records == 0 ? kGroupRecords : records;
  packbytes = bytes == 0 ? kPackBytes : bytes;
}
