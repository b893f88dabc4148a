/*
 * Runs the converter with --info on six small files of different kinds and compares everything it
 * prints with the expected text. All inputs are written to one temporary folder first, and the
 * runs use bare names because the report repeats the name it was given. The .npy file is used once
 * more at the end, converted to CSV to show the order of its elements.
 */
#include "vqconvert/info.h"

#include <string>
#include <vector>

#include "convertsupport.h"

TEST(Info, EachKindOfFileIsDescribedInFieldValueLines) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // The empty name in the second row leaves one named vector, and 5.5 is the one element that is
  // not whole. The frequencies 3 and 1 add up to 4.
  WriteBytes("t.csv", "x,y,freq,name\n1,-2,3,a\n4,5.5,1,\n");
  WriteBytes("r.npy", NpyFile("{'descr': '>i2', 'fortran_order': True, 'shape': (2, 1, 2), }",
                              std::string("\x00\x01\xff\xff\x00\x07\x00\x00", 8)));
  WriteBytes("i.pgm", "P2 2 1 9 3 8\n");
  // Partitions are counted as the largest label plus one, so 0, 2, 2 makes three partitions
  // although two labels are distinct.
  WriteBytes("l.labels", "0\n2\n2\n");
  WriteBytes("v.fvecs", LittleEndian32(1) + LittleEndianFloat(2.5f));
  // After the dashes comes one partition number per vector, from 1: partitions 1 and 3 hold two
  // vectors each and 2 is empty.
  WriteBytes("p.pa", "VQ PARTITIONING 2.0\n3\n4\nk\n" + std::string(37, '-') + "\n1\n3\n3\n1\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--info", "t.csv"},
       "file: t.csv\nformat: csv text table\nheader row: yes\ncolumns: 4\nfrequency column: "
       "3\nname column: 4\n"
       "vectors: 2\nelements per vector: 2\nelement range: -2 to 5.5 (real values; 1 not whole "
       "numbers)\n"
       "frequency total: 4\nfrequency range: 1 to 3\nnamed vectors: 1\n"},
      {{"--info", "r.npy"},
       "file: r.npy\nformat: npy, version 1.0\ndtype: >i2\norder: Fortran\nshape: (2, 1, "
       "2)\nvectors: 2\n"
       "elements per vector: 2\nelement range: -1 to 7\nfrequency total: 2\nfrequency range: 1 to "
       "1\n"
       "named vectors: 0\n"},
      {{"--info", "v.fvecs"},
       "file: v.fvecs\nformat: fvecs (float32 elements)\nvectors: 1\nelements per vector: 1\n"
       "element range: 2.5 to 2.5 (real values; 1 not whole numbers)\nfrequency total: 1\n"
       "frequency range: 1 to 1\nnamed vectors: 0\n"},
      {{"--info", "i.pgm"},
       "file: i.pgm\nformat: P2 (grey, text)\nwidth: 2\nheight: 1\nchannels: 1\nmaxval: 9\nsample "
       "range: 3 to 8\n"},
      {{"--info", "l.labels"},
       "file: l.labels\nformat: labels, counted from 0\nlabels: 3\nlabel range: 0 to "
       "2\npartitions: 3\n"
       "distinct labels: 2\n"},
      {{"--info", "p.pa"},
       "file: p.pa\nformat: partitioning\nVersionString: VQ PARTITIONING 2.0\nNumberOfPartitions: "
       "3\n"
       "TrainingSetSize: 4\nGenerationMethod: k\nempty partitions: 1\nlargest partition: 2 "
       "vectors\n"},
  };
  for (const Case& c : cases) {
    Captured run = CaptureOutput([&] { RunVqconvert(c.args); });
    EXPECT_EQ(run.out, c.out) << c.args[1];
    EXPECT_EQ(run.err, "") << c.args[1];
  }
  // The element order of r.npy, Fortran: vector 0 is (1, 7), vector 1 is (-1, 0).
  RunVqconvert({"r.npy", "r.csv"});
  // Read in C order, the same bytes would give 1,-1 and 7,0.
  EXPECT_EQ(ReadBytes("r.csv"), "1,7\n-1,0\n");
}
