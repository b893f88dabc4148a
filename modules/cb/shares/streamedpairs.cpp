#include "cb/shares/streamedpairs.h"

#include <algorithm>
#include <cstring>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/shares/budget.h"
#include "cb/shares/partitionpairs.h"
#include "memctrl/counted.h"

namespace {

// Scratch of the gathering, written before it is read.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;
constexpr int kMostBuckets = 64;
// A block of a large partition holds at least this many records, so that a
// tiny budget still takes its pairs in blocks of some size.
constexpr std::int64_t kLeastBlock = 16;
constexpr std::int64_t kReadBytes = std::int64_t{4} << 20;  // of a bucket at a time

// The bytes of an entry: its partition, its frequency and its packed
// elements, in 64 bits (2^29 elements of 4 bytes pass 2^31).
std::int64_t EntryBytes(const PartitionBuckets& buckets) {
  return 8 + static_cast<std::int64_t>(buckets.VectorSize) * buckets.Width;
}

// Memory per record gathered: its node, elements, label and the figures'
// working memory per record.
std::int64_t GatheredBytes(int vectorsize) {
  return static_cast<std::int64_t>(sizeof(BookNode)) + 4 * static_cast<std::int64_t>(vectorsize) +
         64;
}

std::int64_t Fitting(const PartitionBuckets& buckets) {
  return std::max(kLeastBlock, buckets.Budget / GatheredBytes(buckets.VectorSize));
}

void PackEntry(const int* vector, int freq, int partition, const PartitionBuckets& b,
               unsigned char* out) {
  std::memcpy(out, &partition, 4);
  std::memcpy(out + 4, &freq, 4);
  for (std::int64_t k = 0; k < b.VectorSize; ++k) {
    const auto value = static_cast<std::uint32_t>(vector[k]);
    for (int i = 0; i < b.Width; ++i)
      out[8 + k * b.Width + i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void UnpackEntry(const unsigned char* entry, const PartitionBuckets& b, BookNode& node) {
  std::memcpy(&node.Freq, entry + 4, 4);
  for (std::int64_t k = 0; k < b.VectorSize; ++k) {
    std::uint32_t value = 0;
    for (int i = 0; i < b.Width; ++i) {
      value |= static_cast<std::uint32_t>(entry[8 + k * b.Width + i]) << (8 * i);
    }
    node.Vector[k] = static_cast<int>(value);
  }
}

// Visits the bucket's entries in order: visit(entry, partition).
template <typename Visit>
void ScanBucket(const PartitionBuckets& buckets, int b, Visit visit) {
  const std::int64_t size = EntryBytes(buckets);
  const std::int64_t entries = BucketBytes(buckets.Store, b) / size;
  const std::int64_t chunk = std::max<std::int64_t>(1, kReadBytes / size);
  Scratch<unsigned char> read(chunk * size);
  for (std::int64_t e = 0; e < entries; e += chunk) {
    const std::int64_t n = std::min(chunk, entries - e);
    ReadBucket(buckets.Store, b, e * size, n * size, read.data());
    for (std::int64_t i = 0; i < n; ++i) {
      int partition;
      std::memcpy(&partition, read.data() + i * size, 4);
      visit(read.data() + i * size, partition);
    }
  }
}

// The records of the bucket that `keep(partition, ordinal)` takes, ordinal
// counting the partition's records in bucket order, into records (made here)
// and their partitions into labels (count entries).
template <typename Keep>
void Gather(const PartitionBuckets& buckets, int b, std::int64_t count, const Codebook& header,
            Keep keep, Codebook& records, int* labels, std::int64_t* ordinals) {
  CreateNewCodebook(records, static_cast<int>(count), header);
  std::fill(ordinals, ordinals + buckets.Partitions, 0);
  int n = 0;
  ScanBucket(buckets, b, [&](const unsigned char* entry, int partition) {
    if (keep(partition, ordinals[partition]++)) {
      UnpackEntry(entry, buckets, records.Book[n]);
      if (labels != nullptr) labels[n] = partition;
      n++;
    }
  });
}

// Partition p alone, in blocks of its records: the pairs within every block
// and between every two (dissimilarity.h's mergeable figures).
double BlockDissimilarity(const PartitionBuckets& buckets, int p, const PartitionTotals& totals,
                          const Codebook& header, std::int64_t* ordinals) {
  const std::int64_t block = Fitting(buckets) / 2;
  const std::int64_t blocks = (totals.Uniq + block - 1) / block;
  const int b = p % buckets.Store.Count;
  CountedVector<int, "modules/cb"> zeros(block);
  const auto load = [&](std::int64_t k, Codebook& records) {
    Gather(
        buckets, b, std::min(block, totals.Uniq - k * block), header,
        [&](int partition, std::int64_t ordinal) { return partition == p && ordinal / block == k; },
        records, nullptr, ordinals);
    return VectorGroup{&records, zeros.data(), 0, records.CodebookSize};
  };
  PairFigures figures;
  for (std::int64_t i = 0; i < blocks; ++i) {
    Codebook first;
    const VectorGroup a = load(i, first);
    AddPairFiguresWithin(a, 1, &figures);
    for (std::int64_t j = i + 1; j < blocks; ++j) {
      Codebook second;
      AddPairFiguresBetween(a, load(j, second), 1, &figures);
      FreeCodebook(second);
    }
    FreeCodebook(first);
  }
  return DissimilarityOf(figures);
}

// The partitions group[0..count - 1] of bucket b gathered at once (their
// records fit), partition group[k] as local label k.
void GroupDissimilarities(const PartitionBuckets& buckets, int b, const int* group, int count,
                          std::int64_t records, const Codebook& header, double* out,
                          std::int64_t* ordinals) {
  CountedVector<int, "modules/cb"> local(buckets.Partitions, -1);
  for (int k = 0; k < count; ++k) local[group[k]] = k;
  Scratch<int> labels(records);
  Scratch<double> figures(count);
  Codebook gathered;
  Gather(
      buckets, b, records, header,
      [&](int partition, std::int64_t) { return local[partition] >= 0; }, gathered,
      labels.data(), ordinals);
  for (std::int64_t i = 0; i < records; ++i) labels[i] = local[labels[i]];
  GatheredDissimilarities(gathered, labels.data(), 0, count, figures.data());
  for (int k = 0; k < count; ++k) out[group[k]] = figures[k];
  FreeCodebook(gathered);
}

void BucketDissimilarities(const PartitionBuckets& buckets, int b, const PartitionTotals* totals,
                           const Codebook& header, double* out, std::int64_t* ordinals) {
  const int step = buckets.Store.Count;
  const std::int64_t fitting = Fitting(buckets);
  Scratch<int> group(buckets.Partitions / step + 1);
  int count = 0;
  std::int64_t records = 0;
  for (int p = b; p < buckets.Partitions + step; p += step) {
    const bool end = p >= buckets.Partitions;
    const std::int64_t uniq = end ? 0 : totals[p].Uniq;
    if (count > 0 && (end || records + uniq > fitting)) {
      GroupDissimilarities(buckets, b, group.data(), count, records, header, out, ordinals);
      count = 0;
      records = 0;
    }
    if (end) break;
    if (uniq > fitting) {
      out[p] = BlockDissimilarity(buckets, p, totals[p], header, ordinals);
    } else {
      group[count++] = p;
      records += uniq;
    }
  }
}

}  // namespace

void CreatePartitionBuckets(PartitionBuckets& buckets, std::int64_t records, int partitions,
                            int vectorsize, int width, std::int64_t budget) {
  buckets.Partitions = partitions;
  buckets.VectorSize = vectorsize;
  buckets.Width = width;
  buckets.Budget = std::max<std::int64_t>(budget / 2, 1);
  const std::int64_t total = SaturatedProduct(records, GatheredBytes(vectorsize));
  const std::int64_t wanted = total / buckets.Budget + (total % buckets.Budget != 0 ? 1 : 0);
  const int count = static_cast<int>(
      std::clamp<std::int64_t>(wanted, 1, std::min(kMostBuckets, std::max(partitions, 1))));
  // The buffers take half as much as the gathering of a bucket's partitions.
  CreateTemporaryBuckets(buckets.Store, count, buckets.Budget / 2, "partitions");
}

void AddShareToPartitions(const Codebook& share, const int* pairs, PartitionBuckets& buckets) {
  const std::int64_t size = EntryBytes(buckets);
  Scratch<unsigned char> entry(size);
  for (int i = 0; i < share.CodebookSize; ++i) {
    PackEntry(Vector(share, i), VectorFreq(share, i), pairs[i], buckets, entry.data());
    AppendToBucket(buckets.Store, pairs[i] % buckets.Store.Count, entry.data(), size);
  }
}

void DissimilaritiesOfBuckets(PartitionBuckets& buckets, const PartitionTotals* totals,
                              const Codebook& header, double* out) {
  Scratch<std::int64_t> ordinals(buckets.Partitions);
  for (int b = 0; b < buckets.Store.Count; ++b) {
    BucketDissimilarities(buckets, b, totals, header, out, ordinals.data());
  }
  FreeTemporaryBuckets(buckets.Store);
}
