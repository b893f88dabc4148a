/*
 * Checks the option table and the operations on it: the fixed fields of the program's records, the
 * reset to defaults, the texts of values, the choice and printing of header lines, and the storing
 * of options in a file. The operations work on the table that is active, so a test with its own
 * table installs it first. Output is captured and compared whole, while the one read that must
 * fail ends the process and so runs in a death test.
 */
#include "vqstat/parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "optiontable.h"
#include "testsupport.h"

namespace {

using ParametersTest = ParameterTableTest;

// Entries of names that an initializer leaves out are nullptr, which stands for a value without a
// name.
struct ExpectedRecord {
  const char* document;
  char key;
  int number, type, min, max, def;
  const char* names[5];
};

TEST_F(ParametersTest, ProgramTableHoldsTheFiveOptionsBetweenBlankBrackets) {
  const ExpectedRecord expected[] = {
      {"Quiet level", 'Q', 1, 1, 0, 99, 2, {}},
      {"Partition errors", 'P', 0, 0, 0, 1, 0, {"NO", "YES"}},
      {"Double-Way Error", 'W', 0, 0, 0, 1, 0, {"NO", "YES"}},
      {"No blanks", 'B', 0, 0, 0, 1, 0, {"NO", "YES"}},
      {"Distortion function", 'D', 1, 2, 1, 4, 1, {nullptr, "MSE", "SC", "Jaccard", "Dice"}},
  };
  for (int i = kFirstOption; i <= kLastOption; ++i) {
    // Record 0 is a bracket and has no entry here, so option i is compared with entry i - 1.
    const ExpectedRecord& e = expected[i - 1];
    SCOPED_TRACE(e.document);
    EXPECT_STREQ(Document_(i), e.document);
    EXPECT_EQ(Key_(i), e.key);
    EXPECT_EQ(Number_(i), e.number);
    EXPECT_EQ(Type_(i), e.type);
    EXPECT_EQ(Min_(i), e.min);
    EXPECT_EQ(Max_(i), e.max);
    EXPECT_EQ(Default_(i), e.def);
    EXPECT_EQ(SaveToFile_(i), 0);
    // Goes past the five expected names to make sure that indexes 5 to 9 hold nullptr too.
    for (int k = 0; k < 10; ++k) {
      const char* name = k < 5 ? e.names[k] : nullptr;
      if (name == nullptr)
        EXPECT_EQ(NameOfValue_(i, k), nullptr) << k;
      else
        EXPECT_STREQ(NameOfValue_(i, k), name) << k;
    }
  }
  for (int i : {0, kParameterRecords - 1}) {
    const ParameterRecord& r = Parameter[i];
    EXPECT_STREQ(r.Document, " ");
    EXPECT_EQ(r.Key, ' ');
    // The bitwise OR is 0 only when each of the fields is 0.
    EXPECT_EQ(
        r.Number | r.Type | r.Value | r.Min | r.Max | r.Default | r.SaveToFile | r.ShallWePrint, 0);
    for (const char* name : r.NameOfValue) EXPECT_EQ(name, nullptr);
  }
  // The loop above goes by position; these lines tie each named index to the record with its
  // letter.
  EXPECT_EQ(Key_(kQuietLevel), 'Q');
  EXPECT_EQ(Key_(kPartitionErrors), 'P');
  EXPECT_EQ(Key_(kDoubleWayError), 'W');
  EXPECT_EQ(Key_(kNoBlanks), 'B');
  EXPECT_EQ(Key_(kDistortionFunction), 'D');
}

TEST_F(ParametersTest, DefaultsResetEveryOptionButNotTheBrackets) {
  // 77 is the default of no option, so a record that the reset passes over still shows it.
  for (int i = 0; i < kParameterRecords; ++i) SetValue_(i, 77);
  SetDefaultValuesForParameters();
  EXPECT_EQ(Value_(kQuietLevel), 2);
  EXPECT_EQ(Value_(kPartitionErrors), 0);
  EXPECT_EQ(Value_(kDoubleWayError), 0);
  EXPECT_EQ(Value_(kNoBlanks), 0);
  EXPECT_EQ(Value_(kDistortionFunction), 1);
  EXPECT_EQ(Parameter[0].Value, 77);
  EXPECT_EQ(Parameter[6].Value, 77);
}

TEST_F(ParametersTest, ValueTextByType) {
  char text[kValueTextSize];
  // A flag reads YES for any of the nonzero values tried here, even 9, which is above its Max.
  EXPECT_STREQ(ValueText(kPartitionErrors, 0, text), "NO");
  EXPECT_STREQ(ValueText(kPartitionErrors, 1, text), "YES");
  EXPECT_STREQ(ValueText(kPartitionErrors, 9, text), "YES");
  EXPECT_STREQ(ValueText(kQuietLevel, 42, text), "42");
  EXPECT_STREQ(ValueText(kQuietLevel, -1, text), "NOT DEFINED");
  EXPECT_STREQ(ValueText(kQuietLevel, -2, text), "-2");
  // Written as a difference because 2147483648 does not fit a 32-bit int. The text is 11
  // characters long, so the buffer needs at least 12 bytes.
  EXPECT_STREQ(ValueText(kQuietLevel, -2147483647 - 1, text), "-2147483648");
  EXPECT_STREQ(ValueText(kDistortionFunction, 3, text), "Jaccard");
  // Values without a name (only a file can bring them) show as numbers.
  EXPECT_STREQ(ValueText(kDistortionFunction, 0, text), "0");
  // 300 lies far past the option's names, so the index has to be checked before a name is looked
  // up.
  EXPECT_STREQ(ValueText(kDistortionFunction, 300, text), "300");
}

TEST_F(ParametersTest, HeaderChoiceDependsOnlyOnDoubleWay) {
  // Setting the marks first shows that InitializePrintingConditions() clears them, rather than
  // only setting the ones it wants.
  for (int i = kFirstOption; i <= kLastOption; ++i) Parameter[i].ShallWePrint = 1;
  SetValue_(kDoubleWayError, 0);
  InitializePrintingConditions();
  EXPECT_EQ(ShallWePrint_(kQuietLevel), 0);
  EXPECT_EQ(ShallWePrint_(kPartitionErrors), 0);
  EXPECT_EQ(ShallWePrint_(kDoubleWayError), 0);
  EXPECT_EQ(ShallWePrint_(kNoBlanks), 0);
  EXPECT_EQ(ShallWePrint_(kDistortionFunction), 1);
  SetValue_(kDoubleWayError, 1);
  InitializePrintingConditions();
  EXPECT_EQ(ShallWePrint_(kDoubleWayError), 1);
}

TEST_F(ParametersTest, SelectedOptionsListedInIndexOrderWithValueTexts) {
  // The last field of a record decides whether it is listed: Hidden has 0 and is left out, Count
  // has 2 and is shown. Descriptions are padded to 25 characters, and a longer one is printed
  // uncut.
  ParameterRecord table[kParameterRecords] = {
      BlankRecord(),
      {"Threshold", 'T', 0, 1, -1, -1, 50, 5, 0, {}, 1},
      {"Hidden", 'H', 0, 0, 1, 0, 1, 0, 0, {}, 0},
      {"Smoothing", 'S', 0, 0, 3, 0, 1, 0, 0, {}, 1},
      {"A description longer than 25", 'L', 0, 2, 2, 0, 2, 0, 0, {"a", "b", "Two"}, 1},
      {"Count", 'C', 0, 1, 0, 0, 9, 0, 0, {}, 2},
      BlankRecord(),
  };
  UseParameterTable(table);
  Captured c = CaptureOutput([] { PrintSelectedOptions(); });
  EXPECT_EQ(c.out,
            "Threshold                 = NOT DEFINED\n"
            "Smoothing                 = YES\n"
            "A description longer than 25 = Two\n"
            "Count                     = 0\n");
  EXPECT_EQ(c.err, "");
}

// Size, Mode and Limit have SaveToFile set. Flag and Other do not, and their values 1 and 4 would
// show up in the file if they were written by mistake.
ParameterRecord StoredTable[kParameterRecords] = {
    BlankRecord(),
    {"Size", 'S', 1, 1, 300, 0, 1000, 8, 1, {}, 0},
    {"Flag", 'F', 0, 0, 1, 0, 1, 0, 0, {}, 0},
    {"Mode", 'M', 1, 2, 2, 0, 2, 0, 1, {"x", "y", "z"}, 0},
    {"Limit", 'L', 1, 1, 65535, 0, 65535, 0, 1, {}, 0},
    {"Other", 'O', 1, 1, 4, 0, 9, 0, 0, {}, 0},
    BlankRecord(),
};

TEST_F(ParametersTest, StoredOptionsRoundTripAsTwoByteIntegers) {
  TempDir dir;
  std::string path = dir.file("options");
  UseParameterTable(StoredTable);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  WriteOptions(file);
  std::fclose(file);
  // Each value is stored high byte first: 300 is 0x012c and gives 01 2c, Mode gives 00 02 and
  // Limit ff ff. The length is passed because the text contains a NUL byte, where a C string would
  // end.
  EXPECT_EQ(ReadBytes(path), std::string("\x01\x2c\x00\x02\xff\xff", 6));

  for (int i = kFirstOption; i <= kLastOption; ++i) SetValue_(i, 0);
  file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ReadOptions(file);
  // The end of the file shows that the read consumed all six bytes.
  EXPECT_EQ(std::fgetc(file), EOF);
  std::fclose(file);
  EXPECT_EQ(Value_(1), 300);
  EXPECT_EQ(Value_(2), 0);  // not stored, left alone
  EXPECT_EQ(Value_(3), 2);
  // The bytes ff ff must be read back as unsigned; with sign extension they would give -1.
  EXPECT_EQ(Value_(4), 65535);
  EXPECT_EQ(Value_(5), 0);
}

TEST_F(ParametersTest, ProgramTableStoresNothing) {
  TempDir dir;
  std::string path = dir.file("options");
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  ASSERT_NE(file, nullptr);
  SetDefaultValuesForParameters();
  WriteOptions(file);
  // C requires a reposition between writing and reading one stream. The file is empty, so
  // ReadOptions() must not ask for a byte, or it would end the process as in the short-file test.
  std::rewind(file);
  ReadOptions(file);
  std::fclose(file);
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(Value_(kQuietLevel), 2);
}

TEST_F(ParametersTest, ReadingStoredOptionsFromAShortFileEnds) {
  TempDir dir;
  std::string path = dir.file("short");
  // The bytes 00 05 fill Size, and the single byte left is half of Mode, so the file ends inside
  // the second value.
  WriteBytes(path, std::string("\x00\x05\x00", 3));
  UseParameterTable(StoredTable);
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ReadOptions(file);
      },
      testing::ExitedWithCode(255), Exactly("ERROR: premature end of file\n"));
}

}  // namespace
