// The training-set and codebook reader on any bytes. A read either ends with a
// message or yields a consistent record; that record, written and read back,
// must come back equal, and writing it again must give the same bytes. A write
// the writer refuses must leave no file behind. The same bytes read through a
// pipe, whose size the reader cannot know, must give the same outcome and an
// equal record; the pipe path, too, must not ask for a block larger than
// fuzz::kMaxAllocation, whatever the header promises.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/filetype.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"

namespace {

// The first decimal digit of a version line, or -1.
int VersionDigit(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= '0' && *text <= '9') return *text - '0';
  return -1;
}

void CheckRecord(const Codebook& set) {
  const bool oldlayout = VersionDigit(set.VersionString) < 2;
  if (set.BlockSizeX < 1 || set.BlockSizeY < 1 || set.CodebookSize < 0 ||
      set.AllocatedSize < set.CodebookSize || (set.AllocatedSize > 0 && set.Book == nullptr))
    fuzz::Fail("inconsistent header of a record that was read");
  if (set.BytesPerElement < 1 || set.BytesPerElement > 4)
    fuzz::Fail("BytesPerElement outside 1 to 4 accepted");
  if (std::strlen(set.VersionString) >= kTextFieldSize ||
      std::strlen(set.GenerationMethod) >= kTextFieldSize)
    fuzz::Fail("text field not terminated");
  const int n = VectorSize(set);
  std::int64_t total = 0;
  for (int i = 0; i < set.CodebookSize; ++i) {
    const BookNode& node = set.Book[i];
    if (node.VectorName != nullptr &&
        (node.VectorName[0] == '\0' || std::strlen(node.VectorName) >= 80))
      fuzz::Fail("vector name of length 0 or beyond 79 stored");
    std::int64_t sum = 0;
    for (int k = 0; k < n; ++k) {
      const int element = node.Vector[k];
      if (set.BytesPerElement < 4 &&
          (element < 0 || element >= (std::int64_t{1} << (8 * set.BytesPerElement))))
        fuzz::Fail("element " + std::to_string(element) + " outside the range of its width");
      sum += element;
    }
    if (node.VectorMean != RoundedMean(sum, n)) fuzz::Fail("VectorMean is not the rounded mean");
    if (oldlayout && (node.Freq < 0 || node.Freq > 65535))
      fuzz::Fail("frequency of the old layout outside 2 unsigned bytes");
    total += node.Freq;
  }
  if (total != set.TotalFreq) fuzz::Fail("TotalFreq is not the sum of the frequencies");
}

bool SameNames(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

void CheckEqual(const Codebook& a, const Codebook& b) {
  if (std::strcmp(a.VersionString, b.VersionString) != 0) fuzz::Fail("VersionString differs");
  if (std::strcmp(a.GenerationMethod, b.GenerationMethod) != 0)
    fuzz::Fail("GenerationMethod differs");
  const int header[][2] = {{a.BlockSizeX, b.BlockSizeX},
                           {a.BlockSizeY, b.BlockSizeY},
                           {a.CodebookSize, b.CodebookSize},
                           {a.TotalFreq, b.TotalFreq},
                           {a.BytesPerElement, b.BytesPerElement},
                           {a.HeaderValue6, b.HeaderValue6},
                           {a.MaxValue, b.MaxValue},
                           {a.HeaderValue8, b.HeaderValue8}};
  for (int h = 0; h < 8; ++h)
    if (header[h][0] != header[h][1])
      fuzz::Fail("header integer " + std::to_string(h + 1) + " differs");
  const int n = VectorSize(a);
  for (int i = 0; i < a.CodebookSize; ++i) {
    const BookNode& x = a.Book[i];
    const BookNode& y = b.Book[i];
    if (!SameNames(x.VectorName, y.VectorName))
      fuzz::Fail("name of vector " + std::to_string(i) + " differs");
    if (x.Freq != y.Freq || x.VectorMean != y.VectorMean ||
        std::memcmp(x.Vector, y.Vector, sizeof(int) * static_cast<std::size_t>(n)) != 0)
      fuzz::Fail("vector " + std::to_string(i) + " differs");
  }
}

void RoundTrip(Codebook& set) {
  // The writer always writes version 2, so a record of the old layout goes out
  // under the version 2 line of its kind.
  if (VersionDigit(set.VersionString) != 2)
    SetVerString(set.VersionString, RecognizeVersionstr(set.VersionString) == kFileTypeCodebook
                                        ? kFileTypeCodebook
                                        : kFileTypeTrainingSet);
  const std::string output = fuzz::FileIn("output");
  if (!fuzz::Survives([&] { WriteCodebook(output.c_str(), set, 1); })) {
    if (fuzz::FolderEntries() != std::vector<std::string>{"input"})
      fuzz::Fail("a refused write left a file behind");
    return;
  }
  Codebook back{};
  if (!fuzz::Survives([&] { ReadCodebook(output.c_str(), back); }))
    fuzz::Fail("a written file does not read back: " + fuzz::LastMessage());
  CheckEqual(set, back);
  const std::string again = fuzz::FileIn("again");
  if (!fuzz::Survives([&] { WriteCodebook(again.c_str(), back, 1); }))
    fuzz::Fail("a record read back cannot be written again: " + fuzz::LastMessage());
  if (fuzz::ReadFile(output) != fuzz::ReadFile(again))
    fuzz::Fail("a second write gives other bytes");
  FreeCodebook(back);
}

// Reads the bytes through a pipe, named by its descriptor; they must fit the
// pipe's buffer, as the reader runs only once they are all written.
void CheckPipe(const std::uint8_t* data, std::size_t size, bool fileread,
               const Codebook& fromfile) {
  if (size > 65536) return;
  int ends[2];
  if (pipe(ends) != 0) fuzz::Fail("no pipe");
  if (size > 0 && write(ends[1], data, size) != static_cast<ssize_t>(size))
    fuzz::Fail("pipe write");
  close(ends[1]);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  Codebook set{};
  const bool piperead = fuzz::Survives([&] { ReadCodebook(path.c_str(), set); });
  close(ends[0]);
  if (piperead != fileread)
    fuzz::Fail(
        std::string("read ") +
        (piperead ? "through a pipe but not from a file" : "from a file but not through a pipe: ") +
        fuzz::LastMessage());
  if (!piperead) return;
  CheckRecord(set);
  CheckEqual(fromfile, set);
  FreeCodebook(set);
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::FileIn("input");
  fuzz::WriteFile(input, data, size);
  Codebook set{};
  const bool fileread = fuzz::Survives([&] { ReadCodebook(input.c_str(), set); });
  if (fileread) CheckRecord(set);
  CheckPipe(data, size, fileread, set);
  if (fileread) {
    RoundTrip(set);
    FreeCodebook(set);
  }
  return 0;
}
