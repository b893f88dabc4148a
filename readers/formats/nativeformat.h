// The system's own files, always through the modules: training sets and
// codebooks with ReadCodebook / WriteCodebook, partitionings with
// ReadPartitioning / WritePartitioning. Module messages name the file, and so
// does running out of memory while one is read (memorybudget.h).
#pragma once

#include <functional>

#include "cb/codebook.h"
#include "cb/partition.h"

// "-" reads standard input.
void ReadNativeSet(const char* name, Codebook& record);
void ReadNativePartitioning(const char* name, Partitioning& record, const Codebook& trainingset);

// Runs a module writer (WriteCodebook, WritePartitioning) on the output, its
// messages prefixed with the output's name. The writer puts a file in place
// whole or not at all: a temporary file beside the target, renamed over it when
// complete (its mode kept). An existing target needs force; the writer gets
// the overwrite flag to pass on (1 with force). For "-" it writes a private
// file in the temporary folder ($TMPDIR, else /tmp), which is then copied to
// standard output.
void WriteThroughModule(const char* name, bool force,
                        const std::function<void(const char* path, int overwrite)>& writer);
