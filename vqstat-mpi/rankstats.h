// What a rank reports of its run when VQ_MPI_STATS is set (to anything but
// the empty text): one line on standard error, "vqstat-mpi: rank R of N:
// S bytes sent (E in record exchanges), peak RSS K KiB, W ms", for the
// benchmarks. The run's own output is not changed.
#pragma once

// Marks the start of the run (the wall time is measured from here).
void StartRankStats();
// Prints the line, when asked for.
void PrintRankStats();
