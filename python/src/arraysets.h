// Vector sets and partitionings given as NumPy arrays, made into the records
// the modules work on. A set's vectors are the rows of the caller's array
// itself when it holds native 32-bit integers whose rows are contiguous (C
// order, or any row stride); any other integer array is converted once into a
// block of the modules. The sources are taken from the Python objects with the
// GIL held; the records are built and released inside CallModules, every block
// through the memory accounting.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cb/codebook.h"
#include "cb/partition.h"

// An integer array as it can be read without the GIL: the address of its
// first element, the element type and the shape and strides (in bytes) of its
// dimensions. The Python object that owns the memory outlives the call.
struct IntegerArray {
  const char* data = nullptr;
  char kind = 'i';  // 'i' signed, 'u' unsigned
  int itemsize = 4;
  int ndim = 0;
  std::int64_t shape[3] = {0, 0, 0};
  std::int64_t strides[3] = {0, 0, 0};
};

// The array of attribute 'what' of a Python object (ndim 1 to 3, as the caller
// requires). A dtype that is not an integer, or not in native byte order, is
// refused with TypeError; the package's Python side converts the latter.
IntegerArray IntegerArrayOf(const pybind11::handle& array, const char* what);

// A vector set as the package describes it (vqstat.VectorSet): vectors of
// shape (n, d) or (n, by, bx), frequencies or none (all 1), the version
// string, MaxValue (none: the largest element), the block size; and, for
// writing, the names and the other header fields.
struct SetSource {
  IntegerArray vectors;
  std::optional<IntegerArray> freqs;
  std::string version;
  std::optional<int> maxvalue;
  int blocksizex = 0;
  int blocksizey = 0;
  // Filled for writing only.
  std::vector<std::optional<std::string>> names;
  std::optional<int> bytesperelement;  // none: the fewest bytes that hold every element
  int headervalue6 = 0;
  int headervalue8 = 0;
  std::string generationmethod;
};
SetSource SetSourceOf(const pybind11::handle& vectorset, bool forwriting);
// Vectors in the set; the number of entries of the record built from it.
inline std::int64_t VectorCount(const SetSource& source) { return source.vectors.shape[0]; }

// A Codebook record over a SetSource. Its Book and the converted elements (when
// the array could not be used in place) are blocks of the modules; the vectors
// are not owned by the nodes, so the record is released with FreeArraySet,
// never with FreeCodebook. Its vectors are only read: the record serves as a
// training set, or as a codebook the computation does not change (the
// centroids of given partitions go into a codebook of the modules' own).
struct ArraySet {
  Codebook record{};
  int* storage = nullptr;  // converted elements, or null when the array is used in place
};
// Fills set from source: elements and frequencies range-checked into signed 32
// bits, TotalFreq their sum (which must fit 32 bits), VectorMean as the reader
// sets it, names copied when given. Refusals are ArgumentErrors.
void BuildArraySet(const SetSource& source, ArraySet& set);
void FreeArraySet(ArraySet& set);
// A set of n one-element vectors of Freq 0, without names: the training set of
// a partitioning whose training set is not given (its sums are all 0).
void BuildPlaceholderSet(std::int64_t n, ArraySet& set);

// A partitioning given as 0-based labels (vqstat.Partitioning).
struct LabelSource {
  IntegerArray labels;
  int count = 0;  // number of partitions
  std::string generationmethod;
};
LabelSource LabelSourceOf(const pybind11::handle& partitioning);
// Fills record for the training set from the labels, with every member list in
// descending order of vector number, as the partitioning reader leaves it (the
// figures summed along the lists are then those of a run on the file). The
// labels must lie in 0 .. count - 1, one per training vector; count may exceed
// the training set's size by at most 2^20 partitions, of at most 2^22 sums in
// all (partitions beyond it are empty).
void BuildPartitioning(const LabelSource& source, const Codebook& trainingset,
                       Partitioning& record);

// The vectors of a record into out, one row of VectorSize elements per entry
// (CodebookSize rows).
void CopyVectors(const Codebook& set, std::int32_t* out);

// Python text from the bytes of a file (UTF-8, undecodable bytes kept as
// surrogates) and back.
pybind11::str TextOfBytes(const std::string& bytes);
std::string BytesOfText(const pybind11::handle& text);
