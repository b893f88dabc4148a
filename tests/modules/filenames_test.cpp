/*
 * Checks the helpers that complete, cut and compare file names. Tables of inputs and expected
 * results cover completion, cutting and comparison, while buffers sized to the byte pin down the
 * limit: the size passed counts the terminator, so a buffer of n bytes takes n - 1 characters. A
 * name over that limit ends the process with status 255, so those calls run as death tests in a
 * child process.
 */
#include "file/filenames.h"

#include <cstring>

#include "testsupport.h"

using testing::ExitedWithCode;

TEST(FileNames, CheckFileNameAddsAnExtensionOnlyWhereTheLastComponentHasNone) {
  const struct {
    const char* name;
    const char* completed;
  } cases[] = {
      {"set", "set.cb"},
      {"set.old", "set.old"},
      {"set.", "set."},
      {"dir.d/set", "dir.d/set.cb"},
      {"dir.d\\set", "dir.d\\set.cb"},
      {"dir/.hidden", "dir/.hidden"},
      {"dir/", "dir/.cb"},
      {"c:set", "c:set.cb"},
      {"", ".cb"},
  };
  for (const auto& c : cases) {
    char name[32];
    std::strcpy(name, c.name);
    CheckFileName(name, "cb", sizeof name);
    EXPECT_STREQ(name, c.completed) << c.name;
  }
}

TEST(FileNames, PickFileNameKeepsTheTextBeforeTheFirstDot) {
  const struct {
    const char* source;
    const char* picked;
  } cases[] = {
      {"set.ts", "set"}, {"a.b.c", "a"}, {"../x.cb", ""}, {"noext", "noext"}, {"", ""},
  };
  for (const auto& c : cases) {
    char picked[32];
    // Filling the buffer with 'z' leaves no zero byte in it by chance, so an empty result such as
    // that of "../x.cb" passes just when the call writes the terminator itself.
    std::memset(picked, 'z', sizeof picked);
    PickFileName(c.source, picked, sizeof picked);
    EXPECT_STREQ(picked, c.picked) << c.source;
  }
  // Source and target may be the same buffer: the name is then cut in place.
  char same[] = "in.place";
  PickFileName(same, same, sizeof same);
  EXPECT_STREQ(same, "in");
}

TEST(FileNames, ExactlyFittingNamesAreAccepted) {
  char name[7] = "set";  // "set.cb" and its terminator fill the buffer
  CheckFileName(name, "cb", sizeof name);
  EXPECT_STREQ(name, "set.cb");
  char picked[4];  // only the part before the dot needs room
  PickFileName("set.ts", picked, sizeof picked);
  EXPECT_STREQ(picked, "set");
}

TEST(FileNamesDeathTest, NamesThatWouldNotFitAreRefused) {
  // "set.cb" needs 7 bytes with its terminator, one more than there are here. The message gives
  // the completed name and the limit without the terminator.
  char name[6] = "set";
  EXPECT_EXIT(CheckFileName(name, "cb", sizeof name), ExitedWithCode(255),
              Exactly("ERROR: File name too long (at most 5 characters): set.cb\n"));
  char picked[5];
  EXPECT_EXIT(PickFileName("noext", picked, sizeof picked), ExitedWithCode(255),
              Exactly("ERROR: File name too long (at most 4 characters): noext\n"));
}

TEST(FileNames, EqualFileNamesIgnoresOnlyTheCaseOfAToZ) {
  const struct {
    const char* first;
    const char* second;
    int equal;
  } cases[] = {
      {"set.CB", "SET.cb", 1}, {"", "", 1},     {"a/b", "a\\b", 0}, {"abc", "ab", 0},
      {"ab", "abc", 0},        {"", "a", 0},    {"@[", "`{", 0},  // neighbours of the letters are
                                                                  // not letters
      {"\xE4", "\xC4", 0},                                        // nor are bytes above 127
      {"\xE4x", "\xE4X", 1},   {"./a", "a", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFileNames(c.first, c.second), c.equal) << c.first << " / " << c.second;
    // Swapping the arguments catches a comparison that stops at the end of one string, such as
    // "ab" against "abc".
    EXPECT_EQ(EqualFileNames(c.second, c.first), c.equal) << c.second << " / " << c.first;
  }
}
