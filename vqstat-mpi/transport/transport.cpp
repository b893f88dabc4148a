/*
 * Wraps MPI's collective calls on the whole job for reductions, broadcasts, gathers and exchanges
 * of plain words and bytes. Reductions go through ReduceInPlace, which cuts long arrays into
 * bounded calls, while gathers and exchanges turn 64-bit counts into MPI's int counts and
 * displacements through CountsAndPlaces. GatherCounts comes before GatherRecords and
 * ExchangeCounts before ExchangeRecords, since the second of each pair needs the counts the first
 * delivers. The byte counters cover this rank alone.
 */
#include "vqstat-mpi/transport/transport.h"

#include <mpi.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "memctrl/memctrl.h"

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr const char* kSource = "vqstat-mpi";

// Elements per call of a reduction or broadcast, so that every count MPI sees
// fits its int and no call needs a vast buffer of MPI's own.
constexpr std::int64_t kElementsPerCall = std::int64_t{1} << 22;

int localranks = 1;
std::int64_t sentbytes = 0;
std::int64_t exchangedbytes = 0;

// The key length of the records LeastRecords reduces (an MPI operation takes
// no argument of its own; only the main thread reduces).
int leastkeywords = 0;

// Precondition: n lies in 0 to INT_MAX. Callers stay within it by cutting data into pieces or by
// counting whole records instead of bytes.
int IntCount(std::int64_t n) {
  assert(n >= 0 && n <= INT_MAX);
  return static_cast<int>(n);
}

// The words of one element of a derived datatype of words.
int WordsOf(MPI_Datatype* type) {
  // MPI passes the datatype to the operation, so the element width is read back from it and needs
  // no global like leastkeywords.
  int bytes = 0;
  MPI_Type_size(*type, &bytes);
  return bytes / 8;
}

// Adds element by element with a carry that starts at 0 for each one. With two limbs, {2^64-1, 0}
// plus {1, 0} gives 0 with carry 1, then 1, so {0, 1}. The carry out of the last limb is dropped,
// which makes the sum modular.
void AddWide(void* in, void* inout, int* len, MPI_Datatype* type) {
  const int limbs = WordsOf(type);
  const auto* a = static_cast<const std::uint64_t*>(in);
  auto* b = static_cast<std::uint64_t*>(inout);
  for (std::int64_t e = 0; e < *len; ++e, a += limbs, b += limbs) {
    unsigned carry = 0;
    for (int i = 0; i < limbs; ++i) {
      // The sum is at most 2^65 - 1, so it needs the wider type and its carry is 0 or 1.
      const UInt128 sum = static_cast<UInt128>(a[i]) + b[i] + carry;
      b[i] = static_cast<std::uint64_t>(sum);
      carry = static_cast<unsigned>(sum >> 64);
    }
  }
}

void KeepLeast(void* in, void* inout, int* len, MPI_Datatype* type) {
  const int words = WordsOf(type);
  const auto* a = static_cast<const std::uint64_t*>(in);
  auto* b = static_cast<std::uint64_t*>(inout);
  for (std::int64_t e = 0; e < *len; ++e, a += words, b += words) {
    for (int i = 0; i < leastkeywords; ++i) {
      if (a[i] == b[i]) continue;
      if (a[i] < b[i]) std::memcpy(b, a, static_cast<std::size_t>(words) * 8);
      // The first differing key word decides. Without this break, a = {4, 1} would replace b = {3,
      // 9} because of its second word.
      break;
    }
  }
}

// An in-place all-reduce of count elements of `words` words each, in calls of
// kElementsPerCall elements at most. MPI's own operations take single words
// only; an operation of ours takes elements of a derived type.
void ReduceInPlace(std::uint64_t* data, std::int64_t count, int words, MPI_Op op) {
  MPI_Datatype element = MPI_UINT64_T;
  if (words > 1) {
    MPI_Type_contiguous(words, MPI_UINT64_T, &element);
    MPI_Type_commit(&element);
  }
  sentbytes += count * words * 8;
  // Every rank must pass the same count, or the numbers of calls would not match; a count of 0
  // makes no call. For 10,000,000 elements the calls take 4,194,304, 4,194,304 and 1,611,392.
  for (std::int64_t done = 0; done < count; done += kElementsPerCall) {
    const std::int64_t n = std::min(kElementsPerCall, count - done);
    MPI_Allreduce(MPI_IN_PLACE, data + done * words, IntCount(n), element, op, MPI_COMM_WORLD);
  }
  // A single word uses MPI's predefined type, which must not be freed.
  if (words > 1) MPI_Type_free(&element);
}

// A datatype of one record of recordbytes bytes.
MPI_Datatype RecordType(int recordbytes) {
  assert(recordbytes >= 1);
  MPI_Datatype record;
  MPI_Type_contiguous(recordbytes, MPI_BYTE, &record);
  MPI_Type_commit(&record);
  return record;
}

// counts[r] as ints and their running sums as displacements, in records.
void CountsAndPlaces(const std::int64_t* counts, int* ints, int* places) {
  // Counts {2, 0, 3} give places {0, 2, 2} and a final place of 5.
  std::int64_t place = 0;
  for (int r = 0; r < RankCount(); ++r) {
    ints[r] = IntCount(counts[r]);
    places[r] = IntCount(place);
    place += counts[r];
  }
  // Range check of the total, which no displacement holds.
  IntCount(place);
}

}  // namespace

void StartRanks(int* argc, char*** argv) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  // Splits the job into groups of ranks that can share memory; only the size of this rank's group
  // is kept, so the communicator is freed at once.
  MPI_Comm machine;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &machine);
  MPI_Comm_size(machine, &localranks);
  MPI_Comm_free(&machine);
}

void EndRanks() { MPI_Finalize(); }

void AbortRanks(int status) {
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);  // MPI_Abort does not return; should it, the rank ends anyway
}

int ThisRank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int RankCount() {
  int ranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  return ranks;
}

int LocalRankCount() { return localranks; }

std::int64_t SentBytes() { return sentbytes; }
std::int64_t ExchangedBytes() { return exchangedbytes; }

void SumWords(std::uint64_t* words, std::int64_t count) { ReduceInPlace(words, count, 1, MPI_SUM); }

void SumWideIntegers(std::uint64_t* words, std::int64_t count, int limbs) {
  MPI_Op op;
  // The 1 declares the operation commutative, so MPI may combine the ranks' values in any order.
  MPI_Op_create(&AddWide, 1, &op);
  ReduceInPlace(words, count, limbs, op);
  MPI_Op_free(&op);
}

void LeastRecords(std::uint64_t* words, std::int64_t records, int recordwords, int keywords) {
  assert(keywords >= 1 && keywords <= recordwords);
  // Must be set before the reduction starts, and alike on every rank, because KeepLeast reads it
  // whenever MPI calls it.
  leastkeywords = keywords;
  MPI_Op op;
  MPI_Op_create(&KeepLeast, 1, &op);
  ReduceInPlace(words, records, recordwords, op);
  MPI_Op_free(&op);
}

std::int64_t LargestWord(std::int64_t word) {
  // std::int64_t may be another type than long long, so the value is copied to match
  // MPI_LONG_LONG.
  long long value = word;
  sentbytes += 8;
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
  return value;
}

void BroadcastBytes(void* bytes, std::int64_t n, int root) {
  if (ThisRank() == root) sentbytes += n;
  auto* at = static_cast<unsigned char*>(bytes);
  // Pieces are at most 4,194,304 bytes, and each rank derives the same sequence of calls from n.
  for (std::int64_t done = 0; done < n; done += kElementsPerCall) {
    const std::int64_t part = std::min(kElementsPerCall, n - done);
    MPI_Bcast(at + done, IntCount(part), MPI_BYTE, root, MPI_COMM_WORLD);
  }
}

std::int64_t GatherCounts(std::int64_t count, std::int64_t* counts) {
  long long mine = count;
  auto* all = allocatetyped<long long>(RankCount(), kSource, __LINE__);
  sentbytes += 8;
  MPI_Allgather(&mine, 1, MPI_LONG_LONG, all, 1, MPI_LONG_LONG, MPI_COMM_WORLD);
  std::int64_t sum = 0;
  for (int r = 0; r < RankCount(); ++r) {
    counts[r] = all[r];
    sum += all[r];
  }
  deallocate(all);
  return sum;
}

void GatherRecords(const void* mine, std::int64_t count, int recordbytes,
                   const std::int64_t* counts, void* all) {
  const int ranks = RankCount();
  auto* ints = allocatetyped<int>(2 * ranks, kSource, __LINE__);
  // The first half of ints holds the counts and the second half the displacements. count must
  // equal this rank's own entry in counts, since the receiving side is laid out from that array.
  CountsAndPlaces(counts, ints, ints + ranks);
  MPI_Datatype record = RecordType(recordbytes);
  sentbytes += count * recordbytes;
  MPI_Allgatherv(mine, IntCount(count), record, all, ints, ints + ranks, record, MPI_COMM_WORLD);
  MPI_Type_free(&record);
  deallocate(ints);
}

void ExchangeCounts(const std::int64_t* sendcounts, std::int64_t* receivecounts) {
  const int ranks = RankCount();
  auto* out = allocatetyped<long long>(2 * ranks, kSource, __LINE__);
  for (int r = 0; r < ranks; ++r) out[r] = sendcounts[r];
  // One 8-byte count for each other rank: with 4 ranks, 24 bytes. The count a rank gives itself is
  // left out of both counters.
  sentbytes += 8 * (ranks - 1);
  exchangedbytes += 8 * (ranks - 1);
  MPI_Alltoall(out, 1, MPI_LONG_LONG, out + ranks, 1, MPI_LONG_LONG, MPI_COMM_WORLD);
  for (int r = 0; r < ranks; ++r) receivecounts[r] = out[ranks + r];
  deallocate(out);
}

void ExchangeRecords(const void* send, const std::int64_t* sendcounts, int recordbytes,
                     void* receive, const std::int64_t* receivecounts) {
  const int ranks = RankCount();
  // Four blocks of one int per rank: send counts, send places, receive counts, receive places.
  // With 3 ranks they start at 0, 3, 6 and 9.
  auto* ints = allocatetyped<int>(4 * ranks, kSource, __LINE__);
  CountsAndPlaces(sendcounts, ints, ints + ranks);
  CountsAndPlaces(receivecounts, ints + 2 * ranks, ints + 3 * ranks);
  for (int r = 0; r < ranks; ++r) {
    // Records a rank keeps for itself still pass through MPI_Alltoallv but are not counted as
    // sent.
    if (r == ThisRank()) continue;
    sentbytes += sendcounts[r] * recordbytes;
    exchangedbytes += sendcounts[r] * recordbytes;
  }
  MPI_Datatype record = RecordType(recordbytes);
  MPI_Alltoallv(send, ints, ints + ranks, record, receive, ints + 2 * ranks, ints + 3 * ranks,
                record, MPI_COMM_WORLD);
  MPI_Type_free(&record);
  deallocate(ints);
}
