// A set of vectors read from any format that holds vectors (the system's
// training sets and codebooks, text tables, arrays) or cut from an image, and
// written to any of them. Reading keeps what the source says about the set
// (its header fields, the image it came from), so that writing can use it
// where the command line gives nothing.
#pragma once

#include <optional>

#include "readers/counted.h"
#include "readers/formats/formats.h"
#include "readers/formats/image.h"
#include "readers/options.h"
#include "readers/values.h"
#include "readers/vectorstore.h"

// What the source says about a set.
struct SetHeader {
  int blockx = 0;  // BlockSizeX and BlockSizeY
  int blocky = 0;
  bool shaperecorded = false;  // the source gave the shape (not d x 1 for want of one)
  std::optional<int> bytesperelement;
  std::optional<int> maxvalue;
  int headervalue6 = 0;
  int headervalue8 = 0;
  Text generationmethod;
};

struct VectorSet {
  explicit VectorSet(bool merge) : store(merge) {}
  VectorStore store;
  SetHeader header;
};

// How a set is read: the value rules and, for a vector source, whether
// --block gives the vector shape (otherwise it is the pixel block of an image
// the vectors go to).
struct ReadSettings {
  ValueRules rules;
  bool blockshapesvectors = true;
  // Added to the refusal of a .npy of shape (n,) (ReadNpy); null: nothing.
  const char* onedimensional = nullptr;
};

// Reads name in format into set; an image is cut into blocks as the options
// say. Ends with the rounding-loss report when a scale was given.
void ReadVectorSet(const char* name, FileFormat format, const Options& options,
                   const ReadSettings& settings, VectorSet& set);

// Reads an image file (PGM/PPM or PNG).
void ReadImageFile(const char* name, FileFormat format, Image& image);
void WriteImageFile(const Image& image, const char* name, FileFormat format, bool force);

// Writes the set in a format that holds vectors, or as an image when its
// vectors are the blocks of one in cutting order.
void WriteVectorSet(VectorSet& set, const char* name, FileFormat format, const Options& options);

// The file type (training set or codebook) a .ts / .cb output gets.
int FileTypeOf(Format format);
