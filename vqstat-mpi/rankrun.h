// A run over the ranks of a job. Every rank reads its share of the training
// set (rankshare.h) and the whole second file, so each holds only its share
// and the codebook (or its own partitions of a partitioning); the figures of
// every share are computed on the rank's threads and merged over the ranks
// (rankmerges.h, rankduplicates.h, rankpartitions.h), and rank 0 prints the
// report that one process prints for the same files, to the byte. The passes:
//  1. the training set's share, then the second file; the duplicate counts,
//     the warnings and the checks of the pairing, as in one process;
//  2. for a partitioning (not under SC), the sums of the partitions'
//     centroids, merged;
//  3. the figures of every share, merged; with the partition table the
//     records then go to the ranks of their partitions; with the double way
//     every code vector's nearest training vector is searched in every share
//     and the pairs merged under the tie rule.
// Collective.
#pragma once

#include "vqstat/runfront.h"

// Runs the computation after the header. Returns false, having read nothing
// past the training set's header, where the set's records are too long to be
// read in ranges: then one process is to run it.
bool RunOverRanks(const RunNames& names);
