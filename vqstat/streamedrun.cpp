#include "vqstat/streamedrun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cb/cbfile.h"
#include "cb/fileformat.h"
#include "cb/pafile.h"
#include "cb/shares/budget.h"
#include "cb/shares/centroidsums.h"
#include "cb/shares/nearestpairs.h"
#include "cb/shares/sharefigures.h"
#include "cb/shares/streamedduplicates.h"
#include "cb/shares/streamedpairs.h"
#include "memctrl/memctrl.h"
#include "vqstat/dispatch.h"
#include "vqstat/readinputs.h"
#include "vqstat/report.h"
#include "vqstat/trainingshares.h"

namespace {

constexpr const char* kSource = "vqstat";

struct Run {
  const char* TrainingSetName;
  const char* CodebookName;
  int SecondType;
  MemoryBudget Budget;
  Codebook Header;  // the training set's header; TotalFreq the sum after the first pass
  Codebook Second;  // the codebook read, or the one built for a partitioning
  Partitioning PartitioningHeader;
  int* Labels;  // a partitioning's partition of every training vector, or null
  TrainingShares Shares;
};

// The memory of a share: a quarter of the budget (the buckets' buffers and
// the run's totals take the rest), less the figures' slots of its records
// (12 bytes each) beside what the reader holds; nothing for the smallest
// shares.
std::int64_t ShareBytes(const MemoryBudget& budget, const Codebook& header) {
  if (budget.Smallest) return 0;
  const std::int64_t record = static_cast<std::int64_t>(sizeof(BookNode)) +
                              4 * static_cast<std::int64_t>(VectorSize(header));
  return budget.Bytes / 4 * record / (record + 12);
}

// Visits every share of the training set in order: start() once its header
// is in run.Header, then visit(share, first) for every share.
template <typename Start, typename Visit>
void EveryShare(Run& run, Start start, Visit visit) {
  BeginTrainingPass(run.Shares, run.Header);
  SetShareMemory(run.Shares, ShareBytes(run.Budget, run.Header));
  start();
  const Codebook* share = nullptr;
  int first = 0;
  while (NextTrainingShare(run.Shares, share, first)) visit(*share, first);
  EndTrainingPass(run.Shares, run.Header);
}

template <typename Visit>
void EveryShare(Run& run, Visit visit) {
  EveryShare(
      run, [] {}, visit);
}

// Pass 1: every record read; returns the set's duplicate count.
int FirstPass(Run& run) {
  DuplicateBuckets duplicates{};
  EveryShare(
      run,
      [&] {
        // A set of no records has nothing to count (and no vector to size a bucket by).
        if (run.Header.CodebookSize == 0) return;
        CreateDuplicateBuckets(duplicates, run.Header.CodebookSize, VectorSize(run.Header),
                               PackedElementWidth(run.Header), run.Budget.Bytes);
      },
      [&](const Codebook& share, int) { AddShareToDuplicates(share, duplicates); });
  if (run.Header.CodebookSize == 0) return 0;
  return static_cast<int>(CountAndFreeDuplicateBuckets(duplicates));
}

void ReadSecondFile(Run& run) {
  if (run.SecondType == kFileTypePartitioning) {
    run.Labels = allocatetyped<int>(std::max(run.Header.CodebookSize, 1), kSource, __LINE__);
    ReadPartitioningLabels(run.CodebookName, run.PartitioningHeader, run.Header, run.Labels);
  } else {
    ReadCodebook(run.CodebookName, run.Second);
    RefuseEmptyCodebook(run.Second, run.CodebookName);
  }
}

const int* LabelsOf(const Run& run, int first) {
  return run.Labels != nullptr ? run.Labels + first : nullptr;
}

// Pass 2: the centroids of a partitioning into the codebook built for it.
void CentroidPass(Run& run) {
  CentroidSums sums;
  CreateCentroidSums(sums, run.Second.CodebookSize, VectorSize(run.Header));
  EveryShare(run, [&](const Codebook& share, int first) {
    AddShareCentroidSums(Share{&share, first}, run.Labels + first, sums);
  });
  CentroidsOfSums(sums, run.Second);
  FreeCentroidSums(sums);
}

// Pass 4: code vector j starts from the code vector of training vector j.
void BackwardPass(Run& run, const int* starts, RunFigures& figures) {
  const int count = run.Second.CodebookSize;
  auto* nearest = allocatetyped<NearestPair>(std::max(count, 1), kSource, __LINE__);
  ClearNearestPairs(nearest, count);
  EveryShare(run, [&](const Codebook& share, int first) {
    AddShareNearestPairs(Share{&share, first}, run.Second, starts, nearest);
  });
  AddBackwardFigures(nearest, run.Second, figures);
  deallocate(nearest);
}

// Pass 3: the figures of every share, the pairing's partitions routed to
// their buckets for the table; the pairs of the whole set are kept only for
// the double way.
void FiguresPass(Run& run, const FigureRequest& request, RunFigures& figures) {
  const int count = run.Header.CodebookSize;
  ShareFigures totals;
  CreateShareFigures(totals, run.Second, VectorSize(run.Header), request);
  PartitionBuckets buckets{};
  if (request.Table) {
    CreatePartitionBuckets(buckets, count, run.Second.CodebookSize, VectorSize(run.Header),
                           PackedElementWidth(run.Header), run.Budget.Bytes);
  }
  int* all =
      request.DoubleWay ? allocatetyped<int>(std::max(count, 1), kSource, __LINE__) : nullptr;
  EveryShare(run, [&](const Codebook& share, int first) {
    int* pairs = all != nullptr
                     ? all + first
                     : allocatetyped<int>(std::max(share.CodebookSize, 1), kSource, __LINE__);
    AddShareFigures(Share{&share, first}, run.Second, LabelsOf(run, first), request, totals, pairs);
    if (request.Table) AddShareToPartitions(share, pairs, buckets);
    if (all == nullptr) deallocate(pairs);
  });
  FinishRunFigures(totals, run.Second, request, figures);
  if (request.Table) {
    auto* out = allocatetyped<double>(std::max(run.Second.CodebookSize, 1), kSource, __LINE__);
    DissimilaritiesOfBuckets(buckets, totals.PartitionRows, run.Header, out);
    SetDissimilarities(figures, out, totals.Forward.TotalFreq);
    deallocate(out);
  }
  FreeShareFigures(totals);
  if (request.DoubleWay) BackwardPass(run, all, figures);
  deallocate(all);
}

void Compute(Run& run) {
  if (DoubleWaySizesDiffer(run.Header, run.Second, run.SecondType)) {
    std::printf("ERROR: TrainingSet and Codebook sizes differ.\n");
    return;
  }
  const FigureRequest request = RunRequest(run.Second, run.SecondType);
  if (run.Labels != nullptr && request.Measure->Figure == MeasureFigure::kMeanError) {
    CentroidPass(run);
  }
  RunFigures figures;
  FiguresPass(run, request, figures);
  PrintRunReport(figures, run.Second);
  FreeRunFigures(figures);
}

}  // namespace

void StreamedRun(const char* trainingsetname, const char* codebookname, int secondtype) {
  Run run{trainingsetname, codebookname, secondtype, RunMemoryBudget(), {}, {}, {}, nullptr, {}};
  CreateTrainingShares(trainingsetname, run.Shares);
  const int duplicates = FirstPass(run);
  ReadSecondFile(run);
  FinishInputs(trainingsetname, codebookname, secondtype, run.Header, duplicates, run.Second,
               run.PartitioningHeader.NumberOfPartitions);
  Compute(run);
  deallocate(run.Labels);
  FreePartitioning(run.PartitioningHeader);
  FreeCodebook(run.Second);
  FreeTrainingShares(run.Shares);
}
