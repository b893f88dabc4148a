// The memory budget of a run: how much memory a run may hold before it works
// in shares streamed from its files instead of holding its sets whole. The
// budget is the environment's VQ_MEMORY when set, otherwise half of the
// memory the system reports as available.
#pragma once

#include <cstdint>

struct MemoryBudget {
  std::int64_t Bytes;  // what a run may hold
  // VQ_MEMORY=0: every run works in shares, each as small as it can be (one
  // record), so that every edge between shares is crossed.
  bool Smallest;
};

// The budget of this process, read once. VQ_MEMORY holds a number of bytes,
// or of KiB, MiB, GiB or TiB with the suffix K, M, G or T (letter case does
// not matter): "4G", "1536M", "0". Any other text ends the process with
// "ERROR: VQ_MEMORY=%s is not a size (a number of bytes, or with K, M, G or
// T).\n"; an empty VQ_MEMORY counts as unset.
MemoryBudget RunMemoryBudget();

// The budget of a text (as RunMemoryBudget reads VQ_MEMORY): false for a text
// that is not a size.
bool ParseMemorySize(const char* text, std::int64_t& bytes);

// a x b for byte counts (both at least 0), or the largest std::int64_t where
// the product does not fit: a header's claims alone can make a set's records
// 2^31 and a record's bytes 2^33, long before any record is read.
std::int64_t SaturatedProduct(std::int64_t a, std::int64_t b);

// Half of the memory available now (MemAvailable of /proc/meminfo, else the
// free pages), at least 64 MiB.
std::int64_t DefaultMemoryBudget();
