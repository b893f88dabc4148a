// The options section of the usage text, generated from the active option
// table: one entry per letter from A to Z, with its syntax, its description and
// its default, range or list of values. Everything goes to standard output;
// there are no blank lines between entries and no trailing blanks.
#pragma once

// The whole options section.
void PrintOptions();
// The syntax column of a letter with n numbered records and, when the letter
// has a record with Number 0, that record's description and default part.
// A letter without records prints nothing.
void PrintSyntax(int letter, int n);
// Default parts of record i, each ended by a newline: a flag's default, an
// integer's range and default, an enumeration's list of values.
void PrintDefault(int i);
void PrintIntDefault(int i);
void PrintEnumList(int i);
