// The partitioning file format: a text header, then one line per training
// vector with its partition number counted from 1.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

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
// Writes the file; the overwrite flag goes to OpenFile: 1 replaces an existing file.
// A record that would not read back as written is refused before the file is
// opened: a line feed in the version string ("ERROR: Version string must not
// contain a line feed.\n") or in a vector name ("ERROR: Vector name must not
// contain a line feed (vector %d).\n"), a generation method the reader would
// cut or lose (CheckWritableGenerationMethod), fewer than one partition
// ("ERROR: Number of partitions should be at least 1 (was %d).\n"), or a vector
// in no partition in use ("ERROR: Vector %d is in no partition of the %d in use
// (%d).\n"). A failed write ends with "ERROR: Couldn't write the file: %s\n".
void WritePartitioning(const char* name, const Partitioning& record, const Codebook& trainingset,
                       int overwrite);
