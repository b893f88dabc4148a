// The command line: every argument that begins with "-" is an option, applied
// at once to the active option table in command-line order; every other
// argument is a file name, placed into the caller's slots. An invalid option,
// a wrong number of names, a name too long for its buffer or equal input and
// output names are refused (refusal.h): a message on standard output, status
// -1.
#pragma once

#include <cstddef>

// The OptionalLevel of a name that must be given.
constexpr int kRequiredName = 0;

// Kinds of name: every kind other than kInputName and kUncomparedName is an
// output (kOutputName).
constexpr int kInputName = 1;
constexpr int kOutputName = 2;
constexpr int kUncomparedName = 3;

struct FileNameSlot {
  char* Name;                    // caller's buffer; the empty string when unfilled
  const char* DefaultExtension;  // appended to a name without one; "" means none
  int OptionalLevel;             // kRequiredName; k filled only with k names beyond the required
  int Kind;                      // kInputName, kOutputName, kUncomparedName
  std::size_t NameSize;          // capacity of Name, terminator included (at least 1)
};

// Applies one option argument (its first character is '-').
void ParseOption(const char* argument);
// Applies every option from argv[1] on; returns the number of the other
// arguments (the names).
int ParseOptions(int argc, const char* const argv[]);
// Places the names into the slots, checks their count and distinctness, and
// chooses the options of the verbose header. Without any name only the usage
// text is shown; a count that is merely wrong adds a message before it. A name
// that does not fit its slot's buffer is refused; one that would outgrow it
// when its default extension is appended is refused by CheckFileName (on
// standard error). Two names must differ unless both are inputs, either is of
// kind kUncomparedName, or either is empty (an unfilled slot).
void ParseNames(int argc, const char* const argv[], int slotcount, int namecount,
                FileNameSlot slots[]);
// Resets the options to their defaults, applies the options and places the
// names. Returns the number of names.
int ParseParameters(int argc, const char* const argv[], int slotcount, FileNameSlot slots[]);
