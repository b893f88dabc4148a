/*
 * Makes a share by copying the set's header and pointing its Book at the first wanted record; the
 * records themselves are not copied.
 */
#include "cb/shares/share.h"

#include <cassert>
#include <cstdint>

Share ShareOfSet(const Codebook& set, int first, int count, Codebook& view) {
  assert(first >= 0 && count >= 0 && first <= set.CodebookSize - count);
  view = set;
  view.Book = set.Book + first;
  view.CodebookSize = count;
  view.AllocatedSize = count;
  // Summed unsigned, since overflow of a signed int would be undefined.
  std::uint32_t total = 0;
  for (int i = 0; i < count; ++i) total += static_cast<std::uint32_t>(view.Book[i].Freq);
  view.TotalFreq = static_cast<int>(total);
  return Share{&view, first};
}
