#include "vqstat/trainingshares.h"

#include <algorithm>

#include "cb/cbfile.h"
#include "cb/shares/share.h"

void CreateTrainingShares(const char* name, TrainingShares& shares) {
  shares = TrainingShares{};
  shares.Name = name;
}

void BeginTrainingPass(TrainingShares& shares, Codebook& header) {
  if (shares.Passes++ == 0) ReadCodebook(shares.Name, shares.Whole);
  shares.Next = 0;
  header = shares.Whole;
  header.Book = nullptr;
  header.AllocatedSize = 0;
}

bool NextTrainingShare(TrainingShares& shares, std::int64_t records, const Codebook*& share,
                       int& first) {
  if (shares.Next >= shares.Whole.CodebookSize) return false;
  const int count = static_cast<int>(std::min<std::int64_t>(
      std::max<std::int64_t>(records, 1), shares.Whole.CodebookSize - shares.Next));
  const Share s = ShareOfSet(shares.Whole, static_cast<int>(shares.Next), count, shares.View);
  share = s.Records;
  first = s.First;
  shares.Next += count;
  return true;
}

void EndTrainingPass(TrainingShares& shares, Codebook& header) {
  header.TotalFreq = shares.Whole.TotalFreq;
}

void FreeTrainingShares(TrainingShares& shares) { FreeCodebook(shares.Whole); }
