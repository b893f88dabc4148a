/*
 * Checks that ReadInputs compares a training set with its codebook before it takes memory for the
 * partition sums. Files writes inputs that are small on disk but would need gigabytes of sums, and
 * each run takes place in a child process with a limited address space. If the sums came first,
 * the allocation would fail before the expected message was printed. A second test covers a
 * double-way run, where sets of different sizes are accepted and the partitioning stays empty.
 */
#include "vqstat/readinputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cb/codebook.h"
#include "memctrl/memctrl.h"
#include "optiontable.h"
#include "testsupport.h"
#include "vqstat/parameters.h"

namespace {

const std::string kSeparator = std::string(37, '-') + "\n";

// Builds the text part of a file, one value per line and closed by the separator; the binary
// records follow directly. The three values after bytesperelement are the same in every file here.
std::string Header(const char* type, long blocksizex, long blocksizey, int count, int totalfreq,
                   int bytesperelement) {
  return std::string(type) + " 2.0\n" + std::to_string(blocksizex) + "\n" +
         std::to_string(blocksizey) + "\n" + std::to_string(count) + "\n" +
         std::to_string(totalfreq) + "\n" + std::to_string(bytesperelement) + "\n0\n255\n0\n" +
         kSeparator;
}

// A training set of no vectors of huge size, and one of a 512 x 512 vector (a
// quarter megabyte), each with a codebook whose partitioning would need
// gigabytes of sums: 2^27 or 2^31 - 1 sums for one code vector, 2^18 for each
// of 4096.
struct Files {
  TempDir dir;
  std::string none134m = dir.file("none134m.ts");
  std::string nonemax = dir.file("nonemax.ts");
  std::string large = dir.file("large.ts");
  std::string one = dir.file("one.cb");
  std::string many = dir.file("many.cb");
  // A record is a zero byte, the elements, then the frequency in four bytes, high byte first. The
  // binary literals carry an explicit length because a string built from the pointer alone would
  // end at the first NUL.
  Files() {
    WriteBytes(none134m, Header("VQ TRAINING SET", 16384, 8192, 0, 0, 1));
    WriteBytes(nonemax, Header("VQ TRAINING SET", 2147483647, 1, 0, 0, 1));
    WriteBytes(large, Header("VQ TRAINING SET", 512, 512, 1, 1, 1) +
                          std::string(1 + 512 * 512, '\0') + std::string("\0\0\0\1", 4));
    WriteBytes(one, Header("VQ CODEBOOK", 1, 1, 1, 1, 1) + std::string("\0\5\0\0\0\1", 6));
    std::string records;
    // Two bytes per element, high byte first, make the 4096 code vectors distinct: i = 4095 is
    // written as 0f ff.
    for (int i = 0; i < 4096; ++i)
      records += std::string(1, '\0') + static_cast<char>(i >> 8) + static_cast<char>(i & 255) +
                 std::string("\0\0\0\1", 4);
    WriteBytes(many, Header("VQ CODEBOOK", 1, 1, 4096, 4096, 2) + records);
  }
};

using ReadInputsDeathTest = ParameterTableTest;

}  // namespace

// In the first two cases the vector sizes differ from the codebook's as well, yet the message is
// about the total frequency, so that check comes first. The third set has frequency 1 and gets as
// far as the comparison of 512 * 512 = 262144 elements with 1.
TEST_F(ReadInputsDeathTest, PairingIsCheckedBeforeThePartitionSumsAreBuilt) {
  Files files;
  const struct {
    std::string trainingset, codebook, message;
  } cases[] = {
      {files.none134m, files.one,
       "ERROR: Training set " + files.none134m + " has a total frequency of 0.\n"},
      {files.nonemax, files.one,
       "ERROR: Training set " + files.nonemax + " has a total frequency of 0.\n"},
      {files.large, files.many,
       "ERROR: Vectors of " + files.large + " have 262144 elements but those of " + files.many +
           " have 1.\n"},
  };
  SetDefaultValuesForParameters();
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StdoutToStderr();
          LimitAddressSpace(512);
          Codebook trainingset;
          Codebook codebook;
          Partitioning partitioning;
          ReadInputs(c.trainingset.c_str(), c.codebook.c_str(), kFileTypeCodebook, trainingset,
                     codebook, partitioning);
        },
        testing::ExitedWithCode(255), Exactly(c.message))
        << c.trainingset;
  }
}

// Such a run computes nothing, so it is given no partitioning at all.
TEST_F(ReadInputsDeathTest, DoubleWayRunOfSetsOfOtherSizesBuildsNoPartitioning) {
  Files files;
  SetDefaultValuesForParameters();
  SetValue_(kDoubleWayError, 1);
  // A failed gtest expectation inside the child would not reach the parent, so the child calls
  // std::abort on a wrong result. It exits with 0 only after everything is freed and checkmemory
  // has returned.
  EXPECT_EXIT(
      {
        LimitAddressSpace(512);
        Codebook trainingset;
        Codebook codebook;
        Partitioning partitioning;
        ReadInputs(files.large.c_str(), files.many.c_str(), kFileTypeCodebook, trainingset,
                   codebook, partitioning);
        if (trainingset.CodebookSize != 1 || codebook.CodebookSize != 4096 ||
            partitioning.AllocatedPartitions != 0 || partitioning.Accumulator != nullptr)
          std::abort();
        FreeCodebook(trainingset);
        FreeCodebook(codebook);
        FreePartitioning(partitioning);
        checkmemory();
        std::exit(0);
      },
      testing::ExitedWithCode(0), Exactly(""));
}
