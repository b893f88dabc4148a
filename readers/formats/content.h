// A file's format as its first bytes show it: the system's training sets,
// codebooks and partitionings (their type text), .npy (its magic), PNG (its
// signature), PGM/PPM (P2, P3, P5 or P6 and white space) and gzip data (its
// magic). Text tables and labels show nothing of their own.
#pragma once

#include "readers/formats/formats.h"

// The format the content of path shows; kNone when it shows none, or when the
// file cannot be read (the reader then says why). A file of gzip data shows
// its format with gzip set and kNone as the format.
FileFormat FormatOfContent(const char* path);

// The format of an input named path, from its extension; ends the run when the
// content shows another kind of file, or one of ours under an extension that
// names none: "NAME: looks like a training set; name it .ts or give --from
// ts". option is the option that names this input's format ("--from",
// "--second-from"), or null where none does (a file of --training-set): the
// hint then only names the extension. A PGM/PPM named as either image kind,
// and a training set named as a codebook or the other way round, pass: their
// readers read both.
FileFormat FormatOfInput(const char* path, const char* option);
