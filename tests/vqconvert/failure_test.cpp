#include "readers/failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "convertsupport.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"
#include "readers/streams/outputstream.h"
#include "vqversion.h"

TEST(Failure, ModuleMessagesAndWarningsCarryTheInnermostFileName) {
  Captured run = CaptureOutput([] {
    ModuleContext outer("outer.ts");
    PrintMessage("WARNING: first ");
    PrintMessage("part.\n");
    {
      ModuleContext inner("inner.pa");
      PrintMessage("WARNING: inner.\n");
    }
    PrintMessage("WARNING: after.\n");
  });
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vqconvert: outer.ts: WARNING: first part.\n"
            "vqconvert: inner.pa: WARNING: inner.\n"
            "vqconvert: outer.ts: WARNING: after.\n");
  auto fail = [] {
    ModuleContext context("bad.ts");
    PrintMessage("WARNING: kept.\n");
    ErrorMessage("ERROR: Invalid file mode:%d", 2);
    ExitProcess(-1);
  };
  EXPECT_FAILS_WITH(
      fail(), "vqconvert: bad.ts: WARNING: kept.\nvqconvert: bad.ts: ERROR: Invalid file mode:2\n");
}

TEST(Failure, AFailedRunRemovesItsOutputsInProgress) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("old", "old");
  // The death test runs this in a child process that shares the folder, so the parent can inspect
  // what the child left there. Both the unfinished replacement and the scratch file must be gone,
  // with the old content intact.
  auto fail = [] {
    SafeWrite write;
    BeginSafeWrite(write, "old", 1);
    std::fputs("new", write.File);
    RegisterPendingWrite(&write);
    WriteBytes("scratch", "x");
    RegisterTemporaryFile("scratch");
    Fail("stopped");
  };
  EXPECT_FAILS_WITH(fail(), "vqconvert: stopped\n");
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"old"});
  EXPECT_EQ(ReadBytes("old"), "old");
}

TEST(Failure, AnOutputDroppedBeforeItsCommitLeavesNothingBehind) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("old", "old");
  const std::uint32_t outstanding = _nallocated - _ndeallocated;
  // A file replaced through a temporary one, and a device written directly.
  for (const char* name : {"old", "/dev/null"}) {
    OutputStream out(name, false, true);
    out.Write("new");
  }
  EXPECT_EQ(_nallocated - _ndeallocated, outstanding);
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"old"});
  EXPECT_EQ(ReadBytes("old"), "old");
  // Neither is still among the outputs that a failure abandons.
  EXPECT_FAILS_WITH(Fail("stopped"), "vqconvert: stopped\n");
}

TEST(Failure, AFailedWriteOfStandardOutputIsAnErrorWithStatusOne) {
  // vqconvert --version with standard output on a full device.
  TempDir dir;
  const std::string errors = dir.file("stderr");
  pid_t child = fork();
  if (child == 0) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) _exit(120);
    dup2(full, 1);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) _exit(121);
    dup2(err, 2);
    execl(VQCONVERT_BINARY, "vqconvert", "--version", static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(errors),
            "vqconvert: ERROR: Couldn't write the standard output (No space left on device)\n");
  ProcessResult ok = RunProcess(VQCONVERT_BINARY, {"--version"}, dir.path());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "vqconvert " VQ_VERSION "\n");
  EXPECT_EQ(ok.err, "");
}

namespace {

// The size of the first file of the folder whose name begins with prefix; -1
// when there is none.
long long SizeOfFileBeginning(const std::string& folder, const std::string& prefix) {
  for (const std::string& name : FilesIn(folder)) {
    struct stat info;
    if (name.compare(0, prefix.size(), prefix) == 0 &&
        stat((folder + "/" + name).c_str(), &info) == 0)
      return info.st_size;
  }
  return -1;
}

// Runs vqconvert --force in.npy output in folder and sends it the signal once
// its temporary file beside output holds at least bytes (0: as soon as it is
// there). Returns how the run ended; false in seen when no temporary appeared.
int SignalDuringWrite(const std::string& folder, const std::string& output, int signal,
                      long long bytes, bool& seen) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(VQCONVERT_BINARY, "vqconvert", "--force", "in.npy", output.c_str(),
          static_cast<char*>(nullptr));
    _exit(122);
  }
  seen = false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (SizeOfFileBeginning(folder, "." + output + ".") >= bytes) {
      seen = true;
      kill(child, signal);
      waitpid(child, &status, 0);
      break;
    }
    usleep(100);
  }
  return status;
}

}  // namespace

TEST(Failure, ASignalDuringALargeWriteLeavesTheOldFileAndNothingBeside) {
  TempDir dir;
  // 2,000,000 vectors of 16 bytes: tens of megabytes to write, in either writer
  // (the converter's own stream for .csv, the modules' for .ts).
  constexpr int kVectors = 2000000;
  std::string data(static_cast<std::size_t>(kVectors) * 16, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  WriteBytes(dir.file("in.npy"),
             NpyFile("{'descr': '|u1', 'fortran_order': False, 'shape': (2000000, 16), }", data));
  const struct {
    const char* output;
    int signal;
    long long bytes;
  } cases[] = {{"out.csv", SIGINT, 0},
               {"out.csv", SIGTERM, 8 << 20},
               {"out.ts", SIGTERM, 0},
               {"out.ts", SIGINT, 4 << 20},
               {"out.csv", SIGHUP, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + strsignal(c.signal) + " at " +
                 std::to_string(c.bytes) + " bytes");
    // On a busy machine the run may finish its write between the look at its
    // temporary and the signal; such a try shows nothing, and is made again.
    bool seen = false;
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      WriteBytes(dir.file(c.output), "old");
      status = SignalDuringWrite(dir.path(), c.output, c.signal, c.bytes, seen);
      if (!seen || !WIFEXITED(status)) break;
    }
    ASSERT_TRUE(seen) << "the run ended before its write reached that point";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(ReadBytes(dir.file(c.output)), "old");
    std::remove(dir.file(c.output).c_str());
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"in.npy"});
  }
}
