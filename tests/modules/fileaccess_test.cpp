/*
 * Checks how files are probed and opened: which mode and overwrite flag give a stream, what is
 * reported on failure, and what happens with folders, endless devices and FIFOs. FileOpen reports
 * a failure and returns null, whereas OpenFile prints the same message and ends the process with
 * status 255. Most tests work in a temporary folder and compare both the result and the bytes left
 * on disk, so a refused call must also leave existing files as they were.
 */
#include "file/fileaccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// FileOpen with its report on standard error.
struct Opened {
  // Null when the open failed; otherwise the test that asked for it has to close it.
  std::FILE* file;
  std::string err;
};
// The stream is assigned inside the captured call, so the result and the message come from one and
// the same open.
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
  // The length is given because the text holds a zero byte, which would end a plain C string after
  // four characters. The carriage return and 0x1a would suffer from a text mode that translates
  // line ends or stops at that byte.
  WriteBytes(dir.file("in"), std::string("a\r\n\x1a\0b", 6));
  Opened o = TryOpen(dir.file("in"), 1, 0);
  ASSERT_NE(o.file, nullptr);
  EXPECT_EQ(o.err, "");
  char buffer[8];
  // The buffer has room for 8, so a count of 6 also shows that nothing follows the last byte.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, o.file), 6u);
  EXPECT_EQ(std::string(buffer, 6), std::string("a\r\n\x1a\0b", 6));
  EXPECT_EQ(std::fputc('x', o.file), EOF) << "read only";
  std::fclose(o.file);

  // Overwrite flag 1 makes no difference when reading: a missing file is reported, not created.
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
  // A stream open for both directions needs a repositioning between writing and reading.
  std::rewind(o.file);
  EXPECT_EQ(std::fgetc(o.file), 'a');
  // Closing writes out the buffered bytes; the file is read back by name only after that.
  std::fclose(o.file);
  EXPECT_EQ(ReadBytes(dir.file("new")), "ab");
}

TEST(FileAccess, OnlyOverwriteFlagOneReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("old");
  for (int flag : {0, 2, -1}) {
    // Written anew in each round, so every flag meets the same existing file.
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
  // The folders above the name are missing, so even creation with overwriting allowed cannot
  // succeed.
  Opened nowhere = TryOpen(dir.file("no/such/dir"), 0, 1);
  EXPECT_EQ(nowhere.file, nullptr);
  EXPECT_EQ(nowhere.err, "ERROR: Couldn't open the file: " + dir.file("no/such/dir") + "\n");
  for (int mode : {2, -1}) {
    Opened o = TryOpen(dir.file("any"), mode, 1);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.err, "ERROR: Invalid file mode:" + std::to_string(mode)) << "no newline";
  }
  // An invalid mode must be refused before anything is created under that name.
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
  // The calls ran in child processes but on the same disk, so a file emptied by a refused call
  // would show here.
  EXPECT_EQ(ReadBytes(old), "keep");
}

TEST(FileAccess, ProbeTellsAbsentReadableAndUnreadableApart) {
  TempDir dir;
  WriteBytes(dir.file("file"), "x");
  mkdir(dir.file("folder").c_str(), 0755);
  const struct {
    std::string path;
    int result, error;
  } cases[] = {
      {dir.file("file"), kReadableFile, 0},
      {dir.file("absent"), kNoFile, 0},
      {dir.file("file/below"), kNoFile, 0},  // a file is no folder
      {dir.file(std::string(300, 'n')), kNoFile, 0},
      {dir.file("folder"), kUnreadableFile, EISDIR},
      {"/dev/zero", kReadableFile, 0},  // a stream without end: nothing read yet
  };
  for (const auto& c : cases) {
    // Starts at 0, so the comparison holds whether ProbeFile clears the error or leaves it alone
    // when there is none to report.
    int error = 0;
    EXPECT_EQ(ProbeFile(c.path.c_str(), &error), c.result) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  // Of a stream without end only what is asked for is read.
  std::FILE* zero = OpenFile("/dev/zero", 1, 0);
  char block[4096];
  EXPECT_EQ(std::fread(block, 1, sizeof block, zero), sizeof block);
  // The result -1 stands for a size that is not known, as it must be for a stream without end.
  EXPECT_EQ(BytesLeftInFile(zero), -1);
  std::fclose(zero);
}

// A FIFO is opened once and copied as it is read: every open of its name
// starts at the first byte and keeps a position of its own, and its size is
// known once its end has been read. In a child with an alarm, so that a
// regression fails instead of hanging.
TEST(FileAccessDeathTest, AFifoIsReadOnceForEveryOpen) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  // The pattern repeats every 251 bytes, which divides no power of two, so a block that is lost,
  // repeated or misplaced by a buffer size changes the data. The 200000 bytes exceed what a pipe
  // usually holds, so feeding and reading have to overlap.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  auto readtwice = [&] {
    // If an open or read blocks, the alarm's signal kills the child, and the expected exit status
    // 0 is not met.
    alarm(20);
    PipeFeeder feeder(fifo, bytes);
    auto fail = [](const char* what) {
      std::fprintf(stderr, "%s\n", what);
      std::exit(1);
    };
    // The check for existence must not use up bytes that the later opens need.
    if (ExistFile(fifo.c_str()) != 1) fail("not there");
    std::FILE* a = OpenFile(fifo.c_str(), 1, 0);
    std::FILE* b = OpenFile(fifo.c_str(), 1, 0);
    std::string first(100, '\0');
    std::string second(bytes.size(), '\0');
    if (std::fread(first.data(), 1, 100, a) != 100 || first != bytes.substr(0, 100)) fail("a");
    if (BytesLeftInFile(a) != -1) fail("size known too early");
    // Stream b must deliver everything from the first byte although a has already taken 100.
    if (std::fread(second.data(), 1, second.size(), b) != bytes.size() || second != bytes)
      fail("b");
    // This read runs into the end of the data. Only then is the size settled, so the check of a
    // that follows expects 200000 - 100 = 199900 bytes left.
    if (std::fgetc(b) != EOF) fail("b beyond the end");
    if (BytesLeftInFile(a) != static_cast<std::int64_t>(bytes.size()) - 100) fail("size");
    std::string rest(bytes.size() - 100, '\0');
    if (std::fread(rest.data(), 1, rest.size(), a) != rest.size() || rest != bytes.substr(100))
      fail("rest");
    std::fclose(a);
    std::fclose(b);
    // Both earlier streams are closed by now, so the bytes must outlive them to be served from the
    // start again.
    std::FILE* c = OpenFile(fifo.c_str(), 1, 0);
    // fgetc returns the byte as an unsigned value, while a plain char may be negative.
    if (std::fgetc(c) != static_cast<unsigned char>(bytes[0])) fail("c");
    std::fclose(c);
    // std::exit does not destroy local objects, so the child ends without running the feeder's
    // destructor.
    std::exit(0);
  };
  EXPECT_EXIT(readtwice(), ExitedWithCode(0), Exactly(""));
}
