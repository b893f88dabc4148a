/*
 * Flattens a set's elements or frequencies into one byte buffer in memory, then writes it behind a
 * NumPy header. Both public functions pack first and hand the finished buffer to WriteNpy, which
 * formats the header and sends everything through one SafeWrite. Elements are checked while
 * packing, so a value that does not fit ends the process before the output is opened.
 */
#include "npyfile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cb/distance.h"
#include "file/safewrite.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"

namespace {

// The array also holds a terminating zero, which kMagicLength leaves out of the file.
constexpr char kMagic[] = "\x93NUMPY";
constexpr int kMagicLength = 6;
constexpr int kPreambleLength = kMagicLength + 2 + 2;  // magic, version, header length
constexpr int kAlignment = 64;

// The header dictionary, padded with blanks and ended by a line feed so that
// the data start on a multiple of 64 bytes.
int FormatHeader(char* header, int size, const char* descr, int rows, int columns) {
  char shape[64];
  // Zero columns mean a one-dimensional array; its trailing comma makes the shape a Python tuple.
  if (columns > 0) {
    std::snprintf(shape, sizeof shape, "(%d, %d)", rows, columns);
  } else {
    std::snprintf(shape, sizeof shape, "(%d,)", rows);
  }
  int length = std::snprintf(header, size, "{'descr': '%s', 'fortran_order': False, 'shape': %s, }",
                             descr, shape);
  while ((kPreambleLength + length + 1) % kAlignment != 0) header[length++] = ' ';
  // This overwrites the terminating zero, so callers must go by the returned length. For '|u1' and
  // shape (256, 16) the dictionary takes 62 characters; 55 blanks and the line feed make 118, and
  // with the preamble 128.
  header[length++] = '\n';
  return length;
}

void WriteNpy(const char* path, const char* descr, int rows, int columns, const unsigned char* data,
              std::int64_t bytes) {
  char header[256];
  // The 64 bytes held back leave room for the padding, at most 63 blanks and the line feed.
  const int length = FormatHeader(header, sizeof header - kAlignment, descr, rows, columns);
  SafeWrite write;
  if (!BeginSafeWrite(write, path, kReplaceExisting)) ExitProcess(-1);
  std::fwrite(kMagic, 1, kMagicLength, write.File);
  // Version 1.0, then the header length in two bytes, low byte first.
  const unsigned char preamble[4] = {1, 0, static_cast<unsigned char>(length & 0xff),
                                     static_cast<unsigned char>(length >> 8)};
  std::fwrite(preamble, 1, sizeof preamble, write.File);
  std::fwrite(header, 1, static_cast<std::size_t>(length), write.File);
  std::fwrite(data, 1, static_cast<std::size_t>(bytes), write.File);
  if (!CommitSafeWrite(write)) ExitProcess(-1);
}

// Shifting the unsigned form gives negative values their two's complement bytes; 1000000 becomes
// 40 42 0f 00 in hex.
void PutLittleEndian32(unsigned char* place, int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int b = 0; b < 4; b++) place[b] = static_cast<unsigned char>(bits >> (8 * b));
}

[[noreturn]] void DoesNotFit(const char* path, int value) {
  ErrorMessage("ERROR: Element %d does not fit the raw copy %s.\n", value, path);
  ExitProcess(-1);
}

}  // namespace

void WriteElementsNpy(const char* path, const Codebook& set, NpyElements type) {
  const int vectorsize = VectorSize(set);
  const std::int64_t count = static_cast<std::int64_t>(set.CodebookSize) * vectorsize;
  const int width = type == NpyElements::Ints ? 4 : 1;
  CountedVector<unsigned char, "bench"> bytes(count * width);
  unsigned char* data = bytes.data();
  for (int i = 0; i < set.CodebookSize; i++) {
    for (int k = 0; k < vectorsize; k++) {
      const int element = set.Book[i].Vector[k];
      // Widened before multiplying, so that large sets do not overflow an int.
      unsigned char* place = data + (static_cast<std::int64_t>(i) * vectorsize + k) * width;
      switch (type) {
        case NpyElements::Bytes:
          // Checked before the cast, which would silently turn 256 into 0.
          if (element < 0 || element > 255) DoesNotFit(path, element);
          *place = static_cast<unsigned char>(element);
          break;
        case NpyElements::Bits:
          if (element != 0 && element != kBinaryOne) DoesNotFit(path, element);
          *place = element == kBinaryOne ? 1 : 0;
          break;
        case NpyElements::Ints:
          PutLittleEndian32(place, element);
          break;
      }
    }
  }
  WriteNpy(path, type == NpyElements::Ints ? "<i4" : "|u1", set.CodebookSize, vectorsize, data,
           count * width);
}

void WriteFrequenciesNpy(const char* path, const Codebook& set) {
  CountedVector<unsigned char, "bench"> data(static_cast<std::int64_t>(set.CodebookSize) * 4);
  for (int i = 0; i < set.CodebookSize; i++) PutLittleEndian32(&data[4 * i], set.Book[i].Freq);
  WriteNpy(path, "<i4", set.CodebookSize, 0, data.data(),
           static_cast<std::int64_t>(set.CodebookSize) * 4);
}
