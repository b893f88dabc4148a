#include "vqstat-mpi/rankpartitions.h"

#include <algorithm>
#include <cstring>

#include "cb/shares/partitionpairs.h"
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
  const int ranks = RankCount();
  double total = 0;
  for (int p = 0; p < partitions; ++p) {
    const auto uniq = static_cast<double>(rows[p].Uniq);
    total += uniq * uniq + uniq;
  }
  double before = 0;
  int rank = 0;
  firsts[0] = 0;
  for (int p = 0; p < partitions; ++p) {
    // Partition p goes to the rank in whose part of the total its work begins.
    const int owner = total > 0 ? std::min(ranks - 1, static_cast<int>(before * ranks / total)) : 0;
    while (rank < owner) firsts[++rank] = p;
    const auto uniq = static_cast<double>(rows[p].Uniq);
    before += uniq * uniq + uniq;
  }
  while (rank < ranks) firsts[++rank] = partitions;
}

struct Gathered {
  Codebook Records;
  int* Labels;
  int Count;
  PackedLayout Layout;
};

void TakeRecords(const unsigned char* bytes, std::int64_t n, Gathered& gathered) {
  const PackedLayout& layout = gathered.Layout;
  const int elementbytes = layout.RecordBytes - layout.ExtraBytes;
  for (std::int64_t k = 0; k < n; ++k, ++gathered.Count) {
    const unsigned char* record = bytes + k * layout.RecordBytes;
    BookNode& node = gathered.Records.Book[gathered.Count];
    UnpackElements(record, layout, node.Vector);
    std::memcpy(&node.Freq, record + elementbytes, 4);
    std::memcpy(gathered.Labels + gathered.Count, record + elementbytes + 4, 4);
  }
}

}  // namespace

void DissimilaritiesOverRanks(const Share& share, const int* pairs, const PartitionTotals* rows,
                              int partitions, double* out) {
  const int ranks = RankCount();
  const Codebook& records = *share.Records;
  auto* firsts = allocatetyped<int>(ranks + 1, kSource, __LINE__);
  DealPartitions(rows, partitions, firsts);
  auto* owners = allocatetyped<int>(std::max(records.CodebookSize, 1), kSource, __LINE__);
  for (int i = 0; i < records.CodebookSize; ++i)
    owners[i] =
        static_cast<int>(std::upper_bound(firsts, firsts + ranks + 1, pairs[i]) - firsts) - 1;
  const int lo = firsts[ThisRank()];
  const int hi = firsts[ThisRank() + 1];
  std::int64_t arriving = 0;
  for (int p = lo; p < hi; ++p) arriving += rows[p].Uniq;
  Gathered gathered{{}, nullptr, 0, PackedLayoutOverRanks(records, 8)};
  CreateNewCodebook(gathered.Records, static_cast<int>(arriving), records);
  gathered.Labels = allocatetyped<int>(std::max<std::int64_t>(arriving, 1), kSource, __LINE__);
  const int elementbytes = gathered.Layout.RecordBytes - gathered.Layout.ExtraBytes;
  RouteRecords(
      owners, records.CodebookSize, gathered.Layout.RecordBytes,
      [&](std::int64_t i, unsigned char* packed) {
        const int index = static_cast<int>(i);
        PackElements(Vector(records, index), gathered.Layout, packed);
        std::memcpy(packed + elementbytes, &records.Book[index].Freq, 4);
        std::memcpy(packed + elementbytes + 4, pairs + index, 4);
      },
      [&](const unsigned char* bytes, std::int64_t n) { TakeRecords(bytes, n, gathered); });
  deallocate(owners);
  auto* mine = allocatetyped<double>(std::max(hi - lo, 1), kSource, __LINE__);
  std::fill(mine, mine + (hi - lo), 0.0);
  if (gathered.Count > 0)
    GatheredDissimilarities(gathered.Records, gathered.Labels, lo, hi - lo, mine);
  FreeCodebook(gathered.Records);
  deallocate(gathered.Labels);
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  for (int r = 0; r < ranks; ++r) counts[r] = firsts[r + 1] - firsts[r];
  GatherRecords(mine, hi - lo, 8, counts, out);
  deallocate(counts);
  deallocate(mine);
  deallocate(firsts);
}
