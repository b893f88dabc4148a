// The libFuzzer entry points of a fuzz target, included once by the target's
// source, which defines FuzzOneInput. Every input runs between the set-up of
// fuzz::Initialize and the checks of fuzz::EndInput (nothing left behind, the
// folder emptied), whichever way FuzzOneInput returns: 0 for an input that was
// run, -1 for one the target skips (libFuzzer then keeps it out of the corpus).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzzsupport.h"

int FuzzOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Initialize();
  const int result = FuzzOneInput(data, size);
  fuzz::EndInput();
  return result;
}
