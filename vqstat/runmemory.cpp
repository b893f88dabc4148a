#include "vqstat/runmemory.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cb/codebook.h"
#include "cb/fileformat.h"
#include "cb/shares/budget.h"
#include "file/fileaccess.h"
#include "vqstat/options.h"

namespace {

// A header integer line as "%i" reads it; false for anything else.
bool HeaderInteger(std::FILE* file, long long& value) {
  char line[kHeaderLineSize];
  if (std::fgets(line, sizeof line, file) == nullptr) return false;
  char* end = nullptr;
  value = std::strtoll(line, &end, 0);
  return end != line;
}

bool ReadShape(std::FILE* file, bool partitioning, SetShape& shape) {
  char line[kHeaderLineSize];
  if (std::fgets(line, sizeof line, file) == nullptr) return false;
  const char* digit = line;
  while (*digit != '\0' && (*digit < '0' || *digit > '9')) ++digit;
  long long values[5] = {};
  const int fields = partitioning ? 1 : (*digit - '0' == kCurrentVersion ? 5 : 3);
  for (int f = 0; f < fields; ++f) {
    if (!HeaderInteger(file, values[f])) return false;
  }
  // Values beyond what the records can hold leave the shape unknown; the
  // reader refuses them with its own message.
  constexpr long long kMostRecords = std::numeric_limits<int>::max();
  if (partitioning) {
    shape.Records = values[0];
    return values[0] >= 0 && values[0] <= kMostRecords;
  }
  if (values[0] < 1 || values[1] < 1 || values[2] < 0 || values[0] > (1LL << 31) ||
      values[1] > (1LL << 31) || values[0] * values[1] > (1LL << 31) || values[2] > kMostRecords)
    return false;
  shape.Records = values[2];
  shape.VectorSize = static_cast<int>(values[0] * values[1]);
  shape.BytesPerElement = fields == 5 ? static_cast<int>(values[4]) : kOldElementBytes;
  return shape.BytesPerElement >= 1 && shape.BytesPerElement <= 4;
}

// Memory of a set held whole: its entries, elements and, at most, names of
// every byte its file holds beyond the records' least size.
// Figured in doubles: an estimate whose factors a header may make as large as
// 2^31 each, compared with a budget only.
double SetBytes(const SetShape& shape) {
  const double records = static_cast<double>(shape.Records) *
                         (static_cast<double>(sizeof(BookNode)) + 4.0 * shape.VectorSize);
  const double least = static_cast<double>(shape.Records) *
                       (1.0 + static_cast<double>(shape.VectorSize) * shape.BytesPerElement + 4.0);
  const double filebytes = static_cast<double>(shape.FileBytes);
  const double names = filebytes > least ? 4.0 * (filebytes - least) : 0.0;
  return records + names;
}

}  // namespace

SetShape PeekSetShape(const char* name, bool partitioning) {
  SetShape shape{false, 0, 0, 1, -1};
  int error = 0;
  if (ProbeFile(name, &error) != kReadableFile) return shape;
  std::FILE* file = FileOpen(name, kFileModeRead, kKeepExisting);
  if (file == nullptr) return shape;
  struct stat status;
  if (stat(name, &status) == 0 && S_ISREG(status.st_mode)) shape.FileBytes = status.st_size;
  shape.Known = ReadShape(file, partitioning, shape);
  std::fclose(file);
  return shape;
}

std::int64_t InMemoryRunBytes(const SetShape& training, const SetShape& second,
                              bool frompartitioning) {
  const double n = static_cast<double>(training.Records);
  const double v = training.VectorSize;
  // The set, its duplicate count (12 bytes a vector) and the search's slots.
  double bytes = SetBytes(training) + 12 * n + 12 * n;
  const double m = static_cast<double>(second.Records);
  bytes += frompartitioning ? 8 * n + m * (8 * v + 48) : SetBytes(second) + 12 * m;
  const int distortion = Value_(kDistortionFunction);
  if (distortion == kDistortionMSE && Value_(kPartitionErrors) != 0) {
    bytes += 60 * n + m * (8 * v + 64);  // the lists, sums and pair figures of the table
  }
  if (distortion == kDistortionMSE && Value_(kDoubleWayError) != 0) bytes += 12 * m + 12 * n;
  if (distortion == kDistortionSC) bytes += 16 * m * v;
  constexpr double kMostBytes = 9.0e18;  // below the largest std::int64_t
  return bytes < kMostBytes ? static_cast<std::int64_t>(bytes)
                            : static_cast<std::int64_t>(kMostBytes);
}

bool RunFitsInMemory(const char* trainingsetname, const char* codebookname, int secondtype) {
  const MemoryBudget budget = RunMemoryBudget();
  if (budget.Smallest) return false;
  const bool frompartitioning = secondtype == kFileTypePartitioning;
  const SetShape training = PeekSetShape(trainingsetname, false);
  const SetShape second = PeekSetShape(codebookname, frompartitioning);
  if (!training.Known || !second.Known) return true;
  return InMemoryRunBytes(training, second, frompartitioning) <= budget.Bytes;
}
