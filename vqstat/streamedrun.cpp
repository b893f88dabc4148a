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
#include "memctrl/counted.h"
#include "vqstat/dispatch.h"
#include "vqstat/options.h"
#include "vqstat/readahead.h"
#include "vqstat/readinputs.h"
#include "vqstat/report.h"
#include "vqstat/trainingshares.h"

namespace {

constexpr const char* kSource = "vqstat";

// The figures of the training set gathered share by share.
struct FigureState {
  FigureRequest Request;
  ShareFigures Totals;
  PartitionBuckets Buckets;  // with the table: the records by partition
  int* All;                  // with the double way: the pairs of the whole set
};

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
  bool ReadAhead;  // the codebook was read before the training set's records
  bool Fused;      // the first pass gathers the figures too
  FigureState Figures;
};

// The memory of a share: a quarter of the budget (the buckets' buffers and
// the run's totals take the rest), less the figures' slots of its records
// (12 bytes each) beside what the reader holds; nothing for the smallest
// shares.
std::int64_t ShareBytes(const MemoryBudget& budget, const Codebook& header) {
  if (budget.Smallest) return 0;
  const std::int64_t record = static_cast<std::int64_t>(sizeof(BookNode)) +
                              4 * static_cast<std::int64_t>(VectorSize(header));
  return SaturatedProduct(budget.Bytes / 4, record) / (record + 12);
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

const int* LabelsOf(const Run& run, int first) {
  return run.Labels != nullptr ? run.Labels + first : nullptr;
}

void BeginFigures(Run& run, const FigureRequest& request) {
  FigureState& state = run.Figures;
  state.Request = request;
  const int count = run.Header.CodebookSize;
  CreateShareFigures(state.Totals, run.Second, VectorSize(run.Header), request);
  state.Buckets = PartitionBuckets{};
  if (request.Table) {
    CreatePartitionBuckets(state.Buckets, count, run.Second.CodebookSize, VectorSize(run.Header),
                           PackedElementWidth(run.Header), run.Budget.Bytes);
  }
  state.All =
      request.DoubleWay ? allocatetyped<int>(std::max(count, 1), kSource, __LINE__) : nullptr;
}

// A share's figures; its pairs are kept for the whole set only for the double
// way (they are its start candidates).
void AddFigures(Run& run, const Codebook& share, int first) {
  FigureState& state = run.Figures;
  UnclearedVector<int, "vqstat"> own(state.All != nullptr ? 0 : share.CodebookSize);
  int* pairs = state.All != nullptr ? state.All + first : own.data();
  AddShareFigures(Share{&share, first}, run.Second, LabelsOf(run, first), state.Request,
                  state.Totals, pairs);
  if (state.Request.Table) AddShareToPartitions(share, pairs, state.Buckets);
}

// The last pass of the double way: code vector j starts from the code vector
// of training vector j.
void BackwardPass(Run& run, RunFigures& figures) {
  const int count = run.Second.CodebookSize;
  UnclearedVector<NearestPair, "vqstat"> nearest(count);
  ClearNearestPairs(nearest.data(), count);
  EveryShare(run, [&](const Codebook& share, int first) {
    AddShareNearestPairs(Share{&share, first}, run.Second, run.Figures.All, nearest.data());
  });
  AddBackwardFigures(nearest.data(), run.Second, figures);
}

void EndFigures(Run& run, RunFigures& figures) {
  FigureState& state = run.Figures;
  FinishRunFigures(state.Totals, run.Second, state.Request, figures);
  if (state.Request.Table) {
    UnclearedVector<double, "vqstat"> out(run.Second.CodebookSize);
    DissimilaritiesOfBuckets(state.Buckets, state.Totals.PartitionRows, run.Header, out.data());
    SetDissimilarities(figures, out.data(), state.Totals.Forward.TotalFreq);
  }
  FreeShareFigures(state.Totals);
  if (state.Request.DoubleWay) BackwardPass(run, figures);
  deallocate(state.All);
}

// Whether the first pass can gather the figures as well: against a codebook
// read ahead of the records, when nothing of the computation can end the run
// before its place (the SC search refuses non-binary vectors, sets of other
// vector sizes or a double way of other sizes are refused or compute nothing).
bool CanFuse(Run& run) {
  if (run.SecondType == kFileTypePartitioning || Value_(kDistortionFunction) == kDistortionSC)
    return false;
  run.ReadAhead = ReadCodebookAhead(run.CodebookName, run.Second);
  return run.ReadAhead && run.Second.CodebookSize > 0 &&
         VectorSize(run.Second) == VectorSize(run.Header) &&
         !DoubleWaySizesDiffer(run.Header, run.Second, run.SecondType);
}

// Pass 1: every record read (and, fused, its figures); returns the set's
// duplicate count.
int FirstPass(Run& run) {
  DuplicateBuckets duplicates{};
  EveryShare(
      run,
      [&] {
        run.Fused = CanFuse(run);
        if (run.Fused) BeginFigures(run, RequestOfOptions(run.SecondType));
        // A set of no records has nothing to count (and no vector to size a bucket by).
        if (run.Header.CodebookSize == 0) return;
        CreateDuplicateBuckets(duplicates, run.Header.CodebookSize, VectorSize(run.Header),
                               PackedElementWidth(run.Header), run.Budget.Bytes);
      },
      [&](const Codebook& share, int first) {
        AddShareToDuplicates(share, duplicates);
        if (run.Fused) AddFigures(run, share, first);
      });
  if (run.Header.CodebookSize == 0) return 0;
  return static_cast<int>(CountAndFreeDuplicateBuckets(duplicates));
}

void ReadSecondFile(Run& run) {
  if (run.SecondType == kFileTypePartitioning) {
    run.Labels = allocatetyped<int>(std::max(run.Header.CodebookSize, 1), kSource, __LINE__);
    ReadPartitioningLabels(run.CodebookName, run.PartitioningHeader, run.Header, run.Labels);
    return;
  }
  if (run.ReadAhead) {
    PrintHeldMessages();
  } else {
    ReadCodebook(run.CodebookName, run.Second);
  }
  RefuseEmptyCodebook(run.Second, run.CodebookName);
}

// The centroids of a partitioning into the codebook built for it.
void CentroidPass(Run& run) {
  CentroidSums sums;
  CreateCentroidSums(sums, run.Second.CodebookSize, VectorSize(run.Header));
  EveryShare(run, [&](const Codebook& share, int first) {
    AddShareCentroidSums(Share{&share, first}, run.Labels + first, sums);
  });
  CentroidsOfSums(sums, run.Second);
  FreeCentroidSums(sums);
}

void Compute(Run& run) {
  if (DoubleWaySizesDiffer(run.Header, run.Second, run.SecondType)) {
    std::printf("ERROR: TrainingSet and Codebook sizes differ.\n");
    return;
  }
  const FigureRequest request = RunRequest(run.Second, run.SecondType);
  if (!run.Fused) {
    if (run.Labels != nullptr && request.Measure->Figure == MeasureFigure::kMeanError) {
      CentroidPass(run);
    }
    BeginFigures(run, request);
    EveryShare(run, [&](const Codebook& share, int first) { AddFigures(run, share, first); });
  }
  RunFigures figures;
  EndFigures(run, figures);
  PrintRunReport(figures, run.Second);
  FreeRunFigures(figures);
}

}  // namespace

void StreamedRun(const char* trainingsetname, const char* codebookname, int secondtype) {
  Run run{trainingsetname, codebookname, secondtype, RunMemoryBudget(), {}, {}, {}, nullptr, {},
          false,           false,        {}};
  CreateTrainingShares(trainingsetname, run.Shares);
  const int duplicates = FirstPass(run);
  ReadSecondFile(run);
  FinishInputs(trainingsetname, codebookname, secondtype, run.Header, duplicates, run.Second,
               run.PartitioningHeader.NumberOfPartitions);
  Compute(run);
  deallocate(run.Labels);
  FreePartitioning(run.PartitioningHeader);
  FreeCodebook(run.Second);
}
