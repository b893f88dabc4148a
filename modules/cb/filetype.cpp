#include "cb/filetype.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cb/codebook.h"
#include "cb/fileformat.h"
#include "cb/headertext.h"
#include "file/fileaccess.h"
#include "file/filenames.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"

static bool BeginsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int RecognizeVersionstr(const char* text) {
  if (BeginsWith(text, kCodebookText)) return kFileTypeCodebook;
  if (BeginsWith(text, kTrainingSetText)) return kFileTypeTrainingSet;
  if (BeginsWith(text, kPartitioningText)) return kFileTypePartitioning;
  return kFileTypeNone;
}

// A name that exists but cannot be read ends the run: it is never passed over
// for the next candidate name, which would put another file in its place.
[[noreturn]] static void ReportUnreadableFile(const char* name, int error) {
  ErrorMessage("ERROR: Cannot read the file: %s: %s\n", name,
               std::strerror(error != 0 ? error : EIO));
  ExitProcess(-1);
}

// The kind named by the file's first line; a file without a line (empty) is
// not recognised.
static int RecognizeFile(const char* name) {
  std::FILE* file = OpenFile(name, kFileModeRead, kKeepExisting);
  char line[kHeaderLineSize];
  errno = 0;
  int found = ReadTextLine(file, line, kHeaderLineSize);
  int error = errno;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) ReportUnreadableFile(name, error);
  return found ? RecognizeVersionstr(line) : kFileTypeNone;
}

static int RecognizeExistingFile(const char* name) {
  int error = 0;
  switch (ProbeFile(name, &error)) {
    case kNoFile:
      return kFileTypeNone;
    case kUnreadableFile:
      ReportUnreadableFile(name, error);
    default:
      return RecognizeFile(name);
  }
}

int DetermineCBFileTypeConsideringOrder(char* name, int order, std::size_t capacity) {
  int type = RecognizeExistingFile(name);
  if (type != kFileTypeNone) return type;

  assert(std::strlen(name) < capacity);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", order);
  CountedVector<char, "modules/cb"> buffer(capacity);
  char* candidate = buffer.data();
  // The digits are looked at only as they are reached: an invalid one behind the
  // digit that finds a file is never seen.
  for (const char* digit = digits; *digit != '\0'; ++digit) {
    const char* extension = nullptr;
    switch (*digit) {
      case '1':
        extension = kTrainingSetExtension;
        break;
      case '2':
        extension = kCodebookExtension;
        break;
      case '3':
        extension = kPartitioningExtension;
        break;
      default:
        ErrorMessage("ERROR: invalid priority order in DetermineCBFileTypeConsideringOrder: %d\n",
                     order);
        ExitProcess(-1);
    }
    std::strcpy(candidate, name);
    CheckFileName(candidate, extension, capacity);
    type = RecognizeExistingFile(candidate);
    if (type != kFileTypeNone) {
      std::strcpy(name, candidate);
      break;
    }
  }
  return type;
}
