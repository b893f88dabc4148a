/*
 * Runs ParseParameters on made-up command lines and checks the option values, the file names and
 * the complete text printed on refusal. One fixture uses the program's two required input names,
 * the other builds slots of varying level, kind and extension. Accepted lines are parsed in the
 * test process, where the results stay in the parameter table and the name buffers. Refused lines
 * end the process, so they run in the child process of a death test. The base fixture restores the
 * program's table after each test.
 */
#include "vqstat/parseparams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "optiontable.h"
#include "testsupport.h"
#include "usage_text.h"
#include "vqstat/parameters.h"

namespace {

// A command line: the program's path, then the given arguments.
class CommandLine {
 public:
  // An empty list still gives argc 1, the program's name alone. argv_ points into the strings of
  // words_, which is complete before the first pointer is taken and does not change afterwards, so
  // the pointers hold while the object stays in place. No null pointer closes the array; readers
  // must go by argc.
  CommandLine(std::initializer_list<std::string> args) : words_(args) {
    argv_.push_back("VQSTAT");
    for (const std::string& w : words_) argv_.push_back(w.c_str());
  }
  int argc() const { return static_cast<int>(argv_.size()); }
  const char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> argv_;
};

class ParseParametersTest : public ParameterTableTest {
 protected:
  // The two required input names of the program.
  int Parse(const CommandLine& line) {
    // A slot holds the buffer, the default extension, the level, the kind and the buffer's size.
    // Level 0 makes the name required and kind 1 makes it an input.
    FileNameSlot slots[2] = {{first_, "", 0, 1, sizeof first_},
                             {second_, "", 0, 1, sizeof second_}};
    return ParseParameters(line.argc(), line.argv(), 2, slots);
  }
  // The starting text differs from the names expected in the tests, so a buffer the parser did not
  // write shows up.
  char first_[80] = "unset";
  char second_[80] = "unset";
};

// The integers are the expected values of options Q, P, W, B and D, in that order.
struct Accepted {
  CommandLine line;
  int q, p, w, b, d;
  const char* first;
  const char* second;
};

// Without options the values are 2, 0, 0, 0 and 1. Letters match in either case, and characters
// before the digits are skipped, a minus sign included, so -Q-3 gives 3. Q has one number, so the
// 9 of -Q5,9 is ignored. A flag such as P is set by its letter alone: -P0 still gives 1. Of
// repeated options the last wins, and options may stand before, between or after the names.
TEST_F(ParseParametersTest, AcceptedCommandLines) {
  const Accepted cases[] = {
      {{"a", "b"}, 2, 0, 0, 0, 1, "a", "b"},
      {{"-q2", "a", "b"}, 2, 0, 0, 0, 1, "a", "b"},
      {{"-Q7", "a", "b"}, 7, 0, 0, 0, 1, "a", "b"},
      {{"-Q0", "a", "b"}, 0, 0, 0, 0, 1, "a", "b"},
      {{"-Q99", "a", "b"}, 99, 0, 0, 0, 1, "a", "b"},
      {{"-Q-3", "a", "b"}, 3, 0, 0, 0, 1, "a", "b"},
      {{"-Qx7", "a", "b"}, 7, 0, 0, 0, 1, "a", "b"},
      {{"-Q 4", "a", "b"}, 4, 0, 0, 0, 1, "a", "b"},
      {{"-Q007", "a", "b"}, 7, 0, 0, 0, 1, "a", "b"},
      {{"-Q5,9", "a", "b"}, 5, 0, 0, 0, 1, "a", "b"},
      {{"-Q3,", "a", "b"}, 3, 0, 0, 0, 1, "a", "b"},  // the closing comma opens no place
      {{"-Q4x,", "a", "b"}, 4, 0, 0, 0, 1, "a", "b"},
      {{"-Q0", "-Q3", "a", "b"}, 3, 0, 0, 0, 1, "a", "b"},
      {{"-Q5", "-q0", "a", "b"}, 0, 0, 0, 0, 1, "a", "b"},
      {{"-P", "a", "b"}, 2, 1, 0, 0, 1, "a", "b"},
      {{"-P0", "a", "b"}, 2, 1, 0, 0, 1, "a", "b"},
      {{"-p1", "a", "b"}, 2, 1, 0, 0, 1, "a", "b"},
      {{"-P9", "a", "b"}, 2, 1, 0, 0, 1, "a", "b"},
      {{"-W", "-B", "a", "b"}, 2, 0, 1, 1, 1, "a", "b"},
      {{"-D4", "a", "b"}, 2, 0, 0, 0, 4, "a", "b"},
      {{"-d2", "-D3", "a", "b"}, 2, 0, 0, 0, 3, "a", "b"},
      {{"a", "-Q0", "b"}, 0, 0, 0, 0, 1, "a", "b"},
      {{"a", "b", "-Q0"}, 0, 0, 0, 0, 1, "a", "b"},
      {{"-Q0", "a", "b"}, 0, 0, 0, 0, 1, "a", "b"},
      {{"same", "SAME"}, 2, 0, 0, 0, 1, "same", "SAME"},  // two inputs may be one file
      {{"-Q5" + std::string(200, ','), "a", "b"}, 5, 0, 0, 0, 1, "a", "b"},
      {{"-Q6" + std::string(100, ',') + "9", "a", "b"}, 6, 0, 0, 0, 1, "a", "b"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(testing::PrintToString(
        std::vector<std::string>(c.line.argv() + 1, c.line.argv() + c.line.argc())));
    // Start from a used table: every run begins at the defaults.
    for (int i = kFirstOption; i <= kLastOption; ++i) SetValue_(i, 3);
    // The result is the count of names taken, without the options.
    EXPECT_EQ(Parse(c.line), 2);
    EXPECT_EQ(Value_(kQuietLevel), c.q);
    EXPECT_EQ(Value_(kPartitionErrors), c.p);
    EXPECT_EQ(Value_(kDoubleWayError), c.w);
    EXPECT_EQ(Value_(kNoBlanks), c.b);
    EXPECT_EQ(Value_(kDistortionFunction), c.d);
    EXPECT_STREQ(first_, c.first);
    EXPECT_STREQ(second_, c.second);
  }
}

TEST_F(ParseParametersTest, LongestNameThatFitsIsTakenWhole) {
  // 79 characters and the terminator fill the 80-byte buffer exactly; a name of 80 is among the
  // refused lines.
  std::string longest(79, 'n');
  EXPECT_EQ(Parse({longest, "b"}), 2);
  EXPECT_EQ(std::string(first_), longest);
}

// The expected text is a std::string because one message contains a NUL byte, at which a plain C
// string would end.
struct Refused {
  CommandLine line;
  std::string out;
};

// An option without digits is unknown when its letter has no Number 0, as with -Q. An empty place
// closed by a comma counts as -1, so -Q, fails the range check. Numbers too large for an int stop
// at 2147483647 instead of wrapping into the range. The first bad option in command-line order is
// the one reported: -D3 -Q200 -X names Q. Without file names the usage text comes alone; with too
// few or too many an error line precedes it.
TEST_F(ParseParametersTest, RefusedCommandLines) {
  const std::string range = "ERROR: Parameter ";
  const Refused cases[] = {
      {{"-Q", "a", "b"}, "ERROR: Unknown option -Q found.\n"},
      {{"-x", "a", "b"}, "ERROR: Unknown option -X found.\n"},
      {{"-D", "a", "b"}, "ERROR: Unknown option -D found.\n"},
      {{"-7", "a", "b"}, "ERROR: Unknown option -7 found.\n"},
      // A lone "-": the letter is the terminator, printed as a NUL byte.
      {{"-", "a", "b"}, std::string("ERROR: Unknown option -\0 found.\n", 32)},
      {{"-Q100", "a", "b"}, range + "Q(1) = 100 is out of range [0,99].\n"},
      {{"-D0", "a", "b"}, range + "D(1) = 0 is out of range [1,4].\n"},
      {{"-D5", "a", "b"}, range + "D(1) = 5 is out of range [1,4].\n"},
      {{"-Q,", "a", "b"}, range + "Q(1) = -1 is out of range [0,99].\n"},
      {{"-Q,5", "a", "b"}, range + "Q(1) = -1 is out of range [0,99].\n"},
      {{"-Q2147483647", "a", "b"}, range + "Q(1) = 2147483647 is out of range [0,99].\n"},
      {{"-Q2147483648", "a", "b"}, range + "Q(1) = 2147483647 is out of range [0,99].\n"},
      {{"-Q99999999999999999999", "a", "b"}, range + "Q(1) = 2147483647 is out of range [0,99].\n"},
      {{"-D3", "-Q200", "-X", "a", "b"}, range + "Q(1) = 200 is out of range [0,99].\n"},
      // Options come before the count of names.
      {{"-X"}, "ERROR: Unknown option -X found.\n"},
      {{"a", "b", "c", "-Q100"}, range + "Q(1) = 100 is out of range [0,99].\n"},
      {{}, kUsageText},
      {{"-Q0", "-P"}, kUsageText},
      {{"a"}, "ERROR: Too few parameters\n\n" + kUsageText},
      {{"-W", "a"}, "ERROR: Too few parameters\n\n" + kUsageText},
      {{"a", "b", "c"}, "ERROR: Too many parameters\n\n" + kUsageText},
      {{std::string(80, 'n'), "b"},
       "ERROR: File name too long (at most 79 characters): " + std::string(80, 'n') + "\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(
        std::vector<std::string>(c.line.argv() + 1, c.line.argv() + c.line.argc())));
    // Death tests match standard error only, so the child first sends its standard output there.
    // Exactly compares the whole text, and changes to the table in the child do not reach the next
    // case.
    EXPECT_EXIT(
        {
          StdoutToStderr();
          Parse(c.line);
        },
        testing::ExitedWithCode(255), Exactly(c.out));
  }
}

struct Header {
  CommandLine line;
  const char* listed;
};

// The distortion function is listed even at its default, the double-way error only when it is set.
// Q, P and B add no line, as the last case shows.
TEST_F(ParseParametersTest, VerboseHeaderListsDistortionAndDoubleWayOnly) {
  const Header cases[] = {
      {{"a", "b"}, "Distortion function       = MSE\n"},
      {{"-W", "a", "b"},
       "Double-Way Error          = YES\n"
       "Distortion function       = MSE\n"},
      {{"-D2", "a", "b"}, "Distortion function       = SC\n"},
      {{"-D3", "a", "b"}, "Distortion function       = Jaccard\n"},
      {{"-D4", "-W", "a", "b"},
       "Double-Way Error          = YES\n"
       "Distortion function       = Dice\n"},
      {{"-Q0", "-P", "-B", "a", "b"}, "Distortion function       = MSE\n"},
  };
  for (const Header& c : cases) {
    // Parsing leaves the selection in the parameter table, from which PrintSelectedOptions takes
    // it. Each parse starts from the defaults, so the -W of one case does not carry over to the
    // next.
    Parse(c.line);
    EXPECT_EQ(CaptureOutput([] { PrintSelectedOptions(); }).out, c.listed);
  }
}

// Another program's table: a letter with an integer of its own and a third
// number, a flag that is a number, an option whose own value 1 is out of range.
ParameterRecord OtherTable[kParameterRecords] = {
    BlankRecord(),
    {"Level", 'L', 0, 1, 0, 0, 9, 0, 0, {}, 0},
    {"Third", 'L', 3, 1, 0, -1, 50, 8, 0, {}, 0},
    {"Flag", 'F', 2, 0, 0, 0, 1, 0, 0, {"NO", "YES"}, 0},
    {"Needs two", 'N', 0, 1, 0, 2, 5, 2, 0, {}, 0},
    {"Mode", 'E', 1, 2, 0, 1, 3, 1, 0, {nullptr, "a", "b", "c"}, 0},
    BlankRecord(),
};

// The letter alone sets the option's own value to 1, and digits go to the numbered places. So -L4
// gives Level 1 and drops the 4, because L has no number 1, while -L,,7 reaches Third. In -L,,,
// the third place is empty but closed by a comma and becomes -1, which Third's range allows. -F,0
// sets Flag although the digit is 0.
TEST_F(ParseParametersTest, OptionsOfAnotherTable) {
  UseParameterTable(OtherTable);
  struct Case {
    const char* option;
    int level, third, flag;
  };
  const Case cases[] = {
      {"-L", 1, 8, 0},     {"-L4", 1, 8, 0},       {"-L,,7", 1, 7, 0}, {"-l1,2", 1, 8, 0},
      {"-L,,,", 1, -1, 0}, {"-L9,9,50", 1, 50, 0}, {"-F,0", 0, 8, 1},  {"-F1,1,1", 0, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Parse({c.option, "a", "b"});
    // The arguments are positions in OtherTable, not the numbers within a letter.
    EXPECT_EQ(Value_(1), c.level);
    EXPECT_EQ(Value_(2), c.third);
    EXPECT_EQ(Value_(3), c.flag);
  }
  // N's own value becomes 1 whatever digits follow, and its range starts at 2, so both forms are
  // refused with the number 0 in the message. -F5 fills only place 1, for which F has no record,
  // and F has no Number 0 either, so the option counts as unknown.
  const Refused refused[] = {
      {{"-N", "a", "b"}, "ERROR: Parameter N(0) = 1 is out of range [2,5].\n"},
      {{"-N3", "a", "b"}, "ERROR: Parameter N(0) = 1 is out of range [2,5].\n"},
      {{"-L,,51", "a", "b"}, "ERROR: Parameter L(3) = 51 is out of range [-1,50].\n"},
      {{"-F5", "a", "b"}, "ERROR: Unknown option -F found.\n"},
      {{"-E4", "a", "b"}, "ERROR: Parameter E(1) = 4 is out of range [1,3].\n"},
  };
  for (const Refused& c : refused) {
    EXPECT_EXIT(
        {
          StdoutToStderr();
          Parse(c.line);
        },
        testing::ExitedWithCode(255), Exactly(c.out));
  }
}

// Slots of other programs: optional names, output names, default extensions.
class ParseNamesTest : public ParameterTableTest {
 protected:
  // Slot s writes into buffers_[s], so a test can add at most four. The index is the count of
  // slots before push_back, and therefore one less than the count afterwards. Adding a slot also
  // resets its buffer to "unset".
  void AddSlot(int level, int kind, const char* extension = "") {
    slots_.push_back({buffers_[slots_.size()], extension, level, kind, sizeof buffers_[0]});
    std::snprintf(buffers_[slots_.size() - 1], sizeof buffers_[0], "unset");
  }
  int Parse(const CommandLine& line) {
    return ParseParameters(line.argc(), line.argv(), static_cast<int>(slots_.size()),
                           slots_.data());
  }
  std::string Name(int s) const { return buffers_[s]; }

  // Room for 15 characters and the terminator, so tests reach the length limit with short names.
  char buffers_[4][16];
  std::vector<FileNameSlot> slots_;
};

// Level 0 is required; a slot of level n takes a name only when at least n names are given beyond
// the required ones. Two names fill slots 0 and 3, a third goes to slot 2 (level 1), and only a
// fourth opens slot 1 (level 2). The names are then handed out in slot order, so y lands in slot 1
// before x in slot 2. Slots left out become empty strings.
TEST_F(ParseNamesTest, OptionalSlotsFillByLevel) {
  AddSlot(0, 1);
  AddSlot(2, 2);
  AddSlot(1, 2);
  AddSlot(0, 2);
  EXPECT_EQ(Parse({"in", "out"}), 2);
  EXPECT_EQ(Name(0), "in");
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(Name(2), "");
  EXPECT_EQ(Name(3), "out");
  // The option between the names is not counted as a name, so three remain.
  EXPECT_EQ(Parse({"in", "-Q1", "x", "out"}), 3);
  EXPECT_EQ(Name(0), "in");
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(Name(2), "x");
  EXPECT_EQ(Name(3), "out");
  EXPECT_EQ(Parse({"in", "y", "x", "out"}), 4);
  EXPECT_EQ(Name(1), "y");
  EXPECT_EQ(Name(2), "x");
}

TEST_F(ParseNamesTest, UnfilledSlotsAreNotCompared) {
  AddSlot(0, 1);
  AddSlot(1, 2);
  AddSlot(1, 2);
  // Both output slots end up empty and thus equal; comparing them would refuse this valid line.
  EXPECT_EQ(Parse({"in"}), 1);
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(Name(2), "");
}

// The extension is given without its dot, which is added with it: set becomes set.ts. A name with
// an extension of its own, such as book.x, stays as typed.
TEST_F(ParseNamesTest, DefaultExtensionCompletesNamesWithoutOne) {
  AddSlot(0, 1, "ts");
  AddSlot(0, 2, "cb");
  EXPECT_EQ(Parse({"set", "book.x"}), 2);
  EXPECT_EQ(Name(0), "set.ts");
  EXPECT_EQ(Name(1), "book.x");
}

// Names are compared without regard to case. Two inputs (kind 1) may share a name, while equal
// names are refused when one slot is an input and the other has kind 2 or 7, or when both have
// kind 2. With kind 3 on either side the pair with kind 2 passes.
TEST_F(ParseNamesTest, DistinctNamesByKind) {
  struct Case {
    int kinds[2];
    const char* names[2];
    bool refused;
  };
  const Case cases[] = {
      {{1, 1}, {"f", "F"}, false}, {{1, 2}, {"f", "F"}, true},  {{2, 1}, {"f", "f"}, true},
      {{2, 2}, {"f", "f"}, true},  {{1, 7}, {"f", "f"}, true},  {{3, 2}, {"f", "f"}, false},
      {{2, 3}, {"f", "f"}, false}, {{1, 2}, {"f", "g"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.kinds[0] << "," << c.kinds[1] << " " << c.names[0] << "," << c.names[1]);
    // Clearing the slots makes the next two use buffers 0 and 1 again.
    slots_.clear();
    AddSlot(0, c.kinds[0]);
    AddSlot(0, c.kinds[1]);
    if (c.refused)
      EXPECT_EXIT(
          {
            StdoutToStderr();
            Parse({c.names[0], c.names[1]});
          },
          testing::ExitedWithCode(255),
          Exactly("ERROR: Input and output filenames should be different.\n"));
    else
      EXPECT_EQ(Parse({c.names[0], c.names[1]}), 2);
  }
}

TEST_F(ParseNamesTest, NamesThatNoSlotCanTakeAreTooMany) {
  // Two slots, but the second only for two names beyond the required one.
  AddSlot(0, 1);
  AddSlot(2, 2);
  EXPECT_EXIT(
      {
        StdoutToStderr();
        Parse({"a", "b"});
      },
      testing::ExitedWithCode(255), Exactly("ERROR: Too many parameters\n\n" + kUsageText));
}

// The limit and the figure in the message follow the slot's buffer size, here 16 bytes, not the 79
// characters of the program's own slots.
TEST_F(ParseNamesTest, NameLongerThanASmallBufferIsRefused) {
  AddSlot(0, 1);
  EXPECT_EQ(Parse({"fifteen_chars_x"}), 1);
  EXPECT_EQ(Name(0), "fifteen_chars_x");
  EXPECT_EXIT(
      {
        StdoutToStderr();
        Parse({"sixteen_chars_xx"});
      },
      testing::ExitedWithCode(255),
      Exactly("ERROR: File name too long (at most 15 characters): sixteen_chars_xx\n"));
}

// The limit applies to the completed name: 12 characters and ".cb" make 15 and fit, 13 make 16 and
// do not.
TEST_F(ParseNamesTest, NameThatOutgrowsItsBufferWithTheExtensionIsRefused) {
  AddSlot(0, 1, "cb");
  EXPECT_EQ(Parse({"twelve_chars"}), 1);
  EXPECT_EQ(Name(0), "twelve_chars.cb");
  // The completion is refused by the file-name module, on standard error.
  EXPECT_EXIT(Parse({"thirteen_char"}), testing::ExitedWithCode(255),
              Exactly("ERROR: File name too long (at most 15 characters): thirteen_char.cb\n"));
}

}  // namespace
