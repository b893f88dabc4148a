// The search implementations in turn, for the tests that hold every fast
// kernel to the reference search.
#pragma once

#include <gtest/gtest.h>

#include "cb/kernels/searchtarget.h"
#include "cb/search.h"

// Death tests of code that may have started threads (the searches run on
// OpenMP threads): the child runs the test afresh instead of a bare fork.
template <typename Base>
class ThreadsafeDeath : public Base {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Base::SetUp();
  }
};

// Every implementation of the searches in turn, as the kernel argument of the
// entry points that take one: the reference search, then the fast kernels on
// each SIMD target this machine runs, each target forced while its turn lasts
// and the best one restored at the end.
//   for (int kernel : EveryImplementation()) { ... }
class EveryImplementation {
 public:
  class Iterator {
   public:
    Iterator(int turn, bool apply) : turn_(turn) {
      if (apply) Apply();
    }
    int operator*() const { return turn_ == 0 ? kSearchReference : kSearchFast; }
    Iterator& operator++() {
      ++turn_;
      Apply();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return turn_ != other.turn_; }

   private:
    void Apply() const {
      const int target = turn_ - 1;
      ForceSearchTarget(target >= 0 && target < SearchTargetCount() ? SearchTargetName(target)
                                                                    : nullptr);
    }
    int turn_;
  };
  Iterator begin() const { return Iterator(0, true); }
  Iterator end() const { return Iterator(SearchTargetCount() + 1, false); }
};

// The fast kernels on each SIMD target this machine runs in turn: f() runs with
// the target forced; the best one is restored at the end.
template <typename F>
void OnEveryTarget(F f) {
  for (int t = 0; t < SearchTargetCount(); ++t) {
    ForceSearchTarget(SearchTargetName(t));
    SCOPED_TRACE(testing::Message() << "target " << SearchTargetName(t));
    f();
  }
  ForceSearchTarget(nullptr);
}
