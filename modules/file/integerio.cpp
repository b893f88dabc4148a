#include "file/integerio.h"

#include <cstdint>

#include "interfc/messages.h"

static unsigned ReadByteOrExit(std::FILE* file) {
  int c = std::fgetc(file);  // a read error counts as end of file
  if (c == EOF) {
    ErrorMessage("ERROR: premature end of file\n");
    ExitProcess(-1);
  }
  return static_cast<unsigned>(c);
}

int ReadIntegerFromFile(std::FILE* file, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | ReadByteOrExit(file);
  return static_cast<int>(value);
}

int ReadLittleEndianIntegerFromFile(std::FILE* file, int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    std::uint32_t byte = ReadByteOrExit(file);
    if (i < 4) value |= byte << (8 * i);
  }
  return static_cast<int>(value);
}

void WriteIntegerToFile(std::FILE* file, int value, int n) {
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
