#include "file/bitstream.h"

#include "interfc/messages.h"

// OutputBit's check of its bit argument stays active in every build: a bad bit
// would otherwise corrupt the byte being collected without any sign.
#undef NDEBUG
#include <cassert>

// The buffers are shifted as unsigned numbers: the byte written is the low
// eight bits, and whatever a record held before (a reading record that is
// reused for writing, say) shifts out above them without overflow.
static int Doubled(int buffer) { return static_cast<int>(static_cast<unsigned>(buffer) << 1); }

void InitializeBitStream(BitStreamRecord& record, std::FILE* file) {
  record.FileStream = file;
  record.BitCount = 0;
  record.BitBuffer = 0;
}

int InputBit(BitStreamRecord& record) {
  if (record.BitCount == 0) {
    record.BitBuffer = std::fgetc(record.FileStream);
    if (record.BitBuffer == EOF) {
      record.BitBuffer = -1;
      ErrorMessage("Unexpected EOF in input file.\n");
      return -1;
    }
    record.BitCount = 8;
  }
  int bit = (record.BitBuffer & 128) >> 7;
  record.BitBuffer = Doubled(record.BitBuffer);
  --record.BitCount;
  return bit;
}

void OutputBit(BitStreamRecord& record, int bit) {
  assert(bit == 0 || bit == 1);
  record.BitBuffer = Doubled(record.BitBuffer) + bit;
  if (++record.BitCount == 8) {
    std::fputc(record.BitBuffer & 255, record.FileStream);
    record.BitCount = 0;
    record.BitBuffer = 0;
  }
}

void FlushInput(BitStreamRecord& record) { record.BitCount = 0; }

void FlushOutput(BitStreamRecord& record) {
  if (record.BitCount == 0) return;
  assert(record.BitCount > 0 && record.BitCount < 8);
  unsigned byte = static_cast<unsigned>(record.BitBuffer) << (8 - record.BitCount);
  std::fputc(static_cast<int>(byte & 255u), record.FileStream);
  record.BitCount = 0;
  record.BitBuffer = 0;
}

int InputValue(BitStreamRecord& record, int n) {
  unsigned value = 0;
  for (int k = 0; k < n; ++k) {
    int bit = InputBit(record);  // -1, a bit lost at end of input, counts as 1
    if (bit != 0 && k < 32) value |= 1u << k;
  }
  return static_cast<int>(value);
}

void OutputValue(BitStreamRecord& record, int value, int n) {
  for (int k = 0; k < n; ++k) OutputBit(record, (value >> (k < 31 ? k : 31)) & 1);
}
