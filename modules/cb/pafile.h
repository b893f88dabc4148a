// The partitioning file format: a text header, then one line per training
// vector with its partition number counted from 1.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// Fills the record from the file for this training set; any failure ends the process.
void ReadPartitioning(const char* name, Partitioning& record, const Codebook& trainingset);
// Writes the file; the overwrite flag goes to OpenFile: 1 replaces an existing file.
void WritePartitioning(const char* name, const Partitioning& record, const Codebook& trainingset,
                       int overwrite);
