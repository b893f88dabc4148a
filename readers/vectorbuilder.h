// Between a reader and the set: takes the values of one vector after another,
// converts them by the value rules and hands finished vectors to the store;
// or, without a store, only summarises the raw values (for --info). Every
// refusal names the place: "FILE: line L, column C" for text (set through
// SetTextPosition), "FILE: vector V, element E" (both from 0) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfc/messages.h"
#include "readers/counted.h"
#include "readers/memorybudget.h"
#include "readers/progress.h"
#include "readers/values.h"
#include "readers/vectorstore.h"

struct TextPosition {
  std::int64_t line = 0;    // from 1
  std::int64_t column = 0;  // from 1; 0: the line as a whole
};

// The raw values and vectors a reader delivered.
struct ValueSummary {
  std::int64_t values = 0;
  std::int64_t integers = 0;  // values given as integers
  std::int64_t intmin = 0;
  std::int64_t intmax = 0;
  std::int64_t reals = 0;  // values given as real numbers
  double realmin = 0;
  double realmax = 0;
  std::int64_t nonintegral = 0;  // reals with a fraction, or not finite
  std::int64_t vectors = 0;
  std::int64_t freqtotal = 0;
  std::int64_t freqmin = 0;
  std::int64_t freqmax = 0;
  std::int64_t named = 0;
};

class VectorBuilder {
 public:
  // store null: summary only. file: the name for messages and progress.
  VectorBuilder(VectorStore* store, const ValueRules& rules, const char* file);
  VectorBuilder(const VectorBuilder&) = delete;
  VectorBuilder& operator=(const VectorBuilder&) = delete;

  void SetTextPosition(const TextPosition* position) { text_ = position; }
  // The number of elements of every vector, when a header tells it; otherwise
  // the first vector decides.
  void SetDimension(int dimension);
  int Dimension() const { return dimension_; }
  // The number of vectors still to come, when a header tells it and the file
  // is known to hold them (after SetDimension): the store takes room for them
  // at once, within the run's memory budget.
  void ExpectVectors(std::int64_t count);

  void Integer(std::int64_t value) {
    // The common case inline: a plain conversion of a value in range.
    if (plain_ && value >= limits_.min && value <= limits_.max) {
      pending_.push_back(static_cast<int>(value));
      ++elements_;
      return;
    }
    IntegerChecked(value);
  }
  // count integers at once, when each passes the plain conversion (no scale,
  // within the limits); false, with nothing taken, otherwise.
  bool PlainIntegers(const std::int64_t* values, int count);
  // count whole vectors at once, rows one after the other, each of frequency
  // 1 and without a name, whose elements lie from low to high, when the plain
  // conversion passes every element and the store keeps every vector (no
  // merging), between two vectors; false, with nothing taken, otherwise.
  bool PlainRows(const int* rows, std::int64_t count, int low, int high);
  // count whole vectors of frequency 1 without names, written by fill on all
  // threads (VectorStore::AddFilledRows), when every 32-bit value passes the
  // plain conversion (no scale, no bytes per element), the store keeps every
  // vector and ends at a whole chunk, between two vectors; false, with nothing
  // taken, otherwise.
  bool PlainRowsFilled(std::int64_t count, VectorStore::RowFill fill, const void* context);
  // The rows PlainRowsFilled takes best at a time: a chunk of the store for
  // every thread. 0 without a store.
  std::int64_t RowsPerFill() const;
  void Unsigned(std::uint64_t value);
  void Real(double value);
  // Ends the vector: frequency (32-bit) and name (at most 79 bytes, none when
  // length is 0).
  void EndVector(std::int64_t freq = 1, const char* name = nullptr, std::size_t length = 0);

  // Vectors ended so far, before any merging.
  std::int64_t Vectors() const { return summary_.vectors; }
  const ValueSummary& Summary() const { return summary_; }
  // With a scale: "<program>: FILE: scaled by S: largest rounding change X,
  // mean squared change Y per element" on standard error.
  void ReportRoundingLoss() const;

  // "<program>: <place>: <text>" and the failure exit.
  [[noreturn]] void FailAt(const char* format, ...) const VQ_PRINTF(2, 3);

 private:
  void IntegerChecked(std::int64_t value);
  void Summarise(std::int64_t value);
  void Summarise(double value);
  void Scaled(double value);
  void Store(std::int64_t value);
  // Whether count whole rows of frequency 1 may go to the store at once: a
  // plain conversion into a store that keeps every vector, between two
  // vectors, within the vectors a set holds.
  bool TakesPlainRows(std::int64_t count) const;
  // The summary, the progress and the budget after count such rows.
  void CountPlainRows(std::int64_t count);
  int Place(char* text, std::size_t size) const;
  static HeldBytes HeldBy(const void* builder);

  VectorStore* store_;
  ValueRules rules_;
  ElementLimits limits_;
  bool plain_;  // converting without a scale
  const char* file_;
  const TextPosition* text_ = nullptr;
  int dimension_ = 0;
  std::int64_t elements_ = 0;  // of the vector being built
  bool ending_ = false;        // in EndVector: places name the vector
  Buffer<int> pending_;
  ValueSummary summary_;
  RoundingLoss loss_;
  Text progresslabel_;
  Progress progress_;
  MemoryWatch watch_;  // the set's bytes against the budget, for the message
};
