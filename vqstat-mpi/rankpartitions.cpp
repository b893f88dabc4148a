/*
 * Computes a figure per partition by bringing all records of a partition to one rank. The deal is
 * worked out from the merged rows, so every rank reaches the same table of first partitions
 * without exchanging it. Each rank then prepares a place for its arrivals, in memory or in
 * buckets, sends its own records in rounds while taking in those of others, and computes its
 * figures once the last round is over. A final gather joins the runs of figures in partition
 * order.
 */
#include "vqstat-mpi/rankpartitions.h"

#include <algorithm>
#include <cstring>

#include "cb/shares/partitionpairs.h"
#include "cb/shares/streamedduplicates.h"
#include "cb/shares/streamedpairs.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/packing.h"
#include "vqstat-mpi/routing.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

constexpr const char* kSource = "vqstat-mpi";

// The first partition of every rank (firsts[RankCount()] = partitions): runs
// of consecutive partitions with about the same number of pairs, each
// partition's uniq x uniq plus its records.
void DealPartitions(const PartitionTotals* rows, int partitions, int* firsts) {
  // Doubles, because a sum of squared counts can exceed 64-bit integers. With uniq 3, 1 and 2 the
  // work is 12, 2 and 6, in all 20; on two ranks partition 1 begins at 12, and 12 * 2 / 20 gives
  // rank 1, so firsts becomes 0, 1, 3.
  const int ranks = RankCount();
  double total = 0;
  for (int p = 0; p < partitions; ++p) {
    const auto uniq = static_cast<double>(rows[p].Uniq);
    total += uniq * uniq + uniq;
  }
  double before = 0;
  int rank = 0;
  firsts[0] = 0;
  // One large partition can span the parts of several ranks. The ranks passed over get the same
  // first partition as the next one and so an empty run. Empty partitions at the end begin at the
  // full total, which would give rank number ranks; the cap holds them on the last rank.
  for (int p = 0; p < partitions; ++p) {
    // Partition p goes to the rank in whose part of the total its work begins.
    const int owner = total > 0 ? std::min(ranks - 1, static_cast<int>(before * ranks / total)) : 0;
    while (rank < owner) firsts[++rank] = p;
    const auto uniq = static_cast<double>(rows[p].Uniq);
    before += uniq * uniq + uniq;
  }
  while (rank < ranks) firsts[++rank] = partitions;
}

// This rank's partitions Low .. High - 1 as their records arrive: held in a
// set (with the partition of every record), or, where they would not fit the
// budget, in the buckets of a streamed run (streamedpairs.h).
struct Gathered {
  int Low;
  int High;
  // Chooses which members are in use: Buckets if true, otherwise Records, Labels and Count.
  bool Bucketed;
  Codebook Records;
  // Partition numbers less Low, so that they start at 0 on every rank.
  int* Labels;
  // Records unpacked so far, which is also the next free place in Records and Labels.
  int Count;
  PartitionBuckets Buckets;
  PackedLayout Layout;
};

void StartGathered(const RankShare& share, const PartitionTotals* rows, std::int64_t budget,
                   Gathered& gathered) {
  // Uniq counts the records of a partition, so this sum is exactly what will arrive, and the set
  // can be allocated once at full size.
  std::int64_t arriving = 0;
  for (int p = gathered.Low; p < gathered.High; ++p) arriving += rows[p].Uniq;
  const std::int64_t record =
      static_cast<std::int64_t>(sizeof(BookNode)) + 4 * VectorSize(share.Header) + 4;
  gathered.Bucketed = arriving * record > budget / 2;
  if (gathered.Bucketed) {
    CreatePartitionBuckets(gathered.Buckets, arriving, gathered.High - gathered.Low,
                           VectorSize(share.Header), PackedElementWidth(share.Header), budget);
    return;
  }
  CreateNewCodebook(gathered.Records, static_cast<int>(arriving), share.Header);
  gathered.Labels = allocatetyped<int>(std::max<std::int64_t>(arriving, 1), kSource, __LINE__);
}

// n arrivals into records from `at` on (freq and partition, less Low, into
// labels).
void Unpack(const unsigned char* bytes, std::int64_t n, const PackedLayout& layout, int low,
            Codebook& records, int* labels, int at) {
  // The last 8 bytes of a record are its frequency and then its partition, 4 bytes each, in the
  // order SendRecords writes them. They are copied bytewise because a packed record need not be
  // aligned for an int.
  const int elementbytes = layout.RecordBytes - layout.ExtraBytes;
  for (std::int64_t k = 0; k < n; ++k) {
    const unsigned char* record = bytes + k * layout.RecordBytes;
    BookNode& node = records.Book[at + k];
    UnpackElements(record, layout, node.Vector);
    std::memcpy(&node.Freq, record + elementbytes, 4);
    std::memcpy(labels + at + k, record + elementbytes + 4, 4);
    labels[at + k] -= low;
  }
}

void TakeRecords(const unsigned char* bytes, std::int64_t n, const Codebook& header,
                 Gathered& gathered) {
  if (!gathered.Bucketed) {
    Unpack(bytes, n, gathered.Layout, gathered.Low, gathered.Records, gathered.Labels,
           gathered.Count);
    gathered.Count += static_cast<int>(n);
    return;
  }
  // An empty round brings nothing to put into the buckets.
  if (n == 0) return;
  Codebook chunk;
  CreateNewCodebook(chunk, static_cast<int>(n), header);
  auto* labels = allocatetyped<int>(n, kSource, __LINE__);
  Unpack(bytes, n, gathered.Layout, gathered.Low, chunk, labels, 0);
  AddShareToPartitions(chunk, labels, gathered.Buckets);
  deallocate(labels);
  FreeCodebook(chunk);
}

// The figures of partitions Low .. High - 1 into mine[0 .. High - Low).
void FinishGathered(const RankShare& share, const PartitionTotals* rows, Gathered& gathered,
                    double* mine) {
  const int count = gathered.High - gathered.Low;
  // Partitions without records keep this zero; on a rank with no arrivals the computation below is
  // skipped.
  std::fill(mine, mine + count, 0.0);
  if (gathered.Bucketed) {
    DissimilaritiesOfBuckets(gathered.Buckets, rows + gathered.Low, share.Header, mine);
    return;
  }
  if (gathered.Count > 0)
    GatheredDissimilarities(gathered.Records, gathered.Labels, 0, count, mine);
  FreeCodebook(gathered.Records);
  deallocate(gathered.Labels);
}

// Sends every record of the share, run after run, to the rank of its
// partition, in the same number of rounds on every rank.
void SendRecords(RankShare& share, const int* pairs, const int* firsts, const Codebook& header,
                 Gathered& gathered) {
  const PackedLayout& layout = gathered.Layout;
  const int elementbytes = layout.RecordBytes - layout.ExtraBytes;
  const std::int64_t chunk = RoundRecords(layout.RecordBytes);
  // A round never spans two runs of the share, so each run is rounded up by itself: with chunk
  // 100, runs of 250 and 50 records take 3 + 1 = 4 rounds, not 3.
  std::int64_t chunks = 0;
  for (int k = 0; k < RankShareRuns(share); ++k)
    chunks += (RankShareRunRecords(share, k) + chunk - 1) / chunk;
  const std::int64_t rounds = LargestWord(chunks);
  const int ranks = RankCount();
  auto* owners = allocatetyped<int>(std::min(chunk, std::max<std::int64_t>(share.Count, 1)),
                                    kSource, __LINE__);
  RouteBuffers buffers{};
  const auto take = [&](const unsigned char* bytes, std::int64_t n) {
    TakeRecords(bytes, n, header, gathered);
  };
  std::int64_t done = 0;
  VisitRankShare(share, [&](const Codebook& records, std::int64_t first) {
    // pairs covers this rank's records only, while first counts from the start of the set.
    const int* labels = pairs + (first - share.First);
    for (std::int64_t begin = 0; begin < records.CodebookSize; begin += chunk, ++done) {
      const std::int64_t n = std::min(chunk, records.CodebookSize - begin);
      // The owner is the last rank whose first partition is not above the label. With firsts 0, 1,
      // 1, 2, label 1 finds entry 3 and goes to rank 2, past rank 1 with its empty run.
      for (std::int64_t j = 0; j < n; ++j) {
        owners[j] = static_cast<int>(
                        std::upper_bound(firsts, firsts + ranks + 1, labels[begin + j]) - firsts) -
                    1;
      }
      RouteRound(
          owners, n, layout.RecordBytes,
          [&](std::int64_t j, unsigned char* packed) {
            const int i = static_cast<int>(begin + j);
            PackElements(Vector(records, i), layout, packed);
            std::memcpy(packed + elementbytes, &records.Book[i].Freq, 4);
            std::memcpy(packed + elementbytes + 4, labels + i, 4);
          },
          take, buffers);
    }
  });
  // A rank that has sent everything still joins the remaining rounds with no records of its own,
  // as others may be sending to it and each round needs every rank.
  for (; done < rounds; ++done)
    RouteRound(
        owners, 0, layout.RecordBytes, [](std::int64_t, unsigned char*) {}, take, buffers);
  FreeRouteBuffers(buffers);
  deallocate(owners);
}

}  // namespace

void DissimilaritiesOverRanks(RankShare& share, const int* pairs, const PartitionTotals* rows,
                              int partitions, std::int64_t budget, double* out) {
  const int ranks = RankCount();
  auto* firsts = allocatetyped<int>(ranks + 1, kSource, __LINE__);
  DealPartitions(rows, partitions, firsts);
  Gathered gathered{firsts[ThisRank()],
                    firsts[ThisRank() + 1],
                    false,
                    Codebook{},
                    nullptr,
                    0,
                    PartitionBuckets{},
                    PackedLayoutOverRanks(share.Width, VectorSize(share.Header), 8)};
  // Must come before the sending, since arrivals are unpacked into what it allocates from the
  // first round on.
  StartGathered(share, rows, budget, gathered);
  SendRecords(share, pairs, firsts, share.Header, gathered);
  const int count = gathered.High - gathered.Low;
  auto* mine = allocatetyped<double>(std::max(count, 1), kSource, __LINE__);
  FinishGathered(share, rows, gathered, mine);
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  // The runs are consecutive and ascending by rank, so gathering them in rank order puts the
  // figure of partition p at out[p].
  for (int r = 0; r < ranks; ++r) counts[r] = firsts[r + 1] - firsts[r];
  GatherRecords(mine, count, 8, counts, out);
  deallocate(counts);
  deallocate(mine);
  deallocate(firsts);
}
