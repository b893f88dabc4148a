// vqconvert's containers: every heap block of vqconvert goes through the memory
// accounting under the source name "vqconvert", like those of the modules, so
// that a leak fails the run at checkmemory. Objects of these types must be gone
// before checkmemory.
#pragma once

#include "memctrl/counted.h"

// The source name of vqconvert's blocks in the memory accounting.
constexpr const char* kSource = "vqconvert";

template <typename T>
using Buffer = CountedVector<T, "vqconvert">;
using Text = CountedString<"vqconvert">;
