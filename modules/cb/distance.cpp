#include "cb/distance.h"

#include <cmath>
#include <cstdint>

#include "interfc/messages.h"

namespace {

// Squared Euclidean distance in exact integers. The difference of two 32-bit
// elements fits 64 bits and its square fits 64 unsigned bits; a total that would
// pass the largest signed 64-bit value stays there, which is at or above every
// bound, so the loop ends at once.
std::int64_t SquaredDistance(const int* code, const int* training, int length, std::int64_t bound) {
  std::int64_t total = 0;
  for (int i = 0; i < length; i++) {
    std::int64_t difference = static_cast<std::int64_t>(code[i]) - training[i];
    std::uint64_t magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    std::uint64_t square = magnitude * magnitude;
    if (square > static_cast<std::uint64_t>(kNoBound - total))
      total = kNoBound;
    else
      total += static_cast<std::int64_t>(square);
    if (total >= bound) return total;
  }
  return total;
}

// Code length in bits of the binary training vector under the code vector's
// bit probabilities (in millionths), returned in millionths of a bit.
std::int64_t CodeLength(const int* code, const int* training, int length, std::int64_t bound) {
  const double limit = CodeLengthLimit(bound);
  double total = 0.0;
  for (int i = 0; i < length; i++) {
    if (training[i] != 0 && training[i] != kBinaryOne) NonBinaryTrainingElement(training[i]);
    if (code[i] < 0 || code[i] > kBinaryOne) CodeElementOutOfRange(code[i]);
    total += BitCodeLength(code[i], training[i] == kBinaryOne);
    if (!(total < limit)) break;  // reached the bound, or not a number
  }
  return RoundedCodeLength(total);
}

// Jaccard (type 11) or Dice (type 12) distance in millionths.
std::int64_t SetDistance(const int* code, const int* training, int length, int type) {
  std::int64_t differ = 0;
  std::int64_t common = 0;
  for (int i = 0; i < length; i++) {
    if (code[i] != training[i])
      differ++;
    else if (code[i] != 0)
      common++;
  }
  return SetDistanceOfCounts(differ, common, type);
}

}  // namespace

double BitCodeLength(int code, bool set) {
  const double ln2 = std::log(2.0);
  double p = static_cast<double>(code) / kBinaryOne;
  // Only the exact extremes are replaced; every other value is used as it is.
  if (!set) {
    if (code == kBinaryOne) p = 0.9999995;
    return -(std::log(1.0 - p) / ln2);
  }
  if (code == 0) p = 0.0000005;
  return -(std::log(p) / ln2);
}

void NonBinaryTrainingElement(int element) {
  ErrorMessage("ERROR: input vector elements should be either 0 or 1000000 (was %d).\n", element);
  ExitProcess(-1);
}

void CodeElementOutOfRange(int element) {
  ErrorMessage("ERROR: code vector elements should be between 0 and 1000000 (was %d).\n", element);
  ExitProcess(-1);
}

WideDistance ExactSquaredDistance(const int* code, const int* training, int length) {
  WideDistance total = 0;
  for (int i = 0; i < length; i++) {
    std::int64_t difference = static_cast<std::int64_t>(code[i]) - training[i];
    auto magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    total += static_cast<WideDistance>(magnitude * magnitude);
  }
  return total;
}

std::int64_t VectorDistance(const int* code, const int* training, int length, std::int64_t bound,
                            int type) {
  switch (type) {
    case kDistanceMSE:
      return SquaredDistance(code, training, length, bound);
    case kDistanceSC:
      return CodeLength(code, training, length, bound);
    case kDistanceJaccard:
    case kDistanceDice:
      return SetDistance(code, training, length, type);
    default:
      ErrorMessage("ERROR: unsupported vector distance metric\n");
      ExitProcess(-1);
  }
}
