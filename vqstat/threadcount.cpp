/*
 * Lets OpenMP shrink its thread teams by default.
 */
#include "vqstat/threadcount.h"

#include <omp.h>

#include <cstdlib>

void AdaptThreadsToLoad() {
  // Any OMP_DYNAMIC value, even false, prevents this call.
  if (std::getenv("OMP_DYNAMIC") == nullptr) omp_set_dynamic(1);
}
