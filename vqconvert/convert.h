// One conversion: the formats from the extensions or --from / --to, then the
// path between them (vectors to vectors, an image to vectors and back, an image
// quantized by a codebook, labels to and from a partitioning).
#pragma once

#include "readers/options.h"

void Convert(const Options& options);
