// Owned, counted blocks: an allocator whose blocks go through the memory
// accounting under a source name, and the containers on it. Scratch of a
// function is a CountedVector that frees itself on every way out, so no
// function keeps a list of deallocate calls at its end, and a leak still fails
// the run at checkmemory. Objects of these types must be gone before
// checkmemory runs. The modules' interface records keep their plain pointers.
//
//   CountedVector<int, "modules/cb"> candidates(count);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "memctrl/memctrl.h"

// The source name a block is counted under (the file name of the
// out-of-memory line), given as a template argument: Counted<T, "vqconvert">.
template <std::size_t N>
struct SourceName {
  constexpr SourceName(const char (&text)[N]) { std::copy_n(text, N, Text); }
  char Text[N];
};

template <typename T, SourceName Source>
struct Counted {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = Counted<U, Source>;
  };
  Counted() = default;
  template <typename U>
  Counted(const Counted<U, Source>&) {}
  T* allocate(std::size_t n) {
    return allocatetyped<T>(static_cast<std::int64_t>(n), Source.Text, __LINE__);
  }
  void deallocate(T* block, std::size_t) { ::deallocate(block); }
  template <typename U>
  bool operator==(const Counted<U, Source>&) const {
    return true;
  }
};

// Elements are value-initialised (zero for numbers), as in std::vector.
template <typename T, SourceName Source>
using CountedVector = std::vector<T, Counted<T, Source>>;

// The same blocks for scratch whose elements are default-initialised, not
// value-initialised: numbers are not cleared first, for buffers that are
// written before they are read, and large blocks first written on the
// threads that use them (where clearing would be a pass over fresh memory).
template <typename T, SourceName Source>
struct Uncleared : Counted<T, Source> {
  template <typename U>
  struct rebind {
    using other = Uncleared<U, Source>;
  };
  Uncleared() = default;
  template <typename U>
  Uncleared(const Uncleared<U, Source>&) {}
  template <typename U>
  void construct(U* place) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

template <typename T, SourceName Source>
using UnclearedVector = std::vector<T, Uncleared<T, Source>>;

template <SourceName Source>
using CountedString = std::basic_string<char, std::char_traits<char>, Counted<char, Source>>;
