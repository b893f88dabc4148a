// The training-set and codebook file format: a text header, then one binary
// record per vector. The reader accepts the current layout (version 2) and the
// older one (versions 0 and 1); the writer always writes version 2.
#pragma once

#include "cb/codebook.h"
#include "file/fileaccess.h"  // the overwrite flag

// Fills the record, which holds no Book, from the file; any failure ends the
// process. Besides the format's own errors, a header the records cannot be
// built from is refused before anything is allocated for the vectors:
//   "ERROR: Invalid block size (%d x %d).\n"              (a dimension below 1)
//   "ERROR: Vector size too large (%d x %d).\n"           (product beyond 32 bits)
//   "ERROR: Invalid number of vectors (%d).\n"            (CodebookSize below 0)
//   "ERROR: Invalid BytesPerElement (%d): must be 1 to 4.\n"
//   "ERROR: premature end of file\n"   (a regular file too short for the
//                                       promised records, each at its least size)
// A header integer that is missing or outside 32 bits ends the read with the
// messages of ReadHeaderInteger. From a file of known size the Book and all
// vectors are allocated at once (the vectors as one group of blocks, see
// allocategroup); through a pipe the size is unknown and the Book and the
// vectors grow with the records read, so no allocation runs ahead of the
// bytes read by more than twice or a few megabytes. The records are found and
// decoded in shares on all threads (cbfilestream.h); their messages, and
// which of several malformed records is reported (the first in the file), are
// those of reading them one after another. Records larger than a megabyte are
// read one after another. Names get blocks of their own, of one group per
// share. Frequencies whose sum leaves 32 bits end the read with
//   "ERROR: Sum of frequencies (%lld) does not fit TotalFreq.\n"
void ReadCodebook(const char* name, Codebook& record);
// ReadCodebook reading every record one after another from a buffer of a few
// megabytes: the reference of the reading in shares, with the same results,
// messages and allocations of the Book and the vectors (names each get a
// block of their own).
void ReadCodebookSerially(const char* name, Codebook& record);
// Sets TotalFreq to the sum of the frequencies, then writes the file whole or
// not at all (BeginSafeWrite and CommitSafeWrite: an existing file is replaced
// only with the overwrite flag kReplaceExisting, a symbolic link keeps naming
// its file, and a failed write, "ERROR: Couldn't write the file: %s (%s)\n",
// leaves the old file as it was). What the reader could not read back as written is refused
// before the target is touched: the sum of frequencies beyond 32 bits (the
// message above), a BytesPerElement outside 1 to 4, the generation-method texts
// of CheckWritableGenerationMethod, and
//   "ERROR: Version string must not contain a line feed.\n"
//   "ERROR: Version string does not name version 2: %s\n"  (first digit not 2)
//   "ERROR: Vector name too long to be written (%zu characters, at most 79).\n"
//   "ERROR: Vector element value is too big (%d). Increase bytes/elem ratio.\n"
//        (a value above 2^(8 x BytesPerElement) - 1)
//   "ERROR: Vector %d: value %d does not fit %d bytes per element (0 to %d).\n"
//        (a negative value: 1 to 3 bytes are read back unsigned, so it would not
//         come back; 4 bytes hold any int)
// The records are encoded into a BlockWriter (its buffer taken before the
// target is touched) and written a block at a time.
void WriteCodebook(const char* name, Codebook& set, int overwrite);
// Lists the set through PrintMessage.
void PrintCodebook(const Codebook& set);
