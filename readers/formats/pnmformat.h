// Netpbm grey and colour images: P2 and P3 (samples as decimal text), P5 and
// P6 (binary samples, one byte each for a maxval below 256, else two, most
// significant first). The header holds width, height and maxval (1 to 65535),
// separated by white space and '#' comments; one white-space byte ends it.
#pragma once

#include "readers/formats/formats.h"
#include "readers/formats/image.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"

void ReadPnm(InputStream& in, Image& image);
// Writes P5 (grey) or P6 (colour). A .pgm must be grey and a .ppm colour;
// .pnm takes either.
void WritePnm(const Image& image, Format format, OutputStream& out);
