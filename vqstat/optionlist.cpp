/*
 * Prints the options section by walking the letters A to Z and looking up each letter's records in
 * the option table. The count of numbered records picks the syntax column; PrintSyntax then either
 * finishes the line with the letter's own record or leaves it open for a single number's
 * description. Each description is followed by a default part chosen by the record's type, which
 * ends the line.
 */
#include "vqstat/optionlist.h"

#include <cassert>
#include <cstdio>

#include "vqstat/parameters.h"

namespace {

// Highest number PrintOptions looks up; NumberedRecords counts without this limit.
constexpr int kMaxNumber = 10;

bool HasKey(int letter) {
  for (int i = kFirstOption; i <= kLastOption; ++i)
    if (Key_(i) == letter) return true;
  return false;
}

int NumberedRecords(int letter) {
  int n = 0;
  for (int i = kFirstOption; i <= kLastOption; ++i)
    if (Key_(i) == letter && Number_(i) > 0) ++n;
  return n;
}

// A type that is neither flag nor integer is printed as an enumeration.
void PrintDefaultPart(int i) {
  switch (Type_(i)) {
    case kFlagParameter:
      PrintDefault(i);
      break;
    case kIntegerParameter:
      PrintIntDefault(i);
      break;
    default:
      PrintEnumList(i);
      break;
  }
}

}  // namespace

void PrintDefault(int i) {
  char text[kValueTextSize];
  std::printf(" (default=%s)\n", ValueText(i, Default_(i), text));
}

// The three values share one text buffer, so each is printed before the next is formed.
void PrintIntDefault(int i) {
  char text[kValueTextSize];
  std::printf(" (%s", ValueText(i, Min_(i), text));
  std::printf("..%s", ValueText(i, Max_(i), text));
  std::printf(", default=%s)\n", ValueText(i, Default_(i), text));
}

void PrintEnumList(int i) {
  assert(Min_(i) >= 0 && Max_(i) < kValueNames);
  char text[kValueTextSize];
  // Ends the description's line, so the values start on lines of their own.
  std::printf("\n");
  for (int v = Min_(i); v <= Max_(i); ++v) {
    std::printf("                            %1i = %s", v, ValueText(i, v, text));
    if (v == Default_(i)) std::printf(" (default)");
    std::printf("\n");
  }
}

// The count n only selects the column: 2 gives "n1,n2", and 4 or more the bracketed form ending in
// n itself.
void PrintSyntax(int letter, int n) {
  if (!HasKey(letter)) return;
  switch (n) {
    case 0:
      std::printf("  %c%c               = ", '-', letter);
      break;
    case 1:
      std::printf("  %c%cn              = ", '-', letter);
      break;
    case 2:
      std::printf("  %c%cn1,n2          = ", '-', letter);
      break;
    case 3:
      std::printf("  %c%cn1,n2,n3       = ", '-', letter);
      break;
    default:
      std::printf("  %c%c[n1,n2,..n%i]   = ", '-', letter, n);
      break;
  }
  int i = FindParameter(letter, 0);
  if (i >= 0) {
    std::printf("%s", Document_(i));
    PrintDefaultPart(i);
  } else if (n > 1) {
    // Several numbers each get their own line, so the syntax line is closed here.
    std::printf("\n");
  }
  // With a single number and no record of the letter itself, the number's
  // description follows on this line.
}

void PrintOptions() {
  for (int letter = 'A'; letter <= 'Z'; ++letter) {
    int n = NumberedRecords(letter);
    PrintSyntax(letter, n);
    bool hasitself = FindParameter(letter, 0) >= 0;
    for (int k = 1; k <= kMaxNumber; ++k) {
      int i = FindParameter(letter, k);
      if (i < 0) continue;
      // The letter's own record has already ended the syntax line, so the single number needs a
      // labelled line; without that record its description continues the syntax line unlabelled.
      if (n == 1 && hasitself) std::printf("                      n: ");
      if (n > 1) std::printf("                      n%1i: ", k);
      std::printf("%s", Document_(i));
      PrintDefaultPart(i);
    }
  }
}
