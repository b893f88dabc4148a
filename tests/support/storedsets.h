// Sets and partitionings held in a test's own storage, outside the memory
// accounting, so that allocation counts show only what the operations under
// test allocate, and a test may build records no module operation would (a
// total frequency that wraps, lists in another order).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cb/codebook.h"
#include "cb/fileformat.h"
#include "cb/partition.h"

// One vector of a SetTable: its elements (one block row), frequency and name.
struct TableRow {
  TableRow(std::vector<int> e, int f = 1, std::string n = "")
      : elements(std::move(e)), freq(f), name(std::move(n)) {}
  std::vector<int> elements;
  int freq;
  std::string name;  // empty: no name
};

// A training set of the rows given, in this object's storage: BlockSizeX is
// the first row's length, BytesPerElement 4, TotalFreq the frequencies' sum
// wrapped to 32 bits. The set lives as long as the object; it cannot be copied
// or moved, since the record points into it.
class SetTable {
 public:
  explicit SetTable(const std::vector<TableRow>& rows, const char* generationmethod = "")
      : rows_(rows) {
    std::memset(&set_, 0, sizeof set_);
    std::snprintf(set_.VersionString, kTextFieldSize, "%s %s", kTrainingSetText, kVersionText);
    std::snprintf(set_.GenerationMethod, kTextFieldSize, "%s", generationmethod);
    set_.BlockSizeX = rows.empty() ? 1 : static_cast<int>(rows[0].elements.size());
    set_.BlockSizeY = 1;
    set_.CodebookSize = static_cast<int>(rows.size());
    set_.AllocatedSize = set_.CodebookSize;
    set_.BytesPerElement = 4;
    nodes_.resize(rows.size());
    long long total = 0;
    for (std::size_t i = 0; i < rows_.size(); i++) {
      nodes_[i].Vector = rows_[i].elements.data();
      nodes_[i].Freq = rows_[i].freq;
      nodes_[i].VectorMean = 0;
      nodes_[i].VectorName = rows_[i].name.empty() ? nullptr : rows_[i].name.data();
      total += rows_[i].freq;
    }
    set_.TotalFreq = static_cast<int>(total);  // wraps for the overflow tests
    set_.Book = nodes_.data();
  }
  // Vectors of one row each, with their frequencies.
  SetTable(const std::vector<std::vector<int>>& vectors, const std::vector<int>& freqs)
      : SetTable(Rows(vectors, freqs)) {}
  SetTable(const SetTable&) = delete;
  SetTable& operator=(const SetTable&) = delete;

  Codebook& set() { return set_; }
  const Codebook& set() const { return set_; }
  BookNode& node(int i) { return nodes_[i]; }
  std::vector<int> vector(int i) const {
    return std::vector<int>(nodes_[i].Vector, nodes_[i].Vector + set_.BlockSizeX);
  }

 private:
  static std::vector<TableRow> Rows(const std::vector<std::vector<int>>& vectors,
                                    const std::vector<int>& freqs) {
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < vectors.size(); i++) rows.emplace_back(vectors[i], freqs[i]);
    return rows;
  }

  std::vector<TableRow> rows_;
  std::vector<BookNode> nodes_;
  Codebook set_;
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
      : index(std::move(partition)),
        next(index.size(), -1),
        first(count, -1),
        size(count, 0),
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
