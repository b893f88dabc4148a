// Labels: a text file of one partition label per line, counted from 0 as
// scikit-learn writes them, or from 1 with --one-based; a label may be written
// as a whole real number ("3.000000000000000000e+00", as numpy's savetxt does).
// They convert to and from the partitioning file of the training set they
// belong to (--training-set), which must hold one vector per label.
#pragma once

#include <cstdint>

#include "readers/counted.h"
#include "readers/formats/formats.h"
#include "readers/options.h"
#include "readers/streams/inputstream.h"

// The labels of a file, each from 0, and the line of the largest.
struct Labels {
  Buffer<int> values;
  int largest = -1;
  std::int64_t largestline = 0;
};
void ReadLabels(InputStream& in, bool onebased, Labels& labels);

void LabelsToPartitioning(const Options& options, FileFormat informat);
void PartitioningToLabels(const Options& options, FileFormat outformat);
