// Vectors, codebooks and training sets: the in-memory model shared by the whole
// system. One record type, Codebook, holds both training sets and codebooks;
// which of the two it is stands only in its VersionString. Every block comes
// from allocatememory ("modules/cb") and a set is released with FreeCodebook.
#pragma once

#include <cstdint>

#include "cb/fileformat.h"

// Length of the text fields (VersionString, GenerationMethod), terminator
// included: each holds one header line.
constexpr int kTextFieldSize = kHeaderLineSize;

struct BookNode {
  int* Vector;       // owned, VectorSize elements
  int VectorMean;    // rounded mean of the elements
  int Freq;          // weight of the vector in every average
  char* VectorName;  // owned text, or null for no name
};

struct Codebook {
  char VersionString[kTextFieldSize];
  int BlockSizeX;
  int BlockSizeY;
  int CodebookSize;  // entries in use: Book[0 .. CodebookSize-1]
  int TotalFreq;
  int BytesPerElement;
  int HeaderValue6;  // carried unchanged, never interpreted
  int MaxValue;
  int HeaderValue8;  // carried unchanged, never interpreted
  char GenerationMethod[kTextFieldSize];
  BookNode* Book;     // owned, AllocatedSize entries, each owning its vector
  int AllocatedSize;  // at least CodebookSize
};

// The header fields that describe a set's vectors, apart from its type text,
// generation method and counts: what a copy of a header, a new set made on a
// model and a set written from another source carry over.
struct HeaderFields {
  int BlockSizeX;
  int BlockSizeY;
  int BytesPerElement;
  int HeaderValue6;
  int MaxValue;
  int HeaderValue8;
};

inline HeaderFields HeaderFieldsOf(const Codebook& set) {
  return {set.BlockSizeX,   set.BlockSizeY, set.BytesPerElement,
          set.HeaderValue6, set.MaxValue,   set.HeaderValue8};
}

inline void SetHeaderFields(Codebook& set, const HeaderFields& fields) {
  set.BlockSizeX = fields.BlockSizeX;
  set.BlockSizeY = fields.BlockSizeY;
  set.BytesPerElement = fields.BytesPerElement;
  set.HeaderValue6 = fields.HeaderValue6;
  set.MaxValue = fields.MaxValue;
  set.HeaderValue8 = fields.HeaderValue8;
}

inline int VectorSize(const Codebook& set) { return set.BlockSizeX * set.BlockSizeY; }
inline int* Vector(const Codebook& set, int i) { return set.Book[i].Vector; }
inline int VectorFreq(const Codebook& set, int i) { return set.Book[i].Freq; }

// Rounded mean: the exact 64-bit sum divided in double precision, plus 0.5,
// truncated toward zero (so -2.5 gives -2). A mean outside the signed 32-bit
// range is clamped to it; 0 / 0 gives 0.
int RoundedMean(std::int64_t sum, int divisor);

// Text helpers.
void SetVerString(char* field, int filetype);
void ClearString(char* field);
void AddString(char* field, const char* text, int limit);

// Vectors.
int* CreateEmptyVector(int n);
void FreeVector(int* vector);
void CopyVector(const int* source, int* destination, int n);
void PrintVector(const int* vector, int a, int b);
int CompareVectors(const int* a, const int* b, int n);

// Nodes.
BookNode CreateEmptyNode(int vectorsize);
void FreeNode(BookNode node);
void CopyNode(const BookNode& source, BookNode& destination, int vectorsize);
// Releases the node's name and stores a copy of the text; none or an empty text
// leaves the node without a name.
void ChangeVectorName(BookNode& node, const char* name);

// Sets.
void CreateNewCodebook(Codebook& record, int n, const Codebook& model);
// The same with every element 0: the codebook a run against a partitioning
// starts from, one vector per partition, whose centroids replace the vectors
// (a partition that turns out empty keeps the zeros).
void CreateZeroCodebook(Codebook& record, int n, const Codebook& model);
void CreateNewTrainingSet(Codebook& record, int n, int blocksizex, int blocksizey,
                          int bytesperelement, int headervalue6, int maxvalue, int headervalue8,
                          const char* generationmethod);
// Releases all AllocatedSize nodes and the Book; afterwards Book is null and
// AllocatedSize and CodebookSize are 0, so the record may be filled again.
void FreeCodebook(Codebook& set);
void IncreaseCodebookSize(Codebook& set, int n);
void CopyCodebookHeader(const Codebook& source, Codebook& destination);
void CopyCodebook(const Codebook& source, Codebook& destination);
// CodebookSize minus the number of distinct vectors (elements only compared):
// the vectors that have an equal vector later in the set. Linear time on all
// cores (duplicates.h).
int DuplicatesInCodebook(const Codebook& set);
void CodebookCentroid(const Codebook& set, int* centroid);
void CalculateVectorMeans(Codebook& set);
