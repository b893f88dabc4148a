#include "file/fileaccess.h"

#include <cstdio>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// FileOpen with its report on standard error.
struct Opened {
  std::FILE* file;
  std::string err;
};
Opened TryOpen(const std::string& path, int mode, int overwrite) {
  Opened o{nullptr, ""};
  o.err = CaptureOutput([&] { o.file = FileOpen(path.c_str(), mode, overwrite); }).err;
  return o;
}

}  // namespace

TEST(FileAccess, ExistFileTellsWhetherTheFileCanBeRead) {
  TempDir dir;
  WriteBytes(dir.file("here"), "x");
  EXPECT_EQ(ExistFile(dir.file("here").c_str()), 1);
  EXPECT_EQ(ExistFile(dir.file("absent").c_str()), 0);
}

TEST(FileAccess, ReadingOpensAnExistingFileInBinaryMode) {
  TempDir dir;
  WriteBytes(dir.file("in"), std::string("a\r\n\x1a\0b", 6));
  Opened o = TryOpen(dir.file("in"), 1, 0);
  ASSERT_NE(o.file, nullptr);
  EXPECT_EQ(o.err, "");
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, o.file), 6u);
  EXPECT_EQ(std::string(buffer, 6), std::string("a\r\n\x1a\0b", 6));
  EXPECT_EQ(std::fputc('x', o.file), EOF) << "read only";
  std::fclose(o.file);

  Opened missing = TryOpen(dir.file("absent"), 1, 1);
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_EQ(missing.err, "ERROR: Cannot find the file: " + dir.file("absent") + "\n");
}

TEST(FileAccess, CreatingGivesAnEmptyFileOpenForReadingAndWriting) {
  TempDir dir;
  Opened o = TryOpen(dir.file("new"), 0, 0);
  ASSERT_NE(o.file, nullptr);
  EXPECT_EQ(o.err, "");
  std::fputs("ab", o.file);
  std::rewind(o.file);
  EXPECT_EQ(std::fgetc(o.file), 'a');
  std::fclose(o.file);
  EXPECT_EQ(ReadBytes(dir.file("new")), "ab");
}

TEST(FileAccess, OnlyOverwriteFlagOneReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("old");
  for (int flag : {0, 2, -1}) {
    WriteBytes(path, "keep");
    Opened o = TryOpen(path, 0, flag);
    EXPECT_EQ(o.file, nullptr) << flag;
    EXPECT_EQ(o.err, "ERROR: File already exists: " + path + "\n") << flag;
    EXPECT_EQ(ReadBytes(path), "keep") << flag;
  }
  Opened o = TryOpen(path, 0, 1);
  ASSERT_NE(o.file, nullptr);
  EXPECT_EQ(o.err, "");
  std::fclose(o.file);
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(FileAccess, FailuresOfFileOpenReturnNull) {
  TempDir dir;
  Opened nowhere = TryOpen(dir.file("no/such/dir"), 0, 1);
  EXPECT_EQ(nowhere.file, nullptr);
  EXPECT_EQ(nowhere.err, "ERROR: Couldn't open the file: " + dir.file("no/such/dir") + "\n");
  for (int mode : {2, -1}) {
    Opened o = TryOpen(dir.file("any"), mode, 1);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.err, "ERROR: Invalid file mode:" + std::to_string(mode)) << "no newline";
  }
  EXPECT_EQ(ExistFile(dir.file("any").c_str()), 0);
}

TEST(FileAccessDeathTest, OpenFileEndsTheProcessOnEveryFailure) {
  TempDir dir;
  const std::string old = dir.file("old"), absent = dir.file("absent");
  WriteBytes(old, "keep");
  EXPECT_EXIT(OpenFile(absent.c_str(), 1, 0), ExitedWithCode(255),
              Exactly("ERROR: Cannot find the file: " + absent + "\n"));
  EXPECT_EXIT(OpenFile(old.c_str(), 0, 2), ExitedWithCode(255),
              Exactly("ERROR: File already exists: " + old + "\n"));
  EXPECT_EXIT(OpenFile(dir.file("x/y").c_str(), 0, 0), ExitedWithCode(255),
              Exactly("ERROR: Couldn't open the file: " + dir.file("x/y") + "\n"));
  EXPECT_EXIT(OpenFile(old.c_str(), 2, 1), ExitedWithCode(255),
              Exactly("ERROR: Invalid file mode:2"));
  EXPECT_EQ(ReadBytes(old), "keep");
}
