// libhwy's start-up without its timer calibration. Linked into the tools'
// programs only (vqstat, vqconvert, vqeval), never into the libraries: a library
// leaves the process's symbols to its host.
//
// As it is loaded, libhwy 1.0 measures the resolution of its cycle counter for
// its benchmark helpers (hwy::Measure), which costs every run about 3 ms, most
// of a run on a small set; these programs never call those helpers. The
// library asks through its exported hwy::platform::TimerResolution, and the
// dynamic linker binds that call to the program's own definition of the name
// before the library's, so the answer comes at once. The SIMD targets are
// still detected and chosen by libhwy, at the first dispatch, as before. A
// libhwy that no longer measures as it loads, or that calls its own copy
// directly, leaves this definition unused: only the start-up cost comes back.
#include <hwy/nanobenchmark.h>

#include <cstdint>

namespace hwy::platform {

// 0 ticks: nothing in these programs reads the figure.
std::uint64_t TimerResolution() { return 0; }

}  // namespace hwy::platform
