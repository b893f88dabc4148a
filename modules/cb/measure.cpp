/*
 * Finds the row of a measure in one constant table by linear search, either by its type code or by
 * its value of the distortion option.
 */
#include "cb/measure.h"

#include <cassert>

#include "cb/distance.h"
#include "interfc/messages.h"

namespace {

// Both searches stop at the first match, so Distortion and Type must each stay unique across the
// rows.
constexpr Measure kMeasures[] = {
    {1, kDistanceMSE, "MSE", SearchFamily::kSquaredDistances, MeasureFigure::kMeanError, true},
    {2, kDistanceSC, "SC", SearchFamily::kCodeLengths, MeasureFigure::kCodeLength, false},
    {3, kDistanceJaccard, "Jaccard", SearchFamily::kSetCounts, MeasureFigure::kMeanError, false},
    {4, kDistanceDice, "Dice", SearchFamily::kSetCounts, MeasureFigure::kMeanError, false},
};

}  // namespace

const Measure* MeasureOfType(int type) {
  for (const Measure& m : kMeasures) {
    if (m.Type == type) return &m;
  }
  return nullptr;
}

const Measure& MeasureOfErrorFunction(int code) {
  const Measure* m = MeasureOfType(code);
  if (m == nullptr) {
    ErrorMessage("ERROR: Unknown error function.\n");
    ExitProcess(-1);
  }
  return *m;
}

const Measure& MeasureOfDistortion(int distortion) {
  for (const Measure& m : kMeasures) {
    if (m.Distortion == distortion) return m;
  }
  // With NDEBUG defined the assert vanishes and the MSE row is returned.
  assert(false && "the option's range admits no other value");
  return kMeasures[0];
}
