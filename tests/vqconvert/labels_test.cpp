/*
 * Tests reading label files and turning them into partitionings and back. The first test calls the
 * label reader directly; the others run the whole converter, where a training set supplies the
 * vector count and names that a label file lacks. Labels are held from 0 in memory, whether the
 * file counts from 0 or 1, while a partitioning file counts from 1.
 */
#include "readers/formats/labels.h"

#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

// Writes to a fixed name in the current folder, so the caller must have a WorkingFolder in place.
std::vector<int> ReadText(const std::string& text, bool onebased) {
  WriteBytes("t.labels", text);
  InputStream in("t.labels", false);
  Labels labels;
  ReadLabels(in, onebased, labels);
  return std::vector<int>(labels.values.begin(), labels.values.end());
}

}  // namespace

TEST(Labels, LabelsAreWholeNumbersFromZeroOrFromOne) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // Spaces, a carriage return, a missing last line end and exponent notation are accepted as long
  // as the value is whole.
  EXPECT_EQ(ReadText("0\n2\n 1 \r\n3.000000000000000000e+00", false),
            (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(ReadText("1\n3\n", true), (std::vector<int>{0, 2}));
  const std::pair<std::string, std::string> refused[] = {
      {"0\nx\n", "line 2: expected a label (a whole number), found 'x'"},
      {"0\n\n1\n", "line 2: expected a label (a whole number), found ''"},
      {"1.5\n", "line 1: expected a label (a whole number), found '1.5'"},
      {"-1\n", "line 1: label -1 is negative (labels count from 0; --one-based for 1)"},
      {"", "no labels found"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_FAILS_WITH(ReadText(text, false), "vqconvert: t.labels: " + message + "\n");
  EXPECT_FAILS_WITH(ReadText("1\n0\n", true),
                    "vqconvert: t.labels: line 2: label 0; with --one-based labels count from 1\n");
}

TEST(Labels, LabelsBecomeThePartitioningOfTheirTrainingSetAndBack) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // The partitioning format's worked example: five vectors, three named.
  WriteBytes("ts.csv", "e1,name\n1,x\n2,\n3,y\n4,z\n5,\n");
  WriteBytes("l.txt", "0\n2\n1\n0\n2\n");
  // Label 0 becomes partition 1, and a named vector's line also carries its name: the third vector
  // has label 1 and name y, which gives "2 y".
  RunVqconvert({"l.txt", "p.pa", "--training-set", "ts.csv"});
  const std::string expected =
      "VQ PARTITIONING 2.0\n3\n5\n" + std::string(37, '-') + "\n1 x\n3\n2 y\n1 z\n3\n";
  ASSERT_EQ(expected.size(), 78u);
  EXPECT_EQ(ReadBytes("p.pa"), expected);

  RunVqconvert({"p.pa", "back.labels", "-t", "ts.csv", "--one-based"});
  EXPECT_EQ(ReadBytes("back.labels"), "1\n3\n2\n1\n3\n");
  // The label file holds no names, so x, y and z in the new partitioning must come from the
  // training set again.
  RunVqconvert(
      {"back.labels", "again.pa", "-t", "ts.csv", "--one-based", "--generation-method", "k-means"});
  // The first 24 bytes are the version line (20) and the two counts (4); the generation method
  // goes between them and the dashes.
  EXPECT_EQ(ReadBytes("again.pa"), "VQ PARTITIONING 2.0\n3\n5\nk-means\n" + expected.substr(24));
}

TEST(Labels, LabelsThatDoNotFitTheirTrainingSetAreRefused) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("ts.csv", "1\n2\n3\n");
  WriteBytes("short.txt", "0\n1\n");
  // Three labels match the three vectors, so the count check passes and the size of the label
  // itself is what gets refused.
  WriteBytes("far.txt", "0\n1048576\n2\n");
  EXPECT_FAILS_WITH(RunVqconvert({"short.txt", "p.pa", "-t", "ts.csv"}),
                    "vqconvert: short.txt: 2 labels, but the training set ts.csv has 3 vectors\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"far.txt", "p.pa", "-t", "ts.csv"}),
      "vqconvert: far.txt: line 2: label 1048576 makes 1048577 partitions, more than a "
      "partitioning of 3 vectors may hold\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"short.txt", "p.pa"}),
      "vqconvert: a partitioning needs the training set it belongs to: give --training-set FILE\n");
  WriteBytes("p.pa", "VQ PARTITIONING 2.0\n2\n4\n" + std::string(37, '-') + "\n1\n2\n1\n2\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"p.pa", "l.txt", "-t", "ts.csv"}),
      "vqconvert: p.pa: ERROR: Partitioning is not for this training set (4 != 3).\n");
}
