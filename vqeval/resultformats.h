// The writers behind WriteResults, one per family of formats, and what they
// share: the texts of the figures.
#pragma once

#include "readers/counted.h"
#include "readers/streams/outputstream.h"
#include "vqeval/evaluation.h"
#include "vqeval/inputs.h"

// lines: JSON lines (compact summary, then a line per table row); else one
// indented object.
void WriteJson(const Run& run, const Figures& figures, const Buffer<Text>& warnings, bool lines,
               OutputStream& out);
void WriteDelimited(const Run& run, const Figures& figures, char separator, OutputStream& out);
void WriteText(const Run& run, const Figures& figures, OutputStream& out);

// The squared error of a table row in decimal.
Text SquaredErrorText(const PartitionRow& row);
// The name of the second input's kind: "codebook", "partitioning", "labels".
const char* KindName(SecondKind kind);
