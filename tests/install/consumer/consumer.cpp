// Writes a training set with the installed modules, reads it back and checks
// that every field survived. Prints one line and returns 0 when all agree.
//
//   consumer <file>
#include <cstdio>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "memctrl/memctrl.h"

namespace {

constexpr int kVectors = 3;
constexpr int kElements = 4;  // 2 x 2
// Two-byte elements, so that the byte order of the records matters.
const int kValues[kVectors][kElements] = {{0, 1, 2, 3}, {300, 65535, 256, 7}, {9, 8, 7, 6}};
const int kFreqs[kVectors] = {5, 1, 70000};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer <file>\n");
    return 2;
  }
  Codebook written;
  CreateNewTrainingSet(written, kVectors, 2, 2, 2, 0, 65535, 0, "consumer test");
  for (int i = 0; i < kVectors; i++) {
    std::memcpy(written.Book[i].Vector, kValues[i], sizeof kValues[i]);
    written.Book[i].Freq = kFreqs[i];
  }
  ChangeVectorName(written.Book[1], "second");
  CalculateVectorMeans(written);
  WriteCodebook(argv[1], written, 1);

  Codebook read;
  ReadCodebook(argv[1], read);
  bool same = std::strcmp(read.VersionString, written.VersionString) == 0 &&
              std::strcmp(read.GenerationMethod, written.GenerationMethod) == 0 &&
              read.BlockSizeX == 2 && read.BlockSizeY == 2 && read.CodebookSize == kVectors &&
              read.TotalFreq == 70006 && read.BytesPerElement == 2 && read.MaxValue == 65535;
  for (int i = 0; same && i < kVectors; i++) {
    same = CompareVectors(read.Book[i].Vector, kValues[i], kElements) == 0 &&
           read.Book[i].Freq == kFreqs[i] && read.Book[i].VectorMean == written.Book[i].VectorMean;
  }
  same = same && read.Book[0].VectorName == nullptr &&
         std::strcmp(read.Book[1].VectorName, "second") == 0;

  FreeCodebook(read);
  FreeCodebook(written);
  checkmemory();
  if (!same) {
    std::printf("consumer: %s did not read back as written\n", argv[1]);
    return 1;
  }
  std::printf("consumer: %d vectors written and read back\n", kVectors);
  return 0;
}
