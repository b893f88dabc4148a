#include "file/safewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "file/safewriteregistry.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"

namespace {

// Writes text through a safe write of path; the outcome and what it printed.
struct Written {
  bool ok;
  std::string err;
};
// When BeginSafeWrite refuses, the return leaves only the lambda, so ok stays false and the
// printed error is still collected.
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

  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was
  // not carried over would show.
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

  // Renaming a new file onto the link's own path would replace the link, so the write has to reach
  // data/set through it.
  EXPECT_TRUE(WriteWhole(dir.file("link"), "new", 1).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(ReadBytes(dir.file("data/set")), "new");
  EXPECT_EQ(EntriesOf(dir.file("data")), std::vector<std::string>{"set"});

  Written nofolder = WriteWhole(dir.file("dangling"), "x", 1);
  EXPECT_FALSE(nofolder.ok);
  // The message names the path the caller gave, not the link's target.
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
  // The writer has closed its end by now, but the 16 bytes stay in the pipe because the reader is
  // still open.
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
  // With the reader closed, a blocking open for writing would wait for a new one, so the refusal
  // has to come before such an open.
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.err, "ERROR: File already exists: " + fifo + "\n");
}

namespace {

// Sets a file's times one hour back: a file left before this process began.
void MakeOld(const std::string& path) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// In a child: begins a safe write of path over its old file, writes a little,
// says so, and waits for a word from the parent, which sends the signal first;
// a child that lives on commits the write. Returns how the child ended.
int InterruptedWrite(const std::string& path, int signal, void (*setup)()) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(go[1]);
    if (setup != nullptr) setup();
    InstallTemporaryFileCleanup();
    SafeWrite write;
    if (!BeginSafeWrite(write, path.c_str(), 1)) _exit(120);
    std::fputs("new", write.File);
    std::fflush(write.File);
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(121);
    _exit(CommitSafeWrite(write) ? 0 : 122);
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) == 1) kill(child, signal);
  // Our own read end stays open, so the word fits the pipe even when the child
  // is gone; a child that the signal ends never reads it.
  if (::write(go[1], "g", 1) != 1) kill(child, SIGKILL);
  close(ready[0]);
  close(go[0]);
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

void IgnoreHangup() { std::signal(SIGHUP, SIG_IGN); }

}  // namespace

TEST(SafeWrite, ASignalThatEndsTheProcessRemovesTheTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    WriteBytes(dir.file("out"), "old");
    const int status = InterruptedWrite(dir.file("out"), signal, nullptr);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the process ends by the signal, as without the handler";
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"out"});
    EXPECT_EQ(ReadBytes(dir.file("out")), "old");
  }
  // A signal the process was started to ignore stays ignored (nohup).
  TempDir dir;
  WriteBytes(dir.file("out"), "old");
  const int status = InterruptedWrite(dir.file("out"), SIGHUP, IgnoreHangup);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(dir.file("out")), "new");
}

TEST(SafeWrite, AFileTooLargeForItsLimitLeavesNoTemporaryFile) {
  // SIGXFSZ at its default: the write beyond the limit ends the process.
  TempDir dir;
  WriteBytes(dir.file("out"), "old");
  const pid_t child = fork();
  if (child == 0) {
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    InstallTemporaryFileCleanup();
    SafeWrite write;
    if (!BeginSafeWrite(write, dir.file("out").c_str(), 1)) _exit(120);
    const std::string block(65536, 'x');
    std::fwrite(block.data(), 1, block.size(), write.File);
    _exit(CommitSafeWrite(write) ? 0 : 122);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadBytes(dir.file("out")), "old");
}

TEST(SafeWrite, TheNextWriteRemovesOnlyStaleTemporaryFilesOfItsTarget) {
  TempDir dir;
  BalanceGuard balance;
  const std::vector<std::string> stale = {".out.Ab3dE9", ".out.zzzzzz"};
  // Recent (possibly a write of another process now), locked (a write in
  // progress), another pattern, another target.
  const std::vector<std::string> kept = {".out.recent", ".out.Locked",  ".out.Ab3dE99",
                                         ".out.a-b.c1", ".outx.Ab3dE9", ".other.Ab3dE9"};
  for (const std::string& name : stale) {
    WriteBytes(dir.file(name), "left by a killed write");
    MakeOld(dir.file(name));
  }
  for (const std::string& name : kept) {
    WriteBytes(dir.file(name), "kept");
    if (name != ".out.recent") MakeOld(dir.file(name));
  }
  const int locked = open(dir.file(".out.Locked").c_str(), O_RDONLY);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);

  EXPECT_TRUE(WriteWhole(dir.file("out"), "new", 1).ok);
  close(locked);
  std::vector<std::string> expected = kept;
  expected.push_back("out");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntriesOf(dir.path()), expected);
}

TEST(SafeWriteRegistry, HoldsWhatFitsAndRemovesWhatItHolds) {
  TempDir dir;
  EXPECT_FALSE(RegisterTemporaryFile(std::string(kLongestTemporaryPath, 'x').c_str()));
  std::vector<std::string> names;
  for (int i = 0; i < kMaxTemporaryFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%d", i);
    names.push_back(dir.file(name));
    WriteBytes(names.back(), "x");
    ASSERT_TRUE(RegisterTemporaryFile(names.back().c_str()));
  }
  EXPECT_FALSE(RegisterTemporaryFile(dir.file("one more").c_str())) << "the registry is full";
  ForgetTemporaryFile(names.front().c_str());
  RemoveTemporaryFiles();
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"t0"})
      << "only the forgotten one stays";
  EXPECT_TRUE(RegisterTemporaryFile(names.front().c_str())) << "room again";
  RemoveTemporaryFiles();
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{});
}
