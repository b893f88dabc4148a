#include "vqstat-mpi/routing.h"

namespace {

constexpr std::int64_t kRoundBytes = std::int64_t{64} << 20;
std::int64_t roundbytes = kRoundBytes;

}  // namespace

std::int64_t RoundBytes() { return roundbytes; }

void SetRoundBytes(std::int64_t bytes) { roundbytes = bytes == 0 ? kRoundBytes : bytes; }
