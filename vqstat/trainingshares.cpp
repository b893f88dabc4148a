#include "vqstat/trainingshares.h"

#include <fcntl.h>

#include <algorithm>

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
  // The reader holds a share's file bytes besides its records.
  const RecordLayout& layout = shares.Reader.Layout;
  std::int64_t file = 1;
  while (file < (std::int64_t{1} << 40) && ShareMemory(layout, 2 * file) + 2 * file <= bytes) {
    file *= 2;
  }
  shares.Bytes = file;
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

void FreeTrainingShares(TrainingShares& shares) { (void)shares; }
