// Vector sets and partitionings held in a test's own storage, for the report's
// unit tests.
#pragma once

#include <algorithm>
#include <vector>

#include "cb/codebook.h"
#include "cb/partition.h"

// Vectors of one row each.
struct TestSet {
  std::vector<std::vector<int>> vectors;
  std::vector<BookNode> nodes;
  Codebook set{};

  TestSet(std::vector<std::vector<int>> v, const std::vector<int>& freqs) : vectors(std::move(v)) {
    for (std::size_t i = 0; i < vectors.size(); i++) {
      nodes.push_back(BookNode{vectors[i].data(), 0, freqs[i], nullptr});
    }
    set.BlockSizeX = static_cast<int>(vectors[0].size());
    set.BlockSizeY = 1;
    set.CodebookSize = static_cast<int>(vectors.size());
    set.AllocatedSize = set.CodebookSize;
    set.Book = nodes.data();
    long long total = 0;
    for (int f : freqs) total += f;
    set.TotalFreq = static_cast<int>(total);
  }
};

// Training vector i in partition index[i]; every list in index order, or in
// reverse order when reversed is set. Accumulator sums are not kept (Sum is
// null), only the frequencies.
struct TestPartitioning {
  std::vector<int> index, next, first, size;
  std::vector<Accumulator> sums;
  Partitioning record{};

  TestPartitioning(const Codebook& trainingset, std::vector<int> partition, int count,
                   bool reversed = false)
      : index(std::move(partition)), next(index.size(), -1), first(count, -1), size(count, 0),
        sums(count, Accumulator{nullptr, 0}) {
    std::vector<int> last(count, -1);
    const int n = static_cast<int>(index.size());
    for (int k = 0; k < n; k++) {
      const int v = reversed ? n - 1 - k : k;
      const int p = index[v];
      if (last[p] == -1) {
        first[p] = v;
      } else {
        next[last[p]] = v;
      }
      last[p] = v;
      size[p]++;
      // Wraps as the module's own sums do.
      sums[p].Freq = static_cast<int>(static_cast<unsigned>(sums[p].Freq) +
                                      static_cast<unsigned>(VectorFreq(trainingset, v)));
    }
    record.NumberOfPartitions = count;
    record.TrainingSetSize = n;
    record.PartitionIndex = index.data();
    record.NextVector = next.data();
    record.FirstVector = first.data();
    record.PartitionSize = size.data();
    record.Accumulator = sums.data();
    record.VectorSize = VectorSize(trainingset);
    record.AllocatedPartitions = count;
  }
};

// Every training vector in partition 0.
struct OnePartition : TestPartitioning {
  explicit OnePartition(const Codebook& trainingset)
      : TestPartitioning(trainingset, std::vector<int>(trainingset.CodebookSize, 0), 1) {}
};
