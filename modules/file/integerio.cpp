/*
 * Converts between 32-bit ints and fixed-width byte fields, either byte by byte on a stream or in
 * bulk on memory the caller provides. The stream readers take each byte through one helper that
 * ends the process at end of file, so they have no error result to test. The bulk functions pick a
 * loop compiled for the width and check none of their arguments.
 */
#include "file/integerio.h"

#include <cstdint>

#include "interfc/messages.h"

void PrematureEndOfFile() {
  ErrorMessage("ERROR: premature end of file\n");
  ExitProcess(-1);
}

static unsigned ReadByteOrExit(std::FILE* file) {
  int c = std::fgetc(file);  // a read error counts as end of file
  if (c == EOF) PrematureEndOfFile();
  return static_cast<unsigned>(c);
}

int ReadIntegerFromFile(std::FILE* file, int n) {
  std::uint32_t value = 0;
  // Bytes shifted past bit 31 drop out of the unsigned value: 01 02 gives 258, and with n = 5 the
  // first byte is lost.
  for (int i = 0; i < n; ++i) value = (value << 8) | ReadByteOrExit(file);
  return static_cast<int>(value);
}

int ReadLittleEndianIntegerFromFile(std::FILE* file, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    std::uint32_t byte = ReadByteOrExit(file);
    // A shift by 32 or more is undefined for a 32-bit type, so later bytes are read only to move
    // the stream on.
    if (i < 4) value |= byte << (8 * i);
  }
  return static_cast<int>(value);
}

void WriteIntegerToFile(std::FILE* file, int value, int n) {
  // With n = 2, 65535 >> 16 is 0 and passes, while 65536 gives 1 and is refused. From n = 4 on the
  // shift would reach the width of int, so no test is made.
  if (n >= 0 && n <= 3 && (value >> (8 * n)) > 0) {
    ErrorMessage("ERROR: Vector element value is too big (%d). ", value);
    ErrorMessage("Increase bytes/elem ratio.\n");
    ExitProcess(-1);
  }
  for (int i = 0; i < n; ++i) {
    int place = n - 1 - i;  // bytes below this one; from the fifth on only the sign is left
    int byte = place >= 4 ? (value >> 31) : (value >> (8 * place));
    std::fputc(byte & 255, file);
  }
}

namespace {

// One tight loop per width, so that the compiler keeps each branch-free.
template <int n>
std::int64_t DecodeWidth(const unsigned char* bytes, std::int64_t count, int* values) {
  // Kept in 64 bits, since two large 4-byte values can already overflow an int.
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const unsigned char* b = bytes + i * n;
    std::uint32_t value = 0;
    for (int j = 0; j < n; ++j) value = (value << 8) | b[j];
    values[i] = static_cast<int>(value);
    sum += values[i];
  }
  return sum;
}

template <int n>
void EncodeWidth(const int* values, std::int64_t count, unsigned char* bytes) {
  for (std::int64_t i = 0; i < count; ++i) {
    unsigned char* b = bytes + i * n;
    const auto value = static_cast<std::uint32_t>(values[i]);
    for (int j = 0; j < n; ++j) b[j] = static_cast<unsigned char>(value >> (8 * (n - 1 - j)));
  }
}

}  // namespace

std::int64_t DecodeIntegers(const unsigned char* bytes, int n, std::int64_t count, int* values) {
  switch (n) {
    case 1:
      return DecodeWidth<1>(bytes, count, values);
    case 2:
      return DecodeWidth<2>(bytes, count, values);
    case 3:
      return DecodeWidth<3>(bytes, count, values);
    // Any width outside 1 to 3 lands here and takes 4 bytes per value.
    default:
      return DecodeWidth<4>(bytes, count, values);
  }
}

void EncodeIntegers(const int* values, int n, std::int64_t count, unsigned char* bytes) {
  switch (n) {
    case 1:
      return EncodeWidth<1>(values, count, bytes);
    case 2:
      return EncodeWidth<2>(values, count, bytes);
    case 3:
      return EncodeWidth<3>(values, count, bytes);
    default:
      return EncodeWidth<4>(values, count, bytes);
  }
}

int DecodeLittleEndianInteger(const unsigned char* bytes, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int>(value);
}
