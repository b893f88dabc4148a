/*
 * Exercises the vector-set helpers: text fields, vector comparison, node and set copying, growth,
 * duplicate counts, centroids and rounded means. Tests that own sets or nodes usually begin with a
 * BalanceGuard, declared before them so that it outlives them, and some read its allocation counts
 * midway. Fatal errors are checked as death tests, which expect exit code 255 and the exact
 * message. Expected numbers are mostly worked out by hand; duplicate counts are also compared with
 * a slow pairwise count and with a table of values already seen.
 */
#include "cb/codebook.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

// Reference count with the pairwise rule: vector i counts when an equal vector
// follows it.
int PairwiseDuplicates(const Codebook& set) {
  // A set of no or one vector never enters the inner loop and gives 0.
  int count = 0;
  for (int i = 0; i + 1 < set.CodebookSize; ++i)
    for (int j = i + 1; j < set.CodebookSize; ++j)
      if (CompareVectors(set.Book[i].Vector, set.Book[j].Vector, VectorSize(set)) == 0) {
        ++count;
        // Stopping at the first match counts vector i once, so k equal vectors add k - 1. For A A
        // B A, the first and second A count and the last does not, giving 2.
        break;
      }
  return count;
}

}  // namespace

TEST(Codebook, TextHelpers) {
  char field[kTextFieldSize] = "junk";
  SetVerString(field, kFileTypeTrainingSet);
  EXPECT_STREQ(field, "VQ TRAINING SET 2.0");
  SetVerString(field, kFileTypeCodebook);
  EXPECT_STREQ(field, "VQ CODEBOOK 2.0");
  SetVerString(field, kFileTypePartitioning);
  EXPECT_STREQ(field, "VQ PARTITIONING 2.0");
  ClearString(field);
  EXPECT_STREQ(field, "");

  // The limit bounds the whole resulting text, not the added part: "abc" plus "defg" makes seven
  // characters, of which five stay.
  AddString(field, "abc", 5);
  EXPECT_STREQ(field, "abc");
  AddString(field, "defg", 5);  // cut to the limit
  EXPECT_STREQ(field, "abcde");
  AddString(field, "xy", 5);
  EXPECT_STREQ(field, "abcde");
  AddString(field, "", 3);  // an older text beyond the limit is cut too
  EXPECT_STREQ(field, "abc");
}

TEST(CodebookDeathTest, TextHelperErrors) {
  char field[kTextFieldSize] = "";
  for (int type : {0, 4, -1})
    EXPECT_EXIT(SetVerString(field, type), testing::ExitedWithCode(255),
                Exactly("ERROR: Unknown file type (SetVersionString)\n"));
  // An added text that is longer than the limit by itself is fatal, even with an empty field.
  // Above, "defg" has four characters against a limit of 5, so it was merely cut.
  EXPECT_EXIT(AddString(field, "abcdef", 5), testing::ExitedWithCode(255),
              Exactly("ERROR: string too long:\nabcdef\n"));
  EXPECT_EXIT(AddString(field, "ab", 1), testing::ExitedWithCode(255),
              Exactly("ERROR: string too long:\nab\n"));
  EXPECT_EXIT(AddString(field, "a", 0), testing::ExitedWithCode(255),
              Exactly("ERROR: string too long:\na\n"));
  // The limit is the field width of the text: a negative one pads on the right.
  EXPECT_EXIT(AddString(field, "ab", -4), testing::ExitedWithCode(255),
              Exactly("ERROR: string too long:\nab  \n"));
}

TEST(Codebook, CompareVectors) {
  struct Case {
    std::vector<int> a, b;
    int n, result;
  };
  // The first differing element decides, and the result is exactly -1, 0 or 1: {0, 5} is above
  // {-1, 9} because 0 > -1, whatever follows. With n = 0 nothing differs. The last case rules out
  // comparing by 32-bit subtraction, since -2147483648 - 2147483647 would wrap to 1 and turn the
  // order round.
  const Case cases[] = {
      {{0, 5}, {-1, 9}, 2, 1},
      {{-1, 9}, {0, 5}, 2, -1},
      {{3, 4}, {3, 4}, 2, 0},
      {{1, 2}, {3, 4}, 0, 0},
      {{3, 4}, {3, 5}, 2, -1},
      {{3, 4}, {3, 5}, 1, 0},
      {{-2147483647 - 1}, {2147483647}, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVectors(c.a.data(), c.b.data(), c.n), c.result);
}

TEST(Codebook, PrintVectorAndNodes) {
  BalanceGuard balance;
  BookNode node = CreateEmptyNode(3);
  EXPECT_EQ(node.VectorMean, 0);
  EXPECT_EQ(node.Freq, 0);
  EXPECT_EQ(node.VectorName, nullptr);
  node.Vector[0] = 1;
  node.Vector[1] = -22;
  node.Vector[2] = 1234;
  // The two sizes are multiplied to get the element count, so 3 x 1 prints three elements and 1 x
  // 2 below prints two. Each is padded to three characters, and a wider one such as 1234 is
  // printed in full.
  Captured c = CaptureOutput([&] { PrintVector(node.Vector, 3, 1); });
  EXPECT_EQ(c.out, "  1 -22 1234 \n");
  c = CaptureOutput([&] { PrintVector(node.Vector, 1, 2); });
  EXPECT_EQ(c.out, "  1 -22 \n");

  ChangeVectorName(node, "first");
  node.Freq = 7;
  node.VectorMean = 9;
  const std::uint32_t before = balance.Allocations();
  CopyNode(node, node, 3);  // onto itself: nothing, not even an allocation
  EXPECT_EQ(balance.Allocations(), before);
  EXPECT_STREQ(node.VectorName, "first");

  BookNode other = CreateEmptyNode(3);
  // The destination starts with a name of its own, so the copy has to replace one and the guard
  // can notice if the old block is left behind.
  ChangeVectorName(other, "old");
  CopyNode(node, other, 3);
  EXPECT_EQ(std::vector<int>(other.Vector, other.Vector + 3), (std::vector<int>{1, -22, 1234}));
  EXPECT_EQ(other.Freq, 7);
  EXPECT_EQ(other.VectorMean, 9);
  ASSERT_NE(other.VectorName, nullptr);
  EXPECT_STREQ(other.VectorName, "first");
  EXPECT_NE(other.VectorName, node.VectorName);  // a copy of its own

  // A missing name is copied as well: the destination loses "first" instead of keeping it.
  ChangeVectorName(node, nullptr);
  CopyNode(node, other, 3);
  EXPECT_EQ(other.VectorName, nullptr);
  ChangeVectorName(other, "");
  EXPECT_EQ(other.VectorName, nullptr);  // an empty name is no name

  FreeNode(node);
  FreeNode(other);
  FreeVector(nullptr);
}

TEST(CodebookDeathTest, CopyOfMissingVector) {
  // The two vector addresses, each formatted with "%p".
  auto message = [](const void* source, const void* destination) {
    // The expected text is built at run time because the addresses differ between runs and the
    // form of a null "%p" depends on the C library.
    char text[128];
    std::snprintf(text, sizeof text, "ERROR: CopyVector source=%p dest=%p\n", source, destination);
    return std::string(text);
  };
  int v[2] = {1, 2};
  EXPECT_EXIT(CopyVector(nullptr, v, 2), testing::ExitedWithCode(255),
              Exactly(message(nullptr, v)));
  EXPECT_EXIT(CopyVector(v, nullptr, 2), testing::ExitedWithCode(255),
              Exactly(message(v, nullptr)));
  BookNode a = CreateEmptyNode(2);
  // The plain struct copy shares a's vector. Clearing b's pointer leaves a as the only owner,
  // which is why only a is freed at the end.
  BookNode b = a;
  b.Vector = nullptr;
  EXPECT_EXIT(CopyNode(a, b, 2), testing::ExitedWithCode(255), Exactly(message(a.Vector, nullptr)));
  EXPECT_EXIT(CopyNode(b, a, 2), testing::ExitedWithCode(255), Exactly(message(nullptr, a.Vector)));
  FreeNode(a);
}

TEST(Codebook, CreateSetsAndFreeBalances) {
  BalanceGuard balance;
  OwnedSet ts;
  CreateNewTrainingSet(ts, 3, 2, 2, 1, 6, 255, 8, "made by hand");
  EXPECT_STREQ(ts.VersionString, "VQ TRAINING SET 2.0");
  EXPECT_EQ(ts.BlockSizeX, 2);
  EXPECT_EQ(ts.BlockSizeY, 2);
  EXPECT_EQ(ts.CodebookSize, 3);
  EXPECT_EQ(ts.AllocatedSize, 3);
  EXPECT_EQ(ts.TotalFreq, 0);
  EXPECT_EQ(ts.BytesPerElement, 1);
  EXPECT_EQ(ts.HeaderValue6, 6);
  EXPECT_EQ(ts.MaxValue, 255);
  EXPECT_EQ(ts.HeaderValue8, 8);
  EXPECT_STREQ(ts.GenerationMethod, "made by hand");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(ts.Book[i].Vector, nullptr);
    EXPECT_EQ(ts.Book[i].Freq, 0);
    EXPECT_EQ(ts.Book[i].VectorMean, 0);
    EXPECT_EQ(ts.Book[i].VectorName, nullptr);
  }
  // Creation leaves the total at 0, so a distinct value is set here to show that the new codebook
  // takes it over from the model set.
  ts.TotalFreq = 42;

  OwnedSet cb;
  // Block sizes and header values come from ts, while the version text becomes that of a codebook
  // and the generation method starts empty.
  CreateNewCodebook(cb, 5, ts);
  EXPECT_STREQ(cb.VersionString, "VQ CODEBOOK 2.0");
  EXPECT_STREQ(cb.GenerationMethod, "");
  EXPECT_EQ(cb.TotalFreq, 42);
  EXPECT_EQ(cb.CodebookSize, 5);
  EXPECT_EQ(cb.AllocatedSize, 5);
  EXPECT_EQ(cb.BlockSizeX, 2);
  EXPECT_EQ(cb.HeaderValue8, 8);

  OwnedSet empty;
  CreateNewCodebook(empty, 0, ts);
  EXPECT_EQ(empty.CodebookSize, 0);

  std::string longtext(100, 'g');
  OwnedSet cut;
  CreateNewTrainingSet(cut, 1, 1, 1, 1, 0, 1, 0, longtext.c_str());
  EXPECT_EQ(std::string(cut.GenerationMethod), std::string(79, 'g'));

  // The sets are freed by hand, while still in scope, so that the balance and the cleared fields
  // can be read afterwards.
  FreeCodebook(ts);
  FreeCodebook(cb);
  FreeCodebook(empty);
  FreeCodebook(cut);
  EXPECT_EQ(balance.Added(), 0);
  EXPECT_EQ(ts.Book, nullptr);
  EXPECT_EQ(ts.AllocatedSize, 0);
}

TEST(Codebook, IncreaseCodebookSize) {
  BalanceGuard balance;
  OwnedSet set = MakeTrainingSet({{1, 2}, {3, 4}, {5, 6}}, {1, 2, 3}, {"a", nullptr, "c"});
  set.CodebookSize = 2;  // entry 2 lies beyond the vectors in use

  const std::uint32_t before = balance.Allocations();
  // A request at or below the allocated size changes nothing: 3 equals it and 1 is smaller, and
  // the set does not shrink.
  IncreaseCodebookSize(set, 3);
  IncreaseCodebookSize(set, 1);
  EXPECT_EQ(balance.Allocations(), before);
  EXPECT_EQ(set.AllocatedSize, 3);

  // Growth changes the allocated size only. The two vectors in use keep their elements,
  // frequencies and names, and entries 2 to 6 get vectors without names.
  IncreaseCodebookSize(set, 7);
  EXPECT_EQ(set.AllocatedSize, 7);
  EXPECT_EQ(set.CodebookSize, 2);
  EXPECT_STREQ(set.VersionString, "VQ TRAINING SET 2.0");
  EXPECT_EQ(Elements(set, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(Elements(set, 1), (std::vector<int>{3, 4}));
  EXPECT_EQ(set.Book[0].Freq, 1);
  EXPECT_EQ(set.Book[1].Freq, 2);
  EXPECT_STREQ(set.Book[0].VectorName, "a");
  EXPECT_EQ(set.Book[1].VectorName, nullptr);
  for (int i = 2; i < 7; ++i) {
    EXPECT_NE(set.Book[i].Vector, nullptr);
    EXPECT_EQ(set.Book[i].VectorName, nullptr);  // entry 2's name is lost with the old Book
  }
}

TEST(Codebook, CopyCodebookAndHeader) {
  BalanceGuard balance;
  OwnedSet source = MakeTrainingSet({{1, 2}, {3, 4}}, {5, 6}, {"x", "y"});
  std::strcpy(source.GenerationMethod, "test");
  OwnedSet destination;
  // Room for three against two in the source: entry 2 lies past what is copied and must keep its
  // name and elements.
  CreateNewCodebook(destination, 3, source);
  ChangeVectorName(destination.Book[2], "kept");
  destination.Book[2].Vector[0] = 99;

  CopyCodebook(source, destination);
  // The version text is copied too, so the destination stops being marked as a codebook.
  EXPECT_STREQ(destination.VersionString, "VQ TRAINING SET 2.0");
  EXPECT_STREQ(destination.GenerationMethod, "test");
  EXPECT_EQ(destination.CodebookSize, 2);
  EXPECT_EQ(destination.AllocatedSize, 3);
  EXPECT_EQ(destination.TotalFreq, 11);
  EXPECT_EQ(Elements(destination, 1), (std::vector<int>{3, 4}));
  EXPECT_STREQ(destination.Book[1].VectorName, "y");
  EXPECT_STREQ(destination.Book[2].VectorName, "kept");
  EXPECT_EQ(destination.Book[2].Vector[0], 99);

  OwnedSet exact;  // AllocatedSize equal to the source's CodebookSize
  CreateNewCodebook(exact, 2, source);
  CopyCodebook(source, exact);
  EXPECT_EQ(Elements(exact, 0), (std::vector<int>{1, 2}));

  OwnedSet header;
  CreateNewCodebook(header, 1, source);
  header.CodebookSize = 0;
  BookNode* book = header.Book;
  // The header set was created from this source and already holds the old value; only a changed
  // one shows that the copy happened.
  source.HeaderValue6 = 66;
  CopyCodebookHeader(source, header);
  EXPECT_EQ(header.CodebookSize, 2);
  EXPECT_EQ(header.HeaderValue6, 66);
  EXPECT_EQ(header.Book, book);
  EXPECT_EQ(header.AllocatedSize, 1);
  // The header copy set two vectors in use although one is allocated; this brings the count back
  // within the Book.
  header.CodebookSize = 1;
}

TEST(CodebookDeathTest, CopyCodebookIntoTooSmallSet) {
  OwnedSet source = MakeTrainingSet({{1}, {2}, {3}});
  OwnedSet destination;
  CreateNewCodebook(destination, 2, source);
  // The message gives the source's vectors in use, then the destination's allocated size.
  EXPECT_EXIT(CopyCodebook(source, destination), testing::ExitedWithCode(255),
              Exactly("ERROR: Destination codebook is too small (3 -> 2).\n"));
}

TEST(Codebook, DuplicatesInCodebook) {
  BalanceGuard balance;
  struct Case {
    std::vector<std::vector<int>> vectors;
    int duplicates;
  };
  // The result is the number of vectors minus the number of distinct ones: the last case has five
  // vectors with three distinct values, giving 2. Equal vectors need not be neighbours, and {5, 6}
  // and {6, 5} differ because order matters.
  const Case cases[] = {
      {{{1, 2}, {1, 2}, {3, 4}, {1, 2}}, 2},
      {{{1, 2}}, 0},
      {{}, 0},
      {{{5, 5}, {5, 6}, {6, 5}}, 0},
      {{{7, 7}, {7, 7}, {7, 7}, {7, 7}}, 3},
      {{{1, 2}, {3, 4}, {1, 2}, {3, 4}, {0, 0}}, 2},
  };
  for (const Case& c : cases) {
    OwnedSet set = MakeTrainingSet(c.vectors);
    EXPECT_EQ(DuplicatesInCodebook(set), c.duplicates);
  }
  // Frequencies and names are not compared.
  OwnedSet set = MakeTrainingSet({{4, 4}, {4, 4}}, {1, 9}, {"one", "two"});
  EXPECT_EQ(DuplicatesInCodebook(set), 1);
  // Only the vectors in use count.
  set.CodebookSize = 1;
  EXPECT_EQ(DuplicatesInCodebook(set), 0);
  set.CodebookSize = 2;
}

TEST(Codebook, DuplicatesAgreeWithPairwiseCount) {
  // The fixed seed repeats the same trials on every run, so a reported trial number can be found
  // again.
  std::mt19937 random(7);
  for (int trial = 0; trial < 60; ++trial) {
    int n = static_cast<int>(random() % 200);
    int size = 1 + static_cast<int>(random() % 4);
    int range = 1 + static_cast<int>(random() % 4);  // few values: many repeats
    std::vector<std::vector<int>> vectors(n, std::vector<int>(size));
    for (auto& v : vectors)
      for (int& e : v) e = static_cast<int>(random() % range) - range / 2;
    OwnedSet set = MakeTrainingSet(vectors);
    // An empty list carries no vector length, so the block size is set here.
    if (n == 0) set.BlockSizeX = size;
    EXPECT_EQ(DuplicatesInCodebook(set), PairwiseDuplicates(set)) << "trial " << trial;
  }
}

// The count sorts: a pairwise count of a million vectors would outlast the
// test's timeout by hours.
TEST(Codebook, DuplicatesOfAMillionVectors) {
  const int n = 1000000;
  OwnedSet set;
  CreateNewTrainingSet(set, n, 4, 1, 4, 0, 0, 0, "");
  std::mt19937 random(3);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) set.Book[i].Vector[k] = static_cast<int>(random() % 20);
  // 20^4 = 160000 possible vectors, so most of the million are repeats.
  int duplicates = DuplicatesInCodebook(set);
  std::vector<char> seen(160000, 0);
  int distinct = 0;
  for (int i = 0; i < n; ++i) {
    const int* v = set.Book[i].Vector;
    // Reads the four elements as digits in base 20, so each vector has its own key: {1, 2, 3, 4}
    // gives 8864, and {19, 19, 19, 19} gives 159999, the last index of the table.
    int key = ((v[0] * 20 + v[1]) * 20 + v[2]) * 20 + v[3];
    if (!seen[key]) {
      seen[key] = 1;
      ++distinct;
    }
  }
  EXPECT_EQ(duplicates, n - distinct);
}

TEST(Codebook, CodebookCentroid) {
  BalanceGuard balance;
  // Weighted sums are 0*1 + 3*2 = 6 and 10*1 + 11*2 = 32, the numerators used in the cases below.
  OwnedSet set = MakeTrainingSet({{0, 10}, {3, 11}}, {1, 2});
  ASSERT_EQ(set.TotalFreq, 3);
  int centroid[2] = {-5, -5};
  CodebookCentroid(set, centroid);
  EXPECT_EQ(centroid[0], 2);   // 6/3 + 0.5 = 2.5 -> 2
  EXPECT_EQ(centroid[1], 11);  // 32/3 + 0.5 = 11.17 -> 11

  set.TotalFreq = 0;  // nothing is written
  centroid[0] = 77;
  centroid[1] = -77;
  CodebookCentroid(set, centroid);
  EXPECT_EQ(centroid[0], 77);
  EXPECT_EQ(centroid[1], -77);

  set.TotalFreq = 6;  // the header field is the divisor, not a fresh total
  CodebookCentroid(set, centroid);
  EXPECT_EQ(centroid[0], 1);  // 6/6 + 0.5
  EXPECT_EQ(centroid[1], 5);  // 32/6 + 0.5 = 5.83

  OwnedSet negative = MakeTrainingSet({{-3}, {0}}, {2, 3});  // -6/5 = -1.2 -> 0 after adding 0.5
  int c1[1];
  CodebookCentroid(negative, c1);
  EXPECT_EQ(c1[0], 0);
  // Conversion cuts toward zero; rounding down would give -2 here and -1 in the case before.
  negative.Book[0].Vector[0] = -5;  // -10/5 + 0.5 = -1.5 -> -1
  CodebookCentroid(negative, c1);
  EXPECT_EQ(c1[0], -1);

  // Products and sums beyond 32 bits.
  OwnedSet big = MakeTrainingSet({{2000000000}, {2000000000}}, {2000000000, 100000000});
  // The weighted sum is 4*10^18 + 2*10^17 = 4.2*10^18, which fits 64 bits but not 32; divided by
  // 2.1*10^9 it gives back 2*10^9.
  big.TotalFreq = 2100000000;
  CodebookCentroid(big, c1);
  EXPECT_EQ(c1[0], 2000000000);
}

TEST(Codebook, CalculateVectorMeans) {
  struct Case {
    std::vector<int> vector;
    int mean;
  };
  // Each mean is the sum over the length plus 0.5, cut toward zero: {1, 1, 2} gives 1.83 and so 1,
  // {-5, 0} gives -2. In the last case the sum -4294967295 is past 32 bits; its third is
  // -1431655765, and adding 0.5 before the cut yields -1431655764.
  const Case cases[] = {
      {{1, 2}, 2},
      {{1, 1, 2}, 1},
      {{-1, -2}, -1},
      {{-5, 0}, -2},
      {{7}, 7},
      {{2147483647, 2147483647}, 2147483647},
      {{-2147483647 - 1, -2147483647 - 1, 1}, -1431655764},
  };
  for (const Case& c : cases) {
    OwnedSet set = MakeTrainingSet({c.vector}, {0});
    // A stale value shows that the mean is really written. The frequency of 0 above shows that it
    // does not weigh in.
    set.Book[0].VectorMean = 12345;
    CalculateVectorMeans(set);
    EXPECT_EQ(set.Book[0].VectorMean, c.mean);
  }
}

TEST(Codebook, RoundedMean) {
  struct Case {
    std::int64_t sum;
    int divisor;
    int mean;
  };
  // The same rule as for the centroid: 249/100 + 0.5 = 2.99 gives 2, and -12/10 + 0.5 = -0.7 gives
  // 0. A zero divisor is accepted: 5/0 gives the largest int and 0/0 gives 0.
  const Case cases[] = {
      {5, 2, 3},
      {249, 100, 2},
      {-12, 10, 0},
      {-16, 10, -1},
      {-5, 2, -2},
      {0, 7, 0},
      {INT64_MAX, 1, 2147483647},  // beyond 32 bits: clamped
      {INT64_MIN, 1, -2147483647 - 1},
      {5, 0, 2147483647},
      {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundedMean(c.sum, c.divisor), c.mean) << c.sum << "/" << c.divisor;
}
