// The partitioning file format: a text header, then one line per training
// vector with its partition number counted from 1.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"
#include "file/fileaccess.h"  // the overwrite flag

// Fills the record from the file for this training set; any failure ends the
// process. Besides the format's own messages, a header integer that is missing
// or beyond 32 bits gets "ERROR: Header field %s: no integer found.\n" or
// "... out of range.\n"; a partition count below 1 gets "ERROR: Invalid number
// of partitions (%d) found.\n". Partitions beyond the training set's number of
// vectors can only stay empty: more than 2^20 of them, or more than 2^22 sums
// in their slots, get "ERROR: Too many partitions (%d) for a training set of %d
// vectors.\n". A vector line whose number lies
// beyond 32 bits counts as unreadable: "ERROR reading partitioning.\n".
void ReadPartitioning(const char* name, Partitioning& record, const Codebook& trainingset);
// The same reading for a training set held in shares, of which only its
// header is known here (CodebookSize and the vector size; no Book): labels[i]
// (the training set's CodebookSize of them) gets the partition of vector i,
// counted from 0, and the record only the file's header fields (no lists, no
// sums; FreePartitioning accepts it). The same checks and messages.
void ReadPartitioningLabels(const char* name, Partitioning& record, const Codebook& trainingset,
                            int* labels);
// Writes the file whole or not at all (BeginSafeWrite and CommitSafeWrite: an
// existing file is replaced only with the overwrite flag kReplaceExisting, a
// symbolic link keeps naming its file, and a failed write, "ERROR: Couldn't
// write the file: %s (%s)\n", leaves the old file as it was). A record that would not read
// back as written is refused before the target is touched: a line feed in the
// version string ("ERROR: Version string must not contain a line feed.\n") or
// in a vector name ("ERROR: Vector name must not contain a line feed (vector
// %d).\n"), a generation method the reader would cut or lose
// (CheckWritableGenerationMethod), fewer than one partition ("ERROR: Number of
// partitions should be at least 1 (was %d).\n"), a vector in no partition in
// use ("ERROR: Vector %d is in no partition of the %d in use (%d).\n"), or a
// TrainingSetSize other than the training set's CodebookSize ("ERROR:
// Partitioning is not for this training set (%d != %d).\n"). The lines are
// gathered into a BlockWriter (its buffer taken before the target is touched)
// and written a block at a time.
void WritePartitioning(const char* name, const Partitioning& record, const Codebook& trainingset,
                       int overwrite);
