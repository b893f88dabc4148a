/*
 * Checks the readers and writers of the fvecs, ivecs, bvecs, fbin, u8bin and i8bin layouts in
 * three ways: write and read back, compare written bytes, and compare the exact message of a
 * refusal. Write takes a VectorStore to a file, ReadFile takes a file through a VectorBuilder into
 * a new store, and Rows turns either store into plain vectors that can be compared. The format is
 * passed explicitly each time, so file names such as "a" or "t" need no extension.
 */
#include "readers/formats/annformat.h"

#include <limits>
#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

// ReadFile fills this through a reference: the builder is handed the address of store, so the rows
// land in the caller's object and outlive the stream and builder.
struct Read {
  Read() : store(false) {}
  VectorStore store;
  AnnInfo info;
};

// The default ValueRules set no scale, which is why a file holding 0.5 is refused further down.
// The builder gets the stream's name so that messages about a value can name the file.
void ReadFile(const std::string& path, Format format, Read& read) {
  InputStream in(path.c_str(), false);
  VectorBuilder builder(&read.store, ValueRules{}, in.Name());
  read.info = ReadAnn(in, format, builder);
}

// Commit comes last, after everything has been written; the tests read the file only once this
// function has returned.
void Write(const VectorStore& store, Format format, const std::string& path) {
  OutputStream out(path.c_str(), false, true);
  WriteAnn(store, format, out);
  out.Commit();
}

std::vector<std::vector<int>> Rows(const VectorStore& store) {
  std::vector<std::vector<int>> rows;
  for (std::int64_t i = 0; i < store.Size(); ++i)
    rows.emplace_back(store.Row(i), store.Row(i) + store.Dimension());
  return rows;
}

}  // namespace

TEST(AnnFormat, EachFormatRoundTripsTheEdgeValuesOfItsElementType) {
  struct Case {
    Format format;
    int low, high;
  };
  // The float formats stop at 2^24 = 16777216 because float32 holds every integer up to that
  // magnitude exactly; one more, 16777217, would round. The integer formats use the full range of
  // their element type.
  const Case cases[] = {
      {Format::kFvecs, -16777216, 16777216},
      {Format::kIvecs, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
      {Format::kBvecs, 0, 255},
      {Format::kFbin, -16777216, 16777216},
      {Format::kU8bin, 0, 255},
      {Format::kI8bin, -128, 127}};
  for (const Case& c : cases) {
    VectorStore store(false);
    store.SetDimension(3);
    for (int i = 0; i < 3; ++i) {
      // The third element numbers the row, giving {low, high, 0}, {low, high, 1} and {low, high,
      // 2}, so rows that are swapped or repeated would show.
      const int row[3] = {c.low, c.high, i};
      store.Add(row, 1, nullptr, 0);
    }
    TempDir dir;
    Write(store, c.format, dir.file("a"));
    Read read;
    ReadFile(dir.file("a"), c.format, read);
    EXPECT_EQ(Rows(read.store), Rows(store)) << FormatName(c.format);
    EXPECT_EQ(read.info.count, 3);
    EXPECT_EQ(read.info.dimension, 3);
  }
}

TEST(AnnFormat, LayoutsAreLittleEndianWithADimensionPerVectorOrOneHeader) {
  VectorStore store(false);
  store.SetDimension(2);
  const int rows[2][2] = {{1, 2}, {3, 255}};
  for (const auto& row : rows) store.Add(row, 1, nullptr, 0);
  TempDir dir;
  Write(store, Format::kFvecs, dir.file("a.fvecs"));
  // Each fvecs vector carries its own dimension: 4 bytes for it and 2 x 4 for the elements, 24
  // bytes for the two vectors.
  EXPECT_EQ(ReadBytes(dir.file("a.fvecs")), LittleEndian32(2) + LittleEndianFloat(1) +
                                                LittleEndianFloat(2) + LittleEndian32(2) +
                                                LittleEndianFloat(3) + LittleEndianFloat(255));
  Write(store, Format::kU8bin, dir.file("a.u8bin"));
  // The bin layout has one header, the vector count and then the dimension, followed by bare
  // elements: 8 + 4 bytes here. The 255 is stored as the single byte ff.
  EXPECT_EQ(ReadBytes(dir.file("a.u8bin")),
            LittleEndian32(2) + LittleEndian32(2) + std::string("\x01\x02\x03\xff", 4));
  Write(store, Format::kIvecs, dir.file("a.ivecs"));
  EXPECT_EQ(ReadBytes(dir.file("a.ivecs")).substr(0, 12),
            LittleEndian32(2) + LittleEndian32(1) + LittleEndian32(2));
}

TEST(AnnFormat, MalformedFilesAndUnfitValuesAreRefused) {
  TempDir dir;
  // Working inside the folder lets the expected messages name plain "t" and "out" instead of a
  // temporary path. It is declared after dir and therefore destroyed before the folder is removed.
  WorkingFolder here(dir.path());
  auto read = [](const std::string& bytes, Format format) {
    WriteBytes("t", bytes);
    Read result;
    ReadFile("t", format, result);
  };
  // A complete vector of dimension 1 (8 bytes) put in front makes the defect fall on vector 1, so
  // the index in the message is tested too.
  const std::string one = LittleEndian32(1) + LittleEndianFloat(5);
  EXPECT_FAILS_WITH(
      read(one + LittleEndian32(2) + LittleEndianFloat(1) + LittleEndianFloat(2), Format::kFvecs),
      "vqconvert: t: vector 1 has 2 elements, the ones before it 1\n");
  EXPECT_FAILS_WITH(read(one + LittleEndian32(0), Format::kFvecs),
                    "vqconvert: t: vector 1: dimension 0; expected a positive number\n");
  EXPECT_FAILS_WITH(read(one + LittleEndian32(1), Format::kFvecs),
                    "vqconvert: t: vector 1: file ends inside its 1 element\n");
  // Fewer than the four bytes of a dimension remain, which must not pass for a regular end of the
  // file.
  EXPECT_FAILS_WITH(read(one + "\x01\x00", Format::kFvecs),
                    "vqconvert: t: vector 1: file ends inside its dimension\n");
  EXPECT_FAILS_WITH(read("", Format::kBvecs), "vqconvert: t: the file holds no vectors\n");
  EXPECT_FAILS_WITH(read(LittleEndian32(1) + LittleEndianFloat(0.5), Format::kFvecs),
                    "vqconvert: t: vector 0, element 0: 0.5 is not an integer (give --scale S to "
                    "convert real values)\n");
  // The header promises 1000 x 1000 elements of one byte, yet a single byte follows; the message
  // gives both figures.
  EXPECT_FAILS_WITH(read(LittleEndian32(1000) + LittleEndian32(1000) + "\x05", Format::kU8bin),
                    "vqconvert: t: 1000 vectors of 1000 elements need 1000000 bytes after the "
                    "header, the file holds 1\n");
  // The count comes first in the header, so this means 0 vectors of dimension 4.
  EXPECT_FAILS_WITH(read(LittleEndian32(0) + LittleEndian32(4), Format::kI8bin),
                    "vqconvert: t: the file holds no vectors\n");
  EXPECT_FAILS_WITH(read(LittleEndian32(1), Format::kFbin),
                    "vqconvert: t: file ends inside the header\n");

  // The store takes the value as an int; the refusal comes on the way out, when it meets the
  // narrower element type.
  auto write = [](int value, Format format) {
    VectorStore store(false);
    store.SetDimension(1);
    store.Add(&value, 1, nullptr, 0);
    Write(store, format, "out");
  };
  EXPECT_FAILS_WITH(
      write(256, Format::kBvecs),
      "vqconvert: out: vector 0, element 0: value 256 does not fit the element type uint8\n");
  EXPECT_FAILS_WITH(
      write(-129, Format::kI8bin),
      "vqconvert: out: vector 0, element 0: value -129 does not fit the element type int8\n");
  EXPECT_FAILS_WITH(write(16777217, Format::kFbin),
                    "vqconvert: out: vector 0, element 0: value 16777217 does not fit the element "
                    "type float32 exactly\n");
}
