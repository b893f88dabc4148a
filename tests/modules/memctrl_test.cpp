#include "memctrl/memctrl.h"

#include "testsupport.h"

TEST(Memctrl, NullReleaseIsNotCounted) {
  std::uint32_t before = _ndeallocated;
  deallocate(nullptr);
  EXPECT_EQ(_ndeallocated, before);
}
