// What a rank reports of its run when VQ_MPI_STATS is set (to anything but
// the empty text), for the benchmarks, on standard error at the end of a run
// that completed: "vqstat-mpi: rank R of N: S bytes sent (E in record
// exchanges), peak RSS K KiB, W ms", then "vqstat-mpi: rank R phases: " and
// the milliseconds of every phase marked, with the processor time of all the
// rank's threads in it, the bytes it sent and the peak RSS at its end ("read
// 812 ms (cpu 2301 ms, sent 9368 B, peak 2201456 KiB), duplicates 95 ms (cpu
// ...), ..."). The run's own output is not changed.
#pragma once

// Marks the start of the run (the wall time is measured from here).
void StartRankStats();
// Ends the phase begun at the last mark (or at the start) and names it.
void MarkPhase(const char* name);
// Prints the lines, when asked for.
void PrintRankStats();
