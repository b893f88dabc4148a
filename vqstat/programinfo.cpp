/*
 * Prints the identity line, the usage text and the option listing, which comes from PrintOptions,
 * and then repeats the identity line as a closing banner.
 */
#include "vqstat/programinfo.h"

#include <cstdio>

#include "vqstat/optionlist.h"

void PrintInfo() {
  std::printf("\n%s   %s   %s\n", kProgramName, kProgramVersion, kProgramDate);
  std::printf("This program calculates statistics of a training set and a codebook.\n");
  std::printf("Usage: %s [%coption] <training-set> <codebook>\n", kProgramName, '-');
  std::printf("For example: %s set_of_4 genetic\n", kProgramName);
  std::printf("\n  Options:\n");
  PrintOptions();
  std::printf("\n%s   %s   %s\n", kProgramName, kProgramVersion, kProgramDate);
}
