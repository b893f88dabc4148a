// Records of this rank sent to the ranks that work on them: every rank packs
// its records into bytes of one size, each addressed to a rank, and the
// records travel in rounds of at most RoundBytes() from each rank (so the
// buffers stay small beside a share), each round one exchange between all
// ranks. Collective; the rounds are the job's.
#pragma once

#include <algorithm>
#include <cstdint>

#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"
#include "vqstat-mpi/transport/transport.h"

// The most bytes a rank sends in one round: 64 MB. Tests lower it (0
// restores it) so that small sets travel in many rounds.
std::int64_t RoundBytes();
void SetRoundBytes(std::int64_t bytes);

// The buffers of the rounds, kept from one call of RouteRecords to the next
// (fresh blocks for every round would cost their pages again each time), from
// the memory accounting; released by FreeRouteBuffers.
struct RouteBuffers {
  unsigned char* Send;
  std::int64_t SendBytes;
  unsigned char* Receive;
  std::int64_t ReceiveBytes;
  std::int64_t* Places;  // of a round's records in Send
  std::int64_t PlaceCount;
  std::int64_t* Counts;  // sent to, arriving from and next place of every rank
};

void FreeRouteBuffers(RouteBuffers& buffers);
// Makes block hold at least bytes bytes (its contents are not kept).
void ReserveBytes(unsigned char*& block, std::int64_t& capacity, std::int64_t bytes);

// The records this rank sends to each rank in all: counts[r] for every rank
// r, given every record's rank in ranks[0 .. count).
inline void CountByRank(const int* ranks, std::int64_t count, std::int64_t* counts) {
  std::fill(counts, counts + RankCount(), 0);
  for (std::int64_t i = 0; i < count; ++i) counts[ranks[i]]++;
}

// One round of RouteRecords: records 0 .. count - 1 (count at most the
// round's) go to their ranks, packed on all threads.
template <typename Pack, typename Take>
void RouteRound(const int* ranks, std::int64_t count, int recordbytes, Pack pack, Take take,
                RouteBuffers& buffers) {
  constexpr const char* kSource = "vqstat-mpi";
  const int n = RankCount();
  if (buffers.Counts == nullptr)
    buffers.Counts = allocatetyped<std::int64_t>(3 * n, kSource, __LINE__);
  std::int64_t* counts = buffers.Counts;
  std::int64_t* arriving = counts + n;
  std::int64_t* next = counts + 2 * n;
  const std::int64_t most = std::max<std::int64_t>(count, 1);
  ReserveBytes(buffers.Send, buffers.SendBytes, most * recordbytes);
  if (buffers.PlaceCount < most) {
    deallocate(buffers.Places);
    buffers.Places = allocatetyped<std::int64_t>(most, kSource, __LINE__);
    buffers.PlaceCount = most;
  }
  CountByRank(ranks, count, counts);
  std::int64_t place = 0;
  for (int r = 0; r < n; ++r) {
    next[r] = place;
    place += counts[r];
  }
  for (std::int64_t i = 0; i < count; ++i) buffers.Places[i] = next[ranks[i]]++;
#pragma omp parallel for num_threads(ThreadsFor(count, recordbytes)) schedule(static)
  for (std::int64_t i = 0; i < count; ++i) pack(i, buffers.Send + buffers.Places[i] * recordbytes);
  ExchangeCounts(counts, arriving);
  std::int64_t total = 0;
  for (int r = 0; r < n; ++r) total += arriving[r];
  ReserveBytes(buffers.Receive, buffers.ReceiveBytes,
               std::max<std::int64_t>(total, 1) * recordbytes);
  ExchangeRecords(buffers.Send, counts, recordbytes, buffers.Receive, arriving);
  take(static_cast<const unsigned char*>(buffers.Receive), total);
}

// The records of a round of recordbytes bytes each.
inline std::int64_t RoundRecords(int recordbytes) {
  return std::max<std::int64_t>(1, RoundBytes() / recordbytes);
}

// Sends record i (0 <= i < count) to rank ranks[i], packed by pack(i, out)
// into recordbytes bytes at out (on all threads at once: pack writes only
// its out); take(bytes, n) gets, round after round, the n records that arrive
// at this rank (from the ranks in rank order, each rank's in the order of its
// records).
template <typename Pack, typename Take>
void RouteRecords(const int* ranks, std::int64_t count, int recordbytes, Pack pack, Take take,
                  RouteBuffers& buffers) {
  const std::int64_t chunk = RoundRecords(recordbytes);
  const std::int64_t rounds = LargestWord((count + chunk - 1) / chunk);
  for (std::int64_t round = 0; round < rounds; ++round) {
    const std::int64_t begin = std::min(count, round * chunk);
    const std::int64_t end = std::min(count, begin + chunk);
    RouteRound(
        ranks + begin, end - begin, recordbytes,
        [&](std::int64_t i, unsigned char* out) { pack(begin + i, out); }, take, buffers);
  }
}

// The same with buffers of its own.
template <typename Pack, typename Take>
void RouteRecords(const int* ranks, std::int64_t count, int recordbytes, Pack pack, Take take) {
  RouteBuffers buffers{};
  RouteRecords(ranks, count, recordbytes, pack, take, buffers);
  FreeRouteBuffers(buffers);
}
