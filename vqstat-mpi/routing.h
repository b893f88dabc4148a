// Records of this rank sent to the ranks that work on them: every rank packs
// its records into bytes of one size, each addressed to a rank, and the
// records travel in rounds of at most RoundBytes() from each rank (so the
// buffers stay small beside a share), each round one exchange between all
// ranks. Collective; the rounds are the job's.
#pragma once

#include <algorithm>
#include <cstdint>

#include "memctrl/memctrl.h"
#include "vqstat-mpi/transport/transport.h"

// The most bytes a rank sends in one round: 64 MB. Tests lower it (0
// restores it) so that small sets travel in many rounds.
std::int64_t RoundBytes();
void SetRoundBytes(std::int64_t bytes);

// The records this rank sends to each rank in all: counts[r] for every rank
// r, given every record's rank in ranks[0 .. count).
inline void CountByRank(const int* ranks, std::int64_t count, std::int64_t* counts) {
  std::fill(counts, counts + RankCount(), 0);
  for (std::int64_t i = 0; i < count; ++i) counts[ranks[i]]++;
}

// Sends record i (0 <= i < count) to rank ranks[i], packed by pack(i, out)
// into recordbytes bytes at out; take(bytes, n) gets, round after round, the
// n records that arrive at this rank (from the ranks in rank order, each
// rank's in the order of its records). Blocks come from the memory
// accounting.
template <typename Pack, typename Take>
void RouteRecords(const int* ranks, std::int64_t count, int recordbytes, Pack pack, Take take) {
  constexpr const char* kSource = "vqstat-mpi";
  const int n = RankCount();
  const std::int64_t chunk = std::max<std::int64_t>(1, RoundBytes() / recordbytes);
  const std::int64_t rounds = LargestWord((count + chunk - 1) / chunk);
  auto* counts = allocatetyped<std::int64_t>(3 * n, kSource, __LINE__);
  std::int64_t* arriving = counts + n;
  std::int64_t* next = counts + 2 * n;
  auto* send = allocatetyped<unsigned char>(
      std::min(chunk, std::max<std::int64_t>(count, 1)) * recordbytes, kSource, __LINE__);
  for (std::int64_t round = 0; round < rounds; ++round) {
    const std::int64_t begin = std::min(count, round * chunk);
    const std::int64_t end = std::min(count, begin + chunk);
    CountByRank(ranks + begin, end - begin, counts);
    std::int64_t place = 0;
    for (int r = 0; r < n; ++r) {
      next[r] = place;
      place += counts[r];
    }
    for (std::int64_t i = begin; i < end; ++i) pack(i, send + next[ranks[i]]++ * recordbytes);
    ExchangeCounts(counts, arriving);
    std::int64_t total = 0;
    for (int r = 0; r < n; ++r) total += arriving[r];
    auto* receive = allocatetyped<unsigned char>(std::max<std::int64_t>(total, 1) * recordbytes,
                                                 kSource, __LINE__);
    ExchangeRecords(send, counts, recordbytes, receive, arriving);
    take(static_cast<const unsigned char*>(receive), total);
    deallocate(receive);
  }
  deallocate(send);
  deallocate(counts);
}
