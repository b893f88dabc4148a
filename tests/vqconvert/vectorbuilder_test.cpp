/*
 * Checks the builder that takes a vector element by element, as Integer, Real or Unsigned, and
 * closes it with EndVector. Accepted values are compared in the store, or in the summary when
 * there is no store. Refused ones go through FeedText or FeedArray, which run the same kind of
 * calls but make the messages name a place in a text or in an array.
 */
#include "readers/vectorbuilder.h"

#include <cmath>
#include <limits>
#include <string>

#include "convertsupport.h"

namespace {

// Copies a row into a vector so that EXPECT_EQ compares its elements and not its address.
std::vector<int> Row(const VectorStore& store, std::int64_t i) {
  return std::vector<int>(store.Row(i), store.Row(i) + store.Dimension());
}

// Feeds a builder at a place of a text table (line 3, column 2) or of an
// array, whose store merges when asked.
template <typename Feed>
void FeedText(ValueRules rules, Feed&& feed) {
  const TextPosition at{3, 2};
  VectorStore store(false);
  VectorBuilder builder(&store, rules, "t.csv");
  // The builder is handed a pointer, so the position is declared before it and outlives it.
  builder.SetTextPosition(&at);
  feed(builder);
}

// No text position is set here, so messages name the vector and the element, both counted from 0.
template <typename Feed>
void FeedArray(ValueRules rules, Feed&& feed, bool merge = false) {
  VectorStore store(merge);
  VectorBuilder builder(&store, rules, "a.npy");
  feed(builder);
}

ValueRules Bytes(int bytes) {
  ValueRules rules;
  rules.bytes = bytes;
  return rules;
}

}  // namespace

TEST(VectorBuilder, ScaleRoundsToNearestWithTiesToEvenAndReportsTheLoss) {
  VectorStore store(false);
  ValueRules rules;
  // A scale of 1 leaves the values as they are but permits rounding; without any scale a value
  // such as 0.5 is refused.
  rules.scale = 1;
  Captured run = CaptureOutput([&] {
    VectorBuilder builder(&store, rules, "t.npy");
    for (double value : {0.5, 1.5, 2.5, -1.5, 3.25}) builder.Real(value);
    builder.EndVector();
    builder.ReportRoundingLoss();
  });
  // Ties go to the even neighbour: 0.5 becomes 0, while 1.5 and 2.5 both become 2, and -1.5
  // becomes -2. Only 3.25 is not a tie.
  EXPECT_EQ(Row(store, 0), (std::vector<int>{0, 2, 2, -2, 3}));
  // Changes 0.5 four times and 0.25: (4 x 0.25 + 0.0625) / 5.
  EXPECT_EQ(run.err,
            "vqconvert: t.npy: scaled by 1: largest rounding change 0.5, mean squared change "
            "0.2125 per element\n");

  VectorStore halves(false);
  // Integers are scaled too, and their halves follow the same rule, so 5 gives 2.5 and then 2.
  rules.scale = 0.5;
  CaptureOutput([&] {
    VectorBuilder builder(&halves, rules, "t.csv");
    for (std::int64_t value : {3, 5, -3, 4}) builder.Integer(value);  // 1.5, 2.5, -1.5, 2
    builder.EndVector();
  });
  EXPECT_EQ(Row(halves, 0), (std::vector<int>{2, 2, -2, 2}));
}

// Three bytes reach up to 16777215, which passes as a whole real. The width binds the elements
// only: the frequency of -4 is kept.
TEST(VectorBuilder, WholeRealsAndEveryWidthLimitPassWithoutAScale) {
  VectorStore store(false);
  ValueRules rules;
  rules.bytes = 3;
  VectorBuilder builder(&store, rules, "t.csv");
  builder.Real(16777215.0);
  builder.Integer(0);
  builder.Unsigned(7);
  builder.EndVector(-4, "n", 1);  // any 32-bit frequency
  EXPECT_EQ(Row(store, 0), (std::vector<int>{16777215, 0, 7}));
  EXPECT_EQ(store.Freq(0), -4);
  EXPECT_STREQ(store.Name(0), "n");
}

TEST(VectorBuilder, ARefusedValueNamesItsPlaceAndWhatWasExpected) {
  ValueRules scaled;
  // 3e6 fits 32 bits by itself, but 3e6 x 1000 = 3e9 does not, so the range is checked after
  // scaling.
  scaled.scale = 1e3;
  EXPECT_FAILS_WITH(FeedText(ValueRules{}, [](VectorBuilder& b) { b.Real(1.5); }),
                    "vqconvert: t.csv: line 3, column 2: 1.5 is not an integer (give --scale S to "
                    "convert real values)\n");
  EXPECT_FAILS_WITH(FeedArray(ValueRules{},
                              [](VectorBuilder& b) {
                                // The accepted element moves the count on, so the refused one is
                                // reported as element 1.
                                b.Integer(1);
                                b.Real(2.5);
                              }),
                    "vqconvert: a.npy: vector 0, element 1: 2.5 is not an integer (give --scale S "
                    "to convert real values)\n");
  EXPECT_FAILS_WITH(FeedArray(ValueRules{}, [](VectorBuilder& b) { b.Integer(2147483648); }),
                    "vqconvert: a.npy: vector 0, element 0: value 2147483648 is outside the 32-bit "
                    "range of an element\n");
  // The message must show the unsigned digits. Taken as a signed 64-bit number this value would be
  // -1 and would pass the range check.
  EXPECT_FAILS_WITH(
      FeedArray(ValueRules{}, [](VectorBuilder& b) { b.Unsigned(18446744073709551615u); }),
      "vqconvert: a.npy: vector 0, element 0: value 18446744073709551615 is outside "
      "the 32-bit range of an element\n");
  EXPECT_FAILS_WITH(FeedArray(ValueRules{}, [](VectorBuilder& b) { b.Real(std::nan("")); }),
                    "vqconvert: a.npy: vector 0, element 0: nan is not a finite number\n");
  EXPECT_FAILS_WITH(FeedArray(scaled, [](VectorBuilder& b) { b.Real(3e6); }),
                    "vqconvert: a.npy: vector 0, element 0: 3e+06 scaled by 1000 is 3e+09, outside "
                    "the 32-bit range of an element\n");
  EXPECT_FAILS_WITH(FeedText(Bytes(1), [](VectorBuilder& b) { b.Integer(256); }),
                    "vqconvert: t.csv: line 3, column 2: value 256 does not fit 1 byte per element "
                    "(0 to 255)\n");
  EXPECT_FAILS_WITH(FeedText(Bytes(2), [](VectorBuilder& b) { b.Integer(-1); }),
                    "vqconvert: t.csv: line 3, column 2: negative value -1 cannot be stored in 2 "
                    "bytes per element, which read back as unsigned (give --bytes 4)\n");
}

// These refusals come when a vector is closed, so they name the vector or the line but no element
// or column.
TEST(VectorBuilder, ARefusedVectorNamesItsPlaceAndWhatWasExpected) {
  EXPECT_FAILS_WITH(
      FeedArray(ValueRules{},
                [](VectorBuilder& b) {
                  b.Integer(1);
                  b.EndVector(2147483648);
                }),
      "vqconvert: a.npy: vector 0: frequency 2147483648 is outside the 32-bit range\n");
  EXPECT_FAILS_WITH(FeedText(ValueRules{},
                             [](VectorBuilder& b) {
                               b.Integer(1);
                               // The temporary string lives until the end of the full expression,
                               // so its pointer holds for the whole call. A length of 80 is one
                               // over the limit.
                               b.EndVector(1, std::string(80, 'n').c_str(), 80);
                             }),
                    "vqconvert: t.csv: line 3: a name of 80 characters (at most 79)\n");
  EXPECT_FAILS_WITH(FeedArray(ValueRules{},
                              [](VectorBuilder& b) {
                                // The first vector fixes the dimension at 2, and the second can
                                // only be judged once EndVector shows that it stopped at 1.
                                b.Integer(1), b.Integer(2), b.EndVector();
                                b.Integer(3), b.EndVector();
                              }),
                    "vqconvert: a.npy: vector 1: a vector of 1 element, but earlier ones have 2\n");
  EXPECT_FAILS_WITH(FeedArray(
                        ValueRules{},
                        [](VectorBuilder& b) {
                          // Both frequencies fit 32 bits, but the vectors are equal and merging is
                          // on, so the sum 2147483647 + 1 is what fails.
                          b.Integer(1), b.EndVector(2147483647);
                          b.Integer(1), b.EndVector(1);
                        },
                        true),
                    "vqconvert: a.npy: vector 1: merging this vector makes a frequency beyond the "
                    "32-bit range\n");
}

// With a null store nothing is refused for its value: -1.5 passes without a scale and is counted.
TEST(VectorBuilder, WithoutAStoreItOnlySummarisesTheRawValues) {
  VectorBuilder builder(nullptr, ValueRules{}, "t.npy");
  builder.Real(-1.5);
  builder.Integer(7);
  builder.EndVector(3);
  // The value is a whole number, so it raises the count of reals to 2 but leaves nonintegral at 1.
  // The integers left are 7 and -9, which give the minimum and maximum.
  builder.Unsigned(18446744073709551615u);  // beyond 64-bit signed: a real for the summary
  builder.Integer(-9);
  builder.EndVector(1, "x", 1);
  const ValueSummary& s = builder.Summary();
  EXPECT_EQ(s.vectors, 2);
  EXPECT_EQ(s.integers, 2);
  EXPECT_EQ(s.intmin, -9);
  EXPECT_EQ(s.intmax, 7);
  EXPECT_EQ(s.reals, 2);
  EXPECT_EQ(s.realmin, -1.5);
  EXPECT_EQ(s.nonintegral, 1);
  // The two frequencies, 3 and 1, are summed.
  EXPECT_EQ(s.freqtotal, 4);
  EXPECT_EQ(s.named, 1);
}
