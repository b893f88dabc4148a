// Makes the data of the benchmark against the peers (bench/run_peers.py): sets of
// blocks cut from seeded synthetic images, codebooks trained on them by a few
// rounds of nearest-vector partitioning and centroid steps, each set written in
// the tool's format and beside it as raw .npy arrays, and a manifest that lists
// them. The same seed and scale give the same bytes.
//
//   makebench [--quick] [--seed N] <folder>
//   makebench --data-version      prints the version of the data it makes
//
// Sets (full scale; --quick makes the large ones smaller):
//   img.ts       1,000,000 4x4 8-bit blocks, each of frequency 1 (quick: 100,000)
//   img256.cb    256 codes trained on an evenly spread sample of img (at most 100,000)
//   img4096.cb   4096 codes, likewise
//   part.ts      20,000 distinct 4x4 blocks with their counts as frequencies (quick: 5,000)
//   part16.cb    16 codes trained on part
//   bin.ts       100,000 binary 8x8 blocks, elements 0 and 1000000 (quick: 20,000)
//   binp256.cb   256 codes of bit probabilities (0..1000000) trained on bin
//   bin256.cb    the same codes made binary (a probability of one half or more sets the bit)
//   dwa.ts       100,000 4x4 8-bit blocks (quick: 20,000)
//   dwb.ts       as many further blocks, from other images
// Raw copies: <name>.npy holds the elements (8-bit sets as uint8, binary sets as
// uint8 0 or 1, probabilities as int32), <name>.freq.npy the frequencies (int32).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/distance.h"
#include "cb/partition.h"
#include "cb/search.h"
#include "file/safewrite.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"
#include "memctrl/memctrl.h"
#include "npyfile.h"
#include "synthimages.h"

namespace {

// Raised whenever a change makes different data from the same seed, so that
// the driver knows to make its data again.
constexpr int kDataVersion = 1;
constexpr int kMaxTrainingSample = 100000;

struct Scale {
  const char* Name;
  int ImageBlocks;      // img
  int PartitionBlocks;  // part
  int BinaryBlocks;     // bin
  int DoubleWayBlocks;  // dwa, dwb
};
constexpr Scale kFull{"full", 1000000, 20000, 100000, 100000};
constexpr Scale kQuick{"quick", 100000, 5000, 20000, 20000};

// Labels of the random streams, one per purpose, so that no set depends on
// how much randomness another one took.
enum StreamLabel : std::uint64_t {
  kImageStream = 1,
  kPartitionStream,
  kBinaryStream,
  kDoubleWayAStream,
  kDoubleWayBStream,
  kCodebookStream,
};

struct Output {
  const char* Folder;
  std::FILE* Manifest;
};

void PathOf(char* path, std::size_t size, const char* folder, const char* name,
            const char* extension) {
  std::snprintf(path, size, "%s/%s%s", folder, name, extension);
}

// Writes the set in the tool's format and its raw copies, and lists it.
void WriteSet(Output& output, const char* name, Codebook& set, bool codebook, NpyElements type) {
  char path[4096];
  const char* extension = codebook ? ".cb" : ".ts";
  PathOf(path, sizeof path, output.Folder, name, extension);
  WriteCodebook(path, set, kReplaceExisting);
  PathOf(path, sizeof path, output.Folder, name, ".npy");
  WriteElementsNpy(path, set, type);
  PathOf(path, sizeof path, output.Folder, name, ".freq.npy");
  WriteFrequenciesNpy(path, set);
  std::fprintf(output.Manifest, "set %s %s%s %d %d %d %s.npy %s.freq.npy\n", name, name, extension,
               set.CodebookSize, set.BlockSizeX, set.BlockSizeY, name, name);
}

void MakeBlockSet(Codebook& set, int count, int blocksize, bool binary, BenchRandom random,
                  const char* text) {
  if (binary) {
    CreateNewTrainingSet(set, count, blocksize, blocksize, 3, 0, kBinaryOne, 0, text);
  } else {
    CreateNewTrainingSet(set, count, blocksize, blocksize, 1, 0, 255, 0, text);
  }
  FillSetFromImages(set, random, binary);
}

// Distinct blocks with the number of times each occurs among ten times as many
// cut blocks as frequency, chosen at random among all distinct ones and kept in
// the order in which they first occur.
void MakeCountedSet(Codebook& set, int count, BenchRandom random) {
  Codebook pool;
  CreateNewTrainingSet(pool, 10 * count, 4, 4, 1, 0, 255, 0, "");
  FillSetFromImages(pool, random, false);
  const int vectorsize = VectorSize(pool);

  CountedVector<int, "bench"> order(pool.CodebookSize);
  for (int i = 0; i < pool.CodebookSize; i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = CompareVectors(Vector(pool, a), Vector(pool, b), vectorsize);
    return c != 0 ? c < 0 : a < b;
  });
  // Groups of equal vectors: the first occurrence of each and its count.
  CountedVector<int, "bench"> first(pool.CodebookSize);
  CountedVector<int, "bench"> counts(pool.CodebookSize);
  int groups = 0;
  for (int i = 0; i < pool.CodebookSize; i++) {
    if (i == 0 || CompareVectors(Vector(pool, order[i - 1]), Vector(pool, order[i]), vectorsize)) {
      first[groups] = order[i];
      counts[groups] = 0;
      groups++;
    }
    counts[groups - 1]++;
  }
  if (groups < count) {
    ErrorMessage("ERROR: Only %d distinct blocks for a set of %d; try another seed.\n", groups,
                 count);
    ExitProcess(-1);
  }
  // A random choice of count groups (a partial shuffle), then first occurrence order.
  for (int g = 0; g < count; g++) {
    const int pick = g + RandomBelow(random, groups - g);
    std::swap(first[g], first[pick]);
    std::swap(counts[g], counts[pick]);
  }
  for (int g = 0; g < count; g++) order[g] = g;
  std::sort(order.begin(), order.begin() + count,
            [&](int a, int b) { return first[a] < first[b]; });

  CreateNewTrainingSet(set, count, 4, 4, 1, 0, 255, 0,
                       "distinct 4x4 blocks of synthetic images, counted");
  set.TotalFreq = 0;
  for (int i = 0; i < count; i++) {
    CopyVector(Vector(pool, first[order[i]]), Vector(set, i), vectorsize);
    set.Book[i].Freq = counts[order[i]];
    set.TotalFreq += set.Book[i].Freq;
  }
  CalculateVectorMeans(set);
  FreeCodebook(pool);
}

// Every stride-th vector of the set, at most kMaxTrainingSample of them.
void MakeSample(const Codebook& set, Codebook& sample) {
  const int stride = (set.CodebookSize + kMaxTrainingSample - 1) / kMaxTrainingSample;
  const int n = (set.CodebookSize + stride - 1) / stride;
  CreateNewTrainingSet(sample, n, set.BlockSizeX, set.BlockSizeY, set.BytesPerElement,
                       set.HeaderValue6, set.MaxValue, set.HeaderValue8, set.GenerationMethod);
  sample.TotalFreq = 0;
  for (int i = 0; i < n; i++) {
    CopyNode(set.Book[i * stride], sample.Book[i], VectorSize(set));
    sample.TotalFreq += sample.Book[i].Freq;
  }
}

// A codebook of size codes: distinct sample vectors chosen at random, then
// rounds of nearest-vector partitioning and centroid steps (MSE) on the sample.
void TrainCodebook(const Codebook& set, Codebook& codebook, int size, int rounds,
                   BenchRandom random) {
  Codebook sample;
  MakeSample(set, sample);
  const int vectorsize = VectorSize(sample);
  CreateNewCodebook(codebook, size, sample);
  int chosen = 0;
  for (int attempt = 0; chosen < size; attempt++) {
    const int pick = RandomBelow(random, sample.CodebookSize);
    bool repeated = false;
    // After many attempts the sample has too few distinct vectors; repeats are taken.
    for (int j = 0; j < chosen && attempt < 100 * size; j++) {
      if (CompareVectors(Vector(sample, pick), Vector(codebook, j), vectorsize) == 0) {
        repeated = true;
        break;
      }
    }
    if (!repeated) CopyNode(sample.Book[pick], codebook.Book[chosen++], vectorsize);
  }
  Partitioning partitioning;
  CreateNewPartitioning(partitioning, sample, size);
  for (int round = 0; round < rounds; round++) {
    GenerateOptimalPartitioningGeneral(sample, codebook, partitioning, kDistanceMSE);
    GenerateOptimalCodebook(sample, codebook, partitioning);
  }
  char text[kTextFieldSize];
  std::snprintf(text, sizeof text, "%d rounds of partitioning and centroids on %d vectors", rounds,
                sample.CodebookSize);
  ClearString(codebook.GenerationMethod);
  AddString(codebook.GenerationMethod, text, kTextFieldSize - 1);
  FreePartitioning(partitioning);
  FreeCodebook(sample);
}

// The codebook with every probability of one half or more made a set bit.
void MakeBinaryCodebook(const Codebook& probabilities, Codebook& binary) {
  CreateNewCodebook(binary, probabilities.CodebookSize, probabilities);
  const int vectorsize = VectorSize(probabilities);
  for (int j = 0; j < probabilities.CodebookSize; j++) {
    for (int k = 0; k < vectorsize; k++) {
      binary.Book[j].Vector[k] = Vector(probabilities, j)[k] >= kBinaryOne / 2 ? kBinaryOne : 0;
    }
    binary.Book[j].Freq = probabilities.Book[j].Freq;
  }
  AddString(binary.GenerationMethod, "binary probabilities, at one half", kTextFieldSize - 1);
}

void MakeAll(Output& output, std::uint64_t seed, const Scale& scale) {
  std::fprintf(output.Manifest, "makebench %d seed %llu scale %s\n", kDataVersion,
               static_cast<unsigned long long>(seed), scale.Name);

  Codebook images;
  MakeBlockSet(images, scale.ImageBlocks, 4, false, DerivedRandom(seed, kImageStream),
               "4x4 blocks of synthetic images");
  WriteSet(output, "img", images, false, NpyElements::Bytes);
  const int imagesizes[2] = {256, 4096};
  for (int i = 0; i < 2; i++) {
    Codebook codebook;
    TrainCodebook(images, codebook, imagesizes[i], 3, DerivedRandom(seed, kCodebookStream + i));
    char name[32];
    std::snprintf(name, sizeof name, "img%d", imagesizes[i]);
    WriteSet(output, name, codebook, true, NpyElements::Bytes);
    FreeCodebook(codebook);
  }
  FreeCodebook(images);

  Codebook counted;
  MakeCountedSet(counted, scale.PartitionBlocks, DerivedRandom(seed, kPartitionStream));
  WriteSet(output, "part", counted, false, NpyElements::Bytes);
  Codebook small;
  TrainCodebook(counted, small, 16, 5, DerivedRandom(seed, kCodebookStream + 2));
  WriteSet(output, "part16", small, true, NpyElements::Bytes);
  FreeCodebook(small);
  FreeCodebook(counted);

  Codebook binary;
  MakeBlockSet(binary, scale.BinaryBlocks, 8, true, DerivedRandom(seed, kBinaryStream),
               "binary 8x8 blocks of synthetic images");
  WriteSet(output, "bin", binary, false, NpyElements::Bits);
  Codebook probabilities;
  TrainCodebook(binary, probabilities, 256, 3, DerivedRandom(seed, kCodebookStream + 3));
  WriteSet(output, "binp256", probabilities, true, NpyElements::Ints);
  Codebook binarycodes;
  MakeBinaryCodebook(probabilities, binarycodes);
  WriteSet(output, "bin256", binarycodes, true, NpyElements::Bits);
  FreeCodebook(binarycodes);
  FreeCodebook(probabilities);
  FreeCodebook(binary);

  const StreamLabel doubleway[2] = {kDoubleWayAStream, kDoubleWayBStream};
  const char* doublewaynames[2] = {"dwa", "dwb"};
  for (int i = 0; i < 2; i++) {
    Codebook set;
    MakeBlockSet(set, scale.DoubleWayBlocks, 4, false, DerivedRandom(seed, doubleway[i]),
                 "4x4 blocks of synthetic images");
    WriteSet(output, doublewaynames[i], set, false, NpyElements::Bytes);
    FreeCodebook(set);
  }
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "Usage: makebench [--quick] [--seed N] <folder>\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char* argv[]) {
  const Scale* scale = &kFull;
  std::uint64_t seed = 1;
  const char* folder = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--data-version") == 0) {
      std::printf("%d\n", kDataVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--quick") == 0) {
      scale = &kQuick;
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seed = std::strtoull(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0') Usage();
    } else if (argv[i][0] == '-' || folder != nullptr) {
      Usage();
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr) Usage();

  // The manifest goes to its place only when everything is written, so that it
  // lists finished data alone; an old one is removed first.
  char manifestpath[4096];
  PathOf(manifestpath, sizeof manifestpath, folder, "manifest", ".txt");
  std::remove(manifestpath);
  SafeWrite manifest;
  if (!BeginSafeWrite(manifest, manifestpath, kReplaceExisting)) return 1;
  Output output{folder, manifest.File};
  MakeAll(output, seed, *scale);
  if (!CommitSafeWrite(manifest)) return 1;
  checkmemory();
  return 0;
}
