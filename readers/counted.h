// Containers whose blocks go through the memory accounting, so that every heap
// block of the companion tools is counted like those of the modules and a leak fails the
// run at checkmemory. Objects of these types must be gone before checkmemory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "memctrl/memctrl.h"

// The source name of the companion tools' blocks in the memory accounting.
constexpr const char* kSource = "vqconvert";

template <typename T>
struct Counted {
  using value_type = T;
  Counted() = default;
  template <typename U>
  Counted(const Counted<U>&) {}
  T* allocate(std::size_t n) {
    return allocatetyped<T>(static_cast<std::int64_t>(n), kSource, __LINE__);
  }
  void deallocate(T* block, std::size_t) { ::deallocate(block); }
  template <typename U>
  bool operator==(const Counted<U>&) const {
    return true;
  }
};

template <typename T>
using Buffer = std::vector<T, Counted<T>>;
using Text = std::basic_string<char, std::char_traits<char>, Counted<char>>;
