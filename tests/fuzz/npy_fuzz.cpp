// The .npy reader on any bytes. A read either ends with a message naming the
// file or yields a consistent set of the shape the header gives; the same bytes
// through a pipe give the same outcome; and the set, written with the element
// type and order it was read in and read back, comes back equal, of the same
// block shape.
#include <cstdint>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/npyformat.h"
#include "readers/streams/outputstream.h"

namespace {

struct Shape {
  NpyInfo info;
  int blockx = 0;
  int blocky = 0;
};

fuzz::VectorRead NpyRead(Shape& shape) {
  return [&shape](InputStream& in, VectorBuilder& builder) {
    shape.info = ReadNpy(in, builder, shape.blockx, shape.blocky);
  };
}

void RoundTrip(const VectorStore& store, const Shape& shape) {
  NpyType type;
  if (!ParseNpyTypeName(shape.info.descr.c_str(), type))
    fuzz::Fail("a type that was read is not a type: " + std::string(shape.info.descr.c_str()));
  const std::string path = fuzz::FileIn("out.npy");
  if (!fuzz::WriteThrough(path, false, [&](OutputStream& out) {
        WriteNpy(store, shape.blockx, shape.blocky, type, shape.info.fortran, out);
      }))
    fuzz::Fail("an array that was read cannot be written: " + fuzz::ReaderMessages());
  Shape back;
  std::unique_ptr<VectorStore> again = fuzz::ReadVectors(path, false, NpyRead(back));
  if (again == nullptr) fuzz::Fail("a written array does not read back: " + fuzz::ReaderMessages());
  fuzz::CheckSameVectors(store, *again, false, false, "round trip");
  if (back.blockx != shape.blockx || back.blocky != shape.blocky ||
      back.info.fortran != shape.info.fortran)
    fuzz::Fail("round trip: the block shape or the order differs");
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::FileIn("input.npy");
  fuzz::WriteFile(input, data, size);
  Shape shape;
  std::unique_ptr<VectorStore> store = fuzz::ReadVectors(input, false, NpyRead(shape));
  if (store != nullptr) {
    const std::int64_t n = shape.info.shape[0];
    if (store->Size() != n || store->Dimension() != shape.blockx * shape.blocky)
      fuzz::Fail("the set is not of the shape the header gives");
  }
  Shape piped;
  fuzz::CheckPipeRead(data, size, false, NpyRead(piped), store.get());
  if (store != nullptr) RoundTrip(*store, shape);
  return 0;
}
