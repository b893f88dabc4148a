#include "readers/formats/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cb/fileformat.h"
#include "cb/filetype.h"
#include "readers/counted.h"
#include "readers/failure.h"

namespace {

// The first bytes of a regular file, zero-terminated; false when there are
// none. A pipe or a device is not even opened: an open of a FIFO lets its
// writer go on, and what is read of a stream would be lost to the reader.
bool FirstBytes(const char* path, char (&bytes)[32]) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = read(fd, bytes, sizeof bytes - 1);
  close(fd);
  if (got <= 0) return false;
  bytes[got] = '\0';
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a message calls a format, with an article.
const char* KindOf(FileFormat format) {
  switch (format.format) {
    case Format::kTrainingSet:
      return "a training set";
    case Format::kCodebook:
      return "a codebook";
    case Format::kPartitioning:
      return "a partitioning";
    case Format::kNpy:
      return "a NumPy array";
    case Format::kPng:
      return "a PNG image";
    case Format::kPgm:
      return "a PGM image";
    default:
      return "a PPM image";
  }
}

// Whether the reader of the named format reads the content's kind too.
bool SameReader(FileFormat content, FileFormat named) {
  if (content.format == named.format) return true;
  const bool netpbm =
      named.format == Format::kPgm || named.format == Format::kPpm || named.format == Format::kPnm;
  if (content.format == Format::kPgm || content.format == Format::kPpm) return netpbm;
  return FamilyOf(content.format) == Family::kVectorSet &&
         FamilyOf(named.format) == Family::kVectorSet;
}

// " or give --from csv.gz" where an option names the input's format; else nothing.
Text OrGive(const char* option, const char* name, const char* suffix) {
  if (option == nullptr) return Text();
  return Text(" or give ") + option + " " + name + suffix;
}

}  // namespace

FileFormat FormatOfContent(const char* path) {
  char bytes[32] = {};
  FileFormat content;
  if (std::strcmp(path, "-") == 0 || !FirstBytes(path, bytes)) return content;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  if (raw[0] == 0x1f && raw[1] == 0x8b) {
    content.gzip = true;
  } else if (std::memcmp(bytes, "\x93NUMPY", 6) == 0) {
    content.format = Format::kNpy;
  } else if (std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
    content.format = Format::kPng;
  } else if (bytes[0] == 'P' && std::strchr("2356", bytes[1]) != nullptr && bytes[1] != '\0' &&
             IsSpace(bytes[2])) {
    content.format = bytes[1] == '2' || bytes[1] == '5' ? Format::kPgm : Format::kPpm;
  } else {
    switch (RecognizeVersionstr(bytes)) {
      case kFileTypeTrainingSet:
        content.format = Format::kTrainingSet;
        break;
      case kFileTypeCodebook:
        content.format = Format::kCodebook;
        break;
      case kFileTypePartitioning:
        content.format = Format::kPartitioning;
        break;
      default:
        break;
    }
  }
  return content;
}

FileFormat FormatOfInput(const char* path, const char* option) {
  const FileFormat named = FormatOfName(path);
  const FileFormat content = FormatOfContent(path);
  if (named.format == Format::kNone && content.format == Format::kNone) return named;
  if (content.gzip && named.format == Format::kNone) return named;
  if (content.gzip && !named.gzip) {
    const char* name = FormatName(named.format);
    if (FamilyOf(named.format) == Family::kTable || FamilyOf(named.format) == Family::kLabels)
      Fail("%s: looks like gzip data; name it .%s.gz%s", path, name,
           OrGive(option, name, ".gz").c_str());
    Fail("%s: looks like gzip data; decompress it first (%s files are read uncompressed)", path,
         name);
  }
  if (content.format == Format::kNone || named.gzip || SameReader(content, named)) return named;
  const char* name = FormatName(content.format);
  Fail("%s: looks like %s; name it .%s%s", path, KindOf(content), name,
       OrGive(option, name, "").c_str());
}
