#include "vqstat/trainingshares.h"

#include <fcntl.h>

#include <algorithm>

#include "cb/fileformat.h"
#include "cb/shares/budget.h"
#include "memctrl/memctrl.h"

void CreateTrainingShares(const char* name, TrainingShares& shares) {
  shares = TrainingShares{};
  shares.Name = name;
  shares.Bytes = 1;
}

void BeginTrainingPass(TrainingShares& shares, Codebook& header) {
  OpenCodebookShares(shares.Name, header, shares.Reader);
  shares.DropBehind =
      shares.Reader.Descriptor >= 0 && shares.Reader.Layout.FileEnd > DefaultMemoryBudget();
  shares.Dropped = 0;
  if (shares.Passes++ > 0) header.TotalFreq = static_cast<int>(shares.TotalFreq);
}

void SetShareMemory(TrainingShares& shares, std::int64_t bytes) {
  // The reader holds a share's file bytes besides its records. A file of
  // known size whose records hold no name (their least size in all) makes a
  // record take its entry and elements only; otherwise the reader's bound
  // (every name at its longest) decides.
  const RecordLayout& layout = shares.Reader.Layout;
  const std::int64_t least = FixedRecordBytes(layout) + (layout.Version == kCurrentVersion ? 1 : 0);
  const bool nameless =
      layout.FileEnd >= 0 && layout.FileEnd - layout.Start == SaturatedProduct(layout.Count, least);
  const auto memory = [&](std::int64_t file) {
    if (!nameless) return ShareMemory(layout, file) + file;
    const std::int64_t record = static_cast<std::int64_t>(sizeof(BookNode)) +
                                4 * static_cast<std::int64_t>(layout.VectorSize);
    return (file / least + 1) * record + file;
  };
  std::int64_t low = 1;
  std::int64_t high = std::int64_t{1} << 40;
  while (low < high) {  // the largest share whose memory fits, at least one byte
    const std::int64_t middle = low + (high - low + 1) / 2;
    if (memory(middle) <= bytes) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  shares.Bytes = low;
}

bool NextTrainingShare(TrainingShares& shares, const Codebook*& share, int& first) {
  const std::int64_t index = ReadCodebookShare(shares.Reader, shares.Bytes, shares.Share);
  if (index < 0) return false;
  if (shares.DropBehind) {
    posix_fadvise(shares.Reader.Descriptor, shares.Dropped,
                  shares.Reader.NextEntry - shares.Dropped, POSIX_FADV_DONTNEED);
    shares.Dropped = shares.Reader.NextEntry;
  }
  share = &shares.Share;
  first = static_cast<int>(index);
  return true;
}

void EndTrainingPass(TrainingShares& shares, Codebook& header) {
  FreeCodebook(shares.Share);
  if (shares.Passes > 1) {
    // The set's total was checked and set by the first pass: this pass takes
    // it as the ranks of a cluster take theirs, without the checks again.
    shares.Reader.InRanges = true;
    CloseCodebookShares(shares.Reader, header);
    header.TotalFreq = static_cast<int>(shares.TotalFreq);
    return;
  }
  CloseCodebookShares(shares.Reader, header);
  shares.TotalFreq = header.TotalFreq;
}
