// Small sets for the search and error-function tests, built through the
// module's own operations so that the allocation counts can be checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "cb/search.h"
#include "cb/searchtarget.h"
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

// Death tests of code that may have started threads (the searches run on
// OpenMP threads): the child runs the test afresh instead of a bare fork.
template <typename Base>
class ThreadsafeDeath : public Base {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Base::SetUp();
  }
};

// Every implementation of the searches in turn, as the kernel argument of the
// entry points that take one: the reference search, then the fast kernels on
// each SIMD target this machine runs, each target forced while its turn lasts
// and the best one restored at the end.
//   for (int kernel : EveryImplementation()) { ... }
class EveryImplementation {
 public:
  class Iterator {
   public:
    Iterator(int turn, bool apply) : turn_(turn) {
      if (apply) Apply();
    }
    int operator*() const { return turn_ == 0 ? kSearchReference : kSearchFast; }
    Iterator& operator++() {
      ++turn_;
      Apply();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return turn_ != other.turn_; }

   private:
    void Apply() const {
      const int target = turn_ - 1;
      ForceSearchTarget(target >= 0 && target < SearchTargetCount() ? SearchTargetName(target)
                                                                     : nullptr);
    }
    int turn_;
  };
  Iterator begin() const { return Iterator(0, true); }
  Iterator end() const { return Iterator(SearchTargetCount() + 1, false); }
};

// The fast kernels on each SIMD target this machine runs in turn: f() runs with
// the target forced; the best one is restored at the end.
template <typename F>
void OnEveryTarget(F f) {
  for (int t = 0; t < SearchTargetCount(); ++t) {
    ForceSearchTarget(SearchTargetName(t));
    SCOPED_TRACE(testing::Message() << "target " << SearchTargetName(t));
    f();
  }
  ForceSearchTarget(nullptr);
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
