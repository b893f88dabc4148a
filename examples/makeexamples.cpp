// Makes the example files: a training set of the 4x4 blocks of a small
// synthetic image, a 16-vector codebook trained on it by a few rounds of
// partitioning and centroid steps, and the partitioning of the last round.
//
//   makeexamples [folder]           writes image4x4.ts, .cb and .pa (default: examples)
//   makeexamples --large [folder [vectors]]
//                                   writes large.ts (1,000,000 random 4x4 vectors,
//                                   or the given number) and large.cb (256 further
//                                   random vectors), for timing runs (default
//                                   folder: .); the first vectors of a larger set
//                                   are those of a smaller one
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "cb/search.h"
#include "memctrl/memctrl.h"

namespace {

constexpr int kImageSize = 64;
constexpr int kBlock = 4;
constexpr int kBlocks = (kImageSize / kBlock) * (kImageSize / kBlock);
constexpr int kCodebookSize = 16;
constexpr int kRounds = 5;

// A diagonal gradient with a checkerboard of 16-pixel squares laid over it.
int Pixel(int x, int y) {
  int value = (3 * x + 2 * y) % 128;
  if (((x / 16) + (y / 16)) % 2 == 1) value += 100;
  return value;
}

void PathOf(char* path, std::size_t size, const char* folder, const char* name) {
  std::snprintf(path, size, "%s/%s", folder, name);
}

// Every distinct block once, with the number of times it occurs as frequency.
void MakeImageTrainingSet(Codebook& trainingset) {
  CreateNewTrainingSet(trainingset, kBlocks, kBlock, kBlock, 1, 0, 255, 0,
                       "4x4 blocks of a 64x64 synthetic image");
  int distinct = 0;
  for (int by = 0; by < kImageSize; by += kBlock) {
    for (int bx = 0; bx < kImageSize; bx += kBlock) {
      int block[kBlock * kBlock];
      for (int y = 0; y < kBlock; y++) {
        for (int x = 0; x < kBlock; x++) block[y * kBlock + x] = Pixel(bx + x, by + y);
      }
      int i = 0;
      while (i < distinct && CompareVectors(block, Vector(trainingset, i), kBlock * kBlock) != 0) {
        i++;
      }
      if (i == distinct) {
        CopyVector(block, Vector(trainingset, i), kBlock * kBlock);
        distinct++;
      }
      trainingset.Book[i].Freq++;
    }
  }
  trainingset.CodebookSize = distinct;
  trainingset.TotalFreq = kBlocks;
  CalculateVectorMeans(trainingset);
}

void MakeImageExamples(const char* folder) {
  Codebook trainingset;
  MakeImageTrainingSet(trainingset);

  // Start from training vectors spread evenly over the set.
  Codebook codebook;
  CreateNewCodebook(codebook, kCodebookSize, trainingset);
  for (int i = 0; i < kCodebookSize; i++) {
    CopyNode(trainingset.Book[i * trainingset.CodebookSize / kCodebookSize], codebook.Book[i],
             VectorSize(trainingset));
  }
  AddString(codebook.GenerationMethod, "5 rounds of partitioning and centroids", 79);

  Partitioning partitioning;
  CreateNewPartitioning(partitioning, trainingset, kCodebookSize);
  for (int round = 0; round < kRounds; round++) {
    GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, 0);
    GenerateOptimalCodebook(trainingset, codebook, partitioning);
  }
  GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, 0);

  char path[256];
  PathOf(path, sizeof path, folder, "image4x4.ts");
  WriteCodebook(path, trainingset, kReplaceExisting);
  PathOf(path, sizeof path, folder, "image4x4.cb");
  WriteCodebook(path, codebook, kReplaceExisting);
  PathOf(path, sizeof path, folder, "image4x4.pa");
  WritePartitioning(path, partitioning, trainingset, kReplaceExisting);

  FreePartitioning(partitioning);
  FreeCodebook(codebook);
  FreeCodebook(trainingset);
}

// Fixed pseudo-random sequence, so every run writes the same files.
std::uint32_t NextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

void MakeRandomSet(Codebook& set, int n, std::uint32_t seed, const char* text) {
  CreateNewTrainingSet(set, n, kBlock, kBlock, 1, 0, 255, 0, text);
  std::uint32_t state = seed;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < kBlock * kBlock; k++) {
      set.Book[i].Vector[k] = static_cast<int>(NextRandom(state));
    }
    set.Book[i].Freq = 1;
  }
  set.TotalFreq = n;
  CalculateVectorMeans(set);
}

void MakeLargeExamples(const char* folder, int vectors) {
  char path[256];
  char text[64];
  std::snprintf(text, sizeof text, "%d random 4x4 vectors", vectors);
  Codebook trainingset;
  MakeRandomSet(trainingset, vectors, 12345u, text);
  PathOf(path, sizeof path, folder, "large.ts");
  WriteCodebook(path, trainingset, kReplaceExisting);
  FreeCodebook(trainingset);

  Codebook codebook;
  MakeRandomSet(codebook, 256, 54321u, "256 random 4x4 vectors");
  SetVerString(codebook.VersionString, kFileTypeCodebook);
  PathOf(path, sizeof path, folder, "large.cb");
  WriteCodebook(path, codebook, kReplaceExisting);
  FreeCodebook(codebook);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], "--large") == 0) {
    const long vectors = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1000000;
    if (vectors < 1 || vectors > 100000000) {
      std::fprintf(stderr, "makeexamples: the number of vectors must be 1 to 100000000\n");
      return 2;
    }
    MakeLargeExamples(argc > 2 ? argv[2] : ".", static_cast<int>(vectors));
  } else {
    MakeImageExamples(argc > 1 ? argv[1] : "examples");
  }
  checkmemory();
  return 0;
}
