// The files of the system as both their readers and their writers see them:
// training sets and codebooks (cbfile.h) and partitionings (pafile.h). Every
// line end is the single byte 0x0A.
//
// A training set or codebook, the current layout (version 2):
//   first line        a type text, a blank, kVersionText ("VQ CODEBOOK 2.0")
//   eight lines       BlockSizeX, BlockSizeY, CodebookSize, TotalFreq,
//                     BytesPerElement, HeaderValue6, MaxValue, HeaderValue8,
//                     each a decimal integer ("%i\n")
//   optional line     the generation method, when not empty
//   kSeparatorLine
//   records           per vector: its name (at most kNameFieldSize - 1 bytes)
//                     and a zero byte, VectorSize elements of BytesPerElement
//                     bytes, the frequency in kFrequencyBytes bytes; integers
//                     most significant byte first
// The older layout (versions 0 and 1): the eight lines BlockSizeX,
// BlockSizeY, CodebookSize, HeaderValue8, three unused ones and MaxValue; a
// generation-method line exactly in codebooks; dashes; records of
// kOldElementBytes-byte elements and a kOldFrequencyBytes-byte frequency,
// least significant byte first, without names.
//
// A partitioning: the first line (kPartitioningText, a blank, kVersionText),
// the number of partitions, the number of training vectors, an optional
// generation-method line, kSeparatorLine, then one line per training vector:
// its partition number counted from 1, optionally a blank and its name.
//
// Header lines are read into buffers of kHeaderLineSize bytes, terminator
// included: a line longer than kHeaderLineSize - 1 bytes, line feed included,
// is cut, and its rest stays in front of what follows.
#pragma once

// Type texts: the beginning of a file's first line names its kind.
constexpr const char* kTrainingSetText = "VQ TRAINING SET";
constexpr const char* kCodebookText = "VQ CODEBOOK";
constexpr const char* kPartitioningText = "VQ PARTITIONING";
// The version text that follows the type text in every file written; its first
// digit is the layout version.
constexpr const char* kVersionText = "2.0";
constexpr int kCurrentVersion = 2;

// File types, also the values that select the type texts.
constexpr int kFileTypeNone = 0;
constexpr int kFileTypeTrainingSet = 1;
constexpr int kFileTypeCodebook = 2;
constexpr int kFileTypePartitioning = 3;

// The extensions a name without one is tried with, by file type.
constexpr const char* kTrainingSetExtension = "ts";
constexpr const char* kCodebookExtension = "cb";
constexpr const char* kPartitioningExtension = "pa";

constexpr int kHeaderLineSize = 80;
// The longest generation method that reads back whole: its line feed must be
// taken with it, or it would be read as the separator.
constexpr int kLongestGenerationMethod = kHeaderLineSize - 2;

// The line between the header and the records: 37 dashes.
constexpr const char* kSeparatorLine = "-------------------------------------";

// A version 2 name field at its largest, zero byte included: one more than the
// longest name.
constexpr int kNameFieldSize = 80;
// Bytes of an element: 1 to kMaxBytesPerElement in version 2.
constexpr int kMaxBytesPerElement = 4;
// Bytes of a frequency in version 2.
constexpr int kFrequencyBytes = 4;
// Bytes of an element and of a frequency in the older layout.
constexpr int kOldElementBytes = 1;
constexpr int kOldFrequencyBytes = 2;
