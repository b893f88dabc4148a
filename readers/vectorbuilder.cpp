/*
 * Turns the raw values of a reader into finished vectors. Integer, Unsigned and Real check and
 * convert a value into pending_, and EndVector checks the vector as a whole and hands it to the
 * store; without a store the values go to Summarise instead. PlainIntegers takes a run of values
 * into pending_, while the row methods pass whole vectors to the store without it. Each bulk
 * method refuses before it takes anything, so the caller can fall back to single values. The
 * dimension is fixed by SetDimension or by the first vector.
 */
#include "readers/vectorbuilder.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cb/distance.h"
#include "cb/fileformat.h"
#include "memctrl/parallel.h"
#include "readers/failure.h"

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::size_t kLongestName = kNameFieldSize - 1;

Text ReadingLabel(const char* file) {
  Text label("reading ");
  label += file;
  return label;
}

}  // namespace

// Members are built in the order the class declares them: progress_ needs the finished
// progresslabel_, and watch_ comes last because HeldBy reads pending_ and store_. Without a store
// plain_ is false, which sends each integer through IntegerChecked to the summary.
VectorBuilder::VectorBuilder(VectorStore* store, const ValueRules& rules, const char* file)
    : store_(store),
      rules_(rules),
      limits_(LimitsOfBytes(rules.bytes)),
      plain_(store != nullptr && !rules.scale && !rules.binary),
      file_(file),
      progresslabel_(ReadingLabel(file)),
      progress_(progresslabel_.c_str()),
      watch_(file, HeldBy, this, &summary_.vectors) {}

HeldBytes VectorBuilder::HeldBy(const void* builder) {
  const auto* self = static_cast<const VectorBuilder*>(builder);
  // The pending vector counts with its capacity in both figures; only the store tells allocated
  // bytes from used ones.
  const std::int64_t pending = static_cast<std::int64_t>(self->pending_.capacity() * sizeof(int));
  if (self->store_ == nullptr) return HeldBytes{pending, pending};
  return HeldBytes{pending + self->store_->Bytes(), pending + self->store_->UsedBytes()};
}

int VectorBuilder::Place(char* text, std::size_t size) const {
  if (text_ != nullptr) {
    // A column is named only while a single value is at fault. In EndVector, or when the reader
    // gives column 0, the line alone is the place.
    if (text_->column > 0 && !ending_)
      return std::snprintf(text, size, "%s: line %" PRId64 ", column %" PRId64, file_, text_->line,
                           text_->column);
    return std::snprintf(text, size, "%s: line %" PRId64, file_, text_->line);
  }
  if (ending_) return std::snprintf(text, size, "%s: vector %" PRId64, file_, summary_.vectors);
  return std::snprintf(text, size, "%s: vector %" PRId64 ", element %" PRId64, file_,
                       summary_.vectors, elements_);
}

void VectorBuilder::FailAt(const char* format, ...) const {
  char place[512];
  // The place is formatted from the current counters, so callers must fail before they advance
  // elements_ or the vector count.
  Place(place, sizeof place);
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Fail("%s: %s", place, message);
}

void VectorBuilder::SetDimension(int dimension) {
  // Repeating the same dimension does no harm, so a header and the first vector may both set it.
  if (dimension_ != 0 && dimension_ != dimension)
    FailAt("vectors of %d elements, but earlier ones have %d", dimension, dimension_);
  dimension_ = dimension;
  if (store_ != nullptr && store_->Dimension() == 0) store_->SetDimension(dimension);
}

void VectorBuilder::ExpectVectors(std::int64_t count) {
  if (store_ == nullptr || store_->Merging() || count <= 0) return;
  // Four bytes for each element and four more for each vector: 1000 vectors of 128 elements ask
  // for 516000 bytes. The budget is checked before Reserve allocates them.
  CheckMemoryBudget(count * (4 * static_cast<std::int64_t>(dimension_) + 4));
  store_->Reserve(count);
}

void VectorBuilder::Summarise(std::int64_t value) {
  // The first integer sets both bounds, whatever their initial zeros, so the count must go up
  // after these two tests.
  if (summary_.integers == 0 || value < summary_.intmin) summary_.intmin = value;
  if (summary_.integers == 0 || value > summary_.intmax) summary_.intmax = value;
  ++summary_.integers;
  ++summary_.values;
  ++elements_;
}

void VectorBuilder::Summarise(double value) {
  // An infinity equals its own truncation, so it needs the isfinite test to be counted here.
  if (!std::isfinite(value) || value != std::trunc(value)) ++summary_.nonintegral;
  if (!std::isnan(value)) {
    if (summary_.reals == 0 || value < summary_.realmin) summary_.realmin = value;
    if (summary_.reals == 0 || value > summary_.realmax) summary_.realmax = value;
  }
  ++summary_.reals;
  ++summary_.values;
  ++elements_;
}

void VectorBuilder::Store(std::int64_t value) {
  if (rules_.binary) {
    if (value != 0 && value != 1)
      FailAt("value %" PRId64 " is not binary (--binary takes 0 and 1)", value);
    // The width check below sees the converted value: a 1 becomes 1000000, which two bytes refuse
    // and three accept.
    value *= kBinaryOne;
  }
  if (rules_.bytes != 0 && (value < limits_.min || value > limits_.max)) {
    // Negative values get here with widths of 1 to 3 only, since callers have already kept the
    // value within 32 bits and width 4 holds all of those.
    if (value < 0)
      FailAt("negative value %" PRId64
             " cannot be stored in %d bytes per element, which read "
             "back as unsigned (give --bytes 4)",
             value, rules_.bytes);
    FailAt("value %" PRId64 " does not fit %d byte%s per element (0 to %" PRId64 ")", value,
           rules_.bytes, rules_.bytes == 1 ? "" : "s", limits_.max);
  }
  pending_.push_back(static_cast<int>(value));
  ++elements_;
}

void VectorBuilder::Scaled(double value) {
  const double scaled = value * *rules_.scale;
  // With a scale of 10, 0.25 becomes 2.5 and rounds to 2; the change of 0.5 adds 0.25 to the sum
  // of squares.
  const double rounded = std::nearbyint(scaled);  // the default mode: ties to even
  // Written as a negated test so that a NaN, which fails every comparison, is refused too.
  if (!(rounded >= static_cast<double>(kIntMin) && rounded <= static_cast<double>(kIntMax)))
    FailAt("%s scaled by %s is %s, outside the 32-bit range of an element", FormatReal(value).text,
           FormatReal(*rules_.scale).text, FormatReal(scaled).text);
  const double change = std::fabs(scaled - rounded);
  if (change > loss_.largest) loss_.largest = change;
  loss_.sumofsquares += change * change;
  ++loss_.values;
  Store(static_cast<std::int64_t>(rounded));
}

void VectorBuilder::IntegerChecked(std::int64_t value) {
  if (store_ == nullptr) return Summarise(value);
  // Scaling comes before the range check, because a large value may scale into range: 5000000000
  // with a scale of 0.1 gives 500000000.
  if (rules_.scale) return Scaled(static_cast<double>(value));
  if (value < kIntMin || value > kIntMax)
    FailAt("value %" PRId64 " is outside the 32-bit range of an element", value);
  Store(value);
}

bool VectorBuilder::PlainIntegers(const std::int64_t* values, int count) {
  if (!plain_) return false;
  std::int64_t low = limits_.min;
  std::int64_t high = limits_.max;
  bool inside = true;
  // All values are tested before pending_ is touched, so a refusal leaves the vector as it was.
  for (int k = 0; k < count; ++k) inside &= values[k] >= low && values[k] <= high;
  if (!inside) return false;
  const std::size_t start = pending_.size();
  pending_.resize(start + static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) pending_[start + k] = static_cast<int>(values[k]);
  elements_ += count;
  return true;
}

bool VectorBuilder::TakesPlainRows(std::int64_t count) const {
  // elements_ must be 0 because the rows bypass pending_: a half-built vector would otherwise end
  // up behind them.
  return plain_ && !store_->Merging() && dimension_ != 0 && elements_ == 0 &&
         summary_.vectors + count <= kIntMax;
}

void VectorBuilder::CountPlainRows(std::int64_t count) {
  // The bounds start at 0, so the first rows have to set them to 1. After earlier vectors of
  // frequency 3, the lines below give a minimum of 1 and keep the maximum of 3.
  if (summary_.vectors == 0) summary_.freqmin = summary_.freqmax = 1;
  summary_.freqmin = std::min<std::int64_t>(summary_.freqmin, 1);
  summary_.freqmax = std::max<std::int64_t>(summary_.freqmax, 1);
  summary_.freqtotal += count;
  summary_.vectors += count;
  progress_.Update(summary_.vectors);
  // Checked for each batch, since a jump in the count can pass over the multiples of 1024 at which
  // EndVector checks.
  CheckMemoryBudget();
}

bool VectorBuilder::PlainRows(const int* rows, std::int64_t count, int low, int high) {
  if (!TakesPlainRows(count)) return false;
  if (count == 0) return true;
  // Only the two bounds are compared, not the elements, so the caller must give bounds that really
  // enclose every element.
  if (low < limits_.min || high > limits_.max) return false;
  store_->AddRows(rows, count, low, high);
  CountPlainRows(count);
  return true;
}

bool VectorBuilder::PlainRowsFilled(std::int64_t count, VectorStore::RowFill fill,
                                    const void* context) {
  // Any given width is refused, even 4, because fill writes into the store without its values
  // passing a check here.
  if (rules_.bytes != 0 || !TakesPlainRows(count)) return false;
  if (count == 0) return true;
  if (!store_->AddFilledRows(count, fill, context)) return false;
  CountPlainRows(count);
  return true;
}

std::int64_t VectorBuilder::RowsPerFill() const {
  return store_ == nullptr ? 0 : store_->RowsPerChunk() * MaxThreads();
}

void VectorBuilder::Unsigned(std::uint64_t value) {
  // Up to 9223372036854775807 the value takes the integer path. Larger ones are summarised or
  // scaled as doubles, so a summary counts them among the reals.
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Integer(static_cast<std::int64_t>(value));
  if (store_ == nullptr) return Summarise(static_cast<double>(value));
  if (rules_.scale) return Scaled(static_cast<double>(value));
  FailAt("value %" PRIu64 " is outside the 32-bit range of an element", value);
}

void VectorBuilder::Real(double value) {
  if (store_ == nullptr) return Summarise(value);
  if (!std::isfinite(value)) FailAt("%s is not a finite number", FormatReal(value).text);
  if (rules_.scale) return Scaled(value);
  // Tested before the fraction, so that 0.5 under --binary is reported as not binary and not as
  // lacking a scale.
  if (rules_.binary && value != 0 && value != 1)
    FailAt("value %s is not binary (--binary takes 0 and 1)", FormatReal(value).text);
  if (value != std::trunc(value))
    FailAt("%s is not an integer (give --scale S to convert real values)", FormatReal(value).text);
  // Both bounds are exact as doubles, so the comparison is exact and the cast below cannot
  // overflow.
  if (value < static_cast<double>(kIntMin) || value > static_cast<double>(kIntMax))
    FailAt("value %s is outside the 32-bit range of an element", FormatReal(value).text);
  Store(static_cast<std::int64_t>(value));
}

void VectorBuilder::EndVector(std::int64_t freq, const char* name, std::size_t length) {
  const std::int64_t elements = elements_;
  ending_ = true;  // places now name the vector as a whole
  // Without a dimension from a header the first vector sets it, and later ones are measured
  // against it.
  if (dimension_ == 0) {
    if (elements == 0) FailAt("a vector without elements");
    if (elements > kIntMax) FailAt("a vector of more than %" PRId64 " elements", kIntMax);
    SetDimension(static_cast<int>(elements));
  }
  if (elements != dimension_)
    FailAt("a vector of %" PRId64 " element%s, but earlier ones have %d", elements,
           elements == 1 ? "" : "s", dimension_);
  if (freq < kIntMin || freq > kIntMax)
    FailAt("frequency %" PRId64 " is outside the 32-bit range", freq);
  if (length > kLongestName) FailAt("a name of %zu characters (at most %zu)", length, kLongestName);
  if (length > 0 && std::memchr(name, '\0', length) != nullptr)
    FailAt("a name holding a zero byte");
  // Counts vectors as they were delivered, so ones that merging would join count too.
  if (summary_.vectors == kIntMax) FailAt("more than %" PRId64 " vectors", kIntMax);

  if (store_ != nullptr) {
    // ending_ is still set and the vector not yet counted, so an overflow message names the right
    // vector.
    if (store_->Add(pending_.data(), static_cast<int>(freq), name, length) ==
        VectorStore::Added::kFrequencyOverflow)
      FailAt("merging this vector makes a frequency beyond the 32-bit range");
    pending_.clear();
  }
  elements_ = 0;
  ending_ = false;
  // Tested before the count goes up: the first vector sets both bounds, and a frequency may be
  // negative.
  if (summary_.vectors == 0 || freq < summary_.freqmin) summary_.freqmin = freq;
  if (summary_.vectors == 0 || freq > summary_.freqmax) summary_.freqmax = freq;
  summary_.freqtotal += freq;
  summary_.named += length > 0;
  ++summary_.vectors;
  progress_.Update(summary_.vectors);
  // Rows without end (a small compressed file may claim them) stop at the budget.
  if ((summary_.vectors & 1023) == 0) CheckMemoryBudget();
}

void VectorBuilder::ReportRoundingLoss() const {
  if (!rules_.scale || store_ == nullptr) return;
  // Without any values the mean is 0 and not a division by zero.
  const double mean =
      loss_.values == 0 ? 0 : loss_.sumofsquares / static_cast<double>(loss_.values);
  Report("%s: scaled by %s: largest rounding change %.6g, mean squared change %.6g per element",
         file_, FormatReal(*rules_.scale).text, loss_.largest, mean);
}
