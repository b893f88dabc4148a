// Labels: a text file of one partition label per line, counted from 0 as
// scikit-learn writes them, or from 1 with --one-based; a label may be written
// as a whole real number ("3.000000000000000000e+00", as numpy's savetxt does).
// They convert to and from the partitioning file of the training set they
// belong to (--training-set), which must hold one vector per label.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "readers/counted.h"
#include "readers/formats/formats.h"
#include "readers/options.h"
#include "readers/streams/inputstream.h"

// The labels of a file, each from 0, and the line of the largest (its element
// for an array).
struct Labels {
  Buffer<int> values;
  int largest = -1;
  std::int64_t largestline = 0;
  const char* unit = "line";  // what largestline counts: "line", or "element" of an array
};
void ReadLabels(InputStream& in, bool onebased, Labels& labels);
// Appends one label as the file gives it (from 1 when onebased), refusing one
// below the first or too large with the file and the place ("line 3",
// "element 2").
void AddLabel(Labels& labels, std::int64_t label, bool onebased, const char* file, const char* unit,
              std::int64_t place);

// Refuses labels that are not one per vector of a training set of that many
// vectors of that dimension, or that make more partitions than the
// partitioning reader accepts for it; the names are for the messages
// (onebased: the labels' own numbers are shown).
void CheckLabelsFit(const Labels& labels, std::int64_t vectors, int dimension,
                    const char* labelsname, const char* setname, bool onebased);
// The partitioning the labels give the training set (checked by
// CheckLabelsFit): partitions 0 to the largest label, every vector in its
// label's partition.
void PartitionByLabels(const Labels& labels, const Codebook& trainingset,
                       Partitioning& partitioning);

void LabelsToPartitioning(const Options& options, FileFormat informat);
void PartitioningToLabels(const Options& options, FileFormat outformat);
