/*
 * Keeps the program's options as rows of one table and reaches them by record index through a
 * file-wide pointer to the active table. Defaults are set first, parsed values are then stored
 * over them, the print flags are derived from those values, and only then can the header be
 * printed. Because the pointer is shared state, switching tables redirects every accessor at once.
 */
#include "vqstat/parameters.h"

#include <cstdio>

#include "file/integerio.h"

// clang-format off
ParameterRecord Parameter[kParameterRecords] = {
  {" ",                   ' ', 0, kFlagParameter,        0, 0,  0, 0, 0, {}, 0},
  {"Quiet level",         'Q', 1, kIntegerParameter,     0, 0, 99, 2, 0, {}, 0},
  {"Partition errors",    'P', 0, kFlagParameter,        0, 0,  1, 0, 0, {"NO", "YES"}, 0},
  {"Double-Way Error",    'W', 0, kFlagParameter,        0, 0,  1, 0, 0, {"NO", "YES"}, 0},
  {"No blanks",           'B', 0, kFlagParameter,        0, 0,  1, 0, 0, {"NO", "YES"}, 0},
  {"Distortion function", 'D', 1, kEnumerationParameter, 0, 1,  4, 1, 0, {nullptr, "MSE", "SC", "Jaccard", "Dice"}, 0},
  {" ",                   ' ', 0, kFlagParameter,        0, 0,  0, 0, 0, {}, 0},
};
// clang-format on

static ParameterRecord* ActiveTable = Parameter;

// Passing the returned pointer to a second call restores the earlier table. Values live in the
// tables themselves, so a switch copies and resets nothing.
ParameterRecord* UseParameterTable(ParameterRecord* table) {
  ParameterRecord* previous = ActiveTable;
  ActiveTable = table != nullptr ? table : Parameter;
  return previous;
}

const char* Document_(int i) { return ActiveTable[i].Document; }
int Key_(int i) { return ActiveTable[i].Key; }
int Number_(int i) { return ActiveTable[i].Number; }
int Type_(int i) { return ActiveTable[i].Type; }
int Value_(int i) { return ActiveTable[i].Value; }
int Min_(int i) { return ActiveTable[i].Min; }
int Max_(int i) { return ActiveTable[i].Max; }
int Default_(int i) { return ActiveTable[i].Default; }
int SaveToFile_(int i) { return ActiveTable[i].SaveToFile; }
int ShallWePrint_(int i) { return ActiveTable[i].ShallWePrint; }
const char* NameOfValue_(int i, int k) { return ActiveTable[i].NameOfValue[k]; }
void SetValue_(int i, int v) { ActiveTable[i].Value = v; }

// The blank records carry key ' ' and number 0, so a search that reached them would accept a blank
// as an option letter.
int FindParameter(int key, int number) {
  for (int i = kFirstOption; i <= kLastOption; ++i)
    if (Key_(i) == key && Number_(i) == number) return i;
  return -1;
}

const char* ValueText(int i, int v, char (&text)[kValueTextSize]) {
  switch (Type_(i)) {
    case kFlagParameter:
      std::snprintf(text, sizeof text, "%s", v != 0 ? "YES" : "NO");
      break;
    case kEnumerationParameter:
      // The range test must precede the lookup, since an index beyond the ten names would read
      // past the array. For option D, 2 gives "SC", while 0 has a null name and shows as "0".
      if (v >= 0 && v < kValueNames && NameOfValue_(i, v) != nullptr) {
        std::snprintf(text, sizeof text, "%s", NameOfValue_(i, v));
        break;
      }
      std::snprintf(text, sizeof text, "%i", v);
      break;
    default:
      if (v == kNotDefined)
        std::snprintf(text, sizeof text, "NOT DEFINED");
      else
        std::snprintf(text, sizeof text, "%i", v);
      break;
  }
  return text;
}

void SetDefaultValuesForParameters() {
  for (int i = kFirstOption; i <= kLastOption; ++i) SetValue_(i, Default_(i));
}

void InitializePrintingConditions() {
  // Fixed choice of this program: the header always names the distortion
  // function and mentions the double-way error only when it is requested.
  ActiveTable[kQuietLevel].ShallWePrint = 0;
  ActiveTable[kPartitionErrors].ShallWePrint = 0;
  // Written as 0 or 1 on every call, so a 1 left by an earlier run on the same table is cleared.
  ActiveTable[kDoubleWayError].ShallWePrint = Value_(kDoubleWayError) == 1 ? 1 : 0;
  ActiveTable[kNoBlanks].ShallWePrint = 0;
  ActiveTable[kDistortionFunction].ShallWePrint = 1;
}

void PrintSelectedOptions() {
  char text[kValueTextSize];
  for (int i = kFirstOption; i <= kLastOption; ++i) {
    if (ShallWePrint_(i) == 0) continue;
    std::printf("%-25s = ", Document_(i));
    std::printf("%s", ValueText(i, Value_(i), text));
    std::printf("\n");
  }
}

void WriteOptions(std::FILE* file) {
  for (int i = kFirstOption; i <= kLastOption; ++i)
    if (SaveToFile_(i) != 0) WriteIntegerToFile(file, Value_(i), 2);
}

// The file holds bare numbers without letters or a count, so the active table must mark the same
// records as the one used for writing. Values are stored without a check against Min and Max.
void ReadOptions(std::FILE* file) {
  for (int i = kFirstOption; i <= kLastOption; ++i)
    if (SaveToFile_(i) != 0) SetValue_(i, ReadIntegerFromFile(file, 2));
}
