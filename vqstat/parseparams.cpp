#include "vqstat/parseparams.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "file/filenames.h"
#include "vqstat/parameters.h"
#include "vqstat/refusal.h"

namespace {

constexpr int kListItems = 20;     // positions 0 to 19
constexpr int kMaxListCount = 19;  // numbers read into positions 1 to 19
constexpr int kIntMax = 2147483647;

constexpr const char* kTooManyNames = "ERROR: Too many parameters\n\n";
constexpr const char* kTooFewNames = "ERROR: Too few parameters\n\n";

// The run of decimal digits at text, saturated at the largest 32-bit value.
int ReadDigits(const char* text) {
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    int digit = *text - '0';
    value = value > (kIntMax - digit) / 10 ? kIntMax : value * 10 + digit;
  }
  return value;
}

// Sets record i from one value of the command line; a value outside the
// record's range ends the run. position is 0 for the letter itself.
void ApplyValue(int i, int letter, int position, int value) {
  if (Type_(i) == kFlagParameter) {
    // A flag is switched on by any value; it cannot be switched off.
    SetValue_(i, 1);
    return;
  }
  if (value < Min_(i) || value > Max_(i)) {
    Refuse("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n", letter, position, value,
           Min_(i), Max_(i));
  }
  SetValue_(i, value);
}

bool BeginsOption(const char* argument) { return argument[0] == '-'; }

}  // namespace

void ParseOption(const char* argument) {
  assert(argument[0] == '-');
  int letter = std::toupper(static_cast<unsigned char>(argument[1]));
  int item[kListItems];
  for (int& x : item) x = kNotDefined;
  int count = 0;

  if (argument[1] != '\0') {
    const char* p = argument + 2;
    while (count < kMaxListCount && *p != '\0') {
      if (*p == ',') {
        // An empty place of the list.
        ++count;
        item[count] = kNotDefined;
        ++p;
      } else if (*p >= '0' && *p <= '9') {
        ++count;
        item[count] = ReadDigits(p);
        // The comma that ends a number opens no empty place.
        p = std::strchr(p, ',');
        if (p == nullptr) break;
        ++p;
      } else {
        ++p;  // a sign, a letter or a blank is skipped
      }
    }
  }

  bool known = false;
  int i = FindParameter(letter, 0);
  if (i >= 0) {
    ApplyValue(i, letter, 0, 1);
    known = true;
  }
  for (int k = 1; k <= count; ++k) {
    i = FindParameter(letter, k);
    if (i < 0) continue;
    ApplyValue(i, letter, k, item[k]);
    known = true;
  }
  if (!known) Refuse("ERROR: Unknown option %c%c found.\n", '-', letter);
}

int ParseOptions(int argc, const char* const argv[]) {
  int names = 0;
  for (int a = 1; a < argc; ++a) {
    if (BeginsOption(argv[a]))
      ParseOption(argv[a]);
    else
      ++names;
  }
  return names;
}

void ParseNames(int argc, const char* const argv[], int slotcount, int namecount,
                FileNameSlot slots[]) {
  for (int s = 0; s < slotcount; ++s) assert(slots[s].Name != nullptr && slots[s].NameSize > 0);
  if (slotcount < namecount) RefuseWithUsage(kTooManyNames);
  int required = 0;
  for (int s = 0; s < slotcount; ++s)
    if (slots[s].OptionalLevel == kRequiredName) ++required;
  // Without any name the usage text alone is shown.
  if (namecount < required) RefuseWithUsage(namecount > 0 ? kTooFewNames : nullptr);

  int surplus = namecount - required;
  int s = 0;
  for (int a = 1; a < argc; ++a) {
    const char* name = argv[a];
    if (BeginsOption(name)) continue;
    while (s < slotcount && slots[s].OptionalLevel > surplus) {
      slots[s].Name[0] = '\0';
      ++s;
    }
    if (s == slotcount) {
      // Only slots whose level exceeds the surplus are left: more names than
      // this arrangement of slots can take.
      RefuseWithUsage(kTooManyNames);
    }
    FileNameSlot& slot = slots[s];
    std::size_t length = std::strlen(name);
    if (length + 1 > slot.NameSize)
      Refuse("ERROR: File name too long (at most %zu characters): %s\n", slot.NameSize - 1, name);
    std::memcpy(slot.Name, name, length + 1);
    if (slot.DefaultExtension[0] != '\0')
      CheckFileName(slot.Name, slot.DefaultExtension, slot.NameSize);
    ++s;
  }
  for (; s < slotcount; ++s) slots[s].Name[0] = '\0';

  InitializePrintingConditions();

  // Input names may repeat and uncompared names are never compared. Unfilled
  // slots hold empty names and take no part either: two optional outputs
  // left out are not the same file.
  for (int i = 0; i < slotcount; ++i) {
    for (int k = 0; k < i; ++k) {
      if (slots[i].Kind == kInputName && slots[k].Kind == kInputName) continue;
      if (slots[i].Kind == kUncomparedName || slots[k].Kind == kUncomparedName) continue;
      if (slots[i].Name[0] == '\0' || slots[k].Name[0] == '\0') continue;
      if (EqualFileNames(slots[i].Name, slots[k].Name))
        Refuse("ERROR: Input and output filenames should be different.\n");
    }
  }
}

int ParseParameters(int argc, const char* const argv[], int slotcount, FileNameSlot slots[]) {
  SetDefaultValuesForParameters();
  int names = ParseOptions(argc, argv);
  ParseNames(argc, argv, slotcount, names, slots);
  return names;
}
