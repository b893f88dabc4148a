/*
 * Runs one read or write under Survives, then holds the outcome to fixed rules: a refusal must
 * name its file, and a result must be consistent in itself. Each run first calls
 * KeepReaderMessages, which replaces the shared in-memory message stream, so ReaderMessages speaks
 * only of the latest run. The pipe checks take the result of an earlier file read, repeat the read
 * through a Pipe and compare the two. Every broken rule goes to Fail.
 */
#include "readerfuzz.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "readers/failure.h"
#include "readers/streams/outputstream.h"

namespace fuzz {
namespace {

// open_memstream brings this pointer and messagesize up to date only on a flush or close, and may
// move the block as it grows.
char* messagetext = nullptr;
std::size_t messagesize = 0;
std::FILE* messages = nullptr;

// A pipe holding the bytes, its write end closed, named by its read end.
class Pipe {
 public:
  Pipe(const std::uint8_t* data, std::size_t size) {
    if (pipe(ends_) != 0) Fail("no pipe");
    // Nothing is reading yet, so a write beyond the pipe's capacity would block here forever;
    // callers keep size within kPipeBuffer.
    if (size > 0 && write(ends_[1], data, size) != static_cast<ssize_t>(size)) Fail("pipe write");
    // With the write end closed, the reader meets end of file after the last byte instead of
    // waiting for more.
    close(ends_[1]);
  }
  ~Pipe() { close(ends_[0]); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // The path leads to the pipe only while this object holds the read end open, so it must outlive
  // the read.
  std::string Path() const { return "/proc/self/fd/" + std::to_string(ends_[0]); }

 private:
  int ends_[2] = {-1, -1};
};

constexpr std::size_t kPipeBuffer = 65536;

// A refusal names the file it is about.
void CheckRefusal(const std::string& shown) {
  const std::string text = ReaderMessages();
  // 11 is the length of "vqconvert: " and 2 that of the closing ": ". For /proc/self/fd/5, 15
  // characters long, the first 28 characters of the messages are compared.
  if (text.compare(0, 11 + shown.size() + 2, "vqconvert: " + shown + ": ") != 0)
    Fail("a refusal that does not name its file " + shown + ": " + text);
}

}  // namespace

void KeepReaderMessages() {
  static const bool show = std::getenv("VQ_FUZZ_MESSAGES") != nullptr;
  if (messages != nullptr) {
    // These are the messages of the previous run, printed before their buffer goes.
    if (show) std::fputs(ReaderMessages().c_str(), stderr);
    // Closing comes before freeing, because the stream still owns and may write to the block until
    // then.
    std::fclose(messages);
    std::free(messagetext);  // the C library's block, from open_memstream
  }
  messagetext = nullptr;
  messagesize = 0;
  messages = open_memstream(&messagetext, &messagesize);
  if (messages == nullptr) Fail("no message stream");
  SetMessageStream(messages);
}

std::string ReaderMessages() {
  // Without the flush, messagetext and messagesize could lag behind what was printed.
  std::fflush(messages);
  return std::string(messagetext, messagesize);
}

std::unique_ptr<VectorStore> ReadVectors(const std::string& path, bool gzip, const VectorRead& read,
                                         ValueRules rules) {
  std::unique_ptr<VectorStore> result;
  KeepReaderMessages();
  const bool returned = Survives([&] {
    auto store = std::make_unique<VectorStore>(false);
    {
      // The inner block destroys the builder and then the stream before the store is handed over.
      // As result is set last, an abandoned read leaves it null.
      InputStream in(path.c_str(), gzip);
      VectorBuilder builder(store.get(), rules, in.Name());
      read(in, builder);
    }
    result = std::move(store);
  });
  if (!returned) CheckRefusal(path);
  if (result != nullptr) CheckStore(*result);
  return result;
}

void CheckPipeRead(const std::uint8_t* data, std::size_t size, bool gzip, const VectorRead& read,
                   const VectorStore* fromfile, ValueRules rules) {
  if (size > kPipeBuffer) return;
  Pipe pipe(data, size);
  std::unique_ptr<VectorStore> piped = ReadVectors(pipe.Path(), gzip, read, rules);
  // The second read has replaced the file read's messages, so the text added below explains why
  // the pipe read failed.
  if ((piped != nullptr) != (fromfile != nullptr))
    Fail(std::string("read ") + (piped != nullptr
                                     ? "through a pipe but not from a file"
                                     : "from a file but not through a pipe: " + ReaderMessages()));
  if (piped != nullptr) CheckSameVectors(*fromfile, *piped, true, true, "file and pipe");
}

void CheckStore(const VectorStore& store) {
  // This must come first: the range below starts from element 0 of row 0.
  if (store.Dimension() < 1 || store.Size() < 1) Fail("a read that made no vectors returned");
  std::int64_t total = 0;
  std::int64_t low = store.Row(0)[0], high = low;
  for (std::int64_t i = 0; i < store.Size(); ++i) {
    total += store.Freq(i);
    for (int k = 0; k < store.Dimension(); ++k) {
      low = std::min<std::int64_t>(low, store.Row(i)[k]);
      high = std::max<std::int64_t>(high, store.Row(i)[k]);
    }
    const char* name = store.Name(i);
    // A missing name is null, never an empty string; 79 bytes pass and 80 fail.
    if (name != nullptr && (std::strlen(name) == 0 || std::strlen(name) > 79))
      Fail("a stored name of " + std::to_string(std::strlen(name)) + " bytes");
  }
  if (total != store.TotalFreq()) Fail("TotalFreq is not the sum of the frequencies");
  // The bounds must be exact, not merely wide enough: elements 3, 7 and 5 require 3 and 7.
  if (low != store.MinElement() || high != store.MaxElement()) Fail("element range wrong");
}

void CheckSameVectors(const VectorStore& a, const VectorStore& b, bool freqs, bool names,
                      const std::string& what) {
  if (a.Size() != b.Size() || a.Dimension() != b.Dimension())
    Fail(what + ": " + std::to_string(a.Size()) + " vectors of " + std::to_string(a.Dimension()) +
         " elements against " + std::to_string(b.Size()) + " of " + std::to_string(b.Dimension()));
  for (std::int64_t i = 0; i < a.Size(); ++i) {
    if (std::memcmp(a.Row(i), b.Row(i), sizeof(int) * static_cast<std::size_t>(a.Dimension())))
      Fail(what + ": vector " + std::to_string(i) + " differs");
    if (freqs && a.Freq(i) != b.Freq(i))
      Fail(what + ": frequency of vector " + std::to_string(i) + " differs");
    const char* x = a.Name(i);
    const char* y = b.Name(i);
    // Two null names are equal and one null is a difference, so strcmp runs only when both exist.
    if (names && ((x == nullptr) != (y == nullptr) || (x != nullptr && std::strcmp(x, y) != 0)))
      Fail(what + ": name of vector " + std::to_string(i) + " differs");
  }
}

std::unique_ptr<Image> ReadImage(const std::string& path, const ImageRead& read) {
  std::unique_ptr<Image> result;
  KeepReaderMessages();
  const bool returned = Survives([&] {
    auto image = std::make_unique<Image>();
    {
      InputStream in(path.c_str(), false);
      read(in, *image);
    }
    result = std::move(image);
  });
  if (!returned) CheckRefusal(path);
  if (result == nullptr) return result;
  const Image& image = *result;
  if (image.width < 1 || image.height < 1 || (image.channels != 1 && image.channels != 3) ||
      image.maxval < 1 || image.maxval > 65535)
    Fail("an image of impossible geometry was read");
  if (static_cast<std::int64_t>(image.samples.size()) != image.SampleCount())
    Fail("an image whose samples do not fill it was read");
  // With a maxval of 255, a sample of 256 is a finding although it fits the 16-bit type.
  for (std::uint16_t sample : image.samples)
    if (sample > image.maxval) Fail("a sample above the maxval was read");
  return result;
}

void CheckPipeImage(const std::uint8_t* data, std::size_t size, const ImageRead& read,
                    const Image* fromfile) {
  if (size > kPipeBuffer) return;
  Pipe pipe(data, size);
  std::unique_ptr<Image> piped = ReadImage(pipe.Path(), read);
  if ((piped != nullptr) != (fromfile != nullptr))
    Fail(std::string("image read ") +
         (piped != nullptr ? "through a pipe but not from a file"
                           : "from a file but not through a pipe: " + ReaderMessages()));
  if (piped != nullptr) CheckSameImage(*fromfile, *piped, true, "file and pipe");
}

void CheckSameImage(const Image& a, const Image& b, bool maxval, const std::string& what) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels)
    Fail(what + ": the images' shapes differ");
  if (maxval && a.maxval != b.maxval) Fail(what + ": the maxvals differ");
  if (a.samples != b.samples) Fail(what + ": the samples differ");
}

bool WriteThrough(const std::string& path, bool gzip,
                  const std::function<void(OutputStream& out)>& write) {
  KeepReaderMessages();
  const bool returned = Survives([&] {
    OutputStream out(path.c_str(), gzip, true);
    write(out);
    // Commit runs inside Survives, so a failure at this last step counts as a refusal too.
    out.Commit();
  });
  if (!returned) {
    CheckRefusal(path);
    // Any entry starting with a dot counts as a leftover, whichever write made it.
    for (const std::string& name : FolderEntries())
      if (name[0] == '.') Fail("a refused write left " + name + " behind");
  }
  return returned;
}

}  // namespace fuzz
