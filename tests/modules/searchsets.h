// Small sets for the search and error-function tests, built through the
// module's own operations so that the allocation counts can be checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "memctrl/memctrl.h"

using Vectors = std::vector<std::vector<int>>;

// A set of the given kind (kFileTypeTrainingSet or kFileTypeCodebook) whose
// vectors are one block row each; freqs default to 1. TotalFreq is their sum.
// names, where given, name the first vectors (null: no name).
inline Codebook MakeSet(int filetype, const Vectors& vectors, std::vector<int> freqs = {},
                        int maxvalue = 255, const std::vector<const char*>& names = {}) {
  int vectorsize = vectors.empty() ? 1 : static_cast<int>(vectors[0].size());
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

inline std::vector<int> Assignment(const Partitioning& p) {
  return std::vector<int>(p.PartitionIndex, p.PartitionIndex + p.TrainingSetSize);
}

// Checks at the end of every test that each block allocated in it was released.
class BalancedAllocations : public testing::Test {
 protected:
  void SetUp() override {
    allocated_ = _nallocated;
    deallocated_ = _ndeallocated;
  }
  void TearDown() override {
    EXPECT_EQ(_nallocated - allocated_, _ndeallocated - deallocated_)
        << "blocks allocated and released in this test differ";
  }

 private:
  std::uint32_t allocated_ = 0;
  std::uint32_t deallocated_ = 0;
};
