// Every rank reads its byte range of a training set, in pieces of any size:
// the ranks' shares, one after another in rank order, are the set as one
// process reads it (elements, frequencies, names), however many ranks find no
// record, and every rank knows the set's total frequency.
#include "vqstat-mpi/rankshare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/filetype.h"
#include "owners.h"
#include "testsupport.h"
#include "vectorsets.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

// n random vectors of `size` elements of `width` bytes, every third one named
// (names of 0 to 79 bytes, so records differ in length).
void WriteNamedSet(const std::string& path, int n, int size, int width, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> element(0, (1 << (8 * width)) - 1);
  std::uniform_int_distribution<int> length(0, 79);
  Codebook set;
  CreateNewTrainingSet(set, n, size, 1, width, 0, (1 << (8 * width)) - 1, 0, "named");
  set.TotalFreq = 0;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < size; ++k) set.Book[i].Vector[k] = element(rng);
    set.Book[i].Freq = i % 5;
    set.TotalFreq += i % 5;
    if (i % 3 == 0) ChangeVectorName(set.Book[i], std::string(length(rng), 'a' + i % 26).c_str());
  }
  WriteCodebook(path.c_str(), set, 1);
  FreeCodebook(set);
}

TEST(RankShare, SharesInRankOrderAreTheSet) {
  const struct {
    int n, size, width;
  } sets[] = {{300, 4, 1}, {120, 3, 2}, {2, 5, 1}, {1, 2, 1}, {0, 3, 1}};
  for (const auto& s : sets) {
    // Every rank writes and reads its own copy of the same bytes.
    TempDir dir;
    const std::string path = dir.file("set.ts");
    WriteNamedSet(path, s.n, s.size, s.width, static_cast<unsigned>(s.n + s.size));
    OwnedSet serial;
    ReadCodebookSerially(path.c_str(), serial);
    for (std::int64_t piece : {0, 1, 7, 50}) {
      SCOPED_TRACE(std::to_string(s.n) + " records, pieces of " + std::to_string(piece));
      SetPieceBytes(piece);
      RankShare share;
      ReadRankShare(path.c_str(), path.c_str(), kFileTypeCodebook, MemoryBudget{1 << 30, false},
                    share);
      std::vector<std::int64_t> counts(static_cast<std::size_t>(RankCount()));
      EXPECT_EQ(GatherCounts(share.Records.CodebookSize, counts.data()), s.n);
      std::int64_t first = 0;
      for (int r = 0; r < ThisRank(); ++r) first += counts[static_cast<std::size_t>(r)];
      EXPECT_EQ(share.First, share.Records.CodebookSize > 0 ? first : share.First);
      EXPECT_EQ(share.Header.TotalFreq, serial.TotalFreq);
      for (int i = 0; i < share.Records.CodebookSize; ++i) {
        const int j = static_cast<int>(share.First) + i;
        EXPECT_EQ(Elements(share.Records, i), Elements(serial, j)) << j;
        EXPECT_EQ(share.Records.Book[i].Freq, serial.Book[j].Freq) << j;
        const char* name = share.Records.Book[i].VectorName;
        const char* expected = serial.Book[j].VectorName;
        EXPECT_EQ(std::string(name != nullptr ? name : "-"),
                  std::string(expected != nullptr ? expected : "-"))
            << j;
      }
      FreeRankShare(share);
    }
    SetPieceBytes(0);
  }
}

// A streamed share hands out its records a piece at a time, pass after pass:
// put together they are the held share's.
TEST(RankShare, AStreamedShareVisitsTheHeldRecords) {
  TempDir dir;
  const std::string path = dir.file("set.ts");
  WriteNamedSet(path, 200, 3, 1, 9);
  OwnedSet serial;
  ReadCodebookSerially(path.c_str(), serial);
  for (const MemoryBudget budget : {MemoryBudget{0, true}, MemoryBudget{2000, false}}) {
    RankShare share;
    ReadRankShare(path.c_str(), path.c_str(), kFileTypeCodebook, budget, share);
    EXPECT_TRUE(share.Streamed);
    EXPECT_EQ(share.Header.TotalFreq, serial.TotalFreq);
    for (int pass = 0; pass < 2; ++pass) {
      std::int64_t next = share.First;
      VisitRankShare(share, [&](const Codebook& records, std::int64_t first) {
        EXPECT_EQ(first, next);
        for (int i = 0; i < records.CodebookSize; ++i)
          EXPECT_EQ(Elements(records, i), Elements(serial, static_cast<int>(first) + i));
        next += records.CodebookSize;
      });
      EXPECT_EQ(next, share.First + share.Count);
    }
    FreeRankShare(share);
  }
}

}  // namespace
