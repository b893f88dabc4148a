// The header of a training-set or codebook file as both readers see it (the
// serial one of cbfile.h and the reading in shares of cbfilestream.h), and the
// checks the writer shares with them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cb/cbfileshares.h"
#include "cb/codebook.h"

// The header read into the record (no Book) and checked, up to the records,
// and what it says of them in layout (the file offset where they begin, the
// file's size when known); a regular file too short for the promised records
// ends the process here. The messages are those listed for ReadCodebook.
void ReadCodebookHeader(std::FILE* file, Codebook& record, RecordLayout& layout);
// The sum of the frequencies of all records, checked and compared with the
// header's TotalFreq (the warning of version 2 files), becomes TotalFreq.
void SetTotalFreq(Codebook& record, std::int64_t total, int version);

// The version number of a first line: its first decimal digit, or -1 for none.
int VersionNumber(const char* text);
// "ERROR: Invalid BytesPerElement (%d): must be 1 to 4.\n" for any other, and
// the end of the process.
void CheckBytesPerElement(int bytesperelement);
// "ERROR: Sum of frequencies (%lld) does not fit TotalFreq.\n", and the end of
// the process.
[[noreturn]] void TotalFreqDoesNotFit(std::int64_t total);
