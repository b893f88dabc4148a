// The file formats the companion tools read and vqconvert writes, named by file extension or by
// --from / --to. Text tables and labels may be gzip-compressed (a further
// ".gz").
#pragma once

enum class Format {
  kNone,
  kTrainingSet,   // .ts
  kCodebook,      // .cb
  kPartitioning,  // .pa
  kCsv,           // .csv: comma-separated table
  kTsv,           // .tsv: tab-separated table
  kTxt,           // .txt: table separated by blanks or tabs
  kNpy,           // .npy
  kFvecs,         // .fvecs
  kIvecs,         // .ivecs
  kBvecs,         // .bvecs
  kFbin,          // .fbin
  kU8bin,         // .u8bin
  kI8bin,         // .i8bin
  kPgm,           // .pgm: grey image (P2, P5)
  kPpm,           // .ppm: colour image (P3, P6)
  kPnm,           // .pnm: either
  kPng,           // .png
  kLabels,        // .labels: one partition label per line
};

struct FileFormat {
  Format format = Format::kNone;
  bool gzip = false;
};

enum class Family {
  kNone,
  kVectorSet,     // training sets and codebooks of the system
  kPartitioning,  // the system's partitioning file
  kTable,         // text tables
  kArray,         // .npy and the ANN benchmark formats
  kImage,
  kLabels,
};

// The format of a file name by its extension, letter case ignored; kNone when
// the extension is not one of ours.
FileFormat FormatOfName(const char* name);
// The format of a --from / --to value: an extension without its dot ("csv",
// "csv.gz", "ts", ...); kNone when it names none.
FileFormat FormatOfOption(const char* text);
Family FamilyOf(Format format);
// The extension naming the format, without dot ("ts", "csv", ...).
const char* FormatName(Format format);
// Families whose sets of vectors vqconvert can read and write.
inline bool HoldsVectors(Format format) {
  Family family = FamilyOf(format);
  return family == Family::kVectorSet || family == Family::kTable || family == Family::kArray;
}
