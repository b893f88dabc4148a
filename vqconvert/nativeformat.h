// The system's own files, always through the modules: training sets and
// codebooks with ReadCodebook / WriteCodebook, partitionings with
// ReadPartitioning / WritePartitioning. Module messages name the file.
#pragma once

#include <functional>

#include "cb/codebook.h"
#include "cb/partition.h"

// "-" reads standard input.
void ReadNativeSet(const char* name, Codebook& record);
void ReadNativePartitioning(const char* name, Partitioning& record, const Codebook& trainingset);

// Runs a module writer that takes a file name so that the output appears
// whole or not at all: the writer makes a temporary file beside the target,
// which is renamed over it when complete (its mode kept); for "-" the file is
// made in the temporary folder ($TMPDIR, else /tmp) and copied to standard
// output. An existing target needs force.
void WriteThroughModule(const char* name, bool force,
                        const std::function<void(const char* path)>& writer);
