/*
 * Checks one label, turns it to count from 0 and appends it, noting the largest so far and where
 * it first stood.
 */
#include "readers/formats/labelvalues.h"

#include <cinttypes>
#include <limits>

#include "readers/failure.h"

void AddLabel(Labels& labels, std::int64_t label, bool onebased, const char* file, const char* unit,
              std::int64_t place) {
  if (onebased) {
    if (label < 1)
      Fail("%s: %s %" PRId64 ": label %" PRId64 "; with --one-based labels count from 1", file,
           unit, place, label);
    --label;
  } else if (label < 0) {
    Fail("%s: %s %" PRId64 ": label %" PRId64
         " is negative (labels count from 0; --one-based for 1)",
         file, unit, place, label);
  }
  // The largest int is refused too, so 2147483646 is the last label taken and largest + 1 still
  // fits an int.
  if (label >= std::numeric_limits<int>::max())
    Fail("%s: %s %" PRId64 ": label %" PRId64 " is too large", file, unit, place, label + onebased);
  if (label > labels.largest) {
    labels.largest = static_cast<int>(label);
    labels.largestline = place;
    labels.unit = unit;
  }
  labels.values.push_back(static_cast<int>(label));
}
