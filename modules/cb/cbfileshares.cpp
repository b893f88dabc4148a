#include "cb/cbfileshares.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "cb/fileformat.h"
#include "file/integerio.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/cb";

// A chain of records followed by a scan: seeded by the entries of one place
// (a run of places whose first zero byte is the same), at its record start
// at, steps records after its seed. A chain that meets another at the same
// record start merges into it (parent), delta records ahead of it there;
// the outcome of a chain is settled once it leaves the range or faults.
struct Chain {
  std::int64_t At;
  std::int64_t Steps;
  std::int64_t Delta;
  std::int64_t Exit;
  std::int64_t Fault;
  std::int64_t FaultAt;
  int Parent;
};

// The working memory of a scan, Capacity of each: the chains, the heap of
// chains still in the range (by At), the order in which chains merged, for
// each summary entry its chain (-1: a fault at the entry), and the lanes of
// the lockstep.
struct Scratch {
  Chain* Chains;
  int* Heap;
  int* Merged;
  int* EntryChain;
  std::int64_t* Lanes;
};

bool Named(const RecordLayout& layout) { return layout.Version == kCurrentVersion; }

// The end of the bytes a scan of a range ending at end may look at.
std::int64_t ScanLimit(const RecordLayout& layout, std::int64_t end) {
  const std::int64_t reach = end + RangeLookahead(layout);
  return layout.FileEnd >= 0 ? std::min(layout.FileEnd, reach) : reach;
}

// The record start after the one at at (a file offset; bytes begin at
// base, the file's bytes end at limit), or -1 with *fault set.
inline std::int64_t NextRecord(const unsigned char* bytes, std::int64_t base, std::int64_t limit,
                               std::int64_t fixed, std::int64_t at, std::int64_t* fault) {
  const std::int64_t left = limit - at;
  const unsigned char* record = bytes + (at - base);
  std::int64_t namebytes = 1;
  if (left <= 0 || record[0] != 0) {
    const std::int64_t look =
        std::max<std::int64_t>(0, std::min<std::int64_t>(left, kNameFieldSize));
    const void* zero = std::memchr(record, 0, static_cast<std::size_t>(look));
    if (zero == nullptr) {
      *fault = left < kNameFieldSize ? kFileEndsInRecord : kNameTooLong;
      return -1;
    }
    namebytes = static_cast<const unsigned char*>(zero) - record + 1;
  }
  if (left - namebytes < fixed) {
    *fault = kFileEndsInRecord;
    return -1;
  }
  return at + namebytes + fixed;
}

void AddEntry(RangeSummary& summary, Scratch& scratch, const RangeEntry& entry, int chain) {
  assert(summary.Entries < summary.Capacity);
  scratch.EntryChain[summary.Entries] = chain;
  summary.Entry[summary.Entries++] = entry;
}

// Entries from .. to - 1 whose first record has no zero byte among its first
// kNameFieldSize bytes: a name too long, or a file that ends first.
void AddFaultsAtEntry(RangeSummary& summary, Scratch& scratch, std::int64_t from, std::int64_t to,
                      std::int64_t limit) {
  const std::int64_t cut = std::clamp(limit - kNameFieldSize + 1, from, to);
  if (from < cut) AddEntry(summary, scratch, {from, cut, 0, -1, kNameTooLong, -1, 1}, -1);
  if (cut < to) AddEntry(summary, scratch, {cut, to, 0, -1, kFileEndsInRecord, -1, 1}, -1);
}

// The entries of the range and a chain for each run of entries that share
// their first zero byte, the chains in order of their first record start.
int SeedChains(const RecordLayout& layout, const unsigned char* bytes, std::int64_t begin,
               std::int64_t wend, std::int64_t limit, RangeSummary& summary, Scratch& scratch) {
  const std::int64_t fixed = FixedRecordBytes(layout);
  int chains = 0;
  for (std::int64_t c = begin; c < wend;) {
    // A zero byte further on is more than a name's length from every entry.
    const std::int64_t searchend = std::min(limit, wend + kNameFieldSize - 1);
    const void* found =
        c < searchend ? std::memchr(bytes + (c - begin), 0, static_cast<std::size_t>(searchend - c))
                      : nullptr;
    const std::int64_t zero =
        found == nullptr ? -1 : static_cast<const unsigned char*>(found) - bytes + begin;
    const std::int64_t faultto = zero < 0 ? wend : std::min(wend, zero - kNameFieldSize + 1);
    if (c < faultto) AddFaultsAtEntry(summary, scratch, c, faultto, limit);
    c = std::max(c, faultto);
    if (zero < 0 || c >= wend) break;
    const std::int64_t to = std::min(wend, zero + 1);
    if (limit - (zero + 1) < fixed) {
      AddEntry(summary, scratch, {c, to, 0, -1, kFileEndsInRecord, -1, 1}, -1);
    } else {
      scratch.Chains[chains] = Chain{zero + 1 + fixed, 1, 0, -1, kNoFault, -1, -1};
      AddEntry(summary, scratch, {c, to, 0, 0, kNoFault, -1, 0}, chains++);
    }
    c = to;
  }
  return chains;
}

// Min-heap of chain numbers by record start.
struct ChainHeap {
  int* Items;
  int Size;
  const Chain* Chains;

  bool Less(int a, int b) const { return Chains[Items[a]].At < Chains[Items[b]].At; }
  void Push(int chain) {
    int i = Size++;
    Items[i] = chain;
    while (i > 0 && Less(i, (i - 1) / 2)) {
      std::swap(Items[i], Items[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  }
  int Pop() {
    const int top = Items[0];
    Items[0] = Items[--Size];
    for (int i = 0;;) {
      int least = i;
      for (int child : {2 * i + 1, 2 * i + 2})
        if (child < Size && Less(child, least)) least = child;
      if (least == i) break;
      std::swap(Items[i], Items[least]);
      i = least;
    }
    return top;
  }
  std::int64_t TopAt() const { return Chains[Items[0]].At; }
};

// Follows one chain to the end of the range or its fault.
void RunChain(const unsigned char* bytes, std::int64_t base, std::int64_t end, std::int64_t limit,
              std::int64_t fixed, Chain& chain) {
  std::int64_t at = chain.At, steps = chain.Steps;
  while (at < end) {
    std::int64_t fault = kNoFault;
    const std::int64_t next = NextRecord(bytes, base, limit, fixed, at, &fault);
    if (next < 0) {
      chain.Fault = fault;
      chain.FaultAt = at;
      break;
    }
    at = next;
    ++steps;
  }
  chain.At = at;
  chain.Steps = steps;
  if (chain.Fault == kNoFault) chain.Exit = at;
}

// The walk of one range's chains: its bytes (the file's from Base) and
// bounds, the chains and the heap of those still in the range.
struct Walk {
  const unsigned char* Bytes;
  std::int64_t Base;
  std::int64_t End;
  std::int64_t Limit;
  std::int64_t Fixed;
  Scratch& Work;
  ChainHeap Heap;
  int Merges;
};

// Chain behind merges into chain ahead, which had aheadsteps steps where
// behind stands now.
void Merge(Walk& walk, int behind, int ahead, std::int64_t aheadsteps) {
  Chain& chain = walk.Work.Chains[behind];
  chain.Parent = ahead;
  chain.Delta = chain.Steps - aheadsteps;
  walk.Work.Merged[walk.Merges++] = behind;
}

// Rounds of the lockstep: every lane (a chain's record start, from Base)
// steps by length while every lane's record begins with an empty name, at
// most rounds times. Returns the rounds made.
std::int64_t LockstepRounds(const unsigned char* bytes, std::int64_t* lanes, int k,
                            std::int64_t length, std::int64_t rounds) {
  std::int64_t done = 0;
  for (; done < rounds; ++done) {
    unsigned char named = 0;
    for (int i = 0; i < k; ++i) named |= bytes[lanes[i]];
    if (named != 0) break;
    for (int i = 0; i < k; ++i) lanes[i] += length;
  }
  return done;
}

// Chains whose records all begin with an empty name step by one record
// length each, so while all of those in the heap do, they step together a
// round at a time and keep their distances: none meets another, unless one
// is a whole number of records behind another (the same remainder by the
// record length). The rounds stop where the first such pair meets, the
// chain behind merged into the one ahead; a chain that leaves the range or
// whose record would be cut stops them too. Chains only missed meeting this
// way are not wrong, only walked on their own: merging saves work and never
// changes an outcome.
void Lockstep(Walk& walk) {
  const int k = walk.Heap.Size;
  int* items = walk.Heap.Items;
  Chain* chains = walk.Work.Chains;
  const std::int64_t length = walk.Fixed + 1;
  std::int64_t last = 0;
  for (int i = 0; i < k; ++i) last = std::max(last, chains[items[i]].At);
  if (last >= walk.End || last + length > walk.Limit) return;
  std::sort(items, items + k, [chains, length](int a, int b) {
    const std::int64_t ra = chains[a].At % length, rb = chains[b].At % length;
    return ra != rb ? ra < rb : chains[a].At < chains[b].At;
  });
  std::int64_t rounds =
      std::min((walk.End - 1 - last) / length, (walk.Limit - length - last) / length) + 1;
  for (int i = 0; i + 1 < k; ++i) {
    const std::int64_t gap = chains[items[i + 1]].At - chains[items[i]].At;
    if (gap % length == 0) rounds = std::min(rounds, gap / length);
  }
  std::int64_t* lanes = walk.Work.Lanes;
  for (int i = 0; i < k; ++i) lanes[i] = chains[items[i]].At - walk.Base;
  const std::int64_t done = LockstepRounds(walk.Bytes, lanes, k, length, rounds);
  for (int i = 0; i < k; ++i) {
    chains[items[i]].At = lanes[i] + walk.Base;
    chains[items[i]].Steps += done;
  }
  // A chain that stands now where the next one of its remainder stood when
  // the rounds began has met it.
  int kept = 0;
  for (int i = 0; i < k; ++i) {
    const bool meets = done > 0 && done == rounds && i + 1 < k &&
                       chains[items[i + 1]].At - chains[items[i]].At == done * length;
    if (meets)
      Merge(walk, items[i], items[i + 1], chains[items[i + 1]].Steps - done);
    else
      items[kept++] = items[i];
  }
  walk.Heap.Size = kept;
  std::sort(items, items + kept, [chains](int a, int b) { return chains[a].At < chains[b].At; });
}

// Steps the chains in order of their record starts, merging those that meet,
// until each has left the range or faulted.
void WalkChains(Walk& walk) {
  ChainHeap& heap = walk.Heap;
  int untiltry = heap.Size;  // steps before the lockstep is tried again
  while (heap.Size > 0) {
    if (heap.Size > 1 && --untiltry <= 0) {
      Lockstep(walk);
      untiltry = std::max(heap.Size, 4);
      if (heap.Size == 0) break;
    }
    const int x = heap.Pop();
    Chain& chain = walk.Work.Chains[x];
    while (heap.Size > 0 && heap.TopAt() == chain.At) Merge(walk, heap.Pop(), x, chain.Steps);
    if (heap.Size == 0 || chain.At >= walk.End) {
      RunChain(walk.Bytes, walk.Base, walk.End, walk.Limit, walk.Fixed, chain);
      continue;
    }
    std::int64_t fault = kNoFault;
    const std::int64_t next =
        NextRecord(walk.Bytes, walk.Base, walk.Limit, walk.Fixed, chain.At, &fault);
    if (next < 0) {
      chain.Fault = fault;
      chain.FaultAt = chain.At;
      continue;
    }
    chain.At = next;
    ++chain.Steps;
    heap.Push(x);
  }
}

// The outcomes of the chains in the entries, and entries of equal outcome
// joined.
void FillEntries(RangeSummary& summary, Scratch& scratch, int merges) {
  for (int m = merges - 1; m >= 0; --m) {
    Chain& chain = scratch.Chains[scratch.Merged[m]];
    const Chain& parent = scratch.Chains[chain.Parent];
    chain.Steps = parent.Steps + chain.Delta;
    chain.Exit = parent.Exit;
    chain.Fault = parent.Fault;
    chain.FaultAt = parent.FaultAt;
  }
  int kept = 0;
  for (int e = 0; e < summary.Entries; ++e) {
    RangeEntry entry = summary.Entry[e];
    if (scratch.EntryChain[e] >= 0) {
      const Chain& chain = scratch.Chains[scratch.EntryChain[e]];
      entry.Records = chain.Steps;
      entry.Exit = chain.Exit;
      entry.Fault = chain.Fault;
      entry.FaultAt = chain.FaultAt;
    }
    RangeEntry* last = kept > 0 ? &summary.Entry[kept - 1] : nullptr;
    if (last != nullptr && last->Records == entry.Records && last->Exit == entry.Exit &&
        last->Fault == entry.Fault && last->FaultAt == entry.FaultAt &&
        last->FaultAtEntry == entry.FaultAtEntry) {
      last->To = entry.To;
    } else {
      summary.Entry[kept++] = entry;
    }
  }
  summary.Entries = kept;
}

// The outcome of a range of the older layout from the record start entry.
RangeEntry FixedOutcome(const RecordLayout& layout, std::int64_t entry, std::int64_t end) {
  const std::int64_t length = FixedRecordBytes(layout);
  const std::int64_t begun = (end - entry + length - 1) / length;
  const std::int64_t whole = layout.FileEnd >= 0 ? (layout.FileEnd - entry) / length
                                                 : std::numeric_limits<std::int64_t>::max();
  if (begun <= whole) return {entry, entry + 1, begun, entry + begun * length, kNoFault, -1, 0};
  return {entry, entry + 1, whole, -1, kFileEndsInRecord, entry + whole * length, 0};
}

// The entry of the summary that holds the record start entry.
const RangeEntry& FindEntry(const RangeSummary& summary, std::int64_t entry) {
  const RangeEntry* first = summary.Entry;
  const RangeEntry* last = summary.Entry + summary.Entries;
  const RangeEntry* found = std::upper_bound(
      first, last, entry, [](std::int64_t at, const RangeEntry& e) { return at < e.From; });
  assert(found != first && entry < (found - 1)->To && "entry outside the summary");
  return *(found - 1);
}

// The elements of a record, as ReadIntegerFromFile reads them: most
// significant byte first, unsigned below four bytes. Returns their sum.
template <int width>
inline std::int64_t DecodeElements(const unsigned char* bytes, int count, int* values) {
  std::int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    std::uint32_t value = 0;
    for (int j = 0; j < width; ++j) value = (value << 8) | bytes[i * width + j];
    values[i] = static_cast<int>(value);
    sum += values[i];
  }
  return sum;
}

// DecodeRecords for one element width and layout: a tight loop per record.
template <int width, bool named>
std::int64_t DecodeRun(const unsigned char* at, std::int64_t records, int size,
                       DecodeTarget& target) {
  const std::int64_t elementbytes = static_cast<std::int64_t>(size) * width;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < records; ++i) {
    char* name = nullptr;
    if constexpr (named) {
      if (*at != 0) {
        const std::size_t length = strnlen(reinterpret_cast<const char*>(at), kNameFieldSize);
        name = const_cast<char*>(reinterpret_cast<const char*>(at));
        ++target.Names.Named;
        target.Names.Longest =
            std::max<std::int64_t>(target.Names.Longest, static_cast<std::int64_t>(length));
        at += length;
      }
      ++at;
    }
    int* vector = target.Vectors + i * size;
    const std::int64_t sum = DecodeElements<width>(at, size, vector);
    at += elementbytes;
    std::uint32_t freq;
    if constexpr (named) {
      freq = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
             at[3];
      at += kFrequencyBytes;
    } else {
      freq = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
      at += kOldFrequencyBytes;
    }
    target.Nodes[i] = BookNode{vector, RoundedMean(sum, size), static_cast<int>(freq), name};
    total += static_cast<int>(freq);
  }
  return total;
}

}  // namespace

std::int64_t FixedRecordBytes(const RecordLayout& layout) {
  const std::int64_t elements = static_cast<std::int64_t>(layout.VectorSize) *
                                (Named(layout) ? layout.BytesPerElement : kOldElementBytes);
  return elements + (Named(layout) ? kFrequencyBytes : kOldFrequencyBytes);
}

std::int64_t LongestRecordBytes(const RecordLayout& layout) {
  return FixedRecordBytes(layout) + (Named(layout) ? kNameFieldSize : 0);
}

std::int64_t RangeLookahead(const RecordLayout& layout) { return LongestRecordBytes(layout) - 1; }

void CreateRangeSummary(const RecordLayout& layout, RangeSummary& summary, bool fromstart) {
  summary = RangeSummary{0, 0, 0, 0, nullptr, nullptr};
  if (!Named(layout)) return;
  const std::int64_t capacity = fromstart ? 2 : LongestRecordBytes(layout) + 1;
  assert(capacity <= std::numeric_limits<int>::max());
  summary.Capacity = static_cast<int>(capacity);
  summary.Entry = allocatetyped<RangeEntry>(capacity, kSource, __LINE__);
  Scratch* scratch = allocatetyped<Scratch>(1, kSource, __LINE__);
  scratch->Chains = allocatetyped<Chain>(capacity, kSource, __LINE__);
  scratch->Heap = allocatetyped<int>(capacity, kSource, __LINE__);
  scratch->Merged = allocatetyped<int>(capacity, kSource, __LINE__);
  scratch->EntryChain = allocatetyped<int>(capacity, kSource, __LINE__);
  scratch->Lanes = allocatetyped<std::int64_t>(capacity, kSource, __LINE__);
  summary.Scratch = scratch;
}

void FreeRangeSummary(RangeSummary& summary) {
  if (auto* scratch = static_cast<Scratch*>(summary.Scratch)) {
    deallocate(scratch->Chains);
    deallocate(scratch->Heap);
    deallocate(scratch->Merged);
    deallocate(scratch->EntryChain);
    deallocate(scratch->Lanes);
    deallocate(scratch);
  }
  deallocate(summary.Entry);
  summary = RangeSummary{0, 0, 0, 0, nullptr, nullptr};
}

void ScanRange(const RecordLayout& layout, const unsigned char* bytes, std::int64_t begin,
               std::int64_t end, bool entryknown, RangeSummary& summary) {
  assert(layout.Start <= begin && begin < end);
  summary.Begin = begin;
  summary.End = end;
  summary.Entries = 0;
  if (!Named(layout)) return;
  Scratch& scratch = *static_cast<Scratch*>(summary.Scratch);
  const std::int64_t limit = ScanLimit(layout, end);
  const std::int64_t wend =
      entryknown ? begin + 1 : std::min(end, begin + LongestRecordBytes(layout));
  const int chains = SeedChains(layout, bytes, begin, wend, limit, summary, scratch);
  // The seeds come in order of their record starts: already a heap.
  for (int i = 0; i < chains; ++i) scratch.Heap[i] = i;
  Walk walk{bytes,
            begin,
            end,
            limit,
            FixedRecordBytes(layout),
            scratch,
            ChainHeap{scratch.Heap, chains, scratch.Chains},
            0};
  WalkChains(walk);
  FillEntries(summary, scratch, walk.Merges);
}

void ComposeRanges(const RecordLayout& layout, const RangeSummary* ranges, int n,
                   RangeSummary& out) {
  assert(n >= 1);
  out.Begin = ranges[0].Begin;
  out.End = ranges[n - 1].End;
  out.Entries = 0;
  if (!Named(layout)) return;
  assert(out.Capacity >= ranges[0].Entries);
  for (int e = 0; e < ranges[0].Entries; ++e) {
    RangeEntry entry = ranges[0].Entry[e];
    for (int k = 1; k < n && entry.Fault == kNoFault; ++k) {
      if (entry.Exit >= ranges[k].End) continue;
      const RangeEntry& next = FindEntry(ranges[k], entry.Exit);
      entry.Records += next.Records;
      entry.Fault = next.Fault;
      entry.FaultAt = next.FaultAtEntry != 0 ? entry.Exit : next.FaultAt;
      entry.Exit = next.Exit;
    }
    out.Entry[out.Entries++] = entry;
  }
}

RecordFault ResolveRanges(const RecordLayout& layout, const RangeSummary* ranges, int n,
                          std::int64_t entry, std::int64_t index, RangeRecords* out) {
  for (int k = 0; k < n; ++k) {
    out[k] = RangeRecords{entry, index, 0, entry};
    if (index >= layout.Count || entry >= ranges[k].End) continue;
    const RangeEntry outcome =
        Named(layout) ? FindEntry(ranges[k], entry) : FixedOutcome(layout, entry, ranges[k].End);
    const std::int64_t wanted = layout.Count - index;
    if (outcome.Fault != kNoFault && outcome.Records < wanted) {
      out[k].Records = outcome.Records;
      const std::int64_t at = outcome.FaultAtEntry != 0 ? entry : outcome.FaultAt;
      for (int j = k + 1; j < n; ++j) out[j] = RangeRecords{at, index + outcome.Records, 0, at};
      return RecordFault{static_cast<int>(outcome.Fault), at, index + outcome.Records};
    }
    out[k].Records = std::min(outcome.Records, wanted);
    out[k].Exit = outcome.Exit;
    index += out[k].Records;
    entry = outcome.Exit;
  }
  if (n > 0 && index < layout.Count && layout.FileEnd >= 0 && ranges[n - 1].End >= layout.FileEnd)
    return RecordFault{kFileEndsInRecord, entry, index};
  return RecordFault{kNoFault, -1, -1};
}

std::int64_t DecodeRecords(const RecordLayout& layout, const unsigned char* bytes,
                           std::int64_t base, std::int64_t entry, std::int64_t records,
                           DecodeTarget& target) {
  const unsigned char* at = bytes + (entry - base);
  const int size = layout.VectorSize;
  if (!Named(layout)) return DecodeRun<1, false>(at, records, size, target);
  switch (layout.BytesPerElement) {
    case 1:
      return DecodeRun<1, true>(at, records, size, target);
    case 2:
      return DecodeRun<2, true>(at, records, size, target);
    case 3:
      return DecodeRun<3, true>(at, records, size, target);
    default:
      return DecodeRun<4, true>(at, records, size, target);
  }
}

void CopyNames(BookNode* nodes, std::int64_t records, char* slots, std::int64_t slotbytes) {
  for (std::int64_t i = 0; i < records; ++i) {
    const char* name = nodes[i].VectorName;
    if (name == nullptr) continue;
    const std::size_t length = std::strlen(name);
    assert(static_cast<std::int64_t>(length) < slotbytes);
    std::memcpy(slots, name, length + 1);
    nodes[i].VectorName = slots;
    slots += slotbytes;
  }
}

void ReportRecordFault(const RecordFault& fault, const unsigned char* name) {
  if (fault.Kind == kNameTooLong) {
    char text[kNameFieldSize + 1];
    std::memcpy(text, name, kNameFieldSize);
    text[kNameFieldSize] = '\0';
    ErrorMessage("ERROR: Too long vector name:\n%*s\nMaximum is %d characters.\n", kNameFieldSize,
                 text, kNameFieldSize);
    ExitProcess(-1);
  }
  PrematureEndOfFile();
}
