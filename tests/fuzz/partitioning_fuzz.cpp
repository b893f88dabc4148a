// The partitioning reader on any bytes, for a small training set chosen by the
// first two bytes: byte 0 is its number of vectors (0 to 255); byte 1 selects
// the vector size (1 + bits 0-1), vector names (bit 2) and large frequencies
// (bit 3). The rest is the file. A read either ends with a message or yields a
// consistent partitioning, which written and read back must come back equal.
//
// Files asking for more than kMaxEmptyPartitions partitions beyond the training
// set's vectors are skipped (see fuzzsupport.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cb/codebook.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"

namespace {

void MakeTrainingSet(Codebook& set, std::uint8_t count, std::uint8_t flags) {
  const int dimension = 1 + (flags & 3);
  CreateNewTrainingSet(set, count, dimension, 1, 1, 0, 255, 0, "");
  for (int i = 0; i < count; ++i) {
    BookNode& node = set.Book[i];
    std::int64_t sum = 0;
    for (int k = 0; k < dimension; ++k) {
      node.Vector[k] = (i * 31 + k * 7) % 256;
      sum += node.Vector[k];
    }
    node.VectorMean = RoundedMean(sum, dimension);
    node.Freq = (flags & 8) != 0 ? 1000000 + i : 1 + i % 3;
    set.TotalFreq += node.Freq;
    if ((flags & 4) != 0 && i % 2 == 0) {
      char name[8];
      std::snprintf(name, sizeof name, "v%d", i);
      ChangeVectorName(node, name);
    }
  }
}

// Every vector in one valid partition, each list in descending order of vector
// number and holding exactly the vectors of its partition, and the sums, sizes
// and frequencies those of the members.
void CheckPartitioning(const Partitioning& record, const Codebook& set) {
  const int n = set.CodebookSize;
  if (record.TrainingSetSize != n || record.NumberOfPartitions < 1 ||
      record.AllocatedPartitions < record.NumberOfPartitions ||
      record.VectorSize != VectorSize(set))
    fuzz::Fail("inconsistent header of a partitioning that was read");
  for (int i = 0; i < n; ++i)
    if (record.PartitionIndex[i] < 0 || record.PartitionIndex[i] >= record.NumberOfPartitions)
      fuzz::Fail("vector " + std::to_string(i) + " in no valid partition");
  int listed = 0;
  std::vector<std::int64_t> sums(static_cast<std::size_t>(record.VectorSize));
  for (int p = 0; p < record.NumberOfPartitions; ++p) {
    int size = 0;
    std::int64_t freq = 0;
    std::fill(sums.begin(), sums.end(), 0);
    int previous = n;
    for (int v = record.FirstVector[p]; v != -1; v = record.NextVector[v]) {
      if (v < 0 || v >= previous || record.PartitionIndex[v] != p)
        fuzz::Fail("member list of partition " + std::to_string(p) + " broken");
      previous = v;
      ++size;
      freq += set.Book[v].Freq;
      for (int k = 0; k < record.VectorSize; ++k)
        sums[static_cast<std::size_t>(k)] +=
            static_cast<std::int64_t>(set.Book[v].Freq) * set.Book[v].Vector[k];
    }
    listed += size;
    if (size != record.PartitionSize[p] || freq != record.Accumulator[p].Freq)
      fuzz::Fail("size or frequency of partition " + std::to_string(p) + " wrong");
    for (int k = 0; k < record.VectorSize; ++k)
      if (sums[static_cast<std::size_t>(k)] != record.Accumulator[p].Sum[k])
        fuzz::Fail("sum of partition " + std::to_string(p) + " wrong");
  }
  if (listed != n) fuzz::Fail("not every vector is listed in its partition");
}

void RoundTrip(const Partitioning& record, const Codebook& set) {
  const std::string output = fuzz::FileIn("output");
  if (!fuzz::Survives([&] { WritePartitioning(output.c_str(), record, set, 1); })) {
    if (fuzz::FolderEntries() != std::vector<std::string>{"input"})
      fuzz::Fail("a refused write left a file behind");
    return;
  }
  Partitioning back{};
  if (!fuzz::Survives([&] { ReadPartitioning(output.c_str(), back, set); }))
    fuzz::Fail("a written file does not read back: " + fuzz::LastMessage());
  if (back.NumberOfPartitions != record.NumberOfPartitions ||
      std::strcmp(back.VersionString, record.VersionString) != 0 ||
      std::strcmp(back.GenerationMethod, record.GenerationMethod) != 0)
    fuzz::Fail("header read back differs");
  for (int i = 0; i < set.CodebookSize; ++i)
    if (back.PartitionIndex[i] != record.PartitionIndex[i])
      fuzz::Fail("partition of vector " + std::to_string(i) + " read back differs");
  CheckPartitioning(back, set);
  FreePartitioning(back);
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  if (fuzz::PartitionCount(data + 2, size - 2) > data[0] + fuzz::kMaxEmptyPartitions) return -1;
  Codebook set{};
  MakeTrainingSet(set, data[0], data[1]);
  const std::string input = fuzz::FileIn("input");
  fuzz::WriteFile(input, data + 2, size - 2);
  Partitioning record{};
  if (fuzz::Survives([&] { ReadPartitioning(input.c_str(), record, set); })) {
    CheckPartitioning(record, set);
    RoundTrip(record, set);
    FreePartitioning(record);
  }
  FreeCodebook(set);
  return 0;
}
