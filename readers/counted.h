// Containers whose blocks go through the memory accounting, so that every heap
// block of the companion tools is counted like those of the modules and a leak fails the
// run at checkmemory. Objects of these types must be gone before checkmemory.
#pragma once

#include "memctrl/counted.h"

// The source name of the companion tools' blocks in the memory accounting.
constexpr const char* kSource = "vqconvert";

template <typename T>
using Buffer = CountedVector<T, "vqconvert">;
using Text = CountedString<"vqconvert">;
