// Text tables: one vector per line, its elements in columns separated by a
// comma (.csv), a tab (.tsv) or runs of blanks and tabs (.txt), optionally
// with a column of frequencies and one of names. Blank lines and lines whose
// first character (after blanks) is '#' are skipped. A field may be quoted
// with '"' ("" inside stands for one quote). The first row is a header when
// --header says so, or, unless --no-header, when one of its fields (other than
// an empty one or a name column given by number) is not a number.
#pragma once

#include "readers/formats/formats.h"
#include "readers/options.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorstore.h"

struct TableShape {
  bool header = false;
  int columns = 0;
  int freqcolumn = -1;  // from 0; -1: none
  int namecolumn = -1;
};

// Reads the table into the builder (each value through Integer or Real).
// Rows of plain integers take a one-pass fast path; plainrows false sends
// every row through the general field splitter, the reference the fast path
// must agree with exactly (values, refusals and their messages).
TableShape ReadTable(InputStream& in, Format format, const Options& options, VectorBuilder& builder,
                     bool plainrows = true);

// Writes the set: the elements, then a frequency column when a frequency is
// not 1 or --freq-column names one, then a name column when a vector has a
// name or --name-column names one; a header row ("e1", ..., "freq", "name")
// when one of these columns is written, unless --no-header (--header forces
// it).
void WriteTable(const VectorStore& store, Format format, const Options& options, OutputStream& out);
