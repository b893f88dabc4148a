#include "cb/shares/streamedduplicates.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "cb/fileformat.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";
constexpr int kMostBits = 6;  // 64 buckets at most: the registry's files stay few
constexpr std::int64_t kReadBytes = std::int64_t{4} << 20;  // of a bucket at a time
// The cost of an entry in element operations: its hash and a probe of the
// table (a cache miss in a large one).
constexpr std::int64_t kEntryCost = 64;

// Memory per entry while entries are counted: their bytes, hash, mark, two
// slots of the table and a place in the order of the sort that stands in.
std::int64_t CountingBytes(int size) { return size + 8 + 1 + 16 + 8; }

void Pack(const int* vector, int n, int width, unsigned char* out) {
  for (int k = 0; k < n; ++k) {
    const auto value = static_cast<std::uint32_t>(vector[k]);
    assert(width == 4 || (value >> (8 * width)) == 0);
    for (int b = 0; b < width; ++b)
      out[k * width + b] = static_cast<unsigned char>(value >> (8 * b));
  }
}

std::uint64_t PackedHash(const unsigned char* bytes, int n) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ static_cast<std::uint64_t>(n);
  int i = 0;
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

// Entries of Size bytes with their hashes; Count of them in use.
struct Entries {
  unsigned char* Bytes;
  std::uint64_t* Hashes;
  std::uint8_t* Keep;
  std::int64_t Count;
  int Size;
};

Entries CreateEntries(std::int64_t capacity, int size) {
  const std::int64_t c = std::max<std::int64_t>(capacity, 1);
  return Entries{allocatetyped<unsigned char>(c * size, kSource, __LINE__),
                 allocatetyped<std::uint64_t>(c, kSource, __LINE__),
                 allocatetyped<std::uint8_t>(c, kSource, __LINE__), 0, size};
}

void FreeEntries(Entries& entries) {
  deallocate(entries.Keep);
  deallocate(entries.Hashes);
  deallocate(entries.Bytes);
}

bool SameEntry(const Entries& e, std::int64_t a, std::int64_t b) {
  return e.Hashes[a] == e.Hashes[b] && std::memcmp(e.Bytes + a * e.Size, e.Bytes + b * e.Size,
                                                   static_cast<std::size_t>(e.Size)) == 0;
}

// Marks one entry of every value (Keep 1) through a table of slots filled on
// all threads at once, each slot the index of an entry plus one: an entry
// takes the first empty slot of its probe sequence or meets its equal on the
// way, so exactly one of equal entries takes a slot whatever the threads do.
// Returns the distinct values, or -1 where the probes pass their bound.
std::int64_t MarkInTable(Entries& e) {
  const std::int64_t n = e.Count;
  const auto capacity =
      static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(2 * n + 2)));
  auto* table = allocatetyped<std::uint64_t>(capacity, kSource, __LINE__);
  std::fill(table, table + capacity, 0);
  const std::int64_t bound = 16 * n + 1024;
  std::int64_t distinct = 0;
  std::int64_t probes = 0;
#pragma omp parallel for schedule(static) reduction(+ : distinct, probes) \
    num_threads(ThreadsFor(n, kEntryCost))
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t slot =
        static_cast<std::int64_t>(e.Hashes[i] & static_cast<std::uint64_t>(capacity - 1));
    e.Keep[i] = 0;
    for (std::int64_t step = 0; step < capacity && probes < bound; ++step, ++probes) {
      std::atomic_ref<std::uint64_t> cell(table[slot]);
      std::uint64_t seen = cell.load(std::memory_order_acquire);
      if (seen == 0 && cell.compare_exchange_strong(seen, static_cast<std::uint64_t>(i) + 1,
                                                    std::memory_order_acq_rel)) {
        e.Keep[i] = 1;
        distinct++;
        break;
      }
      if (SameEntry(e, static_cast<std::int64_t>(seen) - 1, i)) break;
      slot = (slot + 1) & (capacity - 1);
    }
  }
  deallocate(table);
  return probes >= bound ? -1 : distinct;
}

// The same by sorting, for a hash that clusters: every entry that differs
// from its predecessor in the order is kept.
std::int64_t MarkBySorting(Entries& e) {
  auto* order = allocatetyped<std::int64_t>(std::max<std::int64_t>(e.Count, 1), kSource, __LINE__);
  for (std::int64_t i = 0; i < e.Count; ++i) order[i] = i;
  std::sort(order, order + e.Count, [&](std::int64_t a, std::int64_t b) {
    if (e.Hashes[a] != e.Hashes[b]) return e.Hashes[a] < e.Hashes[b];
    return std::memcmp(e.Bytes + a * e.Size, e.Bytes + b * e.Size,
                       static_cast<std::size_t>(e.Size)) < 0;
  });
  std::int64_t distinct = 0;
  for (std::int64_t k = 0; k < e.Count; ++k) {
    const bool first = k == 0 || !SameEntry(e, order[k - 1], order[k]);
    e.Keep[order[k]] = first ? 1 : 0;
    distinct += first ? 1 : 0;
  }
  deallocate(order);
  return distinct;
}

std::int64_t MarkDistinct(Entries& e) {
  const std::int64_t distinct = MarkInTable(e);
  return distinct >= 0 ? distinct : MarkBySorting(e);
}

int BucketOf(std::uint64_t hash, int bits) {
  return bits == 0 ? 0 : static_cast<int>(hash >> (64 - bits));
}

// Sends the entries to their buckets: each thread sorts its range of entries
// by bucket into its part of one array (counted first), and every bucket's
// runs are then appended by one thread, the threads' runs in turn.
void AppendEntries(const Entries& e, DuplicateBuckets& buckets) {
  const int count = buckets.Store.Count;
  const int threads = ThreadsFor(e.Count, 8);
  auto* offsets = allocatetyped<std::int64_t>(static_cast<std::int64_t>(threads) * count + 1,
                                              kSource, __LINE__);
  std::fill(offsets, offsets + static_cast<std::int64_t>(threads) * count + 1, 0);
  auto* runs =
      allocatetyped<unsigned char>(std::max<std::int64_t>(e.Count, 1) * e.Size, kSource, __LINE__);
  const auto range = [&](int t) {
    return std::pair{e.Count * t / threads, e.Count * (t + 1) / threads};
  };
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    const auto [begin, end] = range(t);
    std::int64_t mine[1 << kMostBits] = {};  // this thread's entries of bucket b, then where
                                             // its next one goes
    for (std::int64_t i = begin; i < end; ++i) mine[BucketOf(e.Hashes[i], buckets.Bits)]++;
    for (int b = 0; b < count; ++b)
      offsets[static_cast<std::int64_t>(b) * threads + t + 1] = mine[b];
#pragma omp barrier
#pragma omp single
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(threads) * count; ++k) {
      offsets[k + 1] += offsets[k];
    }
    for (int b = 0; b < count; ++b) mine[b] = offsets[static_cast<std::int64_t>(b) * threads + t];
    for (std::int64_t i = begin; i < end; ++i) {
      const int b = BucketOf(e.Hashes[i], buckets.Bits);
      std::memcpy(runs + mine[b]++ * e.Size, e.Bytes + i * e.Size,
                  static_cast<std::size_t>(e.Size));
    }
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < count; ++b) {
      const std::int64_t first = offsets[static_cast<std::int64_t>(b) * threads];
      const std::int64_t last = offsets[static_cast<std::int64_t>(b + 1) * threads];
      AppendToBucket(buckets.Store, b, runs + first * e.Size, (last - first) * e.Size);
    }
  }
  deallocate(runs);
  deallocate(offsets);
}

// Keeps one entry of every value, in place; the entries' count becomes the
// number of distinct values.
void Compact(Entries& e) {
  MarkDistinct(e);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < e.Count; ++i) {
    if (e.Keep[i] == 0) continue;
    if (kept != i) {
      std::memcpy(e.Bytes + kept * e.Size, e.Bytes + i * e.Size, static_cast<std::size_t>(e.Size));
      e.Hashes[kept] = e.Hashes[i];
    }
    kept++;
  }
  e.Count = kept;
}

// Makes room for n more entries: the entries are first compacted, and the
// store grows only where that leaves it more than half full (a part whose
// values repeat across shares: its distinct values are what it must hold).
void MakeRoom(Entries& e, std::int64_t& capacity, std::int64_t n) {
  if (e.Count + n <= capacity) return;
  Compact(e);
  if (e.Count + n <= capacity && e.Count <= capacity / 2) return;
  const std::int64_t larger = 2 * (e.Count + n);
  Entries grown = CreateEntries(larger, e.Size);
  std::memcpy(grown.Bytes, e.Bytes, static_cast<std::size_t>(e.Count * e.Size));
  std::copy(e.Hashes, e.Hashes + e.Count, grown.Hashes);
  grown.Count = e.Count;
  FreeEntries(e);
  e = grown;
  capacity = larger;
}

// Appends the bucket's entries at..at + n - 1 that belong to the part (all
// when parts is 1), with their hashes, formed on all threads.
void ReadPart(const DuplicateBuckets& buckets, int b, std::int64_t at, std::int64_t n,
              std::int64_t part, std::int64_t parts, Entries& e, unsigned char* chunk) {
  const int size = e.Size;
  unsigned char* to = parts == 1 ? e.Bytes + e.Count * size : chunk;
  ReadBucket(buckets.Store, b, at * size, n * size, to);
  std::uint64_t* hashes = e.Hashes + e.Count;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(n, 16))
  for (std::int64_t i = 0; i < n; ++i) hashes[i] = PackedHash(to + i * size, size);
  if (parts == 1) {
    e.Count += n;
    return;
  }
  // Sequential: the part's entries of the chunk, in their order, after those kept.
  std::int64_t kept = e.Count;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint64_t hash = hashes[i];
    if (static_cast<std::int64_t>((hash >> 24) % parts) != part) continue;
    std::memcpy(e.Bytes + kept * size, to + i * size, static_cast<std::size_t>(size));
    e.Hashes[kept++] = hash;
  }
  e.Count = kept;
}

// The distinct entries of one bucket, counted in as many parts (by their
// hash) as keep each part within the budget.
std::int64_t DistinctInBucket(const DuplicateBuckets& buckets, int b) {
  const int size = buckets.VectorSize * buckets.Width;
  const std::int64_t entries = BucketBytes(buckets.Store, b) / size;
  const std::int64_t fitting = std::max<std::int64_t>(1, buckets.Budget / CountingBytes(size));
  const std::int64_t parts = (entries + fitting - 1) / fitting;
  const std::int64_t chunk = std::max<std::int64_t>(1, kReadBytes / size);
  auto* read = parts > 1 ? allocatetyped<unsigned char>(chunk * size, kSource, __LINE__) : nullptr;
  std::int64_t distinct = 0;
  for (std::int64_t part = 0; part < parts; ++part) {
    std::int64_t capacity = std::min(entries, fitting) + chunk;
    Entries e = CreateEntries(capacity, size);
    for (std::int64_t at = 0; at < entries; at += chunk) {
      const std::int64_t n = std::min(chunk, entries - at);
      MakeRoom(e, capacity, n);
      ReadPart(buckets, b, at, n, part, parts, e, read);
    }
    distinct += MarkDistinct(e);
    FreeEntries(e);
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
  buckets.Budget = std::max<std::int64_t>(budget / 2, 4096);
  const std::int64_t total = records * CountingBytes(vectorsize * width);
  int bits = 0;
  while (bits < kMostBits && (total >> bits) > buckets.Budget) bits++;
  buckets.Bits = bits;
  // The buffers take half as much as the counting of a bucket.
  CreateTemporaryBuckets(buckets.Store, 1 << bits, buckets.Budget / 2, "duplicates");
}

void AddShareToDuplicates(const Codebook& share, DuplicateBuckets& buckets) {
  const int size = buckets.VectorSize * buckets.Width;
  Entries e = CreateEntries(share.CodebookSize, size);
  e.Count = share.CodebookSize;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(e.Count, buckets.VectorSize))
  for (std::int64_t i = 0; i < e.Count; ++i) {
    Pack(Vector(share, static_cast<int>(i)), buckets.VectorSize, buckets.Width, e.Bytes + i * size);
    e.Hashes[i] = PackedHash(e.Bytes + i * size, size);
  }
  AppendEntries(e, buckets);
  FreeEntries(e);
}

std::int64_t DistinctPackedEntries(const unsigned char* entries, std::int64_t n, int size,
                                   bool bysorting) {
  Entries e = CreateEntries(n, size);
  e.Count = n;
  std::memcpy(e.Bytes, entries, static_cast<std::size_t>(n * size));
  for (std::int64_t i = 0; i < n; ++i) e.Hashes[i] = PackedHash(e.Bytes + i * size, size);
  const std::int64_t distinct = bysorting ? MarkBySorting(e) : MarkInTable(e);
  FreeEntries(e);
  return distinct;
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
