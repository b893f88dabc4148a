// The tool's threads: OMP_NUM_THREADS of them at most (by default one per
// core). Unless OMP_DYNAMIC is set, the OpenMP runtime may run a parallel loop
// on fewer, as many as the machine's load leaves idle cores: on a machine that
// other programs share, threads beyond the idle cores wait at every barrier
// for the ones that lost their core, and their spinning takes the cores from
// the thread with work. The figures never depend on the number of threads.
#pragma once

// Call before the first parallel loop.
void AdaptThreadsToLoad();
