/*
 * Runs the whole statistics job on every rank of a job, from reading to the printed report. Each
 * rank reads its share of the training set and the whole second file, passes over its share to
 * build totals, and merges them with the other ranks, so the finished figures are the same
 * everywhere and rank 0 alone prints them. A RankRun carries the inputs from pass to pass. Local
 * work stands inside RunStep and the collective merges between the steps, so all ranks must follow
 * the same path through the passes.
 */
#include "vqstat-mpi/rankrun.h"

#include <algorithm>
#include <cstdio>

#include "cb/cbfile.h"
#include "cb/filetype.h"
#include "cb/pafile.h"
#include "cb/shares/budget.h"
#include "cb/shares/centroidsums.h"
#include "cb/shares/nearestpairs.h"
#include "cb/shares/sharefigures.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/rankduplicates.h"
#include "vqstat-mpi/rankmerges.h"
#include "vqstat-mpi/rankpartitions.h"
#include "vqstat-mpi/rankshare.h"
#include "vqstat-mpi/rankstats.h"
#include "vqstat-mpi/transport/steps.h"
#include "vqstat-mpi/transport/transport.h"
#include "vqstat/dispatch.h"
#include "vqstat/readinputs.h"
#include "vqstat/report.h"

namespace {

constexpr const char* kSource = "vqstat-mpi";

struct RankRun {
  // Borrowed from the caller of RunOverRanks, which must keep the names alive for the whole run.
  const RunNames* Names;
  MemoryBudget Budget;  // of this rank
  RankShare Training;
  Codebook Second;  // the codebook read, or the one built for a partitioning
  Partitioning PartitioningHeader;
  int* Labels;  // a partitioning's partition of every record of this rank's share, or null
};

// The records of a run of the share as a share of the set, and where they
// stand in the arrays of this rank's records (labels, pairs).
Share ShareOf(const Codebook& records, std::int64_t first) {
  // Points at the records without copying them, so it is used only within the visit that supplies
  // them.
  return Share{&records, static_cast<int>(first)};
}
// For a share starting at vector 1000, a run whose first vector is 1200 begins at place 200.
std::int64_t PlaceOf(const RankRun& run, std::int64_t first) { return first - run.Training.First; }

bool FromPartitioning(const RankRun& run) { return run.Names->SecondType == kFileTypePartitioning; }

// Every rank reads the partitioning's line of every vector and keeps those of
// its share.
void ReadOwnLabels(RankRun& run) {
  const Codebook& header = run.Training.Header;
  // The header's size is that of the whole set, so this array briefly holds a label for every
  // vector; only the slice from First on is kept.
  auto* all = allocatetyped<int>(std::max(header.CodebookSize, 1), kSource, __LINE__);
  ReadPartitioningLabels(run.Names->CodebookName, run.PartitioningHeader, header, all);
  const auto count = static_cast<int>(run.Training.Count);
  run.Labels = allocatetyped<int>(std::max(count, 1), kSource, __LINE__);
  std::copy(all + run.Training.First, all + run.Training.First + count, run.Labels);
  deallocate(all);
}

void ReadSecondFile(RankRun& run) {
  // Labels stays null for a codebook, and later passes tell the two kinds of run apart by that.
  if (FromPartitioning(run)) {
    ReadOwnLabels(run);
  } else {
    ReadCodebook(run.Names->CodebookName, run.Second);
    RefuseEmptyCodebook(run.Second, run.Names->CodebookName);
  }
}

void ReadInputsOverRanks(RankRun& run) {
  RunStep(true, [&] { ReadSecondFile(run); });
  MarkPhase("second file");
  const auto duplicates = static_cast<int>(DuplicatesOverRanks(run.Training, run.Budget.Bytes));
  MarkPhase("duplicates");
  // Comes after the duplicate count, which it takes as an argument. For a partitioning,
  // ReadSecondFile has left run.Second unfilled, and the passes that follow depend on its size.
  RunStep(true, [&] {
    FinishInputs(run.Names->TrainingSetName, run.Names->CodebookName, run.Names->SecondType,
                 run.Training.Header, duplicates, run.Second,
                 run.PartitioningHeader.NumberOfPartitions);
  });
}

// The centroids of a partitioning into the codebook built for it.
void CentroidPass(RankRun& run) {
  CentroidSums sums;
  RunStep(true, [&] {
    CreateCentroidSums(sums, run.Second.CodebookSize, VectorSize(run.Training.Header));
    VisitRankShare(run.Training, [&](const Codebook& records, std::int64_t first) {
      AddShareCentroidSums(ShareOf(records, first), run.Labels + PlaceOf(run, first), sums);
    });
  });
  // Until here sums covers only this rank's share. Dividing before the merge would give each rank
  // different centroids, and the figures pass would then measure against different codebooks.
  MergeCentroidSumsOverRanks(sums);
  RunStep(true, [&] {
    CentroidsOfSums(sums, run.Second);
    FreeCentroidSums(sums);
  });
  MarkPhase("centroids");
}

void TablePass(RankRun& run, const int* pairs, const ShareFigures& totals, RunFigures& figures) {
  const int partitions = run.Second.CodebookSize;
  auto* out = allocatetyped<double>(std::max(partitions, 1), kSource, __LINE__);
  DissimilaritiesOverRanks(run.Training, pairs, totals.PartitionRows, partitions, run.Budget.Bytes,
                           out);
  MarkPhase("table");
  // totals has been merged by now, so TotalFreq is that of the whole set, as are the figures in
  // out.
  RunStep(true, [&] { SetDissimilarities(figures, out, totals.Forward.TotalFreq); });
  deallocate(out);
}

// The second direction: code vector j starts from the code vector of training
// vector j, so every rank takes every rank's pairs.
void DoubleWayPass(RankRun& run, const int* pairs, RunFigures& figures) {
  const int count = run.Second.CodebookSize;
  auto* counts = allocatetyped<std::int64_t>(RankCount(), kSource, __LINE__);
  // Fills counts with the records of every rank and returns their sum, the size of the gathered
  // array.
  const std::int64_t total = GatherCounts(run.Training.Count, counts);
  auto* starts = allocatetyped<int>(std::max<std::int64_t>(total, 1), kSource, __LINE__);
  // The shares follow one another in rank order, so starts[j] is the partner of training vector j
  // of the set. It is read for every code vector j, which is why Compute turns away differing
  // sizes beforehand.
  GatherRecords(pairs, run.Training.Count, 4, counts, starts);
  deallocate(counts);
  auto* nearest = allocatetyped<NearestPair>(std::max(count, 1), kSource, __LINE__);
  // Must precede the visit: each run of the share improves on the pairs left by the runs before
  // it.
  ClearNearestPairs(nearest, count);
  RunStep(true, [&] {
    VisitRankShare(run.Training, [&](const Codebook& records, std::int64_t first) {
      AddShareNearestPairs(ShareOf(records, first), run.Second, starts, nearest);
    });
  });
  // Takes the same starts as the search, so that a tie between ranks is settled by the start
  // candidate as well.
  MergeNearestPairsOverRanks(nearest, starts, count);
  RunStep(true, [&] { AddBackwardFigures(nearest, run.Second, figures); });
  MarkPhase("double way");
  deallocate(nearest);
  deallocate(starts);
}

void FiguresPass(RankRun& run, const FigureRequest& request, RunFigures& figures) {
  // The step below fills totals and pairs from this share alone. After the merge totals speaks for
  // the set, but pairs still holds one entry per record of this rank.
  ShareFigures totals{};
  int* pairs = nullptr;
  RunStep(true, [&] {
    CreateShareFigures(totals, run.Second, VectorSize(run.Training.Header), request);
    pairs = allocatetyped<int>(std::max<std::int64_t>(run.Training.Count, 1), kSource, __LINE__);
    VisitRankShare(run.Training, [&](const Codebook& records, std::int64_t first) {
      const int* labels = run.Labels != nullptr ? run.Labels + PlaceOf(run, first) : nullptr;
      AddShareFigures(ShareOf(records, first), run.Second, labels, request, totals,
                      pairs + PlaceOf(run, first));
    });
    // Marked inside the step, so that what passes between the end of this rank's own work and the
    // end of the step counts as waiting.
    MarkPhase("figures");
  });
  MarkPhase("waiting");
  MergeShareFiguresOverRanks(totals);
  RunStep(true, [&] { FinishRunFigures(totals, run.Second, request, figures); });
  MarkPhase("merge");
  // Reads the merged PartitionRows, so it must run before totals is freed; the double way pass
  // needs only pairs.
  if (request.Table) TablePass(run, pairs, totals, figures);
  FreeShareFigures(totals);
  if (request.DoubleWay) DoubleWayPass(run, pairs, figures);
  deallocate(pairs);
}

void Compute(RankRun& run) {
  const int secondtype = run.Names->SecondType;
  if (DoubleWaySizesDiffer(run.Training.Header, run.Second, secondtype)) {
    // Only rank 0 prints, but every rank returns, so none is left in a collective call.
    // RunOverRanks still frees the inputs and returns true.
    RunStep(ThisRank() == 0,
            [] { std::printf("ERROR: TrainingSet and Codebook sizes differ.\n"); });
    return;
  }
  FigureRequest request{};
  RunStep(true, [&] { request = RunRequest(run.Second, secondtype); });
  // Only the mean error measure needs centroids here. They must be in run.Second before
  // FiguresPass, which compares the records with it.
  if (run.Labels != nullptr && request.Measure->Figure == MeasureFigure::kMeanError) {
    CentroidPass(run);
  }
  RunFigures figures{};
  FiguresPass(run, request, figures);
  RunStep(ThisRank() == 0, [&] { PrintRunReport(figures, run.Second); });
  FreeRunFigures(figures);
}

}  // namespace

bool RunOverRanks(const RunNames& names) {
  RankRun run{&names, {}, {}, {}, {}, nullptr};
  // VQ_MEMORY is checked where one process checks it, before the reading.
  RunStep(true, [&] { run.Budget = RankMemoryBudget(); });
  MarkPhase("start");
  ReadRankShare(names.TrainingSetName, names.CodebookName, names.SecondType, run.Budget,
                run.Training);
  MarkPhase("read");
  // The second file has not been read yet, so the share is all there is to free. The caller learns
  // from false that no figures were computed.
  if (run.Training.Unranged) {
    RunStep(true, [&] { FreeRankShare(run.Training); });
    return false;
  }
  ReadInputsOverRanks(run);
  Compute(run);
  RunStep(true, [&] {
    deallocate(run.Labels);
    FreePartitioning(run.PartitioningHeader);
    FreeCodebook(run.Second);
    FreeRankShare(run.Training);
  });
  return true;
}
