/*
 * Holds the round size and the upkeep of the buffers that RouteRecords reuses between rounds.
 */
#include "vqstat-mpi/routing.h"

namespace {

constexpr const char* kSource = "vqstat-mpi";
constexpr std::int64_t kRoundBytes = std::int64_t{64} << 20;
std::int64_t roundbytes = kRoundBytes;

}  // namespace

std::int64_t RoundBytes() { return roundbytes; }

void SetRoundBytes(std::int64_t bytes) { roundbytes = bytes == 0 ? kRoundBytes : bytes; }

void FreeRouteBuffers(RouteBuffers& buffers) {
  deallocate(buffers.Send);
  deallocate(buffers.Receive);
  deallocate(buffers.Places);
  deallocate(buffers.Counts);
  // Zeroed capacities make the next ReserveBytes allocate again.
  buffers = RouteBuffers{};
}

void ReserveBytes(unsigned char*& block, std::int64_t& capacity, std::int64_t bytes) {
  if (capacity >= bytes) return;
  // Freed before the new block is allocated, so both never take memory together.
  deallocate(block);
  block = allocatetyped<unsigned char>(bytes, kSource, __LINE__);
  capacity = bytes;
}
