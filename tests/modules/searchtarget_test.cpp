/*
 * Checks that vector search can be pinned to one SIMD target, by a direct call or through
 * environment variables. The forcing test compares the name the search code reports with the
 * target mask Highway itself holds. That mask is shared by the whole process, so the test ends by
 * lifting the force. The environment cases run in death-test children, which keeps their setenv
 * calls out of the parent.
 */
#include "cb/kernels/searchtarget.h"

// clang-format off
#include "cb/kernels/simdtargets.h"  // before any Highway header
#include <hwy/targets.h>
// clang-format on

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "searchimplementations.h"
#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// The one target Highway's dispatch is left to run, or "" when it has more.
std::string DispatchedTarget() {
  const std::int64_t left = hwy::SupportedTargets() & HWY_TARGETS;
  // Clearing the lowest set bit leaves zero when a single target remains: 1000 & 0111 is 0, but
  // 1010 & 1001 is 1000, which gives "".
  return (left & (left - 1)) == 0 ? hwy::TargetName(left) : "";
}

TEST(SearchTarget, EveryTargetCanBeForcedByNameInAnyCase) {
  ASSERT_GE(SearchTargetCount(), 1);
  const std::string best = SearchTargetName(0);
  EXPECT_EQ(CurrentSearchTarget(), best);
  for (int t = 0; t < SearchTargetCount(); ++t) {
    std::string name = SearchTargetName(t);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ForceSearchTarget(name.c_str()));
    EXPECT_EQ(CurrentSearchTarget(), std::string(SearchTargetName(t)));
    EXPECT_EQ(DispatchedTarget(), SearchTargetName(t));
  }
  // An unknown name, or one this machine does not run, changes nothing.
  const std::string last = CurrentSearchTarget();
  EXPECT_FALSE(ForceSearchTarget("NOSUCHTARGET"));
  EXPECT_EQ(CurrentSearchTarget(), last);
  EXPECT_TRUE(ForceSearchTarget(nullptr));
  EXPECT_EQ(CurrentSearchTarget(), best);
  // Every target is left again, the best first.
  const std::int64_t left = hwy::SupportedTargets() & HWY_TARGETS;
  // Highway gives better targets lower bits, so the lowest set bit is the best one: 1010 gives
  // 0010.
  EXPECT_EQ(hwy::TargetName(left & -left), best);
  EXPECT_EQ(std::popcount(static_cast<std::uint64_t>(left)), SearchTargetCount());
  EXPECT_TRUE(ForceSearchTarget(""));
  EXPECT_EQ(CurrentSearchTarget(), best);
}

// Names in index order with single spaces, since the refusal message is compared exactly.
std::string TargetList() {
  std::string list;
  for (int t = 0; t < SearchTargetCount(); ++t) {
    if (t > 0) list += ' ';
    list += SearchTargetName(t);
  }
  return list;
}

class SearchEnvironmentDeathTest : public ThreadsafeDeath<testing::Test> {};

TEST_F(SearchEnvironmentDeathTest, ChoosesOrRefuses) {
  // Each child reads the environment afresh, at its first search.
  EXPECT_EXIT(
      {
        setenv("VQ_SEARCH", "Reference", 1);
        ApplySearchEnvironment();
        std::exit(ReferenceSearchForced() && DefaultSearchKernel() == kSearchReference ? 0 : 1);
      },
      ExitedWithCode(0), Exactly(""));
  // The last target differs from the default whenever there are several, so a match shows that
  // VQ_SIMD took effect.
  const std::string last = SearchTargetName(SearchTargetCount() - 1);
  EXPECT_EXIT(
      {
        setenv("VQ_SIMD", last.c_str(), 1);
        ApplySearchEnvironment();
        std::exit(CurrentSearchTarget() == last && DefaultSearchKernel() == kSearchFast ? 0 : 1);
      },
      ExitedWithCode(0), Exactly(""));
  // The child has no exit call of its own, so status 255 must come from ApplySearchEnvironment.
  EXPECT_EXIT(
      {
        setenv("VQ_SEARCH", "quick", 1);
        ApplySearchEnvironment();
      },
      ExitedWithCode(255), Exactly("ERROR: VQ_SEARCH=quick is neither reference nor fast.\n"));
  EXPECT_EXIT(
      {
        setenv("VQ_SIMD", "MMX", 1);
        ApplySearchEnvironment();
      },
      ExitedWithCode(255),
      Exactly("ERROR: VQ_SIMD=MMX is not a SIMD target of this machine (it runs " + TargetList() +
              ").\n"));
}

}  // namespace
