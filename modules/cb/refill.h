// Refill of empty partitions with the training vectors of largest weighted
// squared distortion. A weighted distortion beyond 64 bits stays at the limit.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

void FillEmptyPartitions(const Codebook& trainingset, Codebook& codebook,
                         Partitioning& partitioning);
