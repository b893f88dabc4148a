// Scope-bound owners for the unit tests: a set and a partitioning that free
// their blocks at the end of their scope, and a guard that checks there that
// the memory accounting is back where it started. A test that stops at a
// failed ASSERT therefore leaks nothing, and a block the code under test
// forgets is still reported.
//
// Declare the guard before the owners: they are released first, then the
// guard compares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "memctrl/memctrl.h"

// Blocks allocated through the accounting and not released yet.
inline std::int64_t OutstandingBlocks() {
  return static_cast<std::int64_t>(_nallocated) - static_cast<std::int64_t>(_ndeallocated);
}

// Checks at the end of its scope that as many blocks are outstanding as at its
// start.
class BalanceGuard {
 public:
  BalanceGuard() : outstanding_(OutstandingBlocks()), allocated_(_nallocated) {}
  ~BalanceGuard() {
    EXPECT_EQ(OutstandingBlocks(), outstanding_) << "blocks allocated and not released";
  }
  BalanceGuard(const BalanceGuard&) = delete;
  BalanceGuard& operator=(const BalanceGuard&) = delete;

  // Blocks outstanding now beyond those at the start.
  std::int64_t Added() const { return OutstandingBlocks() - outstanding_; }
  // Blocks allocated since the start, released or not.
  std::uint32_t Allocations() const { return _nallocated - allocated_; }

 private:
  std::int64_t outstanding_;
  std::uint32_t allocated_;
};

// A fixture whose every test is balanced: checked after the test body, when
// its owners are gone.
class BalancedAllocations : public testing::Test {
 protected:
  void SetUp() override { balance_.emplace(); }
  void TearDown() override { balance_.reset(); }

 private:
  std::optional<BalanceGuard> balance_;
};

// A set whose blocks the test owns: made by the modules into it (ReadCodebook,
// CreateNewCodebook, ...) or taken over from a builder that returns a plain
// record. It is the record itself, so a test reads and passes it as one.
struct OwnedSet : Codebook {
  OwnedSet() : Codebook{} {}
  OwnedSet(const Codebook& made) : Codebook(made) {}  // takes over made's blocks
  ~OwnedSet() { FreeCodebook(*this); }
  OwnedSet(const OwnedSet&) = delete;
  OwnedSet& operator=(const OwnedSet&) = delete;
};

// A partitioning whose blocks the test owns, as OwnedSet.
struct OwnedPartitioning : Partitioning {
  OwnedPartitioning() : Partitioning{} {}
  OwnedPartitioning(const Partitioning& made) : Partitioning(made) {}  // takes over
  ~OwnedPartitioning() { FreePartitioning(*this); }
  OwnedPartitioning(const OwnedPartitioning&) = delete;
  OwnedPartitioning& operator=(const OwnedPartitioning&) = delete;
};
