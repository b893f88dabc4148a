// Which implementation the searches of the whole process use: the fast kernels
// on the best SIMD target this machine runs (the default), the fast kernels on
// a chosen target, or the reference search everywhere. Every choice gives the
// same results to the bit; the choice only changes the speed, and serves tests
// and measurements.
//
// The environment sets the choice at the first search of a process:
//   VQ_SEARCH=reference   the reference search everywhere (VQ_SEARCH=fast: the default)
//   VQ_SIMD=<target>      the fast kernels on that target, one of SearchTargetName
//                         (letter case does not matter)
// Any other value ends the process with "ERROR: VQ_SEARCH=%s is neither
// reference nor fast.\n" or "ERROR: VQ_SIMD=%s is not a SIMD target of this
// machine (it runs %s).\n" (the list of its targets). The functions below
// override the environment; they are not for use while a search runs.
#pragma once

// The SIMD targets the fast kernels were compiled for that this machine runs,
// best first (x86: "AVX3_DL", "AVX3", "AVX2", "SSE4", "SSSE3", then the plain
// "SCALAR" or "EMU128"; Arm: "SVE2", "SVE", "NEON", ...). At least one.
int SearchTargetCount();
const char* SearchTargetName(int i);
// Runs the fast kernels on the named target from now on (letter case does not
// matter); null or "" returns to the best one. Returns false, changing
// nothing, for a name that is not one of SearchTargetName.
bool ForceSearchTarget(const char* name);
// The target the fast kernels run on now.
const char* CurrentSearchTarget();
// true: every partitioning step and error function searches with the reference
// search; false: with the fast kernels.
void ForceReferenceSearch(bool reference);
bool ReferenceSearchForced();

// Reads the environment once per process (later calls do nothing); the
// searches call it before they start.
void ApplySearchEnvironment();
