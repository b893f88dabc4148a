// The main of the tests of vqstat-mpi's layers, run on the ranks of one job
// (mpirun -np n mpi_tests): every rank runs every test in the same order, so
// the collective functions under test meet. A test must call the same
// collectives on every rank whatever it finds (EXPECT, not ASSERT, before a
// collective). Rank 0 reports in full, the others only their failures; the
// job fails when any rank does.
#include <gtest/gtest.h>

#include "vqstat-mpi/transport/transport.h"

int main(int argc, char** argv) {
  StartRanks(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  if (ThisRank() != 0) GTEST_FLAG_SET(brief, true);
  const int result = RUN_ALL_TESTS();
  EndRanks();
  return result;
}
