// vqconvert --info FILE: what a file holds, in plain "field: value" lines on
// standard output: its format, its header fields, counts, the range of its
// elements (or samples, or labels) and its frequency total.
#pragma once

#include "readers/options.h"

void PrintInfo(const Options& options);
