// Blocks of several megabytes (placed on large pages) behave as any other:
// usable in full, counted, released, also as groups whose blocks are released
// in mixed order.
#include <cstdint>
#include <cstring>

#include "memctrl/memctrl.h"
#include "owners.h"

TEST(MemctrlLargeBlocks, UsableCountedAndReleased) {
  BalanceGuard balance;
  // Sizes below, at and above the large page, none a multiple of it but one.
  const std::int64_t sizes[] = {(std::int64_t{2} << 20) - 1, std::int64_t{2} << 20,
                                (std::int64_t{5} << 20) + 3};
  for (std::int64_t size : sizes) {
    auto* block = static_cast<unsigned char*>(allocatememory(size, "modules/cb", __LINE__));
    std::memset(block, 0xA5, static_cast<std::size_t>(size));
    EXPECT_EQ(block[size - 1], 0xA5);
    deallocate(block);
  }
  const std::int64_t count = 3, blocksize = (std::int64_t{3} << 20) + 8;
  auto* group =
      static_cast<unsigned char*>(allocategroup(count, blocksize, "modules/cb", __LINE__));
  std::memset(group, 1, static_cast<std::size_t>(count * blocksize));
  deallocate(group + blocksize);
  EXPECT_EQ(group[count * blocksize - 1], 1);
  deallocate(group + 2 * blocksize);
  deallocate(group);
  EXPECT_EQ(balance.Allocations(), 6u);
}
