// The choice every search makes, in one place. A search offers its candidates
// to the best so far, the start candidate first and then the code vectors in
// ascending order; a candidate replaces the best only when it is strictly
// nearer. So the start candidate wins every tie, then the lowest index, and the
// choice depends only on the distances, however they were computed: the
// reference search and every fast kernel choose alike wherever their distances
// agree.
#pragma once

#include <cassert>
#include <cstdint>

#include "cb/distance.h"

struct Nearest {
  int Index;
  std::int64_t Distance;
};

// Offers a candidate; true when it became the best.
inline bool Offer(Nearest& best, int index, std::int64_t distance) {
  if (distance < best.Distance) {
    best = Nearest{index, distance};
    return true;
  }
  return false;
}

// The search over `count` code vectors from the start candidate:
// distance(j, bound) gives the distance of code vector j under the bound, the
// best distance so far (kNoBound for the start). Every code vector is offered,
// the start too. An exact match ends the scan: nothing can be strictly nearer.
// When the start itself is at 0 the scan runs on with bound 0.
template <typename Distance>
Nearest ScanFrom(int count, int start, Distance distance) {
  assert(start >= 0 && start < count);
  Nearest best{start, distance(start, kNoBound)};
  for (int j = 0; j < count; ++j) {
    if (Offer(best, j, distance(j, best.Distance)) && best.Distance == 0) break;
  }
  return best;
}
