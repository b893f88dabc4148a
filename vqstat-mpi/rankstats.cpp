#include "vqstat-mpi/rankstats.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vqstat-mpi/transport/transport.h"

namespace {

std::chrono::steady_clock::time_point started;

}  // namespace

void StartRankStats() { started = std::chrono::steady_clock::now(); }

void PrintRankStats() {
  const char* asked = std::getenv("VQ_MPI_STATS");
  if (asked == nullptr || *asked == '\0') return;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::fprintf(stderr,
               "vqstat-mpi: rank %d of %d: %lld bytes sent (%lld in record exchanges), peak RSS "
               "%ld KiB, %lld ms\n",
               ThisRank(), RankCount(), static_cast<long long>(SentBytes()),
               static_cast<long long>(ExchangedBytes()), usage.ru_maxrss,
               static_cast<long long>(elapsed.count()));
}
