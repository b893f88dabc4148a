// Labels as they are read, one partition label per training vector, and the
// rule every labels reader keeps: labels count from 0 (from 1 with
// --one-based), none below the first, none that leaves 31 bits.
#pragma once

#include <cstdint>

#include "readers/counted.h"

// The labels of a file, each from 0, and the line of the largest (its element
// for an array).
struct Labels {
  Buffer<int> values;
  int largest = -1;
  std::int64_t largestline = 0;
  const char* unit = "line";  // what largestline counts: "line", or "element" of an array
};
// Appends one label as the file gives it (from 1 when onebased), refusing one
// below the first or too large with the file and the place ("line 3",
// "element 2").
void AddLabel(Labels& labels, std::int64_t label, bool onebased, const char* file, const char* unit,
              std::int64_t place);
