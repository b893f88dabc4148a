// Sets and partitionings built through the modules' own operations, so that
// their blocks are counted like any other (hold them in the owners of
// owners.h), and the accessors the tests read them with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cb/codebook.h"
#include "cb/fileformat.h"
#include "cb/partition.h"

using Vectors = std::vector<std::vector<int>>;

// A set of the given kind (kFileTypeTrainingSet or kFileTypeCodebook) whose
// vectors are one block row each; freqs default to 1. TotalFreq is their sum.
// names, where given, name the first vectors (null: no name).
inline Codebook MakeSet(int filetype, const Vectors& vectors, std::vector<int> freqs = {},
                        int maxvalue = 255, const std::vector<const char*>& names = {}) {
  const int vectorsize = vectors.empty() ? 1 : static_cast<int>(vectors[0].size());
  if (freqs.empty()) freqs.assign(vectors.size(), 1);
  Codebook set;
  CreateNewTrainingSet(set, static_cast<int>(vectors.size()), vectorsize, 1, 1, 0, maxvalue, 0, "");
  if (filetype == kFileTypeCodebook) {
    std::snprintf(set.VersionString, kTextFieldSize, "%s %s", kCodebookText, kVersionText);
  }
  set.TotalFreq = 0;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    for (int k = 0; k < vectorsize; ++k) set.Book[i].Vector[k] = vectors[i][k];
    set.Book[i].Freq = freqs[i];
    set.TotalFreq += freqs[i];
  }
  for (std::size_t i = 0; i < names.size(); ++i) ChangeVectorName(set.Book[i], names[i]);
  return set;
}

inline Codebook MakeTrainingSet(const Vectors& vectors, std::vector<int> freqs = {},
                                const std::vector<const char*>& names = {}) {
  return MakeSet(kFileTypeTrainingSet, vectors, freqs, 255, names);
}
inline Codebook MakeCodebook(const Vectors& vectors, std::vector<int> freqs = {}) {
  return MakeSet(kFileTypeCodebook, vectors, freqs);
}

// A partitioning of the set into n partitions with vector i in partitions[i].
inline Partitioning MakePartitioning(const Codebook& set, int n,
                                     const std::vector<int>& partitions) {
  Partitioning p;
  CreateNewPartitioning(p, set, n);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (partitions[i] != 0) ChangePartition(set, p, partitions[i], static_cast<int>(i));
  }
  return p;
}

// The partition of every training vector, in vector order.
inline std::vector<int> Assignment(const Partitioning& p) {
  return std::vector<int>(p.PartitionIndex, p.PartitionIndex + p.TrainingSetSize);
}

// The member list of partition p, head first (cut off if it does not end).
inline std::vector<int> Members(const Partitioning& record, int p) {
  std::vector<int> members;
  for (int v = record.FirstVector[p]; v != -1 && members.size() <= 1000; v = record.NextVector[v])
    members.push_back(v);
  return members;
}

// The elements of vector i.
inline std::vector<int> Elements(const Codebook& set, int i) {
  return std::vector<int>(set.Book[i].Vector, set.Book[i].Vector + VectorSize(set));
}

// Everything a partitioning holds for the partitions in use: two are equal
// when their lists, indices, sizes, frequencies and sums are.
struct PartitioningState {
  std::vector<int> index, next, first, size, freq;
  std::vector<std::int64_t> sums;
  bool operator==(const PartitioningState&) const = default;
};

inline PartitioningState StateOf(const Partitioning& record) {
  PartitioningState s;
  s.index.assign(record.PartitionIndex, record.PartitionIndex + record.TrainingSetSize);
  s.next.assign(record.NextVector, record.NextVector + record.TrainingSetSize);
  for (int p = 0; p < record.NumberOfPartitions; p++) {
    s.first.push_back(record.FirstVector[p]);
    s.size.push_back(record.PartitionSize[p]);
    s.freq.push_back(record.Accumulator[p].Freq);
    const std::int64_t* sum = record.Accumulator[p].Sum;
    s.sums.insert(s.sums.end(), sum, sum + record.VectorSize);
  }
  return s;
}
