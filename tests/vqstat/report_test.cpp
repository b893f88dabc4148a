/*
 * Checks the printed run report at the edges of the int range, where sums outgrow 64 bits and
 * columns outgrow their width. ElementWidth is tested alone; the report test computes the figures,
 * replaces one of them, then compares the whole output.
 */
#include "vqstat/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cb/distance.h"
#include "cb/measure.h"
#include "optiontable.h"
#include "storedsets.h"
#include "testsupport.h"
#include "vqstat/parameters.h"

namespace {

// A minus sign takes a column of its own: -10 needs 3, and INT_MIN needs 11.
TEST(ElementWidth, DigitsOfMaxValueWithSign) {
  const struct {
    int maxvalue;
    int width;
  } cases[] = {{9, 1},  {10, 2},  {255, 3},      {1000, 4},     {0, 1},
               {-5, 2}, {-10, 3}, {INT_MAX, 10}, {INT_MIN, 11}, {1, 1}};
  for (const auto& c : cases) EXPECT_EQ(ElementWidth(c.maxvalue), c.width) << c.maxvalue;
}

class PartitionTable : public ParameterTableTest {};

// The difference is 2^32 - 1 = 4294967295; its square times the frequency 4 is
// 73786976260478468100, beyond 64 bits, and must print in full. The mean, 18446744065119617025, is
// no double, so the nearest one, ending in 024, is printed.
TEST_F(PartitionTable, SquaredErrorInFullAndItsMeanFromTheExactSum) {
  SetDefaultValuesForParameters();
  SetTable ts({{INT_MAX}}, {4});
  SetTable cb({{INT_MIN}}, {1});
  OnePartition p(ts.set());
  RunFigures figures;
  ComputeRunFigures(ts.set(), cb.set(), p.record, false,
                    FigureRequest{MeasureOfType(kDistanceMSE), true, false, nullptr}, figures);
  figures.MSE[kForward] = 1.5;  // the report prints the MSE the record holds
  const Captured c = CaptureOutput([&] { PrintRunReport(figures, cb.set()); });
  FreeRunFigures(figures);
  EXPECT_EQ(c.out,
            "MSE Distortion =    1.5000\n"
            "MAE Distortion = 4294967295.0000\n"
            "Equal vectors  =     0\n"
            "\n"
            "ind        freq  uniq  sqerror       MSE    dissim\n"
            "  1 | -2147483648 |     4     1 73786976260478468100 18446744065119617024.0000 "
            "   0.0000\n"
            "Average dissimilarity = 0.000000\n");
}

}  // namespace
