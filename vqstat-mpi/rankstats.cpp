/*
 * Measures a rank's run as consecutive phases and prints the figures on request. Each mark closes
 * a phase by subtracting the clock, processor time and sent bytes stored at the previous mark,
 * then stores new readings for the next phase. StartRankStats has to come before the first mark,
 * since it sets both clock points; printing reads the table without clearing it.
 */
#include "vqstat-mpi/rankstats.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vqstat-mpi/transport/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostPhases = 16;

Clock::time_point started;
Clock::time_point marked;
struct Phase {
  // Only the pointer is kept, so the text must live until PrintRankStats; a string literal does.
  const char* Name;
  long long Milliseconds;
  long PeakKiB;               // the peak RSS at the phase's end
  long long CpuMilliseconds;  // of all the rank's threads
  long long Sent;             // bytes this rank sent in it
};
Phase phases[kMostPhases];
int phasecount = 0;

long long MillisecondsSince(Clock::time_point then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

}  // namespace

void StartRankStats() { started = marked = Clock::now(); }

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long long CpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Starts at 0 and is not set by StartRankStats, so the first phase also counts processor time
// spent before it.
long long cpumarked = 0;
long long sentmarked = 0;

void MarkPhase(const char* name) {
  const long long cpu = CpuMilliseconds();
  const long long sent = SentBytes();
  // Phases past the sixteenth are dropped, yet the marks below still move on.
  if (phasecount < kMostPhases) {
    phases[phasecount++] =
        Phase{name, MillisecondsSince(marked), PeakKiB(), cpu - cpumarked, sent - sentmarked};
  }
  marked = Clock::now();
  cpumarked = cpu;
  sentmarked = sent;
}

void PrintRankStats() {
  const char* asked = std::getenv("VQ_MPI_STATS");
  if (asked == nullptr || *asked == '\0') return;
  // Each line in one write: mpirun merges the ranks' standard errors, and a
  // line written in pieces could be split by another rank's.
  char line[160 * (kMostPhases + 1)];
  int length = std::snprintf(
      line, sizeof line,
      "vqstat-mpi: rank %d of %d: %lld bytes sent (%lld in record exchanges), peak RSS "
      "%ld KiB, %lld ms\n",
      ThisRank(), RankCount(), static_cast<long long>(SentBytes()),
      static_cast<long long>(ExchangedBytes()), PeakKiB(), MillisecondsSince(started));
  std::fwrite(line, 1, static_cast<std::size_t>(length), stderr);
  length = std::snprintf(line, sizeof line, "vqstat-mpi: rank %d phases:", ThisRank());
  // snprintf returns the length before any cut, so length can pass the buffer's size; the test
  // ends the loop before the remaining size would wrap around.
  for (int p = 0; p < phasecount && length < static_cast<int>(sizeof line); ++p)
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                            "%s %s %lld ms (cpu %lld ms, sent %lld B, peak %ld KiB)",
                            p == 0 ? "" : ",", phases[p].Name, phases[p].Milliseconds,
                            phases[p].CpuMilliseconds, phases[p].Sent, phases[p].PeakKiB);
  // After a cut, the newline takes the place of the last character kept.
  length = std::min(length, static_cast<int>(sizeof line) - 2);
  line[length++] = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(length), stderr);
}
