#include "file/safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"

namespace {

// Writes text through a safe write of path; the outcome and what it printed.
struct Written {
  bool ok;
  std::string err;
};
Written WriteWhole(const std::string& path, const std::string& text, int overwrite) {
  Written w{false, ""};
  w.err = CaptureOutput([&] {
            SafeWrite write;
            if (!BeginSafeWrite(write, path.c_str(), overwrite)) return;
            std::fputs(text.c_str(), write.File);
            w.ok = CommitSafeWrite(write);
          }).err;
  return w;
}

}  // namespace

TEST(SafeWrite, CreatesAndReplacesWholeFilesLeavingNothingBeside) {
  TempDir dir;
  BalanceGuard balance;
  Written first = WriteWhole(dir.file("out"), "first", 0);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ReadBytes(dir.file("out")), "first");

  Written refused = WriteWhole(dir.file("out"), "second", 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.err, "ERROR: File already exists: " + dir.file("out") + "\n");
  EXPECT_EQ(ReadBytes(dir.file("out")), "first");

  ASSERT_EQ(chmod(dir.file("out").c_str(), 0640), 0);
  EXPECT_TRUE(WriteWhole(dir.file("out"), "second", 1).ok);
  EXPECT_EQ(ReadBytes(dir.file("out")), "second");
  struct stat info;
  ASSERT_EQ(stat(dir.file("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"out"}) << "no temporary file left";
}

TEST(SafeWrite, AFailedOrAbandonedWriteKeepsTheOldFile) {
  TempDir dir;
  WriteBytes(dir.file("out"), "old");
  BalanceGuard balance;

  std::string err = CaptureOutput([&] {
                      SafeWrite write;
                      ASSERT_TRUE(BeginSafeWrite(write, dir.file("out").c_str(), 1));
                      std::fputs("new", write.File);
                      // The data cannot reach the file: the flush fails.
                      close(fileno(write.File));
                      EXPECT_FALSE(CommitSafeWrite(write));
                      EXPECT_EQ(write.File, nullptr);
                    }).err;
  EXPECT_EQ(err, "ERROR: Couldn't write the file: " + dir.file("out") + " (Bad file descriptor)\n");
  EXPECT_EQ(ReadBytes(dir.file("out")), "old");

  SafeWrite write;
  ASSERT_TRUE(BeginSafeWrite(write, dir.file("out").c_str(), 1));
  std::fputs("new", write.File);
  AbandonSafeWrite(write);
  AbandonSafeWrite(write);  // a second call finds nothing to do
  EXPECT_EQ(ReadBytes(dir.file("out")), "old");
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"out"});
}

TEST(SafeWrite, ALinkKeepsPointingToTheFileItNames) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("data"));
  WriteBytes(dir.file("data/set"), "old");
  ASSERT_EQ(symlink("data/set", dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/set", dir.file("dangling").c_str()), 0);

  EXPECT_TRUE(WriteWhole(dir.file("link"), "new", 1).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(ReadBytes(dir.file("data/set")), "new");
  EXPECT_EQ(EntriesOf(dir.file("data")), std::vector<std::string>{"set"});

  Written nofolder = WriteWhole(dir.file("dangling"), "x", 1);
  EXPECT_FALSE(nofolder.ok);
  EXPECT_EQ(nofolder.err, "ERROR: Couldn't open the file: " + dir.file("dangling") +
                              " (No such file or directory)\n");
}

TEST(SafeWrite, APipeIsWrittenDirectly) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The test holds the reading end, so opening the pipe for writing does not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  BalanceGuard balance;
  Written piped = WriteWhole(fifo, "through the pipe", 1);
  EXPECT_TRUE(piped.ok);
  EXPECT_EQ(piped.err, "");
  char buffer[64] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer - 1), 16);
  EXPECT_STREQ(buffer, "through the pipe");
  close(reader);
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe is not replaced by a file";
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"fifo"});
  EXPECT_EQ(balance.Added(), 0);

  // Like any existing path, it is written only with the overwrite flag 1.
  Written refused = WriteWhole(fifo, "x", 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.err, "ERROR: File already exists: " + fifo + "\n");
}
