// The SIMD targets the search kernels are compiled for, included by every file
// that uses Highway before any Highway header: every target of the platform
// whose vectors have a size known when compiling (x86: SSSE3, SSE4, AVX2,
// AVX-512; Arm: NEON; plus the plain fallback). The scalable targets (SVE, RVV)
// are left out: the kernels keep arrays of vectors, which their vector types
// cannot form.
#pragma once

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
