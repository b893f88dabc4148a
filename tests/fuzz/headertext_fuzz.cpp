// The header-text functions on a stream of any bytes, each result compared with
// what the bytes say. Byte 0 is the number m of operation bytes that follow;
// the rest of the input is the stream. Each operation byte selects a function
// (low 3 bits) and, for the line read, a buffer size (the other bits; 0 means
// the 80-byte header line). The operations run in turn, over and over, until
// the stream is used up or kMaxOperations have run.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cb/headertext.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"

namespace {

struct Stream {
  const std::uint8_t* Bytes;
  std::size_t Size;
  std::FILE* File;

  std::size_t Position() const { return static_cast<std::size_t>(std::ftell(File)); }
  int At(std::size_t p) const { return p < Size ? Bytes[p] : EOF; }
};

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line read: at most size - 1 bytes from p, through the first line feed.
std::string ExpectedLine(const Stream& s, std::size_t p, int size) {
  std::string line;
  while (static_cast<int>(line.size()) < size - 1 && p < s.Size) {
    line += static_cast<char>(s.Bytes[p++]);
    if (line.back() == '\n') break;
  }
  return line;
}

// What "%i" finds at p, by strtoll on the bytes that could belong to a number.
struct ExpectedInteger {
  enum { kNone, kOutOfRange, kOk } Result;
  long long Value;
  std::size_t End;  // position after the number
};

ExpectedInteger ExpectInteger(const Stream& s, std::size_t p) {
  std::size_t end = p;
  while (end < s.Size &&
         (IsSpace(s.Bytes[end]) || std::isxdigit(s.Bytes[end]) || s.Bytes[end] == '+' ||
          s.Bytes[end] == '-' || s.Bytes[end] == 'x' || s.Bytes[end] == 'X'))
    ++end;
  const std::string text(reinterpret_cast<const char*>(s.Bytes) + p, end - p);
  char* stop = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &stop, 0);
  ExpectedInteger e{ExpectedInteger::kOk, value, p + static_cast<std::size_t>(stop - text.c_str())};
  if (stop == text.c_str())
    e.Result = ExpectedInteger::kNone;
  else if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    e.Result = ExpectedInteger::kOutOfRange;
  // strtoll leaves the 'x' of a "0x" without hex digits; the "%i" scan takes it.
  std::size_t digits = p;
  while (digits < s.Size && IsSpace(s.Bytes[digits])) ++digits;
  if (digits < s.Size && (s.Bytes[digits] == '+' || s.Bytes[digits] == '-')) ++digits;
  if (e.Result != ExpectedInteger::kNone && e.End == digits + 1 && s.Bytes[digits] == '0' &&
      (s.At(e.End) == 'x' || s.At(e.End) == 'X'))
    ++e.End;
  return e;
}

// A text of the stream (up to the next zero byte, at most 120 bytes) for the
// checks of texts to be written; the stream is not moved.
std::string TextAt(const Stream& s, std::size_t p) {
  std::string text;
  while (p < s.Size && s.Bytes[p] != 0 && text.size() < 120)
    text += static_cast<char>(s.Bytes[p++]);
  return text;
}

constexpr int kMaxOperations = 4000;

void Check(bool good, const char* what, std::size_t p) {
  if (!good) fuzz::Fail(std::string(what) + " at stream position " + std::to_string(p));
}

void CheckTextLine(Stream& s, std::uint8_t op, std::size_t p) {
  const int size = (op >> 3) == 0 ? kHeaderLineSize : op >> 3;
  char buffer[kHeaderLineSize];
  const std::string expected = ExpectedLine(s, p, size);
  const int found = ReadTextLine(s.File, buffer, size);
  Check(found == (expected.empty() ? 0 : 1) &&
            std::memcmp(buffer, expected.data(), expected.size()) == 0 &&
            buffer[expected.size()] == '\0' && s.Position() == p + expected.size(),
        "ReadTextLine", p);
}

void CheckHeaderLine(Stream& s, std::size_t p) {
  char field[kHeaderLineSize];
  std::string expected = ExpectedLine(s, p, kHeaderLineSize);
  const bool refused = expected.empty() || expected[0] == '\0';
  const bool survived = fuzz::Survives([&] { ReadHeaderLine(s.File, field); });
  Check(survived != refused, "ReadHeaderLine refusal", p);
  if (!survived) return;
  Check(s.Position() == p + expected.size(), "ReadHeaderLine position", p);
  if (expected.back() == '\n') expected.pop_back();
  Check(std::strcmp(field, expected.c_str()) == 0, "ReadHeaderLine text", p);
}

// ReadHeaderInteger (header) or ScanInteger.
void CheckInteger(Stream& s, bool header, std::size_t p) {
  const ExpectedInteger e = ExpectInteger(s, p);
  int value = 12345;
  int result = 0;
  const bool survived = fuzz::Survives([&] {
    if (header) {
      value = ReadHeaderInteger(s.File, "field");
      result = 1;
    } else {
      result = ScanInteger(s.File, &value);
    }
  });
  const bool ok = e.Result == ExpectedInteger::kOk;
  Check(survived == (!header || ok), "integer refusal", p);
  if (!survived) return;
  Check(result == (ok ? 1 : 0) && value == (ok ? static_cast<int>(e.Value) : 12345),
        "integer value", p);
  if (e.Result == ExpectedInteger::kNone) return;  // the scan may have taken a sign
  std::size_t end = e.End;
  if (header)
    while (end < s.Size && IsSpace(s.Bytes[end])) ++end;
  Check(s.Position() == end, "integer position", p);
}

void CheckSeparatorSkip(Stream& s, std::size_t p) {
  std::size_t end = p;
  while (end < s.Size && s.Bytes[end] == '-') ++end;
  if (end < s.Size) ++end;
  SkipSeparator(s.File);
  Check(s.Position() == end, "SkipSeparator", p);
}

void CheckGenerationMethod(Stream& s, std::size_t p) {
  const std::string text = TextAt(s, p);
  const bool refused = !text.empty() && (text.size() >= 79 || IsSpace(text[0]) || text[0] == '-' ||
                                         text.find('\n') != std::string::npos);
  Check(fuzz::Survives([&] { CheckWritableGenerationMethod(text.c_str()); }) != refused,
        "CheckWritableGenerationMethod", p);
}

void CheckVersionString(Stream& s, std::size_t p) {
  const std::string text = TextAt(s, p);
  Check(fuzz::Survives([&] { CheckWritableVersionString(text.c_str()); }) ==
            (text.find('\n') == std::string::npos),
        "CheckWritableVersionString", p);
  // Moves the stream on, so that the operations reach the whole of it.
  std::fgetc(s.File);
}

void Operate(Stream& s, std::uint8_t op) {
  const std::size_t p = s.Position();
  switch (op & 7) {
    case 0:
      return CheckTextLine(s, op, p);
    case 1:
      return CheckHeaderLine(s, p);
    case 2:
      return CheckInteger(s, true, p);
    case 3:
      return CheckInteger(s, false, p);
    case 4:
      return Check(PeekByte(s.File) == s.At(p) && s.Position() == p, "PeekByte", p);
    case 5:
      return CheckSeparatorSkip(s, p);
    case 6:
      return CheckGenerationMethod(s, p);
    default:
      return CheckVersionString(s, p);
  }
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const std::size_t ops = std::min<std::size_t>(data[0], size - 1);
  if (ops == 0) return -1;
  Stream s{data + 1 + ops, size - 1 - ops, nullptr};
  // fmemopen wants a buffer of at least one byte, even for an empty stream.
  static std::uint8_t empty = 0;
  s.File = fmemopen(s.Size > 0 ? const_cast<std::uint8_t*>(s.Bytes) : &empty, s.Size, "rb");
  if (s.File == nullptr) fuzz::Fail("fmemopen failed");
  // Every round of operations moves the stream by at least one byte, or ends.
  int done = 0;
  for (int round = 0; (s.Position() < s.Size || round == 0) && done < kMaxOperations; ++round) {
    const std::size_t before = s.Position();
    for (std::size_t k = 0; k < ops && done < kMaxOperations; ++k, ++done) Operate(s, data[1 + k]);
    if (s.Position() == before) break;
  }
  std::fclose(s.File);
  return 0;
}
