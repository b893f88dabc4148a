// The results of a run in the format of --format: a text summary for people,
// one JSON object (schema 1, described in the man page vqeval(1) and the
// README), JSON lines (that object without its table, then one object per
// table row), or CSV/TSV (the table with a header row, or "name,value" rows
// of the figures). Integers are exact; doubles are written in the shortest
// text that reads back as the same double, except in the text summary, which
// rounds them as vqstat prints them.
#pragma once

#include "cb/figures/figures.h"
#include "readers/counted.h"
#include "readers/streams/outputstream.h"
#include "vqeval/inputs.h"
#include "vqeval/settings.h"

// The number of the results' layout, "schema" of the JSON output.
constexpr int kSchema = 1;

void WriteResults(const Settings& settings, const Run& run, const RunFigures& figures,
                  const Buffer<Text>& warnings, OutputStream& out);
