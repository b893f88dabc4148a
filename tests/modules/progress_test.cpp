/*
 * Checks, byte for byte, what the progress line writes to standard error, and what its calls
 * return. Visibility, the freeze value and __ProgressCreated outlast a call, so the fixture sets
 * them around each test. The spinner phase outlasts it too but is not reset: one test therefore
 * runs in a fresh process, and another reads the phase from its first figure.
 */
#include "interfc/progress.h"

#include <string>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// Twelve backspaces match the width of a figure such as " 33 % done  ", so the next figure is
// drawn over it.
const std::string Back(12, '\b');
const std::string Blank = "\r" + std::string(70, ' ') + "\r";
// Follows a label to make room, so that the first figure's backspaces stop at the label's end
// instead of eating into it.
const std::string Field(12, ' ');

// Each test starts with progress shown, the bar not frozen and no line open.
class Progress : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Sets __ProgressCreated directly, since CloseProgressWindow would write blanks if a test left
  // the line open.
  static void Reset() {
    SetProgressVisibility(1);
    FreezeProgressBar(0);
    __ProgressCreated = 0;
  }
};

using ProgressDeathTest = Progress;

template <typename F>
std::string Stderr(F&& statement) {
  return CaptureOutput(statement).err;
}

// The spinner character of a percentage figure written by UpdateFancyProgressBar.
char SpinnerOf(const std::string& figure) { return figure.at(12); }

}  // namespace

TEST_F(ProgressDeathTest, AWholeLineFromAFreshProcess) {
  // A fresh process, so that the spinner starts in its first phase.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OpenProgressWindow();
        UpdateProgressLabel("Reading %s", "a.ts");
        UpdateProgressBar(1, 3);
        UpdateFancyProgressBar(2, 3);
        CloseProgressWindow();
        std::exit(__ProgressCreated);
      },
      ExitedWithCode(0),
      Exactly(Blank + "Reading a.ts" + Field + Back + " 33 % done  " + Back + "-) 66 % done" +
              Blank + Field + "\r"));
}

TEST_F(Progress, FigureEdgeCases) {
  struct Case {
    bool fancy;
    int current, total;
    std::string expected;
  };
  // Figures are current * 100 / total cut toward zero, so -1 of 3 gives -33. The smallest int over
  // -1 gives 214748364800: the quotient needs 64 bits too. A total of 0 is decided before a
  // current of 0, so 0 of 0 reads as complete.
  const Case cases[] = {
      {false, 5, 0, ""},
      {false, 0, 7, Back + "  0 % done  "},
      {false, 7, 7, Back + "100 % done  "},
      {false, 150, 100, Back + "150 % done  "},
      {false, -1, 3, Back + "-33 % done  "},
      {false, 2, -3, Back + "-66 % done  "},
      // Products beyond 32 bits: exact, never wrapped.
      {false, 30000000, 100000000, Back + " 30 % done  "},
      {false, 2147483647, 2147483647, Back + "100 % done  "},
      {false, 2147483646, 2147483647, Back + " 99 % done  "},
      {false, 30000000, 100, Back + "30000000 % done  "},
      {false, -2147483647 - 1, -1, Back + "214748364800 % done  "},
      {true, 5, 0, Back + " stage complete"},
      {true, 0, 0, Back + " stage complete"},
      {true, 0, 3, Back + " wait ...     "},
  };
  for (const Case& c : cases) {
    std::string err = Stderr([&] {
      EXPECT_EQ(c.fancy ? UpdateFancyProgressBar(c.current, c.total)
                        : UpdateProgressBar(c.current, c.total),
                0);
    });
    EXPECT_EQ(err, c.expected) << (c.fancy ? "fancy " : "") << c.current << "/" << c.total;
  }
  // The figure operations do not need an open line.
  EXPECT_EQ(__ProgressCreated, 0);
}

TEST_F(Progress, SpinnerTurnsOnlyWithPercentages) {
  const char* percent[5] = {" 12", " 25", " 37", " 50", " 62"};
  std::string figures[5];
  // Eighths of a total near 2^31, whose products leave 32 bits.
  const int unit = 268435455;
  // The total, 2147483640, still fits an int. Five steps of 12.5 percent, cut to whole numbers,
  // take the spinner round once and back to its first character.
  for (int i = 0; i < 5; ++i)
    figures[i] = Stderr([&] {
      UpdateFancyProgressBar((i + 1) * unit, 8 * unit);
      UpdateFancyProgressBar(0, 8);  // wait and stage complete leave the phase alone
      UpdateFancyProgressBar(1, 0);
    });
  // Whatever phase earlier tests left, the rotation is - \ | / in this order.
  const std::string order = "-\\|/";
  std::size_t start = order.find(SpinnerOf(figures[0]));
  ASSERT_NE(start, std::string::npos);
  // If the first figure shows the character at index 2, the next must show those at 3, 0, 1 and 2.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(figures[i], Back + order[(start + i) % 4] + ")" + percent[i] + " % done" + Back +
                              " wait ...     " + Back + " stage complete")
        << i;
}

TEST_F(Progress, FrozenBarWritesNoFiguresButLabels) {
  OpenProgressWindow();
  EXPECT_EQ(FreezeProgressBar(5), 5);
  std::string frozen = Stderr([] {
    UpdateProgressBar(1, 2);
    UpdateFancyProgressBar(0, 2);
    UpdateFancyProgressBar(1, 0);
    // The 5 is the length of "label", not the freeze value.
    EXPECT_EQ(UpdateProgressLabel("%s", "label"), 5);
  });
  EXPECT_EQ(frozen, Blank + "label" + Field);
  EXPECT_EQ(FreezeProgressBar(0), 0);
  EXPECT_EQ(Stderr([] { UpdateProgressBar(1, 2); }), Back + " 50 % done  ");
}

TEST_F(Progress, HiddenBeforeOpeningShowsNothing) {
  EXPECT_EQ(SetProgressVisibility(0), 0);
  std::string err = Stderr([] {
    EXPECT_EQ(OpenProgressWindow(), 0);
    EXPECT_EQ(UpdateProgressLabel("label"), 0);
    UpdateProgressBar(1, 2);
    UpdateFancyProgressBar(0, 2);
    EXPECT_EQ(CloseProgressWindow(), 0);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(__ProgressCreated, 0);
}

// Labels depend on the line being open, not on visibility; figures and the blanking at close do
// heed visibility.
TEST_F(Progress, HiddenWhileOpenKeepsLabelsAndClosesWithoutBlanking) {
  OpenProgressWindow();
  SetProgressVisibility(0);
  std::string err = Stderr([] {
    EXPECT_EQ(UpdateProgressLabel("step %d of %d", 2, 9), 11);
    UpdateProgressBar(1, 2);
    UpdateFancyProgressBar(1, 0);
    CloseProgressWindow();
  });
  EXPECT_EQ(err, Blank + "step 2 of 9" + Field);
  EXPECT_EQ(__ProgressCreated, 0);
  EXPECT_EQ(Stderr([] { UpdateProgressLabel("late"); }), "");
}

TEST_F(Progress, OpeningAndClosingTwiceChangeNothing) {
  std::string err = Stderr([] {
    CloseProgressWindow();  // closed already: nothing to blank
    OpenProgressWindow();
    OpenProgressWindow();
    UpdateProgressLabel("%s", "100%");
    CloseProgressWindow();
    CloseProgressWindow();
    EXPECT_EQ(UpdateProgressLabel("after"), 0);
  });
  // Opening writes nothing: the first Blank comes from the label, the second from the one close
  // that found the line open.
  EXPECT_EQ(err, Blank + "100%" + Field + Blank + Field + "\r");
}
