// How the tool's threads wait between their parallel steps: asleep, unless the
// environment says how.
//
// The OpenMP runtime's default spins for milliseconds after every parallel
// step. On a machine shared with other work, or running several of these runs
// at once, the spinning threads keep cores from the threads still working: a
// run then takes longer and several times the processor time, and the first
// parallel step waits for its threads to start. So a run started without
// OMP_WAIT_POLICY or GOMP_SPINCOUNT gets OMP_WAIT_POLICY=passive.
//
// The runtime reads its settings as it is set up. Where the program takes
// GCC's runtime in from its archive (VQ_OPENMP_IN_PROGRAM: a static build with
// GCC, see vq_sleeping_waits in cmake/tooltargets.cmake), the runtime is set up
// among the program's own constructors, and one of the first priority sets the
// variable before it. A shared runtime is set up before any code of the
// program, so there the program starts itself again with the variable, with
// the same arguments, before any library is set up (about a millisecond) and
// before anything is read or written. Where that cannot be done (no /proc,
// exec refused, an environment of more than kMostVariables variables) the run
// goes on as it is. Under valgrind, which follows an exec only when told to,
// it is left out. Linked into the vqstat, vqstat-mpi and vqeval programs and
// the benchmark's phase timers, not into the libraries or the fuzz targets.
#if VQ_OPENMP_IN_PROGRAM

#include <cstdlib>

namespace {

[[gnu::constructor(101)]] void SleepWhileWaiting() {
  if (std::getenv("OMP_WAIT_POLICY") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr)
    setenv("OMP_WAIT_POLICY", "passive", 0);
}

}  // namespace

#else

#include <unistd.h>

namespace {

constexpr int kMostVariables = 4096;

// No library function is called before exec: the C library is not set up yet.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

bool Contains(const char* text, const char* part) {
  for (; *text != '\0'; ++text)
    if (StartsWith(text, part)) return true;
  return false;
}

void SleepWhileWaiting(int, char** argv, char** envp) {
  if (argv == nullptr || envp == nullptr) return;
  char* environment[kMostVariables + 2];
  int count = 0;
  for (; envp[count] != nullptr; ++count) {
    const char* variable = envp[count];
    if (count == kMostVariables || StartsWith(variable, "OMP_WAIT_POLICY=") ||
        StartsWith(variable, "GOMP_SPINCOUNT=") ||
        (StartsWith(variable, "LD_PRELOAD=") && Contains(variable, "vgpreload")))
      return;
    environment[count] = envp[count];
  }
  static char passive[] = "OMP_WAIT_POLICY=passive";
  environment[count] = passive;
  environment[count + 1] = nullptr;
  execve("/proc/self/exe", argv, environment);
}

// Called with the program's arguments and environment before the libraries'
// own set-up.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kSleepWhileWaiting)(int, char**, char**) = SleepWhileWaiting;

}  // namespace

#endif
