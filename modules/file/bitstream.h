// Bit streams over a binary file that the caller has opened and will close.
// Bits are packed into bytes most significant bit first; a multi-bit value is
// written and read least significant bit first. A byte reaches the file only
// when it is complete or flushed; after FlushOutput (writing) or FlushInput
// (reading) the file stands at a byte boundary and byte-level I/O may follow.
#pragma once

#include <cstdio>

// Owned by the caller; one record serves one direction at a time.
struct BitStreamRecord {
  std::FILE* FileStream;  // not opened or closed here
  int BitCount;   // reading: bits of the current byte left, 0..8; writing: bits collected, 0..7
  int BitBuffer;  // reading: the current byte, next bit in bit 7 (-1 after end of input);
                  // writing: the collected bits, the earliest highest
};

void InitializeBitStream(BitStreamRecord& record, std::FILE* file);
// The next bit (0 or 1), or -1 after reporting "Unexpected EOF in input file.\n";
// a later call tries to read again.
int InputBit(BitStreamRecord& record);
// bit must be 0 or 1: anything else is a programming error and aborts.
void OutputBit(BitStreamRecord& record, int bit);
// Drops the undelivered bits of the current byte.
void FlushInput(BitStreamRecord& record);
// Writes a partial byte, padded with zero bits; nothing when none is pending.
void FlushOutput(BitStreamRecord& record);
// Reads n bits, the first the least significant. A bit missing at end of input
// is reported and counts as 1; bits beyond the 32nd are read and dropped. n of
// 0 or less reads nothing and gives 0.
int InputValue(BitStreamRecord& record, int n);
// Writes the n lowest bits of value, least significant first; bits beyond the
// 32nd repeat the sign. n of 0 or less writes nothing.
void OutputValue(BitStreamRecord& record, int value, int n);
