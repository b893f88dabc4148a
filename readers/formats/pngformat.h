// PNG images through libpng. Reading: grey and colour of every bit depth;
// a palette becomes RGB, grey of 1, 2 or 4 bits keeps its values (maxval 1, 3
// or 15), and an alpha channel is dropped. Writing: grey or RGB at the
// smallest bit depth that holds maxval (grey 1, 2, 4, 8 or 16; RGB 8 or 16),
// sample values unchanged.
#pragma once

#include "readers/formats/image.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"

void ReadPng(InputStream& in, Image& image);
void WritePng(const Image& image, OutputStream& out);
