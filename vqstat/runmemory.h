// Whether a run fits its memory budget (cb/shares/budget.h): a run that fits
// holds its sets whole, as it always did; one that does not is streamed in
// shares from its files (streamedrun.h). The decision reads only the headers
// of the two files, silently: where a header cannot be read here, the run is
// taken to fit, and the readers report what is wrong as they always did.
#pragma once

#include <cstdint>

// What the header of a vector-set or partitioning file says of its size.
struct SetShape {
  bool Known;              // the header could be read
  std::int64_t Records;    // vectors (for a partitioning: its partitions)
  int VectorSize;          // elements per vector (a partitioning: 0)
  int BytesPerElement;     // in the file
  std::int64_t FileBytes;  // the file's size, -1 for a stream not read yet
};

// The shape of a training set, a codebook or (partitioning true) a
// partitioning file, from its first lines, without a message.
SetShape PeekSetShape(const char* name, bool partitioning);

// The most memory a run holding both sets whole may take: the training set,
// the codebook, the duplicate counts, the search's slots and, with options P,
// W or D2, what they add.
std::int64_t InMemoryRunBytes(const SetShape& training, const SetShape& second,
                              bool frompartitioning);

// True when the run of these files fits the budget (always false when the
// budget asks for the smallest shares; true when a header is not known).
bool RunFitsInMemory(const char* trainingsetname, const char* codebookname, int secondtype);
