/*
 * Reads the text header of a training-set or codebook file and settles, before any record is read,
 * where the records lie and whether the file can hold them. ReadCodebookHeader drives it: the
 * first line picks one of two layouts, the values go into the Codebook, are checked, and are then
 * turned into a RecordLayout together with the stream's position. SetTotalFreq belongs after the
 * records, once their frequencies have been summed. A failed check prints its message and ends the
 * process, so callers get no error code.
 */
#include "cb/cbfileheader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cb/fileformat.h"
#include "cb/headertext.h"
#include "file/fileaccess.h"
#include "file/integerio.h"
#include "interfc/messages.h"

void TotalFreqDoesNotFit(std::int64_t total) {
  // The cast matches %lld, since int64_t may be long rather than long long.
  ErrorMessage("ERROR: Sum of frequencies (%lld) does not fit TotalFreq.\n",
               static_cast<long long>(total));
  ExitProcess(-1);
}

void CheckBytesPerElement(int bytesperelement) {
  if (bytesperelement < 1 || bytesperelement > kMaxBytesPerElement) {
    ErrorMessage("ERROR: Invalid BytesPerElement (%d): must be 1 to %d.\n", bytesperelement,
                 kMaxBytesPerElement);
    ExitProcess(-1);
  }
}

namespace {

// Each call takes the next value from the stream, so the order of these lines is the file's order.
void ReadNewCodebookFileHeader(std::FILE* file, Codebook& record) {
  record.BlockSizeX = ReadHeaderInteger(file, "BlockSizeX");
  record.BlockSizeY = ReadHeaderInteger(file, "BlockSizeY");
  record.CodebookSize = ReadHeaderInteger(file, "CodebookSize");
  record.TotalFreq = ReadHeaderInteger(file, "TotalFreq");
  record.BytesPerElement = ReadHeaderInteger(file, "BytesPerElement");
  record.HeaderValue6 = ReadHeaderInteger(file, "HeaderValue6");
  record.MaxValue = ReadHeaderInteger(file, "MaxValue");
  record.HeaderValue8 = ReadHeaderInteger(file, "HeaderValue8");
  // The generation-method line is optional; a '-' here starts the separator.
  if (PeekByte(file) == '-')
    ClearString(record.GenerationMethod);
  else
    ReadHeaderLine(file, record.GenerationMethod);
  SkipSeparator(file);
}

void ReadOldCodebookFileHeader(std::FILE* file, Codebook& record) {
  record.BlockSizeX = ReadHeaderInteger(file, "BlockSizeX");
  record.BlockSizeY = ReadHeaderInteger(file, "BlockSizeY");
  record.CodebookSize = ReadHeaderInteger(file, "CodebookSize");
  record.HeaderValue8 = ReadHeaderInteger(file, "HeaderValue8");
  // The results are dropped, but the calls must stay: they move the stream on to MaxValue.
  ReadHeaderInteger(file, "header line 5");  // three values of this layout, unused
  ReadHeaderInteger(file, "header line 6");
  ReadHeaderInteger(file, "header line 7");
  record.MaxValue = ReadHeaderInteger(file, "MaxValue");
  // In this layout codebooks always carry a generation-method line, training
  // sets never.
  if (std::strncmp(record.VersionString, kCodebookText, std::strlen(kCodebookText)) == 0)
    ReadHeaderLine(file, record.GenerationMethod);
  else
    ClearString(record.GenerationMethod);
  SkipSeparator(file);
  // This layout stores none of these three. The 1 passes CheckBytesPerElement, and the 0 is
  // replaced by SetTotalFreq, which does not warn for this layout.
  record.TotalFreq = 0;
  record.BytesPerElement = 1;
  record.HeaderValue6 = 0;
}

// Reads the first line and the rest of the header of its layout; yields the
// version number.
int ReadCodebookFileHeader(std::FILE* file, Codebook& record) {
  // Must come first: the version selects the layout, and the older one also looks at this text to
  // decide whether a generation-method line follows.
  ReadHeaderLine(file, record.VersionString);
  int version = VersionNumber(record.VersionString);
  if (version < 0) {
    ErrorMessage("ERROR: No version number found in header.\n");
    ExitProcess(-1);
  }
  if (version > kCurrentVersion) {
    ErrorMessage("ERROR: Unknown file version number (%d).\n", version);
    ExitProcess(-1);
  }
  if (version == kCurrentVersion)
    ReadNewCodebookFileHeader(file, record);
  else
    ReadOldCodebookFileHeader(file, record);
  return version;
}

// Refuses header values the records cannot be built from.
void CheckCodebookHeader(const Codebook& record) {
  if (record.BlockSizeX < 1 || record.BlockSizeY < 1) {
    ErrorMessage("ERROR: Invalid block size (%d x %d).\n", record.BlockSizeX, record.BlockSizeY);
    ExitProcess(-1);
  }
  // Widened before multiplying, as the product itself could overflow an int: 65536 x 32768 is
  // 2147483648, one too many. The check above has ruled out two negative dimensions with a
  // positive product.
  if (static_cast<std::int64_t>(record.BlockSizeX) * record.BlockSizeY >
      std::numeric_limits<int>::max()) {
    ErrorMessage("ERROR: Vector size too large (%d x %d).\n", record.BlockSizeX, record.BlockSizeY);
    ExitProcess(-1);
  }
  // Zero passes: a set without vectors is accepted.
  if (record.CodebookSize < 0) {
    ErrorMessage("ERROR: Invalid number of vectors (%d).\n", record.CodebookSize);
    ExitProcess(-1);
  }
  CheckBytesPerElement(record.BytesPerElement);
}

// Bytes of one record at its least (a version 2 record without a name).
std::int64_t LeastRecordBytes(int version, int vectorsize, int bytesperelement) {
  // A version 2 record has at least the zero byte that ends its name; 16 elements of 1 byte give 1
  // + 16 + 4 = 21 bytes.
  return version == kCurrentVersion
             ? 1 + static_cast<std::int64_t>(vectorsize) * bytesperelement + kFrequencyBytes
             : static_cast<std::int64_t>(vectorsize) * kOldElementBytes + kOldFrequencyBytes;
}

}  // namespace

// The version number of a first line: its first decimal digit, or -1 for none.
int VersionNumber(const char* text) {
  while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
  // Only one digit counts, so "12" yields 1.
  return *text == '\0' ? -1 : *text - '0';
}

void ReadCodebookHeader(std::FILE* file, Codebook& record, RecordLayout& layout) {
  const int version = ReadCodebookFileHeader(file, record);
  CheckCodebookHeader(record);
  layout.Version = version;
  layout.VectorSize = VectorSize(record);
  layout.BytesPerElement = version == kCurrentVersion ? record.BytesPerElement : kOldElementBytes;
  layout.Count = record.CodebookSize;
  // Taken while the stream stands at the first record; a negative result means the size is
  // unknown.
  const std::int64_t remaining = BytesLeftInFile(file);
  const long position = std::ftell(file);
  // Without a position, as on a pipe, offsets count from 0 and FileEnd is -1.
  layout.Start = position >= 0 ? position : 0;
  layout.FileEnd = remaining >= 0 && position >= 0 ? layout.Start + remaining : -1;
  // Dividing avoids the overflow that count times record size could reach. With 100 bytes left and
  // records of at least 21, 100 / 21 = 4, so a count of 5 is refused. The divisor is positive
  // because the header has been checked.
  if (remaining >= 0 && layout.Count > remaining / LeastRecordBytes(version, layout.VectorSize,
                                                                    layout.BytesPerElement))
    PrematureEndOfFile();
}

void SetTotalFreq(Codebook& record, std::int64_t total, int version) {
  // Checked in 64 bits first, so the casts to int below lose nothing.
  if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max())
    TotalFreqDoesNotFit(total);
  // A mismatch only warns and the computed sum wins: a header of 100 with a sum of 98 stores 98.
  if (version == kCurrentVersion && total != record.TotalFreq) {
    PrintMessage("WARNING: TotalFreq header field = %d but ", record.TotalFreq);
    PrintMessage("calculated totalfreq = %d.\n", static_cast<int>(total));
  }
  record.TotalFreq = static_cast<int>(total);
}
