/*
 * Turns the settings into a request for figures, announces the passes to the progress display and
 * has the figures computed on the loaded records. A total frequency of 0 is refused before any
 * pass starts, since the double-way figures weight by it.
 */
#include "vqeval/evaluation.h"

#include "cb/measure.h"
#include "readers/failure.h"
#include "vqeval/progressbar.h"

void Evaluate(const Settings& settings, Run& run, RunFigures& figures) {
  const bool frompartitioning = run.kind != SecondKind::kCodebook;
  FigureRequest request{&MeasureOfErrorFunction(settings.measure), settings.table,
                        settings.doubleway, nullptr};
  Codebook& codebook = run.codebook();
  // The codebook's frequencies weight the SECOND -> TRAINING direction.
  if (request.DoubleWay && codebook.TotalFreq == 0)
    Fail(
        "%s: the second set has a total frequency of 0 (--double-way weights its direction "
        "by it)",
        InputDisplayName(run.secondfile.name.c_str()));
  // The passes whose work the modules report, in their order.
  static const char* const kSearchAndTable[] = {"searching", "partition table"};
  // A given partitioning already assigns the vectors, so with --table this is the one pass
  // announced.
  static const char* const kTable[] = {"partition table"};
  static const char* const kBothWays[] = {"searching TRAINING -> SECOND",
                                          "searching SECOND -> TRAINING"};
  // The count may be smaller than the array: without a table only "searching" is announced.
  if (request.DoubleWay)
    ProgressCounted(kBothWays, 2);
  else if (frompartitioning && request.Table)
    ProgressCounted(kTable, 1);
  else
    ProgressCounted(kSearchAndTable, request.Table ? 2 : 1);
  ComputeRunFigures(run.trainingset.record, codebook, run.partitioning, frompartitioning, request,
                    figures);
}
