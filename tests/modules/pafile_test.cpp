/*
 * Checks the text form of a partitioning in both directions: WritePartitioning turns a record into
 * a file, ReadPartitioning rebuilds the record from a file and the training set. The file holds
 * partition numbers counted from 1, the record holds indices counted from 0, and the member lists,
 * frequencies and sums are not in the file but come back from the set's vectors. The fixture
 * supplies a small set and a temporary directory; further tests build larger sets to reach block
 * ends, size limits and failed writes. Calls that must end the process run inside EXPECT_EXIT, in
 * a child, so the parent's record and set can be used again afterwards.
 */
#include "cb/pafile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file/blockreader.h"
#include "file/fileaccess.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "storedsets.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

// The writer's separator is 37 dashes long. The reader does not depend on that length: LineRules
// also has it accept one dash, two hundred, or none.
const std::string kDashes(37, '-');

// Five vectors, 0, 2 and 3 named x, y and z.
class PartitioningFile : public testing::Test {
 protected:
  // Each row gives the elements, the frequency and, if there is one, the name. Element and
  // frequency are equal here, so vector 1 adds 2 * 2 to its partition's sum and 2 to its
  // frequency.
  PartitioningFile() : table_({{{1}, 1, "x"}, {{2}, 2}, {{3}, 3, "y"}, {{4}, 4, "z"}, {{5}, 5}}) {}

  // PartitionIndex 0, 2, 1, 0, 2 in three partitions.
  void MakeExample(Partitioning& record) {
    // A new partitioning has every vector in partition 0, so three moves are enough.
    // ChangePartition takes the partition first and the vector second: "2, 1" puts vector 1 into
    // partition 2.
    CreateNewPartitioning(record, set(), 3);
    ChangePartition(set(), record, 2, 1);
    ChangePartition(set(), record, 1, 2);
    ChangePartition(set(), record, 2, 4);
    // With an empty method the writer leaves the method's line out altogether, which is what
    // kExample expects.
    record.GenerationMethod[0] = '\0';
  }

  // Reads the text as a partitioning file of the five vectors.
  void Read(const std::string& text, Partitioning& record) {
    // Each call replaces the same file, so a test can run through many texts in turn. The bytes
    // are written as given, including zero bytes and CR LF.
    WriteBytes(dir_.file("in.pa"), text);
    ReadPartitioning(dir_.file("in.pa").c_str(), record, set());
  }

  const Codebook& set() { return table_.set(); }

  TempDir dir_;
  SetTable table_;
};

// Indices 0, 2, 1, 0, 2 appear as 1, 3, 2, 1, 3. A name follows its number after one space;
// unnamed vectors have the number alone.
const std::string kExample = "VQ PARTITIONING 2.0\n3\n5\n" + kDashes + "\n1 x\n3\n2 y\n1 z\n3\n";

TEST_F(PartitioningFile, WorkedExampleBothWays) {
  // Declared before both records, so it is destroyed after them.
  BalanceGuard balance;
  OwnedPartitioning record;
  MakeExample(record);
  std::string path = dir_.file("out.pa");
  WritePartitioning(path.c_str(), record, set(), 0);
  EXPECT_EQ(ReadBytes(path), kExample);
  // 20 + 2 + 2 bytes for the first three lines, 38 for the separator and 16 for the vector lines
  // make 78. The method line "demo" adds 5 more, hence 83 below.
  EXPECT_EQ(kExample.size(), 78u);

  std::strcpy(record.GenerationMethod, "demo");
  // The file exists by now, so the overwrite flag must be 1 here.
  WritePartitioning(path.c_str(), record, set(), 1);
  std::string withmethod =
      "VQ PARTITIONING 2.0\n3\n5\ndemo\n" + kDashes + "\n1 x\n3\n2 y\n1 z\n3\n";
  EXPECT_EQ(ReadBytes(path), withmethod);
  EXPECT_EQ(withmethod.size(), 83u);
  FreePartitioning(record);

  OwnedPartitioning back;
  ReadPartitioning(path.c_str(), back, set());
  EXPECT_STREQ(back.VersionString, "VQ PARTITIONING 2.0");
  EXPECT_STREQ(back.GenerationMethod, "demo");
  EXPECT_EQ(back.NumberOfPartitions, 3);
  EXPECT_EQ(back.TrainingSetSize, 5);
  EXPECT_EQ(Assignment(back), (std::vector<int>{0, 2, 1, 0, 2}));
  // Member lists run from the vector added last to the one added first: vector 3 comes before
  // vector 0.
  EXPECT_EQ(Members(back, 0), (std::vector<int>{3, 0}));
  EXPECT_EQ(Members(back, 1), (std::vector<int>{2}));
  EXPECT_EQ(Members(back, 2), (std::vector<int>{4, 1}));
  // Partition 2 holds vectors 1 and 4 with frequencies 2 and 5. Sums are weighted by frequency, so
  // element 0 gives 4 + 25 = 29.
  EXPECT_EQ(back.Accumulator[2].Freq, 7);
  EXPECT_EQ(back.Accumulator[2].Sum[0], 2 * 2 + 5 * 5);
  EXPECT_EQ(back.PartitionSize[0], 2);
}

TEST_F(PartitioningFile, AllInPartitionZeroReadsBackDescending) {
  OwnedPartitioning record;
  CreateNewPartitioning(record, set(), 2);
  std::string path = dir_.file("zero.pa");
  WritePartitioning(path.c_str(), record, set(), 0);
  FreePartitioning(record);
  ReadPartitioning(path.c_str(), record, set());
  EXPECT_EQ(Members(record, 0), (std::vector<int>{4, 3, 2, 1, 0}));
  // -1 marks a partition without members.
  EXPECT_EQ(record.FirstVector[1], -1);
}

// The order of a member list matters to callers that walk it, so a reader that fills the lists
// directly must end with the same lists as one ChangePartition per line, not merely with the same
// assignment.
TEST_F(PartitioningFile, ReadLeavesWhatMovingEachVectorInTurnLeaves) {
  // Lines "1" put vectors back into partition 0 between the others.
  const std::vector<int> numbers = {1, 3, 1, 1, 2};
  std::string text = "VQ PARTITIONING 2.0\n3\n5\n" + kDashes + "\n";
  for (int n : numbers) text += std::to_string(n) + "\n";
  OwnedPartitioning read;
  Read(text, read);
  OwnedPartitioning moved;
  CreateNewPartitioning(moved, set(), 3);
  for (int i = 0; i < 5; i++) ChangePartition(set(), moved, numbers[i] - 1, i);
  EXPECT_EQ(Assignment(read), Assignment(moved));
  for (int p = 0; p < 3; p++) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Members(read, p), Members(moved, p));
    EXPECT_EQ(read.PartitionSize[p], moved.PartitionSize[p]);
    EXPECT_EQ(read.Accumulator[p].Freq, moved.Accumulator[p].Freq);
    EXPECT_EQ(read.Accumulator[p].Sum[0], moved.Accumulator[p].Sum[0]);
  }
  // Vectors 1 and 4 have left for partitions 2 and 1; those remaining are listed with the latest
  // first.
  EXPECT_EQ(Members(read, 0), (std::vector<int>{3, 2, 0}));
}

// A text that must be accepted, with the assignment (counted from 0) and the method it must yield.
struct ReadCase {
  const char* what;
  std::string text;
  std::vector<int> indices;
  const char* generationmethod;
};

TEST_F(PartitioningFile, LineRules) {
  // The count of 9 partitions leaves room for the largest number used below, 0X9, which becomes
  // index 8.
  const std::string head = "VQ PARTITIONING 2.0\n9\n5\n";
  // Numbers follow the C prefixes: "010" is octal 8 and gives index 7, "0x2" gives index 1.
  // Whatever follows a number on its line is skipped, so "3 4 5" is one vector in partition 2. A
  // line ends at the line feed alone, which is why the CR stays in the method "demo\r".
  const ReadCase cases[] = {
      {"text after the number, lines after the last",
       head + kDashes + "\n2 any text\n1\n1\n1\n1\n7\nx\n",
       {1, 0, 0, 0, 0},
       ""},
      {"octal and hexadecimal", head + kDashes + "\n010\n0x2\n0X9\n+1\n 3\n", {7, 1, 8, 0, 2}, ""},
      {"no line feed at the end", head + kDashes + "\n1\n2\n3\n4\n5", {0, 1, 2, 3, 4}, ""},
      {"blank lines before a number",
       head + kDashes + "\n1 x\n\n\n2\n3 4 5\n6\n1\n",
       {0, 1, 2, 5, 0},
       ""},
      {"one dash", head + "demo\n-\n1\n1\n1\n1\n2\n", {0, 0, 0, 0, 1}, "demo"},
      {"no dashes: the empty line is the byte eaten",
       head + "demo\n\n1\n1\n1\n1\n2\n",
       {0, 0, 0, 0, 1},
       "demo"},
      {"a long separator", head + std::string(200, '-') + "\n1\n1\n1\n1\n2\n", {0, 0, 0, 0, 1}, ""},
      {"white space before the method is lost",
       head + " \t demo\n" + kDashes + "\n1\n1\n1\n1\n1\n",
       {0, 0, 0, 0, 0},
       "demo"},
      {"CR LF line ends",
       "VQ PARTITIONING 2.0\r\n9\r\n5\r\ndemo\r\n" + kDashes + "\r\n1 x\r\n2\r\n3 y\r\n4\r\n5\r\n",
       {0, 1, 2, 3, 4},
       "demo\r"},
      {"the first line is not examined",
       "anything\n0x9\n005\n" + kDashes + "\n1\n1\n1\n1\n1\n",
       {0, 0, 0, 0, 0},
       ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedPartitioning record;
    Read(c.text, record);
    EXPECT_EQ(Assignment(record), c.indices);
    EXPECT_STREQ(record.GenerationMethod, c.generationmethod);
    // Holds even for the case whose first line is "anything": the record gets the fixed version
    // string, not the file's line.
    EXPECT_STREQ(record.VersionString, "VQ PARTITIONING 2.0");
    EXPECT_EQ(record.NumberOfPartitions, 9);
  }
}

// Numbers and the text after them cross the ends of the reader's blocks when
// the blocks are made small: every line still reads as it would in one block.
TEST(PartitioningFileBlocks, LinesCrossingBlockEndsReadAsWritten) {
  std::vector<TableRow> rows;
  for (int i = 0; i < 400; ++i) rows.emplace_back(std::vector<int>{i}, 1);
  SetTable set(rows);
  std::mt19937 random(8);
  std::vector<int> expected;
  std::string text = "VQ PARTITIONING 2.0\n300\n400\n" + kDashes + "\n";
  for (int i = 0; i < 400; ++i) {
    int n = 1 + static_cast<int>(random() % 300);
    expected.push_back(n - 1);
    char number[32];
    // The same value in four notations: 10 becomes "10", "0xA", "012" or a tab, a space and "+10".
    // A block end may then fall inside a prefix, between sign and digits, or in the white space
    // before them.
    switch (random() % 4) {
      case 0:
        std::snprintf(number, sizeof number, "%d", n);
        break;
      case 1:
        std::snprintf(number, sizeof number, "0x%X", n);
        break;
      case 2:
        std::snprintf(number, sizeof number, "0%o", n);
        break;
      default:
        std::snprintf(number, sizeof number, "\t +%d", n);
        break;
    }
    // Up to two blank lines go before a number; the reader has to pass over them without counting
    // them as vectors.
    text.append(random() % 3, '\n');
    text += number;
    // Up to 199 letters follow the number, so some lines are longer than a whole block of 128
    // bytes and the skipping of the rest must carry on into the next one.
    if (random() % 2) text.append(1, ' ').append(random() % 200, 'n');
    text += random() % 2 ? "\r\n" : "\n";
  }
  TempDir dir;
  WriteBytes(dir.file("blocks.pa"), text);
  // Slightly different capacities move the block ends along the same text, so that they cut its
  // lines at other places. The capacity is set by a static call and outlasts each reader, so the
  // test leaves it at 0.
  for (std::int64_t capacity : {128, 129, 130, 137, 0}) {
    BlockReader::SetMaximumCapacity(capacity);
    OwnedPartitioning record;
    ReadPartitioning(dir.file("blocks.pa").c_str(), record, set.set());
    EXPECT_EQ(Assignment(record), expected) << capacity;
  }
  BlockReader::SetMaximumCapacity(0);
}

// The writer gathers lines into blocks of a few hundred kilobytes: numbers of
// every length up to the largest int, a name longer than a block and lines
// that end near a block's end come out as fprintf writes them.
TEST(PartitioningFileBlocks, LinesCrossingWriteBlocksWrittenAsFprintfWrites) {
  const int n = 60000;
  std::mt19937 random(9);
  std::vector<TableRow> rows;
  std::vector<int> index;
  for (int i = 0; i < n; ++i) {
    // An empty name can come from either branch, and must be written without the space that
    // precedes a name.
    std::string name =
        random() % 3 == 0 ? "" : std::string(random() % 40, static_cast<char>('a' + i % 26));
    if (i == n / 2) name = std::string(300000, 'L');
    rows.push_back({{i}, 1, name});
    // The number of digits is drawn first, so that short numbers are as frequent as long ones.
    // Three digits give low = 100 and high = 999; ten give low = 1000000000, with high cut to
    // INT_MAX so that the number still fits an int. Every thousandth vector takes the top of its
    // range.
    const int digits = 1 + static_cast<int>(random() % 10);
    long long low = 1;
    for (int d = 1; d < digits; ++d) low *= 10;
    const long long high = digits == 10 ? INT_MAX : low * 10 - 1;
    const long long number =
        i % 1000 == 0 ? high : low + static_cast<long long>(random()) % (high - low + 1);
    // The writer adds 1 to each index, so the stored value is one less. The largest is INT_MAX -
    // 1, which stays below the partition count set further down.
    index.push_back(static_cast<int>(number - 1));
  }
  SetTable set(rows);
  // Filled in by hand, since arrays for INT_MAX partitions are out of the question. PartitionIndex
  // points into the vector index, which keeps ownership, so this record must not be passed to
  // FreePartitioning.
  Partitioning record{};
  std::strcpy(record.VersionString, "VQ PARTITIONING 2.0");
  std::strcpy(record.GenerationMethod, "lines");
  record.NumberOfPartitions = INT_MAX;
  record.TrainingSetSize = n;
  record.PartitionIndex = index.data();
  TempDir dir;
  WritePartitioning(dir.file("lines.pa").c_str(), record, set.set(), 1);

  std::string expected = "VQ PARTITIONING 2.0\n" + std::to_string(INT_MAX) + "\n" +
                         std::to_string(n) + "\nlines\n" + kDashes + "\n";
  for (int i = 0; i < n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%i", index[i] + 1);
    expected += line;
    if (!rows[i].name.empty()) expected.append(1, ' ').append(rows[i].name);
    expected += "\n";
  }
  const std::string written = ReadBytes(dir.file("lines.pa"));
  // Finds the first differing byte instead of comparing the strings in the expectation, which
  // would print both files in full on failure. Both iterators must reach their ends, otherwise a
  // file that is merely cut short would pass.
  const auto [a, b] =
      std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  EXPECT_TRUE(a == written.end() && b == expected.end())
      << "first difference at byte " << (a - written.begin()) << " of " << written.size();
}

// A text that must be refused, with the complete message expected for it.
struct ErrorCase {
  const char* what;
  std::string text;
  std::string message;
};

TEST_F(PartitioningFile, ReadErrors) {
  const std::string head = "VQ PARTITIONING 2.0\n3\n5\n" + kDashes + "\n";
  const std::string bad = "ERROR reading partitioning.\n";
  // Several texts show the order of the checks: the counts -2 and 2000000000 are refused although
  // the method line is missing too, while a valid count of 3 gets as far as the empty header.
  // 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits. A method "-demo" is
  // taken for the separator, so its remaining letters stand where a number is expected.
  const ErrorCase cases[] = {
      {"partition 0", head + "1\n0\n1\n1\n1\n", "ERROR: Invalid partition index (0) found.\n"},
      {"above the count", head + "1\n4\n1\n1\n1\n", "ERROR: Invalid partition index (4) found.\n"},
      {"negative", head + "-1\n", "ERROR: Invalid partition index (-1) found.\n"},
      {"not a number", head + "1\nx\n", bad},
      {"a bare sign", head + "1\n- 1\n", bad},
      {"too few lines", head + "1\n2\n3\n1\n", bad},
      {"no vector lines", head, bad},
      {"beyond 32 bits", head + "1\n99999999999\n", bad},
      {"method beginning with '-'",
       "VQ PARTITIONING 2.0\n3\n5\n-demo\n" + kDashes + "\n1\n1\n1\n1\n1\n", bad},
      {"method of 79 characters",
       "VQ PARTITIONING 2.0\n3\n5\n" + std::string(79, 'm') + "\n" + kDashes + "\n1\n1\n1\n1\n1\n",
       bad},
      {"other training set", "VQ PARTITIONING 2.0\n3\n4\n" + kDashes + "\n1\n1\n1\n1\n",
       "ERROR: Partitioning is not for this training set (4 != 5).\n"},
      {"empty file", "", "ERROR: empty header (NULL)\n"},
      {"zero byte first", std::string("\0VQ\n", 4), "ERROR: empty header (0x00)\n"},
      {"file ends before the method", "VQ PARTITIONING 2.0\n3\n5\n",
       "ERROR: empty header (NULL)\n"},
      {"method line begins with a zero byte",
       "VQ PARTITIONING 2.0\n3\n5\n" + std::string("\0x\n", 3), "ERROR: empty header (0x00)\n"},
      {"no partition count", "VQ PARTITIONING 2.0\nthree\n5\n",
       "ERROR: Header field NumberOfPartitions: no integer found.\n"},
      {"no training set size", "VQ PARTITIONING 2.0\n3\n\n" + kDashes + "\n",
       "ERROR: Header field TrainingSetSize: no integer found.\n"},
      {"partition count beyond 32 bits", "VQ PARTITIONING 2.0\n4294967297\n5\n",
       "ERROR: Header field NumberOfPartitions: out of range.\n"},
      {"no partitions", "VQ PARTITIONING 2.0\n0\n5\n" + kDashes + "\n",
       "ERROR: Invalid number of partitions (0) found.\n"},
      {"negative partition count", "VQ PARTITIONING 2.0\n-2\n5\n",
       "ERROR: Invalid number of partitions (-2) found.\n"},
      {"absurd partition count", "VQ PARTITIONING 2.0\n2000000000\n5\n",
       "ERROR: Too many partitions (2000000000) for a training set of 5 vectors.\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedPartitioning record;
    EXPECT_EXIT(Read(c.text, record), testing::ExitedWithCode(255), Exactly(c.message));
  }
  OwnedPartitioning record;
  EXPECT_EXIT(ReadPartitioning(dir_.file("missing.pa").c_str(), record, set()),
              testing::ExitedWithCode(255),
              Exactly("ERROR: Cannot find the file: " + dir_.file("missing.pa") + "\n"));
}

TEST_F(PartitioningFile, ManyEmptyPartitionsAreAccepted) {
  OwnedPartitioning record;
  // 2^20 partitions for five vectors: number 1048576 is the last one allowed and becomes index
  // 1048575.
  Read("VQ PARTITIONING 2.0\n1048576\n5\n" + kDashes + "\n1\n1048576\n1\n1\n1\n", record);
  EXPECT_EQ(record.NumberOfPartitions, 1048576);
  EXPECT_EQ(Members(record, 1048575), (std::vector<int>{1}));
}

TEST(PartitioningFileSlots, OnlyTheSlotsBeyondTheVectorsAreBounded) {
  TempDir dir;
  std::string path = dir.file("slots.pa");
  OwnedPartitioning record;
  {
    // 4000 vectors of 32x32 in 4097 partitions, 97 of them empty: every slot
    // but those 97 may hold a vector, whatever their sums add up to.
    std::vector<TableRow> rows;
    // 4097 partitions of 1024 sums come to 4195328, more than 2^22 = 4194304. A limit on the total
    // would refuse this file; the 97 slots beyond the vectors need just 99328.
    for (int i = 0; i < 4000; ++i) rows.emplace_back(std::vector<int>(1024, i % 7), 1);
    SetTable large(rows);
    std::string text = "VQ PARTITIONING 2.0\n4097\n4000\n" + kDashes + "\n";
    // Reverses the order: vector i gets number 4000 - i, so vector 3999 lands in partition 0 and
    // vector 0 in partition 3999. Partitions 4000 to 4096 stay empty.
    for (int i = 0; i < 4000; ++i) text += std::to_string(4000 - i) + "\n";
    WriteBytes(path, text);
    ReadPartitioning(path.c_str(), record, large.set());
    EXPECT_EQ(record.NumberOfPartitions, 4097);
    EXPECT_EQ(Members(record, 0), (std::vector<int>{3999}));
    EXPECT_EQ(record.Accumulator[3999].Sum[5], 0);  // vector 0
    EXPECT_EQ(record.PartitionSize[4000], 0);
    EXPECT_EQ(record.PartitionSize[4096], 0);
    FreePartitioning(record);
  }

  // Two vectors of 8 elements: beyond them up to 2^19 slots (2^22 sums).
  SetTable wide({{std::vector<int>(8, 1), 1}, {std::vector<int>(8, 2), 1}});
  const std::string tail = "\n2\n" + kDashes + "\n1\n2\n";
  // 524290 is 2 + 2^19: one slot for each vector and the full allowance beyond them.
  WriteBytes(path, "VQ PARTITIONING 2.0\n524290" + tail);
  ReadPartitioning(path.c_str(), record, wide.set());
  EXPECT_EQ(record.NumberOfPartitions, 524290);
  EXPECT_EQ(Members(record, 1), (std::vector<int>{1}));
  FreePartitioning(record);
  // One partition more leaves 524289 spare slots, whose 8 sums each make 4194312 and exceed 2^22.
  WriteBytes(path, "VQ PARTITIONING 2.0\n524291" + tail);
  EXPECT_EXIT(ReadPartitioning(path.c_str(), record, wide.set()), testing::ExitedWithCode(255),
              Exactly("ERROR: Too many partitions (524291) for a training set of 2 vectors.\n"));
}

// Checked before the target is touched: the file there stays whole, even with
// the overwrite flag 1.
TEST_F(PartitioningFile, WriteForOtherTrainingSetKeepsTheOldFile) {
  OwnedPartitioning record;
  MakeExample(record);
  SetTable other({{{1}, 1}, {{2}, 1}, {{3}, 1}, {{4}, 1}});
  std::string path = dir_.file("old.pa");
  WriteBytes(path, "old");
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, other.set(), 1), testing::ExitedWithCode(255),
              Exactly("ERROR: Partitioning is not for this training set (5 != 4).\n"));
  EXPECT_EQ(ReadBytes(path), "old");
  // The directory listing also shows that no temporary file was left behind.
  EXPECT_EQ(EntriesOf(dir_.path()), std::vector<std::string>{"old.pa"});
}

// A write that fails midway, as on a full disk, leaves the old file whole and
// nothing beside it; a symbolic link at the path keeps naming its file.
TEST_F(PartitioningFile, AFailedWriteKeepsTheOldFile) {
  std::vector<TableRow> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({{i}, 1, "vector" + std::to_string(i)});
  SetTable large(rows);  // about 6 KB of lines
  OwnedPartitioning record;
  CreateNewPartitioning(record, large.set(), 2);
  std::filesystem::create_directory(dir_.file("data"));
  const std::string old = dir_.file("data/set.pa");
  WriteBytes(old, "old contents");
  const std::string link = dir_.file("link.pa");
  // The link's target is relative, so it has to be resolved from the link's own directory. The
  // error message below names the resolved file, not the link.
  ASSERT_EQ(symlink("data/set.pa", link.c_str()), 0);
  // The size limit is set inside the child, so it ends with it and the second write, in the
  // parent, is not affected.
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        WritePartitioning(link.c_str(), record, large.set(), 1);
      },
      testing::ExitedWithCode(255),
      Exactly("ERROR: Couldn't write the file: " + old + " (File too large)\n"));
  EXPECT_EQ(ReadBytes(old), "old contents");
  // Looks in the directory of the real file, where the link leads.
  EXPECT_EQ(EntriesOf(dir_.file("data")), std::vector<std::string>{"set.pa"});

  WritePartitioning(link.c_str(), record, large.set(), 1);
  // Replacing the path itself would have turned the link into a plain file and left data/set.pa
  // with its old contents.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::string expected = "VQ PARTITIONING 2.0\n2\n500\n" + kDashes + "\n";
  for (int i = 0; i < 500; ++i) expected += "1 vector" + std::to_string(i) + "\n";
  EXPECT_EQ(ReadBytes(old), expected);
}

// The writer refuses what the reader could not give back unchanged. Each refused value is put
// right before the next is tried, since an earlier check would otherwise answer in place of the
// one meant.
TEST_F(PartitioningFile, WriteRefusals) {
  OwnedPartitioning record;
  MakeExample(record);
  std::string path = dir_.file("refused.pa");
  // A leading '-' would be read as the separator, and leading white space would be dropped, as
  // LineRules shows.
  const struct {
    const char* method;
    std::string message;
  } methods[] = {
      {"-demo", "ERROR: Generation method must not begin with white space or '-'.\n"},
      {" demo", "ERROR: Generation method must not begin with white space or '-'.\n"},
  };
  for (const auto& c : methods) {
    SCOPED_TRACE(c.method);
    std::strcpy(record.GenerationMethod, c.method);
    EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 0), testing::ExitedWithCode(255),
                Exactly(c.message));
  }
  std::string longest(78, 'm');
  std::strcpy(record.GenerationMethod, (longest + "m").c_str());
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 0), testing::ExitedWithCode(255),
              Exactly("ERROR: Generation method too long to be read back (79 characters, at most "
                      "78).\n"));
  record.GenerationMethod[0] = '\0';

  // A line feed here would push every later header line down by one.
  std::strcpy(record.VersionString, "VQ PARTITIONING\n2.0");
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 0), testing::ExitedWithCode(255),
              Exactly("ERROR: Version string must not contain a line feed.\n"));
  std::strcpy(record.VersionString, "VQ PARTITIONING 2.0");
  // The set again has five vectors, so the size check passes and the name is reached. Written as
  // it stands, "y\n1" would start a line of its own with "1", which the reader would take as the
  // number of vector 3.
  SetTable newline({{{1}, 1}, {{2}, 1}, {{3}, 1, "y\n1"}, {{4}, 1}, {{5}, 1}});
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, newline.set(), 0),
              testing::ExitedWithCode(255),
              Exactly("ERROR: Vector name must not contain a line feed (vector 2).\n"));

  // Despite its name, the call also lowers the count, here to 0; the call with 3 restores it.
  IncreaseNumberOfPartitions(record, 0);
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 0), testing::ExitedWithCode(255),
              Exactly("ERROR: Number of partitions should be at least 1 (was 0).\n"));
  IncreaseNumberOfPartitions(record, 3);

  // Partition -1 takes vector 3 out of all partitions, so there is no number to write for it.
  // Moving it back to 0 restores the example's assignment, which the last read relies on.
  ChangePartition(set(), record, -1, 3);
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 0), testing::ExitedWithCode(255),
              Exactly("ERROR: Vector 3 is in no partition of the 3 in use (-1).\n"));
  ChangePartition(set(), record, 0, 3);
  // The refused writes ran in child processes, but these share the file system with the parent, so
  // a file they had created would be seen here.
  EXPECT_FALSE(ExistFile(path.c_str()));  // nothing was written

  // 78 characters read back whole.
  std::strcpy(record.GenerationMethod, longest.c_str());
  WritePartitioning(path.c_str(), record, set(), 0);
  FreePartitioning(record);
  ReadPartitioning(path.c_str(), record, set());
  EXPECT_EQ(record.GenerationMethod, longest);
  EXPECT_EQ(Assignment(record), (std::vector<int>{0, 2, 1, 0, 2}));

  // An existing file is replaced only with the overwrite flag 1.
  EXPECT_EXIT(WritePartitioning(path.c_str(), record, set(), 2), testing::ExitedWithCode(255),
              Exactly("ERROR: File already exists: " + path + "\n"));
}

}  // namespace
