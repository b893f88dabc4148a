#include "interfc/stdoutcheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "interfc/messages.h"
#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

const std::string kFull = "ERROR: Couldn't write the standard output (No space left on device)\n";

// Points standard output of a death-test child at path (descriptor 1 may be
// closed). The parent's pending output is flushed first, so that the child does
// not inherit and repeat it.
void StdoutTo(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || dup2(fd, 1) < 0) std::abort();
  if (fd != 1) close(fd);
}

class StdoutCheckDeathTest : public testing::Test {
 protected:
  void SetUp() override { std::fflush(stdout); }
  TempDir dir_;
};

}  // namespace

TEST_F(StdoutCheckDeathTest, CloseReportsALostReportOnce) {
  EXPECT_EXIT(
      {
        StdoutTo("/dev/full");
        std::printf("MSE Distortion = %9.4f\n", 1.5);
        const int first = CloseStandardOutput();
        const int second = CloseStandardOutput();
        _exit(10 * first + second);
      },
      ExitedWithCode(0), Exactly(kFull));

  const std::string out = dir_.file("out");
  EXPECT_EXIT(
      {
        StdoutTo(out.c_str());
        std::printf("report\n");
        _exit(CloseStandardOutput() == 1 ? 0 : 1);
      },
      ExitedWithCode(0), Exactly(""));
  EXPECT_EQ(ReadBytes(out), "report\n");

  // Standard output closed by the caller: lost only when something was written.
  EXPECT_EXIT(
      {
        close(1);
        std::printf("report\n");
        _exit(CloseStandardOutput());
      },
      ExitedWithCode(0),
      Exactly("ERROR: Couldn't write the standard output (Bad file descriptor)\n"));
  EXPECT_EXIT(
      {
        close(1);
        _exit(CloseStandardOutput());
      },
      ExitedWithCode(1), Exactly(""));
}

// A host that runs a tool again gives it a new standard output: once the last
// close is forgotten, the new stream is checked and closed in its turn.
TEST_F(StdoutCheckDeathTest, AForgottenCloseChecksTheNextStream) {
  const std::string out = dir_.file("out");
  EXPECT_EXIT(
      {
        StdoutTo(out.c_str());
        std::printf("first run\n");
        const int first = CloseStandardOutput();
        StdoutTo("/dev/full");
        stdout = fdopen(1, "w");
        ForgetStandardOutputClose();
        std::printf("second run\n");
        const int second = CloseStandardOutput();
        _exit(10 * first + second + (fcntl(1, F_GETFD) == -1 ? 0 : 5));
      },
      ExitedWithCode(10), Exactly(kFull));
  EXPECT_EQ(ReadBytes(out), "first run\n");
}

// A failure already met by an earlier flush (every module message flushes) is
// still reported at the close, when nothing is left to write; its reason is
// gone by then.
TEST_F(StdoutCheckDeathTest, AnEarlierFailedFlushCounts) {
  EXPECT_EXIT(
      {
        StdoutTo("/dev/full");
        PrintMessage("WARNING: something\n");
        _exit(CloseStandardOutput());
      },
      ExitedWithCode(0), Exactly("ERROR: Couldn't write the standard output\n"));
}

// Every way out through exit ends with 255 when the output was lost, and keeps
// its status when it was delivered.
TEST_F(StdoutCheckDeathTest, TheCheckAtExitCoversEveryEnd) {
  struct Case {
    const char* what;
    bool full;
    void (*end)();
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"return 0, lost", true, [] { std::exit(0); }, 255, kFull},
      {"refusal, lost", true, [] { std::exit(-1); }, 255, kFull},
      {"ExitProcess(1), lost", true, [] { ExitProcess(1); }, 255, kFull},
      {"return 0, delivered", false, [] { std::exit(0); }, 0, ""},
      {"ExitProcess(1), delivered", false, [] { ExitProcess(1); }, 1, ""},
  };
  const std::string out = dir_.file("out");
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          StdoutTo(c.full ? "/dev/full" : out.c_str());
          CheckStandardOutputAtExit();
          CheckStandardOutputAtExit();  // one check, one report
          std::printf("report\n");
          c.end();
        },
        ExitedWithCode(c.status), Exactly(c.err))
        << c.what;
  }
  EXPECT_EQ(ReadBytes(out), "report\n");
}
