/*
 * Turns the finished figures of a run into text on standard output. PrintRunReport picks one of
 * three layouts from the measure and the number of directions, and the partition table follows
 * only the distortion report, when the figures carry rows. Mean errors pass through ReportedError
 * before printing, while the single-line measures are printed as they stand. The codebook supplies
 * the table's vectors and, through ElementWidth, its column width.
 */
#include "vqstat/report.h"

#include <cstdint>
#include <cstdio>

#include "vqstat/options.h"

namespace {

void PrintBlanks(std::int64_t n) {
  for (std::int64_t i = 0; i < n; i++) std::printf(" ");
}

// Row i describes code vector i, so RowCount must not exceed the codebook's vectors. Four elements
// of width 3 give a field of 4 * 4 + 1 = 17 with blanks: the caption takes 10 columns and 7 blanks
// follow.
void PrintPartitionTable(const RunFigures& figures, const Codebook& codebook) {
  std::printf("\nind   ");
  const int width = ElementWidth(codebook.MaxValue);
  const int vectorsize = VectorSize(codebook);
  const bool noblanks = Value_(kNoBlanks) != 0;
  // With blanks the caption spans the element area and its closing bar; without
  // them it spans the element area alone, one column short of the rows.
  const std::int64_t field = noblanks ? static_cast<std::int64_t>(vectorsize) * width + 1
                                      : static_cast<std::int64_t>(vectorsize) * (width + 1) + 1;
  // A field of 10 columns or fewer stays blank, so two elements of width 3 (2 * 4 + 1 = 9) get no
  // caption and the headings after it keep their place.
  if (field > 10) {
    std::printf("codevector");
    PrintBlanks(field - 10);
  } else {
    PrintBlanks(field);
  }
  std::printf(" %5s %5s %8s %9s %9s\n", "freq", "uniq", "sqerror", "MSE", "dissim");

  for (int i = 0; i < figures.RowCount; i++) {
    const PartitionRow& row = figures.Rows[i];
    std::printf("%3d | ", i + 1);
    const int* codevector = Vector(codebook, i);
    for (int j = 0; j < vectorsize; j++) {
      std::printf("%*d", width, codevector[j]);
      if (!noblanks) std::printf(" ");
    }
    if (noblanks) std::printf(" ");
    char sqerror[WideTextSize<3>()];
    DecimalText(row.SquaredError, sqerror);
    // The widths are minimums: a longer sum shifts the rest of its row to the right and is not
    // cut.
    std::printf("| %5lld %5d %8s ", static_cast<long long>(row.Freq), row.Uniq, sqerror);
    std::printf("%9.4f ", row.MSE);
    std::printf("%9.4f\n", row.Dissimilarity);
  }
  std::printf("Average dissimilarity = %f\n", figures.AverageDissimilarity);
}

void PrintDistortionReport(const RunFigures& figures, const Codebook& codebook) {
  const double mse = ReportedError(figures, figures.MSE[kForward]);
  const double mae = ReportedError(figures, figures.MAE[kForward]);
  if (Verbose()) {
    std::printf("MSE Distortion = %9.4f\n", mse);
    std::printf("MAE Distortion = %9.4f\n", mae);
    std::printf("Equal vectors  = %5d\n", figures.Equal[kForward]);
  } else {
    // The quiet form carries on the line that PrintRunHeader left open after the two names, so it
    // prints no labels.
    std::printf("%9.4f ", mse);
    std::printf("%9.4f ", mae);
    std::printf("%5d\n", figures.Equal[kForward]);
  }
  if (figures.Rows != nullptr) PrintPartitionTable(figures, codebook);
}

// Every figure is made reportable for the codebook, the CB->TS ones too.
void PrintDoubleWayReport(const RunFigures& figures) {
  double mse[3];
  double mae[3];
  for (int d = 0; d < 3; d++) {
    mse[d] = ReportedError(figures, figures.MSE[d]);
    mae[d] = ReportedError(figures, figures.MAE[d]);
  }
  if (Verbose()) {
    std::printf("                  TS->CB    CB->TS    Average\n");
    std::printf("MSE Distortion = %9.4f %9.4f %9.4f\n", mse[0], mse[1], mse[2]);
    std::printf("MAE Distortion = %9.4f %9.4f %9.4f\n", mae[0], mae[1], mae[2]);
    std::printf("Equal vectors  = %9d %9d\n", figures.Equal[kForward], figures.Equal[kBackward]);
  } else {
    // The quiet line leaves out the MAE and the equal counts.
    std::printf("%9.4f %9.4f %9.4f\n", mse[0], mse[1], mse[2]);
  }
}

}  // namespace

void PrintRunReport(const RunFigures& figures, const Codebook& codebook) {
  if (!figures.Measure->Report) {
    // The same at every quiet level, and not made reportable.
    std::printf("Distortion = %9.4f\n", figures.Distortion);
  } else if (figures.Directions == 2) {
    PrintDoubleWayReport(figures);
  } else {
    PrintDistortionReport(figures, codebook);
  }
}

int ElementWidth(int maxvalue) {
  if (maxvalue == 0) return 1;
  // Widened before the sign is dropped, because the smallest int has no positive counterpart in an
  // int. For -12 the sign and two digits give 3.
  std::int64_t m = maxvalue;
  int digits = 0;
  if (m < 0) {
    m = -m;
    digits = 1;  // the sign
  }
  for (; m > 0; m /= 10) digits++;
  return digits;
}
