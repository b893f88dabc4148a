#include "cb/shares/streamedduplicates.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "cb/fileformat.h"
#include "cb/shares/shareduplicates.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";
constexpr int kMostBits = 6;   // 64 buckets at most: the registry's files stay few
constexpr int kGroupBits = 8;  // groups of a bucket's part sorted on their own
constexpr std::int64_t kReadBytes = std::int64_t{4} << 20;  // of a bucket at a time

// Memory per entry while a bucket is counted: its bytes, a copy, its hash
// and its place in the order.
std::int64_t CountingBytes(int vectorsize, int width) {
  return 2 * static_cast<std::int64_t>(vectorsize) * width + 16;
}

void Pack(const int* vector, int n, int width, unsigned char* out) {
  for (int k = 0; k < n; ++k) {
    const auto value = static_cast<std::uint32_t>(vector[k]);
    assert(width == 4 || (value >> (8 * width)) == 0);
    for (int b = 0; b < width; ++b)
      out[k * width + b] = static_cast<unsigned char>(value >> (8 * b));
  }
}

std::uint64_t PackedHash(const unsigned char* bytes, std::int64_t n) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ static_cast<std::uint64_t>(n);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ULL;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 33);
}

// Entries of `size` bytes, kept distinct by compaction: Capacity of them fit
// Bytes, the first Count in use.
struct EntrySet {
  unsigned char* Bytes;
  unsigned char* Spare;  // as large: the compaction's target
  std::uint64_t* Hashes;
  std::int64_t* Order;
  std::int64_t Capacity;
  std::int64_t Count;
  int Size;
};

void CreateEntrySet(EntrySet& set, std::int64_t capacity, int size) {
  const std::int64_t c = std::max<std::int64_t>(capacity, 1);
  set = EntrySet{allocatetyped<unsigned char>(c * size, kSource, __LINE__),
                 allocatetyped<unsigned char>(c * size, kSource, __LINE__),
                 allocatetyped<std::uint64_t>(c, kSource, __LINE__),
                 allocatetyped<std::int64_t>(c, kSource, __LINE__),
                 c,
                 0,
                 size};
}

void FreeEntrySet(EntrySet& set) {
  deallocate(set.Order);
  deallocate(set.Hashes);
  deallocate(set.Spare);
  deallocate(set.Bytes);
}

// Keeps one of every group of equal entries: sorted by hash (in groups of its
// top bits, on all threads) and then bytes, equal entries stand together.
void Compact(EntrySet& set) {
  constexpr int kGroups = 1 << kGroupBits;
  const int size = set.Size;
  std::int64_t starts[kGroups + 1] = {};
  for (std::int64_t i = 0; i < set.Count; ++i) {
    set.Hashes[i] = PackedHash(set.Bytes + i * size, size);
    starts[(set.Hashes[i] >> (64 - kGroupBits)) + 1]++;
  }
  for (int g = 0; g < kGroups; ++g) starts[g + 1] += starts[g];
  std::int64_t next[kGroups];
  std::copy(starts, starts + kGroups, next);
  for (std::int64_t i = 0; i < set.Count; ++i) {
    set.Order[next[set.Hashes[i] >> (64 - kGroupBits)]++] = i;
  }
  const auto before = [&](std::int64_t a, std::int64_t b) {
    if (set.Hashes[a] != set.Hashes[b]) return set.Hashes[a] < set.Hashes[b];
    return std::memcmp(set.Bytes + a * size, set.Bytes + b * size, static_cast<std::size_t>(size)) <
           0;
  };
#pragma omp parallel for schedule(dynamic, 1) num_threads(ThreadsFor(set.Count, 64))
  for (int g = 0; g < kGroups; ++g)
    std::sort(set.Order + starts[g], set.Order + starts[g + 1], before);
  std::int64_t kept = 0;
  for (std::int64_t k = 0; k < set.Count; ++k) {
    if (k > 0 && !before(set.Order[k - 1], set.Order[k])) continue;
    std::memcpy(set.Spare + kept * size, set.Bytes + set.Order[k] * size,
                static_cast<std::size_t>(size));
    kept++;
  }
  std::swap(set.Bytes, set.Spare);
  set.Count = kept;
}

// Adds an entry, compacting (and, where equal entries do not make room,
// growing) the set when it is full.
void AddEntry(EntrySet& set, const unsigned char* entry) {
  if (set.Count == set.Capacity) {
    Compact(set);
    if (set.Count > set.Capacity / 2) {
      EntrySet larger;
      CreateEntrySet(larger, 2 * set.Capacity, set.Size);
      std::memcpy(larger.Bytes, set.Bytes, static_cast<std::size_t>(set.Count * set.Size));
      larger.Count = set.Count;
      FreeEntrySet(set);
      set = larger;
    }
  }
  std::memcpy(set.Bytes + set.Count * set.Size, entry, static_cast<std::size_t>(set.Size));
  set.Count++;
}

// The distinct entries of one bucket, counted in as many parts (by their
// hash) as keep each part's distinct entries within the budget.
std::int64_t DistinctInBucket(const DuplicateBuckets& buckets, int b) {
  const int size = buckets.VectorSize * buckets.Width;
  const std::int64_t entries = BucketBytes(buckets.Store, b) / size;
  const std::int64_t per = CountingBytes(buckets.VectorSize, buckets.Width);
  const std::int64_t fitting = std::max<std::int64_t>(1, buckets.Budget / per);
  const std::int64_t parts = (entries + fitting - 1) / fitting;
  const std::int64_t chunk = std::max<std::int64_t>(1, kReadBytes / size);
  auto* read = allocatetyped<unsigned char>(chunk * size, kSource, __LINE__);
  std::int64_t distinct = 0;
  for (std::int64_t part = 0; part < parts; ++part) {
    EntrySet set;
    CreateEntrySet(set, std::min(entries, fitting), size);
    for (std::int64_t e = 0; e < entries; e += chunk) {
      const std::int64_t n = std::min(chunk, entries - e);
      ReadBucket(buckets.Store, b, e * size, n * size, read);
      for (std::int64_t i = 0; i < n; ++i) {
        const unsigned char* entry = read + i * size;
        if (parts == 1 || static_cast<std::int64_t>(PackedHash(entry, size) % parts) == part) {
          AddEntry(set, entry);
        }
      }
    }
    Compact(set);
    distinct += set.Count;
    FreeEntrySet(set);
  }
  deallocate(read);
  return distinct;
}

}  // namespace

int PackedElementWidth(const Codebook& header) {
  // The version is the first digit of the version line; a version 2 file
  // reads elements of 1 to 3 bytes unsigned, the older layout of 1 byte.
  const char* digit = header.VersionString;
  while (*digit != '\0' && (*digit < '0' || *digit > '9')) ++digit;
  if (*digit - '0' != kCurrentVersion) return kOldElementBytes;
  return header.BytesPerElement >= 1 && header.BytesPerElement <= 4 ? header.BytesPerElement : 4;
}

void CreateDuplicateBuckets(DuplicateBuckets& buckets, std::int64_t records, int vectorsize,
                            int width, std::int64_t budget) {
  buckets.VectorSize = vectorsize;
  buckets.Width = width;
  buckets.Budget = std::max<std::int64_t>(budget / 2, 1);
  const std::int64_t total = records * CountingBytes(vectorsize, width);
  int bits = 0;
  while (bits < kMostBits && (total >> bits) > buckets.Budget) bits++;
  buckets.Bits = bits;
  // The buffers take half as much as the counting of a bucket.
  CreateTemporaryBuckets(buckets.Store, 1 << bits, buckets.Budget / 2, "duplicates");
}

void AddShareToDuplicates(const Codebook& share, DuplicateBuckets& buckets) {
  const int size = buckets.VectorSize * buckets.Width;
  auto* packed = allocatetyped<unsigned char>(std::max(size, 1), kSource, __LINE__);
  for (int i = 0; i < share.CodebookSize; ++i) {
    const int* vector = Vector(share, i);
    Pack(vector, buckets.VectorSize, buckets.Width, packed);
    AppendToBucket(buckets.Store, DuplicateBucket(vector, buckets.VectorSize, buckets.Bits), packed,
                   size);
  }
  deallocate(packed);
}

std::int64_t CountAndFreeDuplicateBuckets(DuplicateBuckets& buckets) {
  std::int64_t duplicates = 0;
  const int size = buckets.VectorSize * buckets.Width;
  for (int b = 0; b < buckets.Store.Count; ++b) {
    duplicates += BucketBytes(buckets.Store, b) / std::max(size, 1) - DistinctInBucket(buckets, b);
  }
  FreeTemporaryBuckets(buckets.Store);
  return duplicates;
}
