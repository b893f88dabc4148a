#include "cb/shares/centroidsums.h"

#include <algorithm>
#include <cassert>

#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Two's complement addition without overflow.
std::int64_t Wrapped(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
int Wrapped(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void CreateCentroidSums(CentroidSums& sums, int partitions, int vectorsize) {
  sums.Partitions = partitions;
  sums.VectorSize = vectorsize;
  const std::int64_t count = static_cast<std::int64_t>(partitions) * vectorsize;
  sums.Sums = allocatetyped<::Accumulator>(std::max(partitions, 1), kSource, __LINE__);
  sums.Storage = allocatetyped<std::int64_t>(std::max<std::int64_t>(count, 1), kSource, __LINE__);
  std::fill(sums.Storage, sums.Storage + count, 0);
  for (int p = 0; p < partitions; ++p) {
    sums.Sums[p] = ::Accumulator{sums.Storage + static_cast<std::int64_t>(p) * vectorsize, 0};
  }
}

void FreeCentroidSums(CentroidSums& sums) { deallocateandclear(sums.Storage, sums.Sums); }

void AddShareCentroidSums(const Share& share, const int* labels, CentroidSums& sums) {
  const Codebook& records = *share.Records;
  for (int i = 0; i < records.CodebookSize; ++i) {
    ::Accumulator& a = sums.Sums[labels[i]];
    const int freq = VectorFreq(records, i);
    const int* vector = Vector(records, i);
    for (int k = 0; k < sums.VectorSize; ++k) {
      a.Sum[k] = Wrapped(a.Sum[k], static_cast<std::int64_t>(vector[k]) * freq);
    }
    a.Freq = Wrapped(a.Freq, freq);
  }
}

void MergeCentroidSums(CentroidSums& into, const CentroidSums& from) {
  for (int p = 0; p < into.Partitions; ++p) {
    for (int k = 0; k < into.VectorSize; ++k) {
      into.Sums[p].Sum[k] = Wrapped(into.Sums[p].Sum[k], from.Sums[p].Sum[k]);
    }
    into.Sums[p].Freq = Wrapped(into.Sums[p].Freq, from.Sums[p].Freq);
  }
}

void CentroidsOfSums(const CentroidSums& sums, Codebook& codebook) {
  assert(codebook.CodebookSize <= sums.Partitions);
  // A partitioning that holds only the sums: all that the centroid update reads.
  Partitioning view{};
  view.NumberOfPartitions = sums.Partitions;
  view.AllocatedPartitions = sums.Partitions;
  view.VectorSize = sums.VectorSize;
  view.Accumulator = sums.Sums;
  for (int p = 0; p < codebook.CodebookSize; ++p) UpdateCentroid(view, p, codebook.Book[p]);
}
