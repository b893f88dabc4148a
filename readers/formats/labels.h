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

struct VectorSet;

void ReadLabels(InputStream& in, bool onebased, Labels& labels);

// The training set of --training-set, read as the options say (never merged);
// "a partitioning needs the training set it belongs to" without one.
void ReadTrainingSet(const Options& options, VectorSet& set);

// Refuses labels that are not one per vector of the training set, naming
// --merge where they outnumber its vectors and some of those have a
// frequency above 1 (a merged set), or that make more partitions than the
// partitioning reader accepts for it; then warns of labels whose smallest is
// 1 without onebased ("give --one-based"). The names are for the messages
// (onebased: the labels' own numbers are shown).
void CheckLabelsOfSet(const Labels& labels, const Codebook& trainingset, const char* labelsname,
                      const char* setname, bool onebased);
// The partitioning the labels give the training set (checked by
// CheckLabelsOfSet): partitions 0 to the largest label, every vector in its
// label's partition.
void PartitionByLabels(const Labels& labels, const Codebook& trainingset,
                       Partitioning& partitioning);

void LabelsToPartitioning(const Options& options, FileFormat informat);
void PartitioningToLabels(const Options& options, FileFormat outformat);
