// A run whose sets do not fit the memory budget (runmemory.h): the training
// set is read from its file in shares, each share's figures computed and
// merged (cb/shares/), so that only a share, the codebook and the run's
// totals are held. The passes over the training set:
//  1. every record read and checked, in order, with the messages of reading
//     the set whole; the frequencies totalled; every vector sent to the
//     bucket of its hash, whose duplicates are counted bucket by bucket.
//     Against a codebook (but under SC) the codebook is read ahead of the
//     records, its messages held back (readahead.h), and this pass computes
//     the figures as well (pass 3);
//  then the second file is read (or its held messages printed), the
//  duplicate warnings printed and the pairing checked, as in a run that holds
//  its sets (readinputs.h);
//  2. for a partitioning (not under SC), the sums of the partitions'
//     centroids;
//  3. the figures of every share; with the partition table every record also
//     goes to the bucket of its partition, whose dissimilarities are computed
//     bucket by bucket after the pass;
//  4. with the double way, the second direction: every code vector's nearest
//     training vector, share by share.
// The report is the one a run holding its sets prints, to the byte; the
// buckets live in memory or, beyond the budget, in temporary files
// (file/tempbuckets.h), which no exit leaves behind.
#pragma once

// secondtype as for ReadInputs. Prints the report; every block is released
// when it returns.
void StreamedRun(const char* trainingsetname, const char* codebookname, int secondtype);
