// Expected texts of the program's usage listing, written line by line.
#pragma once

#include <string>

// Kept apart from the full listing so that a test can compare the option lines alone.
inline const std::string kOptionLines =
    "  -B               = No blanks (default=NO)\n"
    "  -Dn              = Distortion function\n"
    "                            1 = MSE (default)\n"
    "                            2 = SC\n"
    "                            3 = Jaccard\n"
    "                            4 = Dice\n"
    "  -P               = Partition errors (default=NO)\n"
    "  -Qn              = Quiet level (0..99, default=2)\n"
    "  -W               = Double-Way Error (default=NO)\n";

// Built from kOptionLines during initialization, so that string must stay defined above this one.
// Adding it makes the whole expression a std::string, and the version line appears at both ends.
inline const std::string kUsageText =
    "\n"
    "VQSTAT   V.0.23   2.11.98\n"
    "This program calculates statistics of a training set and a codebook.\n"
    "Usage: VQSTAT [-option] <training-set> <codebook>\n"
    "For example: VQSTAT set_of_4 genetic\n"
    "\n"
    "  Options:\n" +
    kOptionLines +
    "\n"
    "VQSTAT   V.0.23   2.11.98\n";
