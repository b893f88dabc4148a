// Makes a large training set for the whole-run benchmark (bench/run_targets.py):
// count 4x4 8-bit blocks cut from seeded synthetic images, the kind of img.ts of
// makebench, each of frequency 1, written in the tool's format a million
// blocks at a time, so that the set never needs to fit in memory. The same
// seed and count give the same bytes; the file is whole or not there.
//
//   makelarge [--seed N] <count> <file>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cb/codebook.h"
#include "cb/fileformat.h"
#include "file/fileaccess.h"
#include "file/safewrite.h"
#include "memctrl/memctrl.h"
#include "synthimages.h"

namespace {

constexpr int kChunk = 1000000;
constexpr std::uint64_t kLargeStream = 100;  // beside makebench's stream labels

// The records of the set's vectors: an empty name (its zero byte), 16 elements
// of one byte, the frequency in kFrequencyBytes bytes, most significant first.
bool WriteRecords(std::FILE* file, const Codebook& set, unsigned char* buffer) {
  const int n = VectorSize(set);
  const int record = 1 + n + kFrequencyBytes;
  for (int i = 0; i < set.CodebookSize; i++) {
    unsigned char* out = buffer + static_cast<std::size_t>(i) * record;
    out[0] = 0;
    for (int k = 0; k < n; k++) out[1 + k] = static_cast<unsigned char>(Vector(set, i)[k]);
    const auto freq = static_cast<std::uint32_t>(VectorFreq(set, i));
    for (int b = 0; b < kFrequencyBytes; b++)
      out[1 + n + b] = static_cast<unsigned char>(freq >> (8 * (kFrequencyBytes - 1 - b)));
  }
  const std::size_t bytes = static_cast<std::size_t>(set.CodebookSize) * record;
  return std::fwrite(buffer, 1, bytes, file) == bytes;
}

bool WriteLargeSet(std::FILE* file, long long count, std::uint64_t seed) {
  // The header of a version 2 training set of 4x4 one-byte elements up to 255.
  std::fprintf(file, "%s %s\n4\n4\n%lld\n%lld\n1\n0\n255\n0\n%s\n%s\n", kTrainingSetText,
               kVersionText, count, count, "4x4 blocks of synthetic images", kSeparatorLine);
  auto* buffer = static_cast<unsigned char*>(allocatememory(
      static_cast<std::int64_t>(kChunk) * (17 + kFrequencyBytes), "bench", __LINE__));
  bool written = true;
  for (long long first = 0; first < count && written; first += kChunk) {
    const int size = static_cast<int>(count - first < kChunk ? count - first : kChunk);
    Codebook chunk;
    CreateNewTrainingSet(chunk, size, 4, 4, 1, 0, 255, 0, "");
    BenchRandom random =
        DerivedRandom(seed, kLargeStream + static_cast<std::uint64_t>(first / kChunk));
    FillSetFromImages(chunk, random, false);
    written = WriteRecords(file, chunk, buffer);
    FreeCodebook(chunk);
  }
  deallocate(buffer);
  return written;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "Usage: makelarge [--seed N] <count> <file>\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::uint64_t seed = 1;
  int at = 1;
  if (argc == 5 && std::strcmp(argv[1], "--seed") == 0) {
    seed = std::strtoull(argv[2], nullptr, 10);
    at = 3;
  }
  if (argc != at + 2) Usage();
  char* end = nullptr;
  const long long count = std::strtoll(argv[at], &end, 10);
  // TotalFreq, the sum of the frequencies of 1, must fit 32 bits.
  if (*argv[at] == '\0' || *end != '\0' || count < 1 || count > 2147483647) Usage();
  SafeWrite output;
  if (!BeginSafeWrite(output, argv[at + 1], kReplaceExisting)) return 1;
  if (!WriteLargeSet(output.File, count, seed)) {
    AbandonSafeWrite(output);
    std::fprintf(stderr, "makelarge: writing %s failed (%s)\n", argv[at + 1], std::strerror(errno));
    return 1;
  }
  if (!CommitSafeWrite(output)) return 1;
  checkmemory();
  return 0;
}
