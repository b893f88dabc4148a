// The reports of a run, printed from its figures (cb/figures/figures.h) on
// standard output: the distortion report of one pairing (MSE, MAE, equal
// vectors and, on option P, the partition table with the dissimilarity of
// every partition), the double-way report of option W, or the one line of the
// SC, Jaccard and Dice measures.
#pragma once

#include "cb/codebook.h"
#include "cb/figures/figures.h"

// Prints the report of the figures; codebook is the run's codebook (the table
// shows its vectors and the element width of its MaxValue). The sqerror and
// freq columns show their exact sums in full (at least 8 and 5 columns).
void PrintRunReport(const RunFigures& figures, const Codebook& codebook);

// Number of columns of an element of the partition table for this MaxValue.
int ElementWidth(int maxvalue);
