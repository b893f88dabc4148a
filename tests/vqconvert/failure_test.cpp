#include "vqconvert/failure.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "convertsupport.h"
#include "interfc/messages.h"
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
