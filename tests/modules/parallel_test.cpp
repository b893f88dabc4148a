#include "memctrl/parallel.h"

#include <omp.h>

#include <cstdint>
#include <limits>

#include "testsupport.h"

TEST(Parallel, ThreadsGrowWithTheWorkUpToTheLimits) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t items, cost, limit;
    int threads;
  };
  const Case cases[] = {
      {0, 16, kMost, 1},                  // no work still runs
      {-5, 16, kMost, 1},                 // nor does a negative count
      {kWorkPerThread - 1, 1, kMost, 1},  // just short of a second thread
      {kWorkPerThread, 2, kMost, 2},      // items times their cost
      {3 * kWorkPerThread / 16, 16, kMost, 3},
      {kWorkPerThread, 64, kMost, 4},  // no more than MaxThreads()
      {kMost, kMost, kMost, 4},        // the product saturates
      {kWorkPerThread, 64, 2, 2},      // a loop's own limit
      {kWorkPerThread, 64, 0, 1},      // a limit below one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsFor(c.items, c.cost, c.limit), c.threads)
        << c.items << " x " << c.cost << " limit " << c.limit;
  }
  EXPECT_EQ(MaxThreads(), 4);
  omp_set_num_threads(saved);
}
