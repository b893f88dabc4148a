/*
 * Compares the option listing derived from the parameter table with literal text, first for the
 * program's own table and then for tables made up here. A shape test installs its table with
 * UseParameterTable and then calls Listing; the fixture's TearDown puts the program's table back,
 * so no test depends on another. The made-up tables hold their records out of order, while the
 * expected text is sorted by letter and then by number.
 */
#include "vqstat/optionlist.h"

#include <gtest/gtest.h>

#include <string>

#include "optiontable.h"
#include "testsupport.h"
#include "usage_text.h"
#include "vqstat/parameters.h"
#include "vqstat/programinfo.h"

namespace {

using OptionListTest = ParameterTableTest;

// Also expects standard error to stay empty, so a listing that came with a complaint would fail in
// each test that uses it.
std::string Listing() {
  Captured c = CaptureOutput([] { PrintOptions(); });
  EXPECT_EQ(c.err, "");
  return c.out;
}

TEST_F(OptionListTest, ProgramOptionsListNineLines) { EXPECT_EQ(Listing(), kOptionLines); }

TEST_F(OptionListTest, UsageTextIsTheBannerAroundTheOptions) {
  EXPECT_EQ(CaptureOutput([] { PrintInfo(); }).out, kUsageText);
}

TEST_F(OptionListTest, ListingShowsDefaultsNotCurrentValues) {
  // These values differ from the defaults 2, 0 and 1, so a listing that read current values would
  // no longer match.
  SetValue_(kQuietLevel, 0);
  SetValue_(kPartitionErrors, 1);
  SetValue_(kDistortionFunction, 4);
  EXPECT_EQ(Listing(), kOptionLines);
}

// Letters out of alphabetical order in the table; a letter with Number 0 and
// one number; one with two numbers and no Number 0; an integer whose range
// and default are -1.
ParameterRecord MixedTable[kParameterRecords] = {
    BlankRecord(),
    {"Width", 'T', 1, 1, 0, 1, 9, 3, 0, {}, 0},
    {"Median filter", 'M', 0, 0, 0, 0, 1, 0, 0, {}, 0},
    {"Window", 'M', 1, 1, 0, -1, 9, -1, 0, {}, 0},
    {"Height", 'T', 2, 1, 0, 1, 9, 4, 0, {}, 0},
    {"Algorithm", 'A', 0, 2, 0, 0, 2, 2, 0, {"Fast", "Slow", "Exact"}, 0},
    BlankRecord(),
};

// The record with Number 0 supplies the text of its letter's syntax line: M has Median filter,
// while T has only numbers 1 and 2, so its line ends after the equals sign. A single number is
// called n, several are n1, n2. Window's lower bound and default of -1 print as NOT DEFINED.
TEST_F(OptionListTest, ShapesOfLettersWithOneOrTwoNumbers) {
  UseParameterTable(MixedTable);
  EXPECT_EQ(Listing(),
            "  -A               = Algorithm\n"
            "                            0 = Fast\n"
            "                            1 = Slow\n"
            "                            2 = Exact (default)\n"
            "  -Mn              = Median filter (default=NO)\n"
            "                      n: Window (NOT DEFINED..9, default=NOT DEFINED)\n"
            "  -Tn1,n2          = \n"
            "                      n1: Width (1..9, default=3)\n"
            "                      n2: Height (1..9, default=4)\n");
}

// A letter with Number 0 and three numbers; an integer with Number 0.
ParameterRecord ThreeNumberTable[kParameterRecords] = {
    BlankRecord(),
    {"Limit", 'R', 2, 1, 0, 0, 5, 5, 0, {}, 0},
    {"Refine", 'R', 0, 0, 0, 0, 1, 1, 0, {"NO", "YES"}, 0},
    {"Verbose", 'R', 3, 0, 0, 0, 1, 0, 0, {"NO", "YES"}, 0},
    {"Rounds", 'R', 1, 1, 0, 0, 50, 10, 0, {}, 0},
    {"Epsilon", 'E', 0, 1, 0, 0, 100, 1, 0, {}, 0},
    BlankRecord(),
};

// Limit comes first in the table but is listed as n2, after Rounds. An integer with Number 0, such
// as Epsilon, shows its range and default on the syntax line itself.
TEST_F(OptionListTest, ShapesOfLettersWithThreeNumbers) {
  UseParameterTable(ThreeNumberTable);
  EXPECT_EQ(Listing(),
            "  -E               = Epsilon (0..100, default=1)\n"
            "  -Rn1,n2,n3       = Refine (default=YES)\n"
            "                      n1: Rounds (0..50, default=10)\n"
            "                      n2: Limit (0..5, default=5)\n"
            "                      n3: Verbose (default=NO)\n");
}

// Four numbers and no Number 0; an enumeration that is a number of its
// letter, on the syntax line.
ParameterRecord FourNumberTable[kParameterRecords] = {
    BlankRecord(),
    {"First", 'V', 1, 1, 0, 0, 9, 0, 0, {}, 0},
    {"Second", 'V', 2, 1, 0, 0, 9, 1, 0, {}, 0},
    {"Colour", 'C', 1, 2, 0, 1, 2, 1, 0, {nullptr, "Red", "Blue"}, 0},
    {"Fourth", 'V', 4, 1, 0, 0, 9, 3, 0, {}, 0},
    {"Third", 'V', 3, 1, 0, 0, 9, 2, 0, {}, 0},
    BlankRecord(),
};

// Four numbers are shortened to [n1,n2,..n4], where three are still spelled out. Colour is the
// only number of its letter and an enumeration, so its name moves up to the syntax line. Its
// values are listed from its minimum 1, so the null name at index 0 is not printed.
TEST_F(OptionListTest, ShapesOfFourNumbersAndASingleEnumeratedNumber) {
  UseParameterTable(FourNumberTable);
  EXPECT_EQ(Listing(),
            "  -Cn              = Colour\n"
            "                            1 = Red (default)\n"
            "                            2 = Blue\n"
            "  -V[n1,n2,..n4]   = \n"
            "                      n1: First (0..9, default=0)\n"
            "                      n2: Second (0..9, default=1)\n"
            "                      n3: Third (0..9, default=2)\n"
            "                      n4: Fourth (0..9, default=3)\n");
}

TEST_F(OptionListTest, SyntaxOfALetterWithoutRecordsIsEmpty) {
  // The program's own table is in use here. A letter without records prints nothing, and the
  // syntax part ends without a line break.
  EXPECT_EQ(CaptureOutput([] { PrintSyntax('Z', 0); }).out, "");
  EXPECT_EQ(CaptureOutput([] { PrintSyntax('D', 1); }).out, "  -Dn              = ");
}

}  // namespace
