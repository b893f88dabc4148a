#include "cb/shares/budget.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "interfc/messages.h"

namespace {

constexpr std::int64_t kLeastDefault = std::int64_t{64} << 20;

// MemAvailable of /proc/meminfo in bytes, or -1.
std::int64_t AvailableFromMeminfo() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return -1;
  char line[256];
  std::int64_t bytes = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
      bytes = static_cast<std::int64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

bool ParseMemorySize(const char* text, std::int64_t& bytes) {
  const char* p = text;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  std::int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
    value = value * 10 + (*p - '0');
  }
  int shift = 0;
  if (*p != '\0') {
    const char* suffixes = "KMGT";
    const char* s = std::strchr(suffixes, std::toupper(static_cast<unsigned char>(*p)));
    if (s == nullptr || p[1] != '\0') return false;
    shift = 10 * static_cast<int>(s - suffixes + 1);
  }
  if (value > (std::numeric_limits<std::int64_t>::max() >> shift)) return false;
  bytes = value << shift;
  return true;
}

std::int64_t SaturatedProduct(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max()
                                                : product;
}

std::int64_t DefaultMemoryBudget() {
  std::int64_t available = AvailableFromMeminfo();
  if (available < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pagesize = sysconf(_SC_PAGESIZE);
    available = pages > 0 && pagesize > 0 ? static_cast<std::int64_t>(pages) * pagesize : 0;
  }
  return available / 2 > kLeastDefault ? available / 2 : kLeastDefault;
}

MemoryBudget RunMemoryBudget() {
  static const MemoryBudget budget = [] {
    const char* text = std::getenv("VQ_MEMORY");
    if (text == nullptr || *text == '\0') return MemoryBudget{DefaultMemoryBudget(), false};
    std::int64_t bytes = 0;
    if (!ParseMemorySize(text, bytes)) {
      ErrorMessage("ERROR: VQ_MEMORY=%s is not a size (a number of bytes, or with K, M, G or T).\n",
                   text);
      ExitProcess(-1);
    }
    return MemoryBudget{bytes, bytes == 0};
  }();
  return budget;
}
