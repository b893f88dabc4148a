/*
 * Maps file extensions to formats and back through a single table, which every lookup scans from
 * the top. FormatOfName cuts the extension out of a path and FormatOfOption takes its text whole;
 * both end in ParseExtension, which deals with a trailing ".gz". Whatever is not recognized comes
 * back as a default FileFormat, without a format and without gzip.
 */
#include "readers/formats/formats.h"

#include <cctype>
#include <cstring>

namespace {

struct Named {
  const char* name;
  Format format;
  Family family;
};

// A format needs a row here to be known at all: without one, FamilyOf returns kNone and FormatName
// "unknown", as happens for kNone itself.
constexpr Named kFormats[] = {
    {"ts", Format::kTrainingSet, Family::kVectorSet},
    {"cb", Format::kCodebook, Family::kVectorSet},
    {"pa", Format::kPartitioning, Family::kPartitioning},
    {"csv", Format::kCsv, Family::kTable},
    {"tsv", Format::kTsv, Family::kTable},
    {"txt", Format::kTxt, Family::kTable},
    {"npy", Format::kNpy, Family::kArray},
    {"fvecs", Format::kFvecs, Family::kArray},
    {"ivecs", Format::kIvecs, Family::kArray},
    {"bvecs", Format::kBvecs, Family::kArray},
    {"fbin", Format::kFbin, Family::kArray},
    {"u8bin", Format::kU8bin, Family::kArray},
    {"i8bin", Format::kI8bin, Family::kArray},
    {"pgm", Format::kPgm, Family::kImage},
    {"ppm", Format::kPpm, Family::kImage},
    {"pnm", Format::kPnm, Family::kImage},
    {"png", Format::kPng, Family::kImage},
    {"labels", Format::kLabels, Family::kLabels},
};

bool EqualIgnoringCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

Format Lookup(const char* text, std::size_t length) {
  for (const Named& entry : kFormats) {
    // The lengths are compared first, because text may go on after length: for "csv.gz" only "csv"
    // is looked up.
    if (std::strlen(entry.name) == length && EqualIgnoringCase(entry.name, text, length))
      return entry.format;
  }
  return Format::kNone;
}

bool Compressible(Format format) {
  Family family = FamilyOf(format);
  return family == Family::kTable || family == Family::kLabels;
}

// "name" or "name.gz" for a compressible format.
FileFormat ParseExtension(const char* text, std::size_t length) {
  FileFormat result;
  if (length > 3 && EqualIgnoringCase(text + length - 3, ".gz", 3)) {
    result.format = Lookup(text, length - 3);
    result.gzip = true;
    // Drops the gzip flag along with the format, so "ts.gz" and "foo.gz" both count as
    // unrecognized.
    if (!Compressible(result.format)) result = FileFormat{};
    return result;
  }
  result.format = Lookup(text, length);
  return result;
}

}  // namespace

FileFormat FormatOfName(const char* name) {
  // Only the last path component counts, so the dot in "run.v2/data" starts no extension.
  const char* base = std::strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  std::size_t length = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  // A leading dot marks a hidden file, not an extension: ".csv" has no format.
  if (dot == nullptr || dot == base) return FileFormat{};
  // "x.csv.gz": the extension before ".gz" names the format.
  if (length - (dot - base) == 3 && EqualIgnoringCase(dot, ".gz", 3)) {
    const char* inner = dot - 1;
    while (inner > base && *inner != '.') --inner;
    // The search stops at the start of the name, so "x.gz" and ".csv.gz" name no format. For
    // "data.csv.gz" it stops at the first dot and "csv.gz", 6 characters, is parsed.
    if (*inner != '.' || inner == base) return FileFormat{};
    return ParseExtension(inner + 1, length - (inner + 1 - base));
  }
  return ParseExtension(dot + 1, length - (dot + 1 - base));
}

FileFormat FormatOfOption(const char* text) { return ParseExtension(text, std::strlen(text)); }

Family FamilyOf(Format format) {
  for (const Named& entry : kFormats) {
    if (entry.format == format) return entry.family;
  }
  return Family::kNone;
}

const char* FormatName(Format format) {
  for (const Named& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "unknown";
}
