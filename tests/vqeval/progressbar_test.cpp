#include "vqeval/progressbar.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/failure.h"

TEST(ProgressLine, ShareRateAndTimeLeftFitTheTerminal) {
  InstallFailureHandling("vqeval");
  using Kind = ProgressView::Kind;
  const struct {
    ProgressView view;
    int width;
    const char* line;
  } cases[] = {
      // Half read in 2 s at 1.5 MB/s: 2 s left, the bar as wide as the room allows (27).
      {{"reading data.npy", Kind::kReading, 2.0, 0.5, 1.5e6},
       80,
       "vqeval: reading data.npy [#############--------------]  50%  1.5 MB/s  2 s left"},
      {{"searching", Kind::kCounted, 60.0, 0.25, -1},
       60,
       "vqeval: searching [####-------------]  25%  3 min 00 s left"},
      // At most 40 columns.
      {{"searching", Kind::kCounted, 60.0, 0.25, -1},
       120,
       "vqeval: searching [##########------------------------------]  25%  3 min 00 s left"},
      // Too narrow for a bar of 10: the figures alone, and the line cut to the width.
      {{"partition table", Kind::kCounted, 1.0, 0.999, -1},
       40,
       "vqeval: partition table  99%  0 s left"},
      {{"partition table", Kind::kCounted, 1.0, 0.5, -1}, 20, "vqeval: partition t"},
      // A size that is not known: the rate and the time so far.
      {{"reading <stdin>", Kind::kReading, 3.2, -1, 2.5e6},
       80,
       "vqeval: reading <stdin>  2.5 MB/s  3 s"},
      {{"counting duplicates", Kind::kStep, 7.4, -1, -1}, 80, "vqeval: counting duplicates  7 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(ProgressLine(c.view, c.width)), c.line);
}
