// Quantizing an image by a codebook: every block is replaced by its nearest
// code vector (squared Euclidean distance, the modules' nearest-vector search
// from code vector 0: the first of equally near code vectors wins), and the
// result is written as an image of the input's size and maxval. The PSNR of
// the result against the input, 10 log10(maxval^2 / MSE) with the MSE per
// sample over the image's own pixels, is reported on standard error.
#pragma once

#include "readers/formats/formats.h"
#include "readers/options.h"

void QuantizeImage(const Options& options, FileFormat informat, FileFormat outformat);
