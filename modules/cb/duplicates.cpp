#include "cb/duplicates.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "memctrl/counted.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// The element operations of one vector: its hash and a probe of the table (a
// cache miss in a large one).
constexpr std::int64_t kProbeCost = 64;

int CountingThreads(const Codebook& set) {
  return ThreadsFor(set.CodebookSize, VectorSize(set) + kProbeCost);
}
// About this many vectors per part, at most 2^kMaxPartBits parts.
constexpr int kVectorsPerPart = 4096;
constexpr int kMaxPartBits = 20;
// Slots of a thread's table: a part with more distinct vectors than half of
// them is counted by sorting.
constexpr std::int64_t kTableSlots = 32768;

// A vector of a part: the low half of its hash and its index.
struct Entry {
  std::uint32_t fingerprint;
  int index;
};

// A part is counted by sorting once its probes pass this bound; linear probing
// at a load of one half needs about 2.5 probes per vector.
std::int64_t ProbeBound(std::int64_t vectors) { return 8 * vectors + 1024; }

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The part of a hash: its top bits.
int PartOf(std::uint64_t hash, int partbits) {
  return partbits == 0 ? 0 : static_cast<int>(hash >> (64 - partbits));
}

bool Equal(const Codebook& set, int a, int b) {
  return CompareVectors(set.Book[a].Vector, set.Book[b].Vector, VectorSize(set)) == 0;
}

// The entries of a part counted by sorting them by fingerprint and elements:
// every entry equal to its predecessor is a duplicate.
int SortedDuplicates(const Codebook& set, Entry* entries, std::int64_t count) {
  const int vectorsize = VectorSize(set);
  std::sort(entries, entries + count, [&set, vectorsize](const Entry& a, const Entry& b) {
    if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
    return CompareVectors(set.Book[a.index].Vector, set.Book[b.index].Vector, vectorsize) < 0;
  });
  int duplicates = 0;
  for (std::int64_t i = 1; i < count; ++i)
    if (entries[i - 1].fingerprint == entries[i].fingerprint &&
        Equal(set, entries[i - 1].index, entries[i].index))
      ++duplicates;
  return duplicates;
}

// The duplicates among the count entries of a part, with a table of
// kTableSlots slots (contents on entry irrelevant). Elements are compared only
// where the fingerprints agree.
int PartDuplicates(const Codebook& set, Entry* entries, std::int64_t count, Entry* table) {
  const std::int64_t capacity =
      std::min<std::int64_t>(kTableSlots, std::bit_ceil(static_cast<std::uint64_t>(2 * count)));
  const std::uint32_t mask = static_cast<std::uint32_t>(capacity - 1);
  std::fill(table, table + capacity, Entry{0, -1});
  const std::int64_t bound = ProbeBound(count);
  std::int64_t probes = 0, distinct = 0;
  int duplicates = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const Entry entry = entries[i];
    std::uint32_t slot = entry.fingerprint & mask;
    for (;;) {
      const Entry occupant = table[slot];
      if (occupant.index < 0) {
        if (2 * ++distinct > capacity) return SortedDuplicates(set, entries, count);
        table[slot] = entry;
        break;
      }
      if (occupant.fingerprint == entry.fingerprint && Equal(set, occupant.index, entry.index)) {
        ++duplicates;
        break;
      }
      if (++probes > bound) return SortedDuplicates(set, entries, count);
      slot = (slot + 1) & mask;
    }
  }
  return duplicates;
}

}  // namespace

std::uint64_t HashVector(const int* vector, int n) {
  // Two lanes of 64-bit words of two elements each, then a full mix.
  std::uint64_t a = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n);
  std::uint64_t b = 0xD6E8FEB86659FD93ull;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    std::uint64_t w0 = static_cast<std::uint32_t>(vector[k]) |
                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(vector[k + 1])) << 32;
    std::uint64_t w1 = static_cast<std::uint32_t>(vector[k + 2]) |
                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(vector[k + 3])) << 32;
    a = (a ^ w0) * 0x9FB21C651E98DF25ull;
    a ^= a >> 29;
    b = (b ^ w1) * 0xC2B2AE3D27D4EB4Full;
    b ^= b >> 31;
  }
  for (; k < n; ++k) {
    a = (a ^ static_cast<std::uint32_t>(vector[k])) * 0x9FB21C651E98DF25ull;
    a ^= a >> 29;
  }
  return Mix(a ^ std::rotl(b, 23));
}

namespace {

// The counts per thread and part (thread t's of part p at places[t * parts +
// p]) become each one's first place among the entries ordered by part, then
// by thread; starts[p] is where part p begins, starts[parts] the end.
void PlaceParts(std::int64_t* places, std::int64_t* starts, int parts, int team) {
  std::int64_t place = 0;
  for (int p = 0; p < parts; ++p) {
    starts[p] = place;
    for (int u = 0; u < team; ++u) {
      std::int64_t& cell = places[static_cast<std::int64_t>(u) * parts + p];
      const std::int64_t size = cell;
      cell = place;
      place += size;
    }
  }
  starts[parts] = place;
}

}  // namespace

int CountDuplicatesByParts(const Codebook& set, VectorHash hash) {
  const int n = set.CodebookSize;
  if (n < 2) return 0;
  const int vectorsize = VectorSize(set);
  int partbits = 0;
  while (partbits < kMaxPartBits && (std::int64_t{kVectorsPerPart} << partbits) < n) ++partbits;
  const int parts = 1 << partbits;
  const int threads = CountingThreads(set);

  // Per thread a count per part, then its place in every part; the entries
  // ordered by part; a table per thread.
  CountedVector<std::int64_t, "modules/cb"> places(static_cast<std::size_t>(threads) * parts);
  UnclearedVector<std::int64_t, "modules/cb"> starts(parts + 1);
  UnclearedVector<Entry, "modules/cb"> entries(n);
  UnclearedVector<Entry, "modules/cb"> tables(static_cast<std::size_t>(threads) * kTableSlots);

  int duplicates = 0;
#pragma omp parallel num_threads(threads)
  {
    const int team = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const int first = static_cast<int>(static_cast<std::int64_t>(n) * t / team);
    const int last = static_cast<int>(static_cast<std::int64_t>(n) * (t + 1) / team);
    std::int64_t* mine = places.data() + static_cast<std::int64_t>(t) * parts;
    for (int i = first; i < last; ++i)
      ++mine[PartOf(hash(set.Book[i].Vector, vectorsize), partbits)];
#pragma omp barrier
#pragma omp single
    PlaceParts(places.data(), starts.data(), parts, team);
    for (int i = first; i < last; ++i) {
      std::uint64_t h = hash(set.Book[i].Vector, vectorsize);
      entries[mine[PartOf(h, partbits)]++] = Entry{static_cast<std::uint32_t>(h), i};
    }
#pragma omp barrier
    Entry* table = tables.data() + static_cast<std::int64_t>(t) * kTableSlots;
#pragma omp for schedule(dynamic, 1) reduction(+ : duplicates)
    for (int p = 0; p < parts; ++p) {
      const std::int64_t size = starts[p + 1] - starts[p];
      if (size > 1) duplicates += PartDuplicates(set, entries.data() + starts[p], size, table);
    }
  }
  return duplicates;
}

namespace {

constexpr std::uint64_t kLargePageBytes = std::uint64_t{2} << 20;

// Sets of this many vectors or more are counted by parts.
constexpr int kPartsFrom = 1 << 26;

// Vectors a thread takes at a time, a multiple of kDuplicateBatch.
constexpr int kChunk = 4096;

// The shared table: 1.5 slots per vector (rounded up to whole large pages),
// 4 bytes a slot while they leave at least 8 bits of the hash (below 2^24
// vectors), else 8; filled by all threads at once, batch by batch.
struct DuplicateTable {
  void* Slots;
  std::uint64_t Capacity;
  int IndexBits;
  bool Wide;
  VectorHash Hash;
  int Unsettled;  // set (atomically) once probes pass their bound
};

// Vectors a thread adds at a time: their home slots are fetched together.
constexpr int kDuplicateBatch = 16;

// A thread's probes so far and the bound they may reach, which grows with
// the vectors it adds.
struct DuplicateProbes {
  std::int64_t Probes;
  std::int64_t Bound;
};

// A slot of the shared table holds a vector's index + 1 in its low bits, those
// of Mask (0: empty), and high bits of the vector's hash above them.
template <typename Slot>
struct SlotCoding {
  Slot Mask;
  Slot Encode(std::uint64_t hash, int index) const {
    const auto tag = static_cast<Slot>(hash >> (64 - 8 * static_cast<int>(sizeof(Slot))));
    return (tag & ~Mask) | static_cast<Slot>(index + 1);
  }
  int IndexOf(Slot slot) const { return static_cast<int>(slot & Mask) - 1; }
  bool SameTag(Slot a, Slot b) const { return ((a ^ b) & ~Mask) == 0; }
};

template <typename Slot>
SlotCoding<Slot> CodingOf(const DuplicateTable& table) {
  return SlotCoding<Slot>{static_cast<Slot>((Slot{1} << table.IndexBits) - 1)};
}

// A vector compares its elements with each vector of its home run whose slot
// shows the same hash bits: an equal one makes it a duplicate; reaching an
// empty slot, it takes that slot, one winner per slot, so that of equal
// vectors exactly one is stored and the others meet it. A vector whose probes
// pass the bound leaves the table unsettled.
template <typename Slot>
int AddBatch(DuplicateTable& table, const BookNode* book, int vectorsize, int first, int count,
             DuplicateProbes& probes) {
  Slot* slots = static_cast<Slot*>(table.Slots);
  const SlotCoding<Slot> coding = CodingOf<Slot>(table);
  const std::uint64_t capacity = table.Capacity;
  std::uint64_t hashes[kDuplicateBatch];
  std::uint64_t homes[kDuplicateBatch];
  probes.Bound += ProbeBound(count) - ProbeBound(0);
  for (int b = 0; b < count; ++b) {
    hashes[b] = table.Hash(book[first + b].Vector, vectorsize);
    homes[b] = ((hashes[b] & 0xFFFFFFFFull) * capacity) >> 32;
    __builtin_prefetch(slots + homes[b]);
  }
  int duplicates = 0;
  for (int b = 0; b < count && probes.Probes <= probes.Bound; ++b) {
    const int i = first + b;
    const Slot mine = coding.Encode(hashes[b], i);
    for (std::uint64_t s = homes[b];;) {
      std::atomic_ref<Slot> slot(slots[s]);
      Slot occupant = slot.load(std::memory_order_acquire);
      if (occupant == 0 &&
          slot.compare_exchange_strong(occupant, mine, std::memory_order_acq_rel)) {
        break;
      }
      // occupant now holds the slot's vector, whoever stored it.
      if (coding.SameTag(occupant, mine) &&
          CompareVectors(book[coding.IndexOf(occupant)].Vector, book[i].Vector, vectorsize) == 0) {
        ++duplicates;
        break;
      }
      if (++probes.Probes > probes.Bound) {
        std::atomic_ref<int>(table.Unsettled).store(1, std::memory_order_relaxed);
        break;
      }
      s = s + 1 == capacity ? 0 : s + 1;
    }
  }
  return duplicates;
}

bool Unsettled(DuplicateTable& table) {
  return std::atomic_ref<int>(table.Unsettled).load(std::memory_order_relaxed) != 0;
}

// A table for a set of vectors vectors, not yet cleared.
void CreateDuplicateTable(DuplicateTable& table, int vectors, VectorHash hash) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(vectors, 0));
  table.IndexBits = std::bit_width(static_cast<unsigned>(n) + 1u);
  // Four bytes a slot while they leave at least 8 bits of the hash.
  table.Wide = n >= (1u << 24);
  // 1.5 slots per vector, rounded up to whole large pages where the table
  // takes one or more (memctrl backs only whole ones with large pages).
  const std::uint64_t slotbytes = table.Wide ? 8 : 4;
  std::uint64_t bytes = std::max<std::uint64_t>(1, n + n / 2) * slotbytes;
  if (bytes >= kLargePageBytes)
    bytes = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  table.Capacity = bytes / slotbytes;
  table.Hash = hash;
  table.Unsettled = 0;
  table.Slots = allocatememory(static_cast<std::int64_t>(table.Capacity) * (table.Wide ? 8 : 4),
                               kSource, __LINE__);
}

void ClearDuplicateTable(DuplicateTable& table) {
  std::memset(table.Slots, 0, table.Capacity * (table.Wide ? 8 : 4));
}

// Adds vectors first .. first + count - 1 (at most kDuplicateBatch) of book
// and returns how many of them equal a vector added before, by any thread.
int AddToDuplicateTable(DuplicateTable& table, const BookNode* book, int vectorsize, int first,
                        int count, DuplicateProbes& probes) {
  return table.Wide ? AddBatch<std::uint64_t>(table, book, vectorsize, first, count, probes)
                    : AddBatch<std::uint32_t>(table, book, vectorsize, first, count, probes);
}

void FreeDuplicateTable(DuplicateTable& table) {
  deallocate(table.Slots);
  table.Slots = nullptr;
}

// All threads add the set's vectors, a chunk at a time, to one table of 1.5
// slots per vector. Returns -1, leaving the count to the parts, once probes
// grow far beyond the set's size (a hash that clusters).
int CountInSharedTable(const Codebook& set, VectorHash hash, int threads) {
  const int n = set.CodebookSize;
  DuplicateTable table;
  CreateDuplicateTable(table, n, hash);
  // Cleared on one thread: first writes of fresh memory from many threads at
  // once wait on each other in the kernel.
  ClearDuplicateTable(table);
  int duplicates = 0;
  // Chunks handed out as threads come free, so that a thread slowed by other
  // work on its core holds up the others little.
  const int chunks = (n + kChunk - 1) / kChunk;
#pragma omp parallel num_threads(threads) reduction(+ : duplicates)
  {
    DuplicateProbes probes{0, ProbeBound(0)};
#pragma omp for schedule(dynamic, 1)
    for (int chunk = 0; chunk < chunks; ++chunk) {
      const int last = static_cast<int>(
          std::min<std::int64_t>(n, static_cast<std::int64_t>(chunk + 1) * kChunk));
      for (int base = chunk * kChunk; base < last && !Unsettled(table); base += kDuplicateBatch) {
        duplicates += AddToDuplicateTable(table, set.Book, VectorSize(set), base,
                                          std::min(kDuplicateBatch, last - base), probes);
      }
    }
  }
  const bool unsettled = Unsettled(table);
  FreeDuplicateTable(table);
  return unsettled ? -1 : duplicates;
}

}  // namespace

int CountDuplicatesShared(const Codebook& set, VectorHash hash) {
  const int n = set.CodebookSize;
  if (n < 2) return 0;
  return CountInSharedTable(set, hash, CountingThreads(set));
}

int CountDuplicates(const Codebook& set, VectorHash hash) {
  // From this size on the shared table (12 bytes a vector, far beyond the
  // caches) costs more than the parts, which stay in them: 100M x 16, fresh
  // blocks, 1.9 s against 0.7 s (0.9 s against 0.7 s on blocks used before).
  if (set.CodebookSize >= kPartsFrom) return CountDuplicatesByParts(set, hash);
  const int shared = CountDuplicatesShared(set, hash);
  return shared >= 0 ? shared : CountDuplicatesByParts(set, hash);
}

int DuplicatesInCodebook(const Codebook& set) { return CountDuplicates(set, HashVector); }

int DuplicatesInCodebookPairwise(const Codebook& set) {
  const int vectorsize = VectorSize(set);
  int count = 0;
  for (int i = 0; i + 1 < set.CodebookSize; ++i)
    for (int j = i + 1; j < set.CodebookSize; ++j)
      if (CompareVectors(set.Book[i].Vector, set.Book[j].Vector, vectorsize) == 0) {
        ++count;
        break;
      }
  return count;
}
