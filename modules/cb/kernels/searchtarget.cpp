#include "cb/kernels/searchtarget.h"

// clang-format off
#include "cb/kernels/simdtargets.h"  // before any Highway header
#include <hwy/highway.h>
#include <hwy/targets.h>
// clang-format on
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "interfc/messages.h"

namespace {

constexpr int kMaxTargets = 64;

// The targets this machine runs, found before any target is forced.
struct Targets {
  std::int64_t Bits[kMaxTargets];
  int Count;
  std::int64_t All;  // every bit of Bits
};

const Targets& MachineTargets() {
  static const Targets targets = [] {
    Targets t{};
    hwy::DisableTargets(0);
    t.All = hwy::SupportedTargets() & HWY_TARGETS;
    for (std::int64_t bits = t.All; bits != 0 && t.Count < kMaxTargets; bits &= bits - 1) {
      t.Bits[t.Count++] = bits & -bits;  // lowest bit first: the best target first
    }
    return t;
  }();
  return targets;
}

std::int64_t forced = 0;  // the forced target, 0 for the best one
bool reference = false;

int FindTarget(const char* name) {
  const Targets& t = MachineTargets();
  for (int i = 0; i < t.Count; ++i) {
    if (strcasecmp(name, hwy::TargetName(t.Bits[i])) == 0) return i;
  }
  return -1;
}

// The names of the machine's targets, separated by blanks.
struct TargetList {
  char Text[kMaxTargets * 16];
};
TargetList ListTargets() {
  TargetList list{};
  std::size_t used = 0;
  for (int i = 0; i < SearchTargetCount(); ++i) {
    int n = std::snprintf(list.Text + used, sizeof list.Text - used, "%s%s", i > 0 ? " " : "",
                          SearchTargetName(i));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof list.Text - used) break;
    used += static_cast<std::size_t>(n);
  }
  return list;
}

}  // namespace

int SearchTargetCount() { return MachineTargets().Count; }

const char* SearchTargetName(int i) { return hwy::TargetName(MachineTargets().Bits[i]); }

bool ForceSearchTarget(const char* name) {
  if (name == nullptr || *name == '\0') {
    forced = 0;
    hwy::DisableTargets(0);
    return true;
  }
  int i = FindTarget(name);
  if (i < 0) return false;
  forced = MachineTargets().Bits[i];
  // Highway's dispatch takes the best target it is left; every later dynamic
  // dispatch of the process, the kernels' and others', runs on this one.
  hwy::DisableTargets(MachineTargets().All & ~forced);
  return true;
}

const char* CurrentSearchTarget() {
  return hwy::TargetName(forced != 0 ? forced : MachineTargets().Bits[0]);
}

void ForceReferenceSearch(bool on) { reference = on; }

bool ReferenceSearchForced() { return reference; }

void ApplySearchEnvironment() {
  static const bool applied = [] {
    if (const char* search = std::getenv("VQ_SEARCH"); search != nullptr) {
      if (strcasecmp(search, "reference") == 0) {
        ForceReferenceSearch(true);
      } else if (strcasecmp(search, "fast") != 0) {
        ErrorMessage("ERROR: VQ_SEARCH=%s is neither reference nor fast.\n", search);
        ExitProcess(-1);
      }
    }
    if (const char* simd = std::getenv("VQ_SIMD"); simd != nullptr && *simd != '\0') {
      if (!ForceSearchTarget(simd)) {
        ErrorMessage("ERROR: VQ_SIMD=%s is not a SIMD target of this machine (it runs %s).\n", simd,
                     ListTargets().Text);
        ExitProcess(-1);
      }
    }
    return true;
  }();
  (void)applied;
}
