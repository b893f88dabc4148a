// The bit streams, both ways. An even byte 0 makes the rest a list of fields of
// 5 bytes (a width byte and a 4-byte value): they are written with OutputValue
// (or OutputBit, or a FlushOutput, as the width byte says) and must read back
// with InputValue as written, the stream ending where the writer stopped. An
// odd byte 0 reads the rest as a stream: byte 1 is the number of operation
// bytes that follow, then the stream; every bit delivered must be the stream's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file/bitstream.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"

namespace {

constexpr std::size_t kFieldBytes = 5;

// Width byte: 0-39 write the value in width - 2 bits (-2 to 37), 40-47 one
// OutputBit of the value's low bit, anything above a FlushOutput.
struct Field {
  int Width;  // bits, or -100 for a single bit, -200 for a flush
  int Value;
};

// What InputValue of width bits gives back for a value written in as many.
int Expected(const Field& f) {
  if (f.Width <= 0) return 0;
  if (f.Width >= 32) return f.Value;
  return static_cast<int>(static_cast<std::uint32_t>(f.Value) &
                          ((std::uint32_t{1} << f.Width) - 1));
}

void WriteAndReadBack(const std::uint8_t* data, std::size_t size) {
  std::vector<Field> fields;
  for (std::size_t p = 0; p + kFieldBytes <= size; p += kFieldBytes) {
    const std::uint8_t w = data[p];
    std::uint32_t bits = 0;
    for (int k = 1; k <= 4; ++k) bits = bits << 8 | data[p + k];
    const int value = static_cast<int>(bits);
    fields.push_back({w < 40 ? w - 2 : w < 48 ? -100 : -200, value});
  }
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  BitStreamRecord writer;
  InitializeBitStream(writer, out);
  long long bitcount = 0;  // bits written, with the padding of every flush
  for (const Field& f : fields) {
    if (f.Width == -100) {
      OutputBit(writer, f.Value & 1);
      ++bitcount;
    } else if (f.Width == -200) {
      FlushOutput(writer);
      bitcount = (bitcount + 7) / 8 * 8;
    } else {
      OutputValue(writer, f.Value, f.Width);
      bitcount += f.Width > 0 ? f.Width : 0;
    }
  }
  FlushOutput(writer);
  std::fclose(out);
  if (static_cast<long long>(length) != (bitcount + 7) / 8)
    fuzz::Fail("the writer wrote " + std::to_string(length) + " bytes for " +
               std::to_string(bitcount) + " bits");

  std::FILE* in = fmemopen(length > 0 ? bytes : const_cast<char*>(""), length, "rb");
  BitStreamRecord reader;
  InitializeBitStream(reader, in);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.Width == -100) {
      if (InputBit(reader) != (f.Value & 1))
        fuzz::Fail("bit of field " + std::to_string(i) + " differs");
    } else if (f.Width == -200) {
      FlushInput(reader);
    } else if (InputValue(reader, f.Width) != Expected(f)) {
      fuzz::Fail("value of field " + std::to_string(i) + " differs");
    }
  }
  // The padding bits of the last byte are zeros; after them the stream ends.
  FlushInput(reader);
  if (InputBit(reader) != -1 || fuzz::LastMessage() != "Unexpected EOF in input file.\n")
    fuzz::Fail("the stream goes on after the last byte written");
  std::fclose(in);
  std::free(bytes);
}

// Reads the stream by the operations: low 2 bits 0 InputBit, 1 InputValue of
// (byte >> 2) bits, 2 FlushInput, 3 InputValue of 32 bits. The model is the
// bit position in the stream and the bits left of the current byte.
void Read(const std::uint8_t* ops, std::size_t opcount, const std::uint8_t* stream,
          std::size_t size) {
  static std::uint8_t empty = 0;
  std::FILE* in = fmemopen(size > 0 ? const_cast<std::uint8_t*>(stream) : &empty, size, "rb");
  BitStreamRecord reader;
  InitializeBitStream(reader, in);
  std::size_t byte = 0;  // the next byte to read
  int left = 0;          // bits of the byte before it not yet delivered
  auto bit = [&]() -> int {
    if (left == 0) {
      if (byte == size) return -1;
      ++byte;
      left = 8;
    }
    --left;
    return (stream[byte - 1] >> left) & 1;
  };
  for (std::size_t k = 0; k < opcount; ++k) {
    const int op = ops[k] & 3;
    if (op == 0) {
      if (InputBit(reader) != bit()) fuzz::Fail("InputBit of operation " + std::to_string(k));
    } else if (op == 2) {
      FlushInput(reader);
      left = 0;
    } else {
      const int n = op == 3 ? 32 : ops[k] >> 2;
      std::uint32_t value = 0;
      for (int i = 0; i < n; ++i)
        if (bit() != 0 && i < 32) value |= std::uint32_t{1} << i;  // a missing bit counts as 1
      if (InputValue(reader, n) != static_cast<int>(value))
        fuzz::Fail("InputValue of operation " + std::to_string(k));
    }
  }
  std::fclose(in);
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  if (data[0] % 2 == 0) {
    WriteAndReadBack(data + 1, size - 1);
  } else {
    if (size < 2) return -1;
    const std::size_t ops = std::min<std::size_t>(data[1], size - 2);
    Read(data + 2, ops, data + 2 + ops, size - 2 - ops);
  }
  return 0;
}
