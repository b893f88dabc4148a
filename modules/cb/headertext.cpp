/*
 * Reads header text byte by byte and checks text before it is written, so that what the writers
 * put out can be read back. One template holds the integer syntax, and two small adapters feed it
 * from a stdio stream or a block reader through the same Peek and Take pair. The readers share
 * only the stream position, so the order of calls must follow the order of the fields in the file.
 * The ReadHeader functions end the process on bad input, while ReadTextLine and ScanInteger report
 * it through their result.
 */
#include "cb/headertext.h"

#include <cstdint>
#include <cstring>

#include "file/blockreader.h"
#include "interfc/messages.h"

int ReadTextLine(std::FILE* file, char* buffer, int size) {
  int count = 0;
  while (count < size - 1) {
    // Kept as int so that a 0xFF byte is not mistaken for EOF.
    int c = std::fgetc(file);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  // A last line without a line feed still counts as read.
  return count > 0 ? 1 : 0;
}

void ReadHeaderLine(std::FILE* file, char* field) {
  if (!ReadTextLine(file, field, kHeaderLineSize)) {
    ErrorMessage("ERROR: empty header (NULL)\n");
    ExitProcess(-1);
  }
  // Besides reporting the error, this guarantees length >= 1 below, so length - 1 cannot wrap
  // around.
  if (field[0] == '\0') {
    ErrorMessage("ERROR: empty header (0x00)\n");
    ExitProcess(-1);
  }
  std::size_t length = std::strlen(field);
  if (field[length - 1] == '\n') field[length - 1] = '\0';
}

static bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 99 lies above every base, so a non-digit, EOF included, ends a digit loop whatever the base.
static int DigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

static void SkipSpace(std::FILE* file) {
  int c;
  do c = std::fgetc(file);
  while (c != EOF && IsSpace(c));
  if (c != EOF) std::ungetc(c, file);
}

enum class ScanResult { kNone, kOutOfRange, kOk };

// The bytes of a stream, looked at before they are taken.
class FileBytes {
 public:
  explicit FileBytes(std::FILE* file) : file_(file) {}
  int Peek() { return PeekByte(file_); }
  void Take() { std::fgetc(file_); }

 private:
  std::FILE* file_;
};

class BlockBytes {
 public:
  explicit BlockBytes(BlockReader& reader) : reader_(reader) {}
  int Peek() { return reader_.Peek(); }
  void Take() { reader_.Consume(1); }

 private:
  BlockReader& reader_;
};

// The "%i" conversion by hand. The magnitude is accumulated in 64 bits and
// clamped once it passes 2^31, so any number of digits is consumed without
// overflow.
template <typename Bytes>
ScanResult ScanIntegerText(Bytes& bytes, int* value) {
  while (IsSpace(bytes.Peek())) bytes.Take();
  int c = bytes.Peek();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    bytes.Take();
    c = bytes.Peek();
  }
  // The base is not known yet, so only 0 to 9 may start a number: "ff" is refused, "0xff" gives
  // 255. A sign already taken is not put back.
  if (c == EOF || DigitValue(c) > 9) return ScanResult::kNone;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;  // magnitude of INT32_MIN
  std::uint64_t magnitude = 0;
  int base = 10;
  if (c == '0') {
    bytes.Take();
    c = bytes.Peek();
    if (c == 'x' || c == 'X') {
      base = 16;
      bytes.Take();  // "0x" without a hex digit reads as 0, the 'x' consumed
      c = bytes.Peek();
    } else {
      // The leading 0 is already taken and adds nothing, so "0" alone gives 0, "017" gives 15, and
      // "08" gives 0 with the 8 left unread.
      base = 8;
    }
  }
  while (c != EOF && DigitValue(c) < base) {
    magnitude =
        magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(DigitValue(c));
    // The clamped value stays above the limit whatever digits follow, since the base is at least
    // 8, and times 16 plus 15 it still fits easily in 64 bits.
    if (magnitude > kLimit) magnitude = kLimit + 1;
    bytes.Take();
    c = bytes.Peek();
  }
  // The range is lopsided: -2147483648 passes, 2147483648 does not.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) return ScanResult::kOutOfRange;
  std::int64_t signedvalue =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  *value = static_cast<int>(signedvalue);
  return ScanResult::kOk;
}

int ReadHeaderInteger(std::FILE* file, const char* fieldname) {
  int value = 0;
  FileBytes bytes(file);
  switch (ScanIntegerText(bytes, &value)) {
    case ScanResult::kNone:
      ErrorMessage("ERROR: Header field %s: no integer found.\n", fieldname);
      ExitProcess(-1);
    case ScanResult::kOutOfRange:
      ErrorMessage("ERROR: Header field %s: out of range.\n", fieldname);
      ExitProcess(-1);
    case ScanResult::kOk:
      break;
  }
  // This also takes line ends and blanks at the start of the next line, so a text field that
  // follows loses its leading white space.
  SkipSpace(file);
  return value;
}

int ScanInteger(std::FILE* file, int* value) {
  FileBytes bytes(file);
  return ScanIntegerText(bytes, value) == ScanResult::kOk ? 1 : 0;
}

int ScanInteger(BlockReader& reader, int* value) {
  BlockBytes bytes(reader);
  return ScanIntegerText(bytes, value) == ScanResult::kOk ? 1 : 0;
}

int PeekByte(std::FILE* file) {
  int c = std::fgetc(file);
  // One byte of pushback is all that stdio guarantees, and it is enough here because no caller
  // looks further ahead than one byte.
  if (c != EOF) std::ungetc(c, file);
  return c;
}

void SkipSeparator(std::FILE* file) {
  int c;
  // End of file also ends the loop, as EOF differs from '-'.
  do c = std::fgetc(file);  // the byte that ends the loop is consumed as well
  while (c == '-');
}

void WriteSeparator(std::FILE* file) {
  std::fputs(kSeparatorLine, file);
  std::fputc('\n', file);
}

void CheckWritableGenerationMethod(const char* text) {
  std::size_t length = std::strlen(text);
  if (length == 0) return;
  if (length > static_cast<std::size_t>(kLongestGenerationMethod)) {
    ErrorMessage("ERROR: Generation method too long to be read back (%d characters, at most %d).\n",
                 static_cast<int>(length), kLongestGenerationMethod);
    ExitProcess(-1);
  }
  if (IsSpace(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    ErrorMessage("ERROR: Generation method must not begin with white space or '-'.\n");
    ExitProcess(-1);
  }
  if (std::strchr(text, '\n') != nullptr) {
    ErrorMessage("ERROR: Generation method must not contain a line feed.\n");
    ExitProcess(-1);
  }
}

void CheckWritableVersionString(const char* text) {
  if (std::strchr(text, '\n') != nullptr) {
    ErrorMessage("ERROR: Version string must not contain a line feed.\n");
    ExitProcess(-1);
  }
}
