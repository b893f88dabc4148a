#include "readers/memorybudget.h"

#include <filesystem>
#include <regex>

#include "convertsupport.h"
#include "readers/streams/outputstream.h"

namespace {

// count gzip members of the text one after the other, as gzip writes a file
// made by appending: a small file that decompresses to count times the text.
std::string GzipMembers(const std::string& text, int count) {
  TempDir dir;
  {
    OutputStream out(dir.file("member").c_str(), true, false);
    out.Write(text);
    out.Commit();
  }
  const std::string member = ReadBytes(dir.file("member"));
  std::string file;
  for (int i = 0; i < count; ++i) file += member;
  return file;
}

std::string Rows(const std::string& row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += row;
  return text;
}

// The message of a run that ran out of memory while reading file (vectors
// counted or not), with any figures.
testing::Matcher<const std::string&> OutOfMemoryReading(const std::string& file, bool vectors) {
  const std::string counted = vectors ? " after [0-9]+ vectors" : "";
  return testing::ContainsRegex("^vqconvert: " + file + ": out of memory" + counted +
                                " \\(about [0-9]+ MiB needed\\)\n$");
}

}  // namespace

TEST(MemoryBudget, RowsWithoutEndStopAtTheBudgetLeavingNothing) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // 64 MiB of rows from a file of some hundred kilobytes.
  WriteBytes("rows.csv.gz", GzipMembers(Rows("1,2,3,4,5,6,7,8\n", 65536), 64));
  WriteBytes("old.ts", "old");
  auto run = [] {
    SetMemoryBudget(std::int64_t{4} << 20);
    RunVqconvert({"--force", "rows.csv.gz", "old.ts"});
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1), OutOfMemoryReading("rows.csv.gz", true));
  // A single line longer than the budget, of a stream that makes it without end.
  WriteBytes("line.csv.gz", GzipMembers(Rows("1,", 1 << 20), 16));
  auto line = [] {
    SetMemoryBudget(std::int64_t{4} << 20);
    RunVqconvert({"line.csv.gz", "new.ts"});
  };
  EXPECT_EXIT(line(), testing::ExitedWithCode(1), OutOfMemoryReading("line.csv.gz", true));
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"line.csv.gz", "old.ts", "rows.csv.gz"}));
  EXPECT_EQ(ReadBytes("old.ts"), "old");
}

TEST(MemoryBudget, TheEstimateScalesWhatIsHeldByTheShareOfTheFileRead) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // 1,000,000 vectors of 4 elements: 16 MB of rows; a budget of 4 MiB is
  // passed about a quarter of the way, so the estimate is near 16 MiB, well
  // above what was held.
  WriteBytes("big.csv", Rows("10,20,30,40\n", 1000000));
  auto run = [] {
    SetMemoryBudget(std::int64_t{4} << 20);
    RunVqconvert({"big.csv", "big.ts"});
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1),
              testing::ContainsRegex("^vqconvert: big.csv: out of memory after [0-9]+ vectors "
                                     "\\(about (1[5-9]|2[0-9]) MiB needed\\)\n$"));
}

TEST(MemoryBudget, AnAllocationThatFailsEndsWithTheSameMessage) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "the address space cannot be limited";
  TempDir dir;
  WorkingFolder here(dir.path());
  // 400 MiB of rows against 256 MB of address space: the memory accounting's
  // allocation fails before the budget of the machine is reached.
  WriteBytes("rows.csv.gz", GzipMembers(Rows("1,2,3,4,5,6,7,8\n", 65536), 400));
  WriteBytes("old.npy", "old");
  auto run = [] {
    LimitAddressSpace(256);
    RunVqconvert({"--force", "rows.csv.gz", "old.npy"});
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1), OutOfMemoryReading("rows.csv.gz", true));
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"old.npy", "rows.csv.gz"}));
}

TEST(MemoryBudget, AModuleReaderThatRunsOutNamesTheFile) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "the address space cannot be limited";
  TempDir dir;
  WorkingFolder here(dir.path());
  // 50 million records of one 1-byte element, all zero bytes, in a sparse
  // file: the modules' reader asks for their 1.2 GB at once.
  WriteBytes("big.ts", "VQ TRAINING SET 2.0\n1\n1\n50000000\n0\n1\n0\n255\n0\n" +
                           std::string(37, '-') + "\n");
  std::filesystem::resize_file("big.ts", std::filesystem::file_size("big.ts") + 6 * 50000000);
  auto run = [] {
    LimitAddressSpace(256);
    RunVqconvert({"big.ts", "big.csv"});
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1), OutOfMemoryReading("big.ts", false));
}
