// What the fuzz targets of the companion tools' readers share (tables, .npy,
// the ANN formats, images, labels). A reader runs inside fuzz::Survives with
// everything it builds made inside the call, so that an abandoned read gives
// back its blocks by unwinding (the readers hold them in counted containers)
// and the tracking finds nothing left; what a read that returned made is
// handed out. Each input is read twice, from a file and through a pipe (whose
// size the reader cannot know): both must succeed or fail together and give
// equal results. The readers' own messages are kept in memory, not printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "readers/formats/image.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorstore.h"

namespace fuzz {

// Sends the readers' messages to memory; call at the start of every input.
void KeepReaderMessages();
// The readers' messages of the current input.
std::string ReaderMessages();

// A read of vectors: from the stream into the builder.
using VectorRead = std::function<void(InputStream& in, VectorBuilder& builder)>;

// Reads path (gzip-decompressed when asked) into a new store; null when the
// read ended the process. Every message of a refusal must name the file.
std::unique_ptr<VectorStore> ReadVectors(const std::string& path, bool gzip, const VectorRead& read,
                                         ValueRules rules = ValueRules{});

// The bytes through a pipe, read as ReadVectors does; the outcome must be the
// file's (fromfile, null when that read failed). Inputs larger than a pipe's
// buffer are left out.
void CheckPipeRead(const std::uint8_t* data, std::size_t size, bool gzip, const VectorRead& read,
                   const VectorStore* fromfile, ValueRules rules = ValueRules{});

// A store that a read made: one dimension, at least one vector, elements in
// their range, frequencies summed.
void CheckStore(const VectorStore& store);
// Equal vectors (and frequencies and names where asked); what names the pair
// in a finding.
void CheckSameVectors(const VectorStore& a, const VectorStore& b, bool freqs, bool names,
                      const std::string& what);

// The same for images.
using ImageRead = std::function<void(InputStream& in, Image& image)>;
std::unique_ptr<Image> ReadImage(const std::string& path, const ImageRead& read);
void CheckPipeImage(const std::uint8_t* data, std::size_t size, const ImageRead& read,
                    const Image* fromfile);
void CheckSameImage(const Image& a, const Image& b, bool maxval, const std::string& what);

// Runs write(out) into a file at path, committed; false (and no file left)
// when the writer refused. Every message must name the file.
bool WriteThrough(const std::string& path, bool gzip,
                  const std::function<void(OutputStream& out)>& write);

}  // namespace fuzz
