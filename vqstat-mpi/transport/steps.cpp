#include "vqstat-mpi/transport/steps.h"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interfc/messages.h"
#include "interfc/stdoutcheck.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

bool instep = false;

// The error messages of this rank's current step (ranks other than 0), cut
// at the buffer's end: no message of the modules comes near it.
char kept[1 << 16];
std::size_t keptlength = 0;

void KeepError(const char* text) {
  const std::size_t n = std::strlen(text);
  const std::size_t room = sizeof kept - 1 - keptlength;
  const std::size_t taken = n < room ? n : room;
  std::memcpy(kept + keptlength, text, taken);
  keptlength += taken;
  kept[keptlength] = '\0';
}

void PrintError(const char* text) { std::fputs(text, stderr); }

// The modules' exit: inside a step's work it stops the work; elsewhere the
// other ranks cannot be told, and the whole job ends.
void EndOfModules(int status) {
  if (instep) throw StepExit{status};
  std::fflush(stdout);
  std::fflush(stderr);
  AbortRanks(status);
}

int LowestFailedRank(bool failed) {
  int rank = failed ? ThisRank() : RankCount();
  MPI_Allreduce(MPI_IN_PLACE, &rank, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return rank;
}

}  // namespace

void StartSteps() {
  SetExitHandler(&EndOfModules);
  if (ThisRank() == 0) {
    SetErrorSink(&PrintError);
    return;
  }
  SetErrorSink(&KeepError);
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

void BeginStep() {
  instep = true;
  keptlength = 0;
  kept[0] = '\0';
}

void EndStep(bool failed, int status) {
  instep = false;
  const int first = LowestFailedRank(failed);
  if (first == RankCount()) return;
  // The status and the message of the first failure, from its rank.
  std::int64_t head[2] = {status, static_cast<std::int64_t>(keptlength)};
  BroadcastBytes(head, sizeof head, first);
  if (first != 0) {
    BroadcastBytes(kept, head[1], first);
    if (ThisRank() == 0) std::fwrite(kept, 1, static_cast<std::size_t>(head[1]), stderr);
  }
  EndJob(static_cast<int>(head[0]));
}

void EndJob(int status) {
  // Standard output is closed, and its failure reported, before MPI ends:
  // mpirun may stop taking a rank's output once the ranks have ended MPI.
  // The exit then keeps the status of that close (stdoutcheck.h).
  CloseStandardOutput();
  std::fflush(stderr);
  EndRanks();
  std::exit(status);
}
