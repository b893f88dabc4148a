#include "cb/cbfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "file/blockreader.h"
#include "file/fileaccess.h"
#include "file/integerio.h"
#include "file/streamcopy.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The header lines of a version 2 file, up to and including the separator.
std::string Header2(const std::string& first, const std::vector<std::string>& integers,
                    const std::string& generationmethod) {
  std::string s = first + "\n";
  for (const std::string& v : integers) s += v + "\n";
  if (!generationmethod.empty()) s += generationmethod + "\n";
  return s + std::string(37, '-') + "\n";
}

// The worked example: two vectors of two 2-byte elements.
const std::string kExample = "VQ CODEBOOK 2.0\n2\n1\n2\n5\n2\n0\n300\n0\ndemo\n" +
                             std::string(37, '-') + "\n" +
                             Bytes({0x61, 0x00, 0x00, 0x0A, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x03}) +
                             Bytes({0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02});

Captured Read(const std::string& path, Codebook& set) {
  return CaptureOutput([&] { ReadCodebook(path.c_str(), set); });
}

}  // namespace

TEST(CbFile, WorkedExampleBothWays) {
  TempDir dir;
  BalanceGuard balance;
  ASSERT_EQ(kExample.size(), 96u);
  WriteBytes(dir.file("in.cb"), kExample);
  OwnedSet set;
  Captured c = Read(dir.file("in.cb"), set);
  EXPECT_EQ(c.out, "");  // 3 + 2 equals TotalFreq: no warning
  EXPECT_STREQ(set.VersionString, "VQ CODEBOOK 2.0");
  EXPECT_EQ(set.BlockSizeX, 2);
  EXPECT_EQ(set.BlockSizeY, 1);
  EXPECT_EQ(set.CodebookSize, 2);
  EXPECT_EQ(set.AllocatedSize, 2);
  EXPECT_EQ(set.TotalFreq, 5);
  EXPECT_EQ(set.BytesPerElement, 2);
  EXPECT_EQ(set.HeaderValue6, 0);
  EXPECT_EQ(set.MaxValue, 300);
  EXPECT_EQ(set.HeaderValue8, 0);
  EXPECT_STREQ(set.GenerationMethod, "demo");
  EXPECT_STREQ(set.Book[0].VectorName, "a");
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{10, 300}));
  EXPECT_EQ(set.Book[0].Freq, 3);
  EXPECT_EQ(set.Book[0].VectorMean, 155);
  EXPECT_EQ(set.Book[1].VectorName, nullptr);
  EXPECT_EQ(Elements(set, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(set.Book[1].Freq, 2);
  EXPECT_EQ(set.Book[1].VectorMean, 1);

  set.TotalFreq = 0;  // the writer recomputes it
  WriteCodebook(dir.file("out.cb").c_str(), set, 0);
  EXPECT_EQ(set.TotalFreq, 5);
  EXPECT_EQ(ReadBytes(dir.file("out.cb")), kExample);

  // Built in memory rather than read, the same record gives the same bytes.
  OwnedSet made;
  CreateNewTrainingSet(made, 2, 2, 1, 2, 0, 300, 0, "demo");
  SetVerString(made.VersionString, 2);
  made.Book[0].Vector[0] = 10;
  made.Book[0].Vector[1] = 300;
  made.Book[0].Freq = 3;
  ChangeVectorName(made.Book[0], "a");
  made.Book[1].Vector[0] = 0;
  made.Book[1].Vector[1] = 1;
  made.Book[1].Freq = 2;
  WriteCodebook(dir.file("out.cb").c_str(), made, 1);
  EXPECT_EQ(ReadBytes(dir.file("out.cb")), kExample);

  // Without a generation method the line is left out.
  ClearString(made.GenerationMethod);
  WriteCodebook(dir.file("out.cb").c_str(), made, 1);
  std::string expected = kExample;
  expected.erase(34, 5);
  EXPECT_EQ(ReadBytes(dir.file("out.cb")), expected);
}

TEST(CbFile, EveryOperationOnTheRecordWorksOnASetRead) {
  // The vectors of a set read from a file lie in one allocation, yet each is
  // a block of its own: freed, replaced, copied and grown one by one.
  TempDir dir;
  std::string text = Header2("VQ TRAINING SET 2.0", {"2", "1", "4", "4", "1", "0", "255", "0"}, "");
  for (int i = 0; i < 4; ++i) text += Bytes({'v', '0' + i, 0, i, 10 + i, 0, 0, 0, 1});
  WriteBytes(dir.file("four.ts"), text);
  BalanceGuard balance;
  OwnedSet set;
  Read(dir.file("four.ts"), set);
  FreeNode(set.Book[1]);
  set.Book[1] = CreateEmptyNode(2);
  CopyNode(set.Book[3], set.Book[1], 2);
  std::swap(set.Book[0].Vector, set.Book[2].Vector);
  IncreaseCodebookSize(set, 6);
  EXPECT_EQ(set.AllocatedSize, 6);
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{2, 12}));
  EXPECT_EQ(Elements(set, 1), (std::vector<int>{3, 13}));
  EXPECT_STREQ(set.Book[1].VectorName, "v3");
  EXPECT_EQ(Elements(set, 2), (std::vector<int>{0, 10}));
  OwnedSet copy;
  Read(dir.file("four.ts"), copy);
  CopyCodebook(set, copy);
  FreeNode(copy.Book[3]);
  copy.Book[3] = CreateEmptyNode(2);
}

TEST(CbFile, VersionOneTrainingSetAndCodebook) {
  TempDir dir;
  // Old layout: BlockSizeX, BlockSizeY, CodebookSize, HeaderValue8, three unused, MaxValue.
  std::string records = Bytes({0x0A, 0xC8, 0x03, 0x00, 0x00, 0x01, 0x02, 0x01});
  WriteBytes(dir.file("v1.ts"), "VQ TRAINING SET 1.0\n2\n1\n2\n8\n5\n6\n7\n200\n" +
                                    std::string(37, '-') + "\n" + records);
  OwnedSet set;
  Captured c = Read(dir.file("v1.ts"), set);
  EXPECT_EQ(c.out, "");  // old files carry no TotalFreq and never warn
  EXPECT_STREQ(set.VersionString, "VQ TRAINING SET 1.0");
  EXPECT_EQ(set.BlockSizeX, 2);
  EXPECT_EQ(set.BlockSizeY, 1);
  EXPECT_EQ(set.CodebookSize, 2);
  EXPECT_EQ(set.HeaderValue8, 8);
  EXPECT_EQ(set.MaxValue, 200);
  EXPECT_EQ(set.BytesPerElement, 1);
  EXPECT_EQ(set.HeaderValue6, 0);
  EXPECT_STREQ(set.GenerationMethod, "");
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{10, 200}));
  EXPECT_EQ(set.Book[0].Freq, 3);
  EXPECT_EQ(set.Book[0].VectorMean, 105);
  EXPECT_EQ(Elements(set, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(set.Book[1].Freq, 258);  // 02 01, least significant byte first
  EXPECT_EQ(set.Book[1].VectorName, nullptr);
  EXPECT_EQ(set.TotalFreq, 261);
  FreeCodebook(set);

  // An old codebook has a generation-method line.
  WriteBytes(dir.file("v1.cb"), "VQ CODEBOOK 1.0\n1\n1\n1\n0\n0\n0\n0\n255\nold method\n---\n" +
                                    Bytes({0xFF, 0xFF, 0xFF}));
  c = Read(dir.file("v1.cb"), set);
  EXPECT_EQ(c.out, "");
  EXPECT_STREQ(set.GenerationMethod, "old method");
  EXPECT_EQ(set.Book[0].Vector[0], 255);
  EXPECT_EQ(set.Book[0].Freq, 65535);
  EXPECT_EQ(set.TotalFreq, 65535);
  FreeCodebook(set);

  // There the line is required: the separator is taken for it, and the skip
  // that follows eats the first record byte.
  WriteBytes(dir.file("v1.cb"),
             "VQ CODEBOOK 1.0\n1\n1\n1\n0\n0\n0\n0\n255\n---\n" + Bytes({0x07, 0x09, 0x01, 0x00}));
  c = Read(dir.file("v1.cb"), set);
  EXPECT_STREQ(set.GenerationMethod, "---");
  EXPECT_EQ(set.Book[0].Vector[0], 9);
  EXPECT_EQ(set.Book[0].Freq, 1);
  FreeCodebook(set);

  // The first digit 0 selects the old layout too.
  WriteBytes(dir.file("v0.ts"), "VQ TRAINING SET 0.9\n2\n1\n2\n8\n5\n6\n7\n200\n-\n" + records);
  c = Read(dir.file("v0.ts"), set);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(set.MaxValue, 200);
  EXPECT_EQ(Elements(set, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(set.Book[1].Freq, 258);
  EXPECT_EQ(set.TotalFreq, 261);
}

TEST(CbFile, HeaderVariants) {
  TempDir dir;
  OwnedSet set;
  // No generation-method line, "%i" bases, a first digit far into the line.
  WriteBytes(dir.file("a"), Header2("VQ TRAINING SET (version 2.0)",
                                    {"0x2", "01", " 1", "\t7", "2", "-6", "0454", "010"}, "") +
                                Bytes({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07}));
  Captured c = Read(dir.file("a"), set);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(set.BlockSizeX, 2);
  EXPECT_EQ(set.CodebookSize, 1);
  EXPECT_EQ(set.HeaderValue6, -6);
  EXPECT_EQ(set.MaxValue, 300);
  EXPECT_EQ(set.HeaderValue8, 8);
  EXPECT_STREQ(set.GenerationMethod, "");
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{0, 256}));
  FreeCodebook(set);

  // A generation-method line and no dashes: one byte after it is still eaten.
  WriteBytes(dir.file("b"), "VQ CODEBOOK 2\n1\n1\n1\n2\n1\n0\n9\n0\n   made\nX" +
                                Bytes({'n', 0x00, 0x09, 0x00, 0x00, 0x00, 0x02}));
  c = Read(dir.file("b"), set);
  EXPECT_STREQ(set.GenerationMethod, "made");  // leading blanks are lost
  EXPECT_STREQ(set.Book[0].VectorName, "n");
  EXPECT_EQ(set.Book[0].Vector[0], 9);
  FreeCodebook(set);

  // A first line beyond 79 bytes: its rest stands in front of the header
  // integers and is read as BlockSizeX.
  std::string first79 = "VQ CODEBOOK 2.0" + std::string(64, ' ');
  WriteBytes(dir.file("long"), first79 + "2\n1\n1\n3\n1\n0\n255\n0\n" + std::string(37, '-') +
                                   "\n" + Bytes({0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x03}));
  c = Read(dir.file("long"), set);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(std::string(set.VersionString), first79);
  EXPECT_EQ(set.BlockSizeX, 2);
  EXPECT_EQ(set.CodebookSize, 1);
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{4, 5}));
  FreeCodebook(set);

  // Zero vectors.
  WriteBytes(dir.file("c"),
             Header2("VQ CODEBOOK 2.0", {"3", "3", "0", "0", "1", "0", "0", "0"}, ""));
  c = Read(dir.file("c"), set);
  EXPECT_EQ(set.CodebookSize, 0);
  EXPECT_EQ(set.AllocatedSize, 0);
}

TEST(CbFile, CarriageReturnLineEnds) {
  TempDir dir;
  std::string text =
      "VQ CODEBOOK 2.0\r\n2\r\n1\r\n1\r\n4\r\n1\r\n0\r\n255\r\n0\r\ndemo\r\n-------\r\n";
  WriteBytes(dir.file("crlf"), text + Bytes({'a', 0x00, 0x05, 0x07, 0x00, 0x00, 0x00, 0x04}));
  OwnedSet set;
  Captured c = Read(dir.file("crlf"), set);
  EXPECT_EQ(c.out, "");
  EXPECT_STREQ(set.VersionString, "VQ CODEBOOK 2.0\r");
  EXPECT_STREQ(set.GenerationMethod, "demo\r");
  EXPECT_STREQ(set.Book[0].VectorName, "\na");  // the line feed opens the first name
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{5, 7}));
  EXPECT_EQ(set.Book[0].Freq, 4);
}

TEST(CbFile, TotalFreqWarning) {
  TempDir dir;
  std::string example = kExample;
  example[22] = '4';  // TotalFreq 4, while the frequencies add up to 5
  WriteBytes(dir.file("w"), example);
  OwnedSet set;
  Captured c = Read(dir.file("w"), set);
  EXPECT_EQ(c.out, "WARNING: TotalFreq header field = 4 but calculated totalfreq = 5.\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(set.TotalFreq, 5);
}

TEST(CbFile, LongestNameAndGenerationMethodRoundTrip) {
  TempDir dir;
  OwnedSet set;
  CreateNewTrainingSet(set, 1, 1, 1, 4, 0, 0, 0, std::string(78, 'g').c_str());
  ChangeVectorName(set.Book[0], std::string(79, 'n').c_str());
  set.Book[0].Vector[0] = -1;
  set.Book[0].Freq = 1;
  WriteCodebook(dir.file("long").c_str(), set, 0);
  OwnedSet back;
  Read(dir.file("long"), back);
  EXPECT_EQ(std::string(back.GenerationMethod), std::string(78, 'g'));
  EXPECT_EQ(std::string(back.Book[0].VectorName), std::string(79, 'n'));
  EXPECT_EQ(back.Book[0].Vector[0], -1);  // four bytes keep the full signed pattern
}

TEST(CbFile, ReadsThroughAPipeInSteps) {
  TempDir dir;
  const int n = 20000, size = 64;  // a few megabytes of Book: several growth steps
  OwnedSet set;
  CreateNewTrainingSet(set, n, size, 1, 1, 0, 0, 0, "");
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < size; ++k) set.Book[i].Vector[k] = (i + k) % 256;
    set.Book[i].Freq = 1;
  }
  WriteCodebook(dir.file("src").c_str(), set, 0);
  FreeCodebook(set);
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  OwnedSet back;
  {
    PipeFeeder feeder(fifo, ReadBytes(dir.file("src")));
    Read(fifo, back);
  }
  ASSERT_EQ(back.CodebookSize, n);
  EXPECT_EQ(back.AllocatedSize, n);
  EXPECT_EQ(back.TotalFreq, n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < size; ++k) ASSERT_EQ(back.Book[i].Vector[k], (i + k) % 256) << i;
}

// Records cross the ends of the reader's blocks at every field (name,
// elements, frequency) when the blocks are made small; each width, both
// layouts, a file and a pipe read back exactly what was written.
// Block capacities that cut records at every field; 0: the usual 4 MB.
constexpr std::int64_t kSmallBlockCapacities[] = {128, 129, 131, 200, 0};

TEST(CbFile, RecordsCrossingBlockEndsReadAsWritten) {
  TempDir dir;
  std::mt19937 random(21);
  const auto& capacities = kSmallBlockCapacities;
  for (int width = 1; width <= 4; ++width) {
    const int n = 200, size = 5;
    OwnedSet set;
    CreateNewTrainingSet(set, n, size, 1, width, 0, 255, 0, "blocks");
    for (int i = 0; i < n; ++i) {
      std::string name(random() % 80, 'x');
      for (char& c : name) c = static_cast<char>(1 + random() % 255);
      ChangeVectorName(set.Book[i], name.c_str());
      for (int k = 0; k < size; ++k) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        set.Book[i].Vector[k] =
            width == 4 ? static_cast<int>(bits) : static_cast<int>(bits >> (32 - 8 * width));
      }
      set.Book[i].Freq = static_cast<int>(random() % 1000);
    }
    CalculateVectorMeans(set);
    WriteCodebook(dir.file("set").c_str(), set, 1);
    for (std::int64_t capacity : capacities) {
      BlockReader::SetMaximumCapacity(capacity);
      OwnedSet back;
      Read(dir.file("set"), back);
      ASSERT_EQ(back.CodebookSize, n);
      EXPECT_EQ(back.TotalFreq, set.TotalFreq);
      for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("width " + std::to_string(width) + ", capacity " + std::to_string(capacity) +
                     ", vector " + std::to_string(i));
        ASSERT_EQ(Elements(back, i), Elements(set, i));
        ASSERT_STREQ(back.Book[i].VectorName, set.Book[i].VectorName);
        ASSERT_EQ(back.Book[i].Freq, set.Book[i].Freq);
        ASSERT_EQ(back.Book[i].VectorMean, set.Book[i].VectorMean);
      }
    }
  }
  BlockReader::SetMaximumCapacity(0);
}

// The old layout (no names, one byte per element, two frequency bytes least
// significant first) across block ends, from a file and from a pipe.
TEST(CbFile, OldRecordsCrossingBlockEndsReadAsWritten) {
  TempDir dir;
  std::mt19937 random(22);
  const auto& capacities = kSmallBlockCapacities;
  const int n = 300, size = 7;
  std::string text = "VQ TRAINING SET 1.0\n7\n1\n300\n0\n0\n0\n0\n255\n---\n";
  std::vector<int> elements, freqs;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < size; ++k) elements.push_back(static_cast<int>(random() % 256));
    freqs.push_back(static_cast<int>(random() % 65536));
    for (int k = 0; k < size; ++k) text += static_cast<char>(elements[i * size + k]);
    text += static_cast<char>(freqs[i] & 255);
    text += static_cast<char>(freqs[i] >> 8);
  }
  WriteBytes(dir.file("old"), text);
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (std::int64_t capacity : capacities) {
    for (bool piped : {false, true}) {
      BlockReader::SetMaximumCapacity(capacity);
      OwnedSet back;
      if (piped) {
        PipeFeeder feeder(fifo, text);
        Read(fifo, back);
        ForgetStreamCopies();  // the next read takes a new writer's bytes
      } else {
        Read(dir.file("old"), back);
      }
      ASSERT_EQ(back.CodebookSize, n);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(Elements(back, i),
                  std::vector<int>(elements.begin() + i * size, elements.begin() + (i + 1) * size))
            << capacity << " " << piped << " " << i;
        ASSERT_EQ(back.Book[i].Freq, freqs[i]) << capacity << " " << piped << " " << i;
      }
    }
  }
  BlockReader::SetMaximumCapacity(0);
}

namespace {

// The file of a set as written a value at a time by the byte writer.
std::string ByteWriterFile(const Codebook& set) {
  std::FILE* f = std::tmpfile();
  std::fprintf(f, "%s\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n", set.VersionString, set.BlockSizeX,
               set.BlockSizeY, set.CodebookSize, set.TotalFreq, set.BytesPerElement,
               set.HeaderValue6, set.MaxValue, set.HeaderValue8);
  if (set.GenerationMethod[0] != '\0') std::fprintf(f, "%s\n", set.GenerationMethod);
  std::fprintf(f, "%s\n", std::string(37, '-').c_str());
  for (int i = 0; i < set.CodebookSize; ++i) {
    if (set.Book[i].VectorName != nullptr) std::fputs(set.Book[i].VectorName, f);
    std::fputc(0, f);
    for (int k = 0; k < VectorSize(set); ++k)
      WriteIntegerToFile(f, set.Book[i].Vector[k], set.BytesPerElement);
    WriteIntegerToFile(f, set.Book[i].Freq, 4);
  }
  std::string bytes(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  return bytes;
}

// The first offset where two byte strings differ, or -1.
long FirstDifference(const std::string& a, const std::string& b) {
  const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return i == a.end() && j == b.end() ? -1 : static_cast<long>(i - a.begin());
}

}  // namespace

// The writer encodes records into blocks of a few hundred kilobytes: records
// that end near a block's end and vectors larger than a block (split between
// blocks) come out as the byte writer writes them, at every width.
TEST(CbFile, RecordsCrossingWriteBlocksWrittenAsTheByteWriterWrites) {
  TempDir dir;
  std::mt19937 random(7);
  struct Shape {
    int n, size;
  };
  // Records of 5 to 96 bytes, some 2 MB of them; three vectors of 300 KB to
  // 1.2 MB each.
  for (const Shape shape : {Shape{30000, 3}, Shape{3, 300000}}) {
    for (int width = 1; width <= 4; ++width) {
      OwnedSet set;
      CreateNewTrainingSet(set, shape.n, shape.size, 1, width, 0, 255, 0, "blocks");
      for (int i = 0; i < shape.n; ++i) {
        std::string name(random() % 80, 'x');
        for (char& c : name) c = static_cast<char>(1 + random() % 255);
        if (!name.empty()) ChangeVectorName(set.Book[i], name.c_str());
        for (int k = 0; k < shape.size; ++k) {
          std::uint32_t bits = static_cast<std::uint32_t>(random());
          set.Book[i].Vector[k] =
              width == 4 ? static_cast<int>(bits) : static_cast<int>(bits >> (32 - 8 * width));
        }
        set.Book[i].Freq = static_cast<int>(random() % 2001) - 1000;
      }
      WriteCodebook(dir.file("set").c_str(), set, 1);
      EXPECT_EQ(FirstDifference(ReadBytes(dir.file("set")), ByteWriterFile(set)), -1)
          << shape.n << " x " << shape.size << ", width " << width;
    }
  }
}

TEST(CbFile, PrintCodebook) {
  TempDir dir;
  WriteBytes(dir.file("in.cb"), kExample);
  OwnedSet set;
  Read(dir.file("in.cb"), set);
  Captured c = CaptureOutput([&] { PrintCodebook(set); });
  EXPECT_EQ(c.out,
            "Codebook generated: demo\n"
            "Vectors=2, Totalfreq=5 \n"
            "0  : (f=3  , vm=155)   10 300 \n"
            "1  : (f=2  , vm=1  )    0   1 \n");
}

namespace {

struct ReaderErrorCase {
  const char* what;
  std::string bytes;
  std::string message;
};

// Headers the reader refuses, each with the message it ends with.
std::vector<ReaderErrorCase> HeaderErrorCases() {
  const std::string ints = "2\n1\n1\n3\n1\n0\n255\n0\n";
  const std::string sep = std::string(37, '-') + "\n";
  return {
      {"empty file", "", "ERROR: empty header (NULL)\n"},
      {"zero byte first", std::string("\0VQ CODEBOOK 2.0\n", 17), "ERROR: empty header (0x00)\n"},
      {"no digit", "VQ CODEBOOK\n" + ints + sep, "ERROR: No version number found in header.\n"},
      {"version 3", "VQ CODEBOOK 3.0\n" + ints + sep, "ERROR: Unknown file version number (3).\n"},
      {"version 9", "VQ CODEBOOK v9\n", "ERROR: Unknown file version number (9).\n"},
      {"generation line missing", "VQ CODEBOOK 2.0\n" + ints, "ERROR: empty header (NULL)\n"},
      {"generation line zero", "VQ CODEBOOK 2.0\n" + ints + std::string("\0x\n", 3),
       "ERROR: empty header (0x00)\n"},
      {"old codebook without lines", "VQ CODEBOOK 1.0\n1\n1\n1\n0\n0\n0\n0\n255\n",
       "ERROR: empty header (NULL)\n"},
      {"no integer", "VQ CODEBOOK 2.0\n2\n1\nmany\n",
       "ERROR: Header field CodebookSize: no integer found.\n"},
      {"header ends", "VQ CODEBOOK 2.0\n2\n1\n",
       "ERROR: Header field CodebookSize: no integer found.\n"},
      {"dash too early", "VQ CODEBOOK 2.0\n2\n1\n1\n" + sep,
       "ERROR: Header field TotalFreq: no integer found.\n"},
      {"out of range", "VQ CODEBOOK 2.0\n2\n1\n1\n3000000000\n",
       "ERROR: Header field TotalFreq: out of range.\n"},
      {"old unused line", "VQ TRAINING SET 1.0\n1\n1\n1\n0\n0\nx\n",
       "ERROR: Header field header line 6: no integer found.\n"},
      {"bytes per element 0",
       Header2("VQ CODEBOOK 2.0", {"1", "1", "1", "0", "0", "0", "0", "0"}, ""),
       "ERROR: Invalid BytesPerElement (0): must be 1 to 4.\n"},
      {"bytes per element 5",
       Header2("VQ CODEBOOK 2.0", {"1", "1", "1", "0", "5", "0", "0", "0"}, ""),
       "ERROR: Invalid BytesPerElement (5): must be 1 to 4.\n"},
      {"block size 0", Header2("VQ CODEBOOK 2.0", {"0", "1", "1", "0", "1", "0", "0", "0"}, ""),
       "ERROR: Invalid block size (0 x 1).\n"},
      {"block size negative",
       Header2("VQ CODEBOOK 2.0", {"4", "-2", "1", "0", "1", "0", "0", "0"}, ""),
       "ERROR: Invalid block size (4 x -2).\n"},
      {"vector size beyond 32 bits",
       Header2("VQ CODEBOOK 2.0", {"65536", "32768", "0", "0", "1", "0", "0", "0"}, ""),
       "ERROR: Vector size too large (65536 x 32768).\n"},
      {"negative count", Header2("VQ CODEBOOK 2.0", {"1", "1", "-1", "0", "1", "0", "0", "0"}, ""),
       "ERROR: Invalid number of vectors (-1).\n"},
  };
}

// Records the reader refuses, each with the message it ends with.
std::vector<ReaderErrorCase> RecordErrorCases() {
  const std::string ints = "2\n1\n1\n3\n1\n0\n255\n0\n";
  const std::string sep = std::string(37, '-') + "\n";
  return {
      // A record takes at least 7 bytes here; the rest of the file is too short
      // for one only in the last case, so the others end inside the reads.
      {"end inside a name", "VQ CODEBOOK 2.0\n" + ints + sep + "abcdefghij",
       "ERROR: premature end of file\n"},
      {"end inside an element", "VQ CODEBOOK 2.0\n" + ints + sep + "abcdef" + Bytes({0, 1}),
       "ERROR: premature end of file\n"},
      {"end inside the frequency",
       "VQ CODEBOOK 2.0\n" + ints + sep + "abcd" + Bytes({0, 1, 2, 0, 0}),
       "ERROR: premature end of file\n"},
      {"record shorter than its least size",
       "VQ CODEBOOK 2.0\n" + ints + sep + Bytes({0, 1, 2, 3, 4}), "ERROR: premature end of file\n"},
      {"old end inside the frequency",
       "VQ TRAINING SET 1.0\n1\n1\n1\n0\n0\n0\n0\n255\n---\n" + Bytes({7, 1}),
       "ERROR: premature end of file\n"},
      {"a second vector missing",
       Header2("VQ CODEBOOK 2.0", {"1", "1", "2", "0", "1", "0", "0", "0"}, "") +
           Bytes({0, 5, 0, 0, 0, 1}),
       "ERROR: premature end of file\n"},
      {"80-byte name",
       "VQ CODEBOOK 2.0\n" + ints + sep + std::string(80, 'n') + Bytes({0, 1, 2, 0, 0, 0, 3}),
       "ERROR: Too long vector name:\n" + std::string(80, 'n') + "\nMaximum is 80 characters.\n"},
      {"total beyond 32 bits",
       Header2("VQ CODEBOOK 2.0", {"1", "1", "2", "0", "1", "0", "0", "0"}, "") +
           Bytes({0, 5, 0x7F, 0xFF, 0xFF, 0xFF, 0, 6, 0x7F, 0xFF, 0xFF, 0xFF}),
       "ERROR: Sum of frequencies (4294967294) does not fit TotalFreq.\n"},
  };
}

}  // namespace

TEST(CbFileDeathTest, ReaderErrors) {
  TempDir dir;
  std::vector<ReaderErrorCase> cases = HeaderErrorCases();
  std::ranges::move(RecordErrorCases(), std::back_inserter(cases));
  for (const ReaderErrorCase& c : cases) {
    WriteBytes(dir.file("bad"), c.bytes);
    EXPECT_EXIT(
        {
          OwnedSet set;
          ReadCodebook(dir.file("bad").c_str(), set);
        },
        testing::ExitedWithCode(255), Exactly(c.message))
        << c.what;
  }
  EXPECT_EXIT(
      {
        OwnedSet set;
        ReadCodebook(dir.file("missing").c_str(), set);
      },
      testing::ExitedWithCode(255),
      Exactly("ERROR: Cannot find the file: " + dir.file("missing") + "\n"));
}

// A 100-byte file that promises two billion vectors, or vectors of two
// billion elements, must fail at once, without first allocating for them; with
// the address space limited, an attempt would end in an out-of-memory report
// instead.
TEST(CbFileDeathTest, HugeCountFailsBeforeAllocating) {
  TempDir dir;
  const std::string sep = std::string(37, '-') + "\n";
  const std::string files[] = {
      Header2("VQ CODEBOOK 2.0", {"1", "1", "2000000000", "0", "1", "0", "0", "0"}, ""),
      Header2("VQ CODEBOOK 2.0", {"65536", "32767", "1", "0", "1", "0", "0", "0"}, ""),
      "VQ TRAINING SET 1.0\n1\n1\n2000000000\n0\n0\n0\n0\n255\n" + sep,
      "VQ TRAINING SET 1.0\n65536\n32767\n1\n0\n0\n0\n0\n255\n" + sep,
  };
  for (std::string bytes : files) {
    bytes += std::string(100 - bytes.size(), '\0');
    ASSERT_EQ(bytes.size(), 100u);
    WriteBytes(dir.file("huge"), bytes);
    EXPECT_EXIT(
        {
          LimitAddressSpace(512);
          OwnedSet set;
          ReadCodebook(dir.file("huge").c_str(), set);
        },
        testing::ExitedWithCode(255), Exactly("ERROR: premature end of file\n"))
        << bytes.substr(0, 40);
  }

  // Through a pipe the size is unknown: the Book grows in steps bounded in
  // bytes, also when the vectors are large, and a vector larger than a
  // megabyte grows with its elements: 342 bytes that promise vectors of
  // 529,496,722 x 2 elements (4.2 GB each) ask for no more than a few MB.
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string piped[] = {
      files[0],
      Header2("VQ CODEBOOK 2.0", {"200000", "1", "2000", "0", "1", "0", "0", "0"}, ""),
      "VQ TRAINING SET 1.0\n200000\n1\n2000\n0\n0\n0\n0\n255\n" + sep,
      Header2("VQ TRAINING SET 2.0", {"529496722", "2", "3", "3", "1", "0", "255", "0"}, ""),
      Header2("VQ TRAINING SET 2.0", {"529496722", "2", "1", "3", "4", "0", "255", "0"}, ""),
  };
  for (std::string bytes : piped) {
    bytes += std::string(342 - bytes.size(), '\0');
    EXPECT_EXIT(
        {
          LimitAddressSpace(512);
          PipeFeeder feeder(fifo, bytes);
          OwnedSet set;
          ReadCodebook(fifo.c_str(), set);
        },
        testing::ExitedWithCode(255), Exactly("ERROR: premature end of file\n"))
        << bytes.substr(0, 40);
  }
}

namespace {

struct WriterRefusalCase {
  const char* what;
  void (*change)(Codebook&);
  std::string message;
};

// Changes to a writable two-vector set that the writer refuses, each with its
// message.
const std::vector<WriterRefusalCase>& WriterRefusalCases() {
  static const std::vector<WriterRefusalCase> cases = {
      {"79-char method",
       [](Codebook& s) {
         std::memset(s.GenerationMethod, 'g', 79);
         s.GenerationMethod[79] = 0;
       },
       "ERROR: Generation method too long to be read back (79 characters, at most 78).\n"},
      {"leading blank", [](Codebook& s) { std::strcpy(s.GenerationMethod, " demo"); },
       "ERROR: Generation method must not begin with white space or '-'.\n"},
      {"leading dash", [](Codebook& s) { std::strcpy(s.GenerationMethod, "-demo"); },
       "ERROR: Generation method must not begin with white space or '-'.\n"},
      {"80-char name",
       [](Codebook& s) { ChangeVectorName(s.Book[1], std::string(80, 'n').c_str()); },
       "ERROR: Vector name too long to be written (80 characters, at most 79).\n"},
      {"version 1 string", [](Codebook& s) { std::strcpy(s.VersionString, "VQ CODEBOOK 1.0"); },
       "ERROR: Version string does not name version 2: VQ CODEBOOK 1.0\n"},
      {"no version", [](Codebook& s) { std::strcpy(s.VersionString, "VQ CODEBOOK"); },
       "ERROR: Version string does not name version 2: VQ CODEBOOK\n"},
      {"line feed in version",
       [](Codebook& s) { std::strcpy(s.VersionString, "VQ\nCODEBOOK 2.0"); },
       "ERROR: Version string must not contain a line feed.\n"},
      {"bytes per element 0", [](Codebook& s) { s.BytesPerElement = 0; },
       "ERROR: Invalid BytesPerElement (0): must be 1 to 4.\n"},
      {"total beyond 32 bits",
       [](Codebook& s) {
         s.Book[0].Freq = 2147483647;
         s.Book[1].Freq = 1;
       },
       "ERROR: Sum of frequencies (2147483648) does not fit TotalFreq.\n"},
      // 1 to 3 bytes are read back unsigned: FF FF would come back as 65535.
      {"-1 in 2 bytes",
       [](Codebook& s) {
         s.BytesPerElement = 2;
         s.Book[1].Vector[0] = -1;
       },
       "ERROR: Vector 1: value -1 does not fit 2 bytes per element (0 to 65535).\n"},
      {"256 in 1 byte", [](Codebook& s) { s.Book[0].Vector[0] = 256; },
       "ERROR: Vector element value is too big (256). Increase bytes/elem ratio.\n"},
      {"-1 in 1 byte", [](Codebook& s) { s.Book[1].Vector[0] = -1; },
       "ERROR: Vector 1: value -1 does not fit 1 bytes per element (0 to 255).\n"},
      {"65536 in 2 bytes",
       [](Codebook& s) {
         s.BytesPerElement = 2;
         s.Book[0].Vector[0] = 65536;
       },
       "ERROR: Vector element value is too big (65536). Increase bytes/elem ratio.\n"},
      {"2^24 in 3 bytes",
       [](Codebook& s) {
         s.BytesPerElement = 3;
         s.Book[1].Vector[0] = 1 << 24;
       },
       "ERROR: Vector element value is too big (16777216). Increase bytes/elem ratio.\n"},
      {"int minimum in 3 bytes",
       [](Codebook& s) {
         s.BytesPerElement = 3;
         s.Book[0].Vector[0] = -2147483647 - 1;
       },
       "ERROR: Vector 0: value -2147483648 does not fit 3 bytes per element (0 to 16777215).\n"},
  };
  return cases;
}

}  // namespace

TEST(CbFileDeathTest, WriterRefusesWhatCannotBeReadBack) {
  TempDir dir;
  std::string out = dir.file("out");
  // Every refusal comes before the target is touched: the file there stays
  // whole, even with the overwrite flag 1.
  WriteBytes(out, "old");
  for (const WriterRefusalCase& c : WriterRefusalCases()) {
    EXPECT_EXIT(
        {
          OwnedSet set;
          CreateNewTrainingSet(set, 2, 1, 1, 1, 0, 0, 0, "ok");
          for (int i = 0; i < 2; ++i) set.Book[i].Vector[0] = 1;
          c.change(set);
          WriteCodebook(out.c_str(), set, 1);
        },
        testing::ExitedWithCode(255), Exactly(c.message))
        << c.what;
    EXPECT_EQ(ReadBytes(out), "old") << c.what;
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"out"}) << c.what;
  }

  // An existing file is replaced only with the overwrite flag 1.
  EXPECT_EXIT(
      {
        OwnedSet set;
        CreateNewTrainingSet(set, 0, 1, 1, 1, 0, 0, 0, "");
        WriteCodebook(out.c_str(), set, 2);
      },
      testing::ExitedWithCode(255), Exactly("ERROR: File already exists: " + out + "\n"));
  EXPECT_EQ(ReadBytes(out), "old");
}

TEST(CbFile, ElementsAtTheEndsOfEachWidthRoundTrip) {
  TempDir dir;
  const std::vector<std::vector<int>> values = {
      {0, 255}, {0, 65535}, {0, 16777215}, {-2147483647 - 1, -1, 0, 2147483647}};
  for (int bytes = 1; bytes <= 4; ++bytes) {
    const std::vector<int>& v = values[bytes - 1];
    OwnedSet set;
    CreateNewTrainingSet(set, 1, static_cast<int>(v.size()), 1, bytes, 0, 0, 0, "");
    std::copy(v.begin(), v.end(), set.Book[0].Vector);
    WriteCodebook(dir.file("limits").c_str(), set, 1);
    OwnedSet back;
    Read(dir.file("limits"), back);
    EXPECT_EQ(Elements(back, 0), v) << bytes << " bytes";
  }
}

// A write that fails midway, as on a full disk, leaves the old file whole and
// nothing beside it; a symbolic link at the path keeps naming its file.
TEST(CbFileDeathTest, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("data"));
  const std::string old = dir.file("data/set.cb");
  WriteBytes(old, "old contents");
  const std::string link = dir.file("link.cb");
  ASSERT_EQ(symlink("data/set.cb", link.c_str()), 0);
  auto make = [](Codebook& set, int n) {
    CreateNewTrainingSet(set, n, 16, 1, 1, 0, 255, 0, "");  // 21 bytes a vector
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 16; ++k) set.Book[i].Vector[k] = (i + k) % 256;
      set.Book[i].Freq = 1;
    }
  };
  // The disk fills within the first block written, or after a few blocks.
  const struct {
    int n;
    std::uint64_t limit;
  } failures[] = {{200, 1000}, {50000, 600000}};
  for (const auto& failure : failures) {
    EXPECT_EXIT(
        {
          LimitFileSize(failure.limit);
          OwnedSet set;
          make(set, failure.n);
          WriteCodebook(link.c_str(), set, 1);
        },
        testing::ExitedWithCode(255),
        Exactly("ERROR: Couldn't write the file: " + old + " (File too large)\n"))
        << failure.n;
    EXPECT_EQ(ReadBytes(old), "old contents");
    EXPECT_EQ(EntriesOf(dir.file("data")), std::vector<std::string>{"set.cb"});
  }

  OwnedSet set;
  make(set, 200);
  WriteCodebook(link.c_str(), set, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  OwnedSet back;
  Read(old, back);
  EXPECT_EQ(back.CodebookSize, 200);
  EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"data", "link.cb"}));
}
