// A training set or codebook built from a table for the tests, in storage of
// its own (outside the memory accounting, so allocation counts show only what
// the operations under test allocate).
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cb/codebook.h"

struct TableRow {
  TableRow(std::vector<int> e, int f = 1, std::string n = "")
      : elements(std::move(e)), freq(f), name(std::move(n)) {}
  std::vector<int> elements;
  int freq;
  std::string name;  // empty: no name
};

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
  SetTable(const SetTable&) = delete;
  SetTable& operator=(const SetTable&) = delete;

  Codebook& set() { return set_; }
  const Codebook& set() const { return set_; }
  BookNode& node(int i) { return nodes_[i]; }
  std::vector<int> vector(int i) const {
    return std::vector<int>(nodes_[i].Vector, nodes_[i].Vector + set_.BlockSizeX);
  }

 private:
  std::vector<TableRow> rows_;
  std::vector<BookNode> nodes_;
  Codebook set_;
};
