/*
 * Checks that containers on the counting allocator balance two global counters, and that a failed
 * request exits naming its source.
 */
#include "memctrl/counted.h"

#include <limits>

#include "testsupport.h"

using testing::ExitedWithCode;

TEST(Counted, ContainersCountTheirBlocksAndReturnThemOnEveryWayOut) {
  const std::uint32_t allocated = _nallocated, deallocated = _ndeallocated;
  {
    CountedVector<int, "modules/cb"> numbers(5);
    EXPECT_EQ(numbers[4], 0);  // value-initialised
    CountedVector<CountedVector<int, "modules/cb">, "modules/cb"> nested(2);
    nested[1].assign(3, 7);
    CountedString<"vqconvert"> text(100, 'x');
    // One block each for numbers, the outer vector, nested[1] and text; nested[0] stays empty and
    // takes none. Differences are used because the counters are global.
    EXPECT_EQ(_nallocated - allocated, 4u);
  }
  EXPECT_EQ(_nallocated - allocated, _ndeallocated - deallocated);
}

TEST(CountedDeathTest, AFailedRequestNamesTheSource) {
  Counted<double, "modules/file"> allocator;
  EXPECT_EXIT(
      (_nallocated = _ndeallocated,
       allocator.allocate(std::numeric_limits<std::size_t>::max() / 4)),
      ExitedWithCode(1),
      "^\nallocate: Out of memory in file `modules/file' in line [0-9]+\\. Requiring -?[0-9]+\n$");
}
