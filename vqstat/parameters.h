// The option table of the program: one record per option letter (or per number
// of a letter's comma-separated list), with its description, kind of value,
// range, default and current value. The parser writes the values, the usage
// listing prints the table and the tool reads the values by record index.
//
// A table is always kParameterRecords records long; records 0 and the last are
// blank brackets, and every operation runs over records kFirstOption to
// kLastOption only. The operations work on the active table, which is the
// program's own Parameter table unless UseParameterTable chose another one.
#pragma once

#include <cstdio>

// Kinds of value of a record (its Type).
constexpr int kFlagParameter = 0;         // 0 or 1, shown as "NO" and "YES"
constexpr int kIntegerParameter = 1;      // a number; kNotDefined shows as "NOT DEFINED"
constexpr int kEnumerationParameter = 2;  // a value named by NameOfValue

// Values 0 to kValueNames - 1 of an enumeration can have names.
constexpr int kValueNames = 10;

struct ParameterRecord {
  const char* Document;                  // description, printed by the listing and the header
  char Key;                              // option letter, upper case
  int Number;                            // 0 = the letter itself, k = the k-th number of its list
  int Type;                              // kFlagParameter, kIntegerParameter, kEnumerationParameter
  int Value;                             // current value
  int Min;                               // smallest value the parser accepts
  int Max;                               // largest value the parser accepts
  int Default;                           // value before any option is applied
  int SaveToFile;                        // 1 = stored by WriteOptions, restored by ReadOptions
  const char* NameOfValue[kValueNames];  // names of the values 0 to 9 (null when absent)
  int ShallWePrint;                      // 1 = listed in the verbose header
};

constexpr int kParameterRecords = 7;
constexpr int kFirstOption = 1;
constexpr int kLastOption = 5;

// Record indices of the program's options.
constexpr int kQuietLevel = 1;          // Q: 0 one-line output, 1 or more verbose
constexpr int kPartitionErrors = 2;     // P: per-partition table
constexpr int kDoubleWayError = 3;      // W: two-way report
constexpr int kNoBlanks = 4;            // B: element columns without blanks
constexpr int kDistortionFunction = 5;  // D: one of the distortion functions below

// Values of option D.
constexpr int kDistortionMSE = 1;
constexpr int kDistortionSC = 2;
constexpr int kDistortionJaccard = 3;
constexpr int kDistortionDice = 4;

// The integer value that means that no value is defined.
constexpr int kNotDefined = -1;

extern ParameterRecord Parameter[kParameterRecords];

// Makes table (kParameterRecords records, owned by the caller and alive while
// active) the table of every operation below; null selects Parameter again.
// Returns the table that was active.
ParameterRecord* UseParameterTable(ParameterRecord* table);

// Accessors of record i (kFirstOption to kLastOption; not validated).
const char* Document_(int i);
int Key_(int i);
int Number_(int i);
int Type_(int i);
int Value_(int i);
int Min_(int i);
int Max_(int i);
int Default_(int i);
int SaveToFile_(int i);
int ShallWePrint_(int i);
const char* NameOfValue_(int i, int k);
void SetValue_(int i, int v);

// Index of the record with this letter and number among the options, or -1.
int FindParameter(int key, int number);

// Buffer size of a value text, terminator included.
constexpr int kValueTextSize = 80;
// Writes the text of value v of record i into text and returns text: "YES" or
// "NO" for a flag, the number or "NOT DEFINED" (-1) for an integer, the name of
// the value for an enumeration. An enumeration value without a name (possible
// only for a value read from a file) shows as its number.
const char* ValueText(int i, int v, char (&text)[kValueTextSize]);

// Value = Default for every option.
void SetDefaultValuesForParameters();
// Chooses the options of the verbose header: the distortion function always,
// the double-way error only when it is on, never Q, P or B. Runs after the
// options are applied.
void InitializePrintingConditions();
// One line "%-25s = <value text>\n" per option whose ShallWePrint is set.
void PrintSelectedOptions();

// Stores, in index order, the Value of every option marked SaveToFile as a
// 2-byte integer (most significant byte first); ReadOptions restores them in
// the same order. The bytes are unsigned on reading, so only values 0 to 65535
// come back unchanged (-1 returns as 65535).
void WriteOptions(std::FILE* file);
void ReadOptions(std::FILE* file);
