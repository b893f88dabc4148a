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
#include "readers/formats/labelvalues.h"
#include "readers/options.h"
#include "readers/streams/inputstream.h"

void ReadLabels(InputStream& in, bool onebased, Labels& labels);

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
