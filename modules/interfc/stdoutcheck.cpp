#include "interfc/stdoutcheck.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interfc/messages.h"

namespace {

int closedresult = -1;  // -1: not closed yet; else the result of the first close
bool registered = false;

void CheckAtExit() {
  // exit must not be called again from an exit handler: _exit ends at once.
  if (CloseStandardOutput() == 0) _exit(-1);
}

}  // namespace

int CloseStandardOutput() {
  if (closedresult >= 0) return closedresult;
  // A tool that wrote nothing may run with standard output closed (">&-"):
  // closing it then fails with EBADF although nothing was lost.
  const bool written = __fpending(stdout) > 0 || std::ferror(stdout) != 0;
  bool failed = false;
  int reason = 0;  // 0: failed for a reason no longer known
  errno = 0;
  if (std::fflush(stdout) != 0) {
    failed = true;
    reason = errno;
  }
  // An earlier write may have failed with nothing left to flush now; the stream
  // keeps only the fact, not its reason.
  if (std::ferror(stdout) != 0) failed = true;
  errno = 0;
  if (std::fclose(stdout) != 0 && !failed && (written || errno != EBADF)) {
    failed = true;
    reason = errno;
  }
  closedresult = failed ? 0 : 1;
  if (failed && reason != 0)
    ErrorMessage("ERROR: Couldn't write the standard output (%s)\n", std::strerror(reason));
  else if (failed)
    ErrorMessage("ERROR: Couldn't write the standard output\n");
  return closedresult;
}

void ForgetStandardOutputClose() { closedresult = -1; }

void CheckStandardOutputAtExit() {
  if (registered) return;
  registered = true;
  std::atexit(CheckAtExit);
}
