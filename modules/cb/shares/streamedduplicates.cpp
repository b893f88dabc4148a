#include "cb/shares/streamedduplicates.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include "cb/fileformat.h"
#include "cb/shares/budget.h"
#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Working memory of the count, written before it is read.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;
constexpr int kMostBits = 6;  // 64 buckets at most: the registry's files stay few
constexpr std::int64_t kReadBytes = std::int64_t{4} << 20;  // of a bucket at a time

// The entries of a bucket read at a time.
std::int64_t ReadEntries(std::int64_t size) { return std::max<std::int64_t>(1, kReadBytes / size); }
// The cost of an entry in element operations: its hash and a probe of the
// table (a cache miss in a large one).
constexpr std::int64_t kEntryCost = 64;

// Memory per entry while entries are counted: their bytes, hash, mark, two
// slots of the table and a place in the order of the sort that stands in.
std::int64_t CountingBytes(std::int64_t size) { return size + 8 + 1 + 16 + 8; }

// The low width bytes of every element, least significant first.
template <int Width>
void PackAs(const int* vector, int n, unsigned char* out) {
  for (std::int64_t k = 0; k < n; ++k) {
    const auto value = static_cast<std::uint32_t>(vector[k]);
    if constexpr (Width < 4) assert((value >> (8 * Width)) == 0);
    for (int b = 0; b < Width; ++b)
      out[k * Width + b] = static_cast<unsigned char>(value >> (8 * b));
  }
}

void Pack(const int* vector, int n, int width, unsigned char* out) {
  switch (width) {
    case 1:
      return PackAs<1>(vector, n, out);
    case 2:
      return PackAs<2>(vector, n, out);
    case 3:
      return PackAs<3>(vector, n, out);
    default:
      return PackAs<4>(vector, n, out);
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

// Entries of Size bytes with their hashes, Capacity() of them held; Count in
// use.
struct Entries {
  Scratch<unsigned char> Bytes;
  Scratch<std::uint64_t> Hashes;
  Scratch<std::uint8_t> Keep;
  std::int64_t Count = 0;
  std::int64_t Size = 0;

  std::int64_t Capacity() const { return static_cast<std::int64_t>(Hashes.size()); }
  unsigned char* At(std::int64_t i) { return Bytes.data() + i * Size; }
  const unsigned char* At(std::int64_t i) const { return Bytes.data() + i * Size; }
};

// Makes v hold at least n elements, its contents dropped: the old block goes
// before the new one comes.
template <typename T>
void Regrow(Scratch<T>& v, std::int64_t n) {
  if (n <= static_cast<std::int64_t>(v.size())) return;
  Scratch<T>().swap(v);
  v.resize(static_cast<std::size_t>(n));
}

// Makes room for `need` entries in all, keeping those in use.
void Reserve(Entries& e, std::int64_t need) {
  if (need <= e.Capacity()) return;
  const auto capacity = static_cast<std::size_t>(std::max(need, 2 * e.Capacity()));
  Scratch<unsigned char> bytes(capacity * static_cast<std::size_t>(e.Size));
  Scratch<std::uint64_t> hashes(capacity);
  if (e.Count > 0) {
    std::memcpy(bytes.data(), e.Bytes.data(), static_cast<std::size_t>(e.Count * e.Size));
    std::copy(e.Hashes.begin(), e.Hashes.begin() + e.Count, hashes.begin());
  }
  e.Bytes.swap(bytes);
  e.Hashes.swap(hashes);
  e.Keep = Scratch<std::uint8_t>(capacity);
}

}  // namespace

// The working memory of the count, kept from share to share and from bucket to
// bucket so that it is not made afresh for each.
struct DuplicateScratch {
  Entries Held;                  // a share's entries, then a bucket's part
  Scratch<std::uint32_t> Table;  // the entries in the order of their groups, then
                                 // the groups' tables (MarkInTable)
  Scratch<unsigned char> Runs;   // a share's entries sorted by bucket
  Scratch<unsigned char> Read;   // a chunk of a bucket counted in parts
};

namespace {

bool SameEntry(const Entries& e, std::int64_t a, std::int64_t b) {
  return e.Hashes[a] == e.Hashes[b] && std::memcmp(e.At(a), e.At(b),
                                                   static_cast<std::size_t>(e.Size)) == 0;
}

// The groups of MarkInTable: 2^kGroupBits of them, by bits of the hash
// that neither the buckets nor a table's slots use.
constexpr int kGroupBits = 10;
constexpr int kGroups = 1 << kGroupBits;

int GroupOf(std::uint64_t hash) { return static_cast<int>((hash >> 40) & (kGroups - 1)); }

// The ranges of the threads' entries.
std::int64_t RangeStart(std::int64_t n, int t, int threads) { return n * t / threads; }

// Where every group begins in the order (starts[kGroups] = the entries), and
// the largest group; counted on the threads.
void GroupStarts(const Entries& e, int threads, std::int64_t* starts, std::int64_t& largest) {
  std::fill(starts, starts + kGroups + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    std::int64_t mine[kGroups] = {};
    for (std::int64_t i = RangeStart(e.Count, t, threads); i < RangeStart(e.Count, t + 1, threads);
         ++i) {
      mine[GroupOf(e.Hashes[i])]++;
    }
#pragma omp critical
    for (int g = 0; g < kGroups; ++g) starts[g + 1] += mine[g];
  }
  largest = 0;
  for (int g = 0; g < kGroups; ++g) {
    largest = std::max(largest, starts[g + 1]);
    starts[g + 1] += starts[g];
  }
}

// The entries' indices in the order of their groups (within a group in any
// order), placed on the threads: each thread's entries of a group go to a
// range of its own, the threads' ranges of every group one after another.
void PlaceInGroups(const Entries& e, int threads, const std::int64_t* starts,
                   std::uint32_t* order) {
  Scratch<std::int64_t> counts(static_cast<std::size_t>(threads) * kGroups);
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    const std::int64_t begin = RangeStart(e.Count, t, threads);
    const std::int64_t end = RangeStart(e.Count, t + 1, threads);
    std::int64_t* mine = counts.data() + static_cast<std::int64_t>(t) * kGroups;
    std::fill(mine, mine + kGroups, 0);
    for (std::int64_t i = begin; i < end; ++i) mine[GroupOf(e.Hashes[i])]++;
#pragma omp barrier
    std::int64_t next[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      next[g] = starts[g];
      for (int u = 0; u < t; ++u) next[g] += counts[static_cast<std::int64_t>(u) * kGroups + g];
    }
    for (std::int64_t i = begin; i < end; ++i) {
      order[next[GroupOf(e.Hashes[i])]++] = static_cast<std::uint32_t>(i);
    }
  }
}

// Marks one entry of every value (Keep 1) of the group's entries
// order[0..count - 1] through a table of its own (slots: zeroed, a power of
// two of at least 2 x count + 2, each the place of an entry in order plus
// one). False, with nothing counted, where the probes pass their bound.
bool MarkGroup(Entries& e, const std::uint32_t* order, std::int64_t count, std::uint32_t* table,
               std::int64_t slots, std::int64_t& distinct) {
  const std::int64_t bound = 16 * count + 1024;
  std::int64_t probes = 0;
  std::int64_t found = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    const std::uint32_t i = order[k];
    std::int64_t slot =
        static_cast<std::int64_t>(e.Hashes[i] & static_cast<std::uint64_t>(slots - 1));
    e.Keep[i] = 1;
    for (; table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
      if (++probes > bound) return false;
      if (SameEntry(e, order[table[slot] - 1], i)) {
        e.Keep[i] = 0;
        break;
      }
    }
    if (e.Keep[i] != 0) {
      table[slot] = static_cast<std::uint32_t>(k + 1);
      found++;
    }
  }
  distinct += found;
  return true;
}

// Marks one entry of every value (Keep 1): the entries are sorted by groups
// of their hash (counted and placed on all threads), and every group is
// counted alone, on one thread, in a table of its own that stays in the
// caches. Returns the distinct values, or -1 where some group's probes pass
// their bound (a hash that clusters).
std::int64_t MarkInTable(Entries& e, DuplicateScratch& scratch) {
  const std::int64_t n = e.Count;
  const int threads = ThreadsFor(n, kEntryCost);
  std::int64_t starts[kGroups + 1];
  std::int64_t largest = 0;
  GroupStarts(e, threads, starts, largest);
  const auto tableslots =
      static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(2 * largest + 2)));
  const std::int64_t slots = n + tableslots * threads;
  Regrow(scratch.Table, slots);
  std::uint32_t* order = scratch.Table.data();
  PlaceInGroups(e, threads, starts, order);
  std::int64_t distinct = 0;
  int clustered = 0;
#pragma omp parallel num_threads(threads) reduction(+ : distinct, clustered)
  {
    std::uint32_t* table = order + n + tableslots * omp_get_thread_num();
#pragma omp for schedule(dynamic, 4)
    for (int g = 0; g < kGroups; ++g) {
      const std::int64_t count = starts[g + 1] - starts[g];
      const auto own =
          static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(2 * count + 2)));
      std::fill(table, table + own, 0);
      if (!MarkGroup(e, order + starts[g], count, table, own, distinct)) clustered++;
    }
  }
  return clustered > 0 ? -1 : distinct;
}

// The same by sorting, for a hash that clusters: every entry that differs
// from its predecessor in the order is kept.
std::int64_t MarkBySorting(Entries& e) {
  Scratch<std::int64_t> order(static_cast<std::size_t>(e.Count));
  for (std::int64_t i = 0; i < e.Count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    if (e.Hashes[a] != e.Hashes[b]) return e.Hashes[a] < e.Hashes[b];
    return std::memcmp(e.At(a), e.At(b), static_cast<std::size_t>(e.Size)) < 0;
  });
  std::int64_t distinct = 0;
  for (std::int64_t k = 0; k < e.Count; ++k) {
    const bool first = k == 0 || !SameEntry(e, order[k - 1], order[k]);
    e.Keep[order[k]] = first ? 1 : 0;
    distinct += first ? 1 : 0;
  }
  return distinct;
}

std::int64_t MarkDistinct(Entries& e, DuplicateScratch& scratch) {
  const std::int64_t distinct = MarkInTable(e, scratch);
  return distinct >= 0 ? distinct : MarkBySorting(e);
}

// The bytes of a packed entry, in 64 bits: a vector of 2^29 elements or more
// packs into 2^31 bytes or more at 4 bytes an element.
std::int64_t EntrySize(const DuplicateBuckets& buckets) {
  return static_cast<std::int64_t>(buckets.VectorSize) * buckets.Width;
}

int BucketOf(std::uint64_t hash, int bits) {
  return bits == 0 ? 0 : static_cast<int>(hash >> (64 - bits));
}

// Sends the entries to their buckets: each thread sorts its range of entries
// by bucket into its part of one array (counted first), and every bucket's
// runs are then appended by one thread, the threads' runs in turn.
void AppendEntries(const Entries& e, DuplicateBuckets& buckets) {
  const auto sent = [&](std::int64_t i) { return e.Keep[i] != 0; };
  const int count = buckets.Store.Count;
  const int threads = ThreadsFor(e.Count, 8);
  CountedVector<std::int64_t, "modules/cb"> offsets(static_cast<std::size_t>(threads) * count + 1);
  DuplicateScratch& scratch = *buckets.Scratch;
  Regrow(scratch.Runs, e.Count * e.Size);
  unsigned char* runs = scratch.Runs.data();
  const auto range = [&](int t) {
    return std::pair{e.Count * t / threads, e.Count * (t + 1) / threads};
  };
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    const auto [begin, end] = range(t);
    std::int64_t mine[1 << kMostBits] = {};  // this thread's entries of bucket b, then where
                                             // its next one goes
    for (std::int64_t i = begin; i < end; ++i) {
      if (sent(i)) mine[BucketOf(e.Hashes[i], buckets.Bits)]++;
    }
    for (int b = 0; b < count; ++b)
      offsets[static_cast<std::int64_t>(b) * threads + t + 1] = mine[b];
#pragma omp barrier
#pragma omp single
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(threads) * count; ++k) {
      offsets[k + 1] += offsets[k];
    }
    for (int b = 0; b < count; ++b) mine[b] = offsets[static_cast<std::int64_t>(b) * threads + t];
    for (std::int64_t i = begin; i < end; ++i) {
      if (!sent(i)) continue;
      const int b = BucketOf(e.Hashes[i], buckets.Bits);
      std::memcpy(runs + mine[b]++ * e.Size, e.At(i), static_cast<std::size_t>(e.Size));
    }
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < count; ++b) {
      const std::int64_t first = offsets[static_cast<std::int64_t>(b) * threads];
      const std::int64_t last = offsets[static_cast<std::int64_t>(b + 1) * threads];
      AppendToBucket(buckets.Store, b, runs + first * e.Size, (last - first) * e.Size);
    }
  }
}

// Keeps one entry of every value, in place; the entries' count becomes the
// number of distinct values.
void Compact(Entries& e, DuplicateScratch& scratch) {
  MarkDistinct(e, scratch);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < e.Count; ++i) {
    if (e.Keep[i] == 0) continue;
    if (kept != i) {
      std::memcpy(e.At(kept), e.At(i), static_cast<std::size_t>(e.Size));
      e.Hashes[kept] = e.Hashes[i];
    }
    kept++;
  }
  e.Count = kept;
}

// Makes room for n more entries within room: the entries are first
// compacted, and the store grows beyond room only where that leaves it more
// than half full (a part whose values repeat across shares: its distinct
// values are what it must hold).
void MakeRoom(Entries& e, std::int64_t& room, std::int64_t n, DuplicateScratch& scratch) {
  if (e.Count + n > room) {
    Compact(e, scratch);
    if (e.Count + n > room || e.Count > room / 2) room = 2 * (e.Count + n);
  }
  Reserve(e, room);
}

// Appends the bucket's entries at..at + n - 1 that belong to the part (all
// when parts is 1), with their hashes, formed on all threads.
void ReadPart(const DuplicateBuckets& buckets, int b, std::int64_t at, std::int64_t n,
              std::int64_t part, std::int64_t parts, Entries& e) {
  const std::int64_t size = e.Size;
  unsigned char* to = parts == 1 ? e.At(e.Count) : buckets.Scratch->Read.data();
  ReadBucket(buckets.Store, b, at * size, n * size, to);
  std::uint64_t* hashes = e.Hashes.data() + e.Count;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(n, 16))
  for (std::int64_t i = 0; i < n; ++i) hashes[i] = PackedHash(to + i * size, size);
  if (parts == 1) {
    e.Count += n;
    return;
  }
  // The part's entries of the chunk, in their order, after those kept (no
  // write passes the read: kept <= e.Count + i).
  std::int64_t kept = e.Count;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint64_t hash = hashes[i];
    if (static_cast<std::int64_t>((hash >> 24) % parts) != part) continue;
    std::memcpy(e.At(kept), to + i * size, static_cast<std::size_t>(size));
    e.Hashes[kept++] = hash;
  }
  e.Count = kept;
}

// The distinct entries of one bucket, counted in as many parts (by their
// hash) as keep each part within the budget.
std::int64_t DistinctInBucket(const DuplicateBuckets& buckets, int b) {
  const std::int64_t size = EntrySize(buckets);
  const std::int64_t entries = BucketBytes(buckets.Store, b) / size;
  const std::int64_t fitting = std::max<std::int64_t>(1, buckets.Budget / CountingBytes(size));
  const std::int64_t parts = (entries + fitting - 1) / fitting;
  Entries& e = buckets.Scratch->Held;
  const std::int64_t chunk = ReadEntries(size);
  // Where the bucket is counted in parts a chunk is read apart first.
  if (parts > 1) Regrow(buckets.Scratch->Read, chunk * size);
  std::int64_t distinct = 0;
  for (std::int64_t part = 0; part < parts; ++part) {
    std::int64_t room = std::min(entries, fitting) + chunk;
    e.Count = 0;
    for (std::int64_t at = 0; at < entries; at += chunk) {
      const std::int64_t n = std::min(chunk, entries - at);
      MakeRoom(e, room, n, *buckets.Scratch);
      ReadPart(buckets, b, at, n, part, parts, e);
    }
    distinct += MarkDistinct(e, *buckets.Scratch);
  }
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
  buckets.ShareDuplicates = 0;
  const std::int64_t size = static_cast<std::int64_t>(vectorsize) * width;
  const std::int64_t total = SaturatedProduct(records, CountingBytes(size));
  int bits = 0;
  while (bits < kMostBits && (total >> bits) > buckets.Budget) bits++;
  buckets.Bits = bits;
  // The buffers take half as much as the counting of a bucket.
  CreateTemporaryBuckets(buckets.Store, 1 << bits, buckets.Budget / 2, "duplicates");
  buckets.Scratch =
      std::construct_at(allocatetyped<DuplicateScratch>(1, kSource, __LINE__), DuplicateScratch{});
  buckets.Scratch->Held.Size = size;
}

void AddShareToDuplicates(const Codebook& share, DuplicateBuckets& buckets) {
  const std::int64_t size = EntrySize(buckets);
  Entries& e = buckets.Scratch->Held;
  e.Count = 0;
  Reserve(e, share.CodebookSize);
  e.Count = share.CodebookSize;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(e.Count, buckets.VectorSize))
  for (std::int64_t i = 0; i < e.Count; ++i) {
    Pack(Vector(share, static_cast<int>(i)), buckets.VectorSize, buckets.Width, e.At(i));
    e.Hashes[i] = PackedHash(e.At(i), size);
  }
  // One entry of every value of the share goes on; its copies are counted here.
  buckets.ShareDuplicates += e.Count - MarkDistinct(e, *buckets.Scratch);
  AppendEntries(e, buckets);
}

std::int64_t DistinctPackedEntries(const unsigned char* entries, std::int64_t n, std::int64_t size,
                                   bool bysorting) {
  DuplicateScratch scratch;
  Entries& e = scratch.Held;
  e.Size = size;
  Reserve(e, n);
  e.Count = n;
  if (n > 0) std::memcpy(e.At(0), entries, static_cast<std::size_t>(n * size));
  for (std::int64_t i = 0; i < n; ++i) e.Hashes[i] = PackedHash(e.At(i), size);
  return bysorting ? MarkBySorting(e) : MarkInTable(e, scratch);
}

std::int64_t CountAndFreeDuplicateBuckets(DuplicateBuckets& buckets) {
  std::int64_t duplicates = buckets.ShareDuplicates;
  const std::int64_t size = EntrySize(buckets);
  for (int b = 0; b < buckets.Store.Count; ++b) {
    duplicates += BucketBytes(buckets.Store, b) / std::max<std::int64_t>(size, 1) -
                  DistinctInBucket(buckets, b);
  }
  FreeTemporaryBuckets(buckets.Store);
  std::destroy_at(buckets.Scratch);
  deallocate(buckets.Scratch);
  buckets.Scratch = nullptr;
  return duplicates;
}
