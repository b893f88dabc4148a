// Refill of empty partitions with the training vectors of largest weighted
// squared distortion.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

void FillEmptyPartitions(const Codebook& trainingset, Codebook& codebook,
                         Partitioning& partitioning);
