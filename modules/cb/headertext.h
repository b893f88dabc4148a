// Text rules shared by the readers and writers of the codebook and partitioning
// headers: line reads bounded by kHeaderLineSize, "%i"-style header integers
// (white space, sign, 0x hexadecimal, leading-0 octal) parsed by hand without
// overflow, the look at the next byte and the separator. Every error is
// reported with ErrorMessage and ends the process with status -1.
#pragma once

#include <cstdio>

#include "cb/fileformat.h"

class BlockReader;

// Reads one line into buffer, which holds size bytes: at most size - 1 bytes,
// stopping after a line feed, which stays in the text. The buffer is always
// terminated.
// Returns 0 when the file ends before any byte could be read (buffer empty),
// else 1. A zero byte inside the line is stored like any other, so the text seen
// through strlen ends there.
int ReadTextLine(std::FILE* file, char* buffer, int size);

// Header line of a file: ReadTextLine with kHeaderLineSize into field (which holds
// kHeaderLineSize bytes), then a final line feed is removed; any other byte, a
// carriage return too, stays. The rest of a longer line is left in the file.
// Immediate end of file: "ERROR: empty header (NULL)\n"; a text beginning with a
// zero byte: "ERROR: empty header (0x00)\n"; both end the process.
void ReadHeaderLine(std::FILE* file, char* field);

// A header integer read as "%i\n": leading white space, an optional sign, then
// 0x/0X hexadecimal, a leading 0 octal or decimal digits, and then all following
// white space (blanks, tabs, line ends) is skipped too. "0x" without a hex digit
// is read as 0 with the 'x' consumed. fieldname names the field in the messages:
//   "ERROR: Header field %s: no integer found.\n"   (no digit where one belongs,
//                                                    end of file included)
//   "ERROR: Header field %s: out of range.\n"       (outside signed 32 bits)
// Either ends the process.
int ReadHeaderInteger(std::FILE* file, const char* fieldname);

// A plain "%i" scan: the same syntax as ReadHeaderInteger, but white space after
// the number stays in the file. Returns 1 and stores the number in *value when
// an integer in the signed 32-bit range was read. Returns 0, leaving *value
// untouched, when none stands there (end of file included) and also when the
// digits read denote a number outside the signed 32-bit range (all its digits
// are consumed): such a value counts as not readable, never as a wrapped or
// saturated number.
int ScanInteger(std::FILE* file, int* value);
// ScanInteger over the bytes of a block reader.
int ScanInteger(BlockReader& reader, int* value);

// The next byte without consuming it, or EOF.
int PeekByte(std::FILE* file);

// Skips the separator line: bytes are read while they are '-' (any number, also
// none), and the first byte that is not '-' is consumed too without being looked
// at. Stored files depend on this: the writer's separator line ends in exactly
// one line feed, so the records begin right after it, and in a file with CR LF
// line ends the carriage return is the byte eaten, leaving the line feed in front
// of what follows.
void SkipSeparator(std::FILE* file);

// Writes the separator line and one line feed byte.
void WriteSeparator(std::FILE* file);

// Refuses (message, exit -1) a generation-method text that the readers cannot
// read back whole: more than kLongestGenerationMethod (78) characters (a header
// line read takes at most kHeaderLineSize - 1 bytes, its line feed included), a
// first character that is white space (lost in the skip after the last header
// integer) or '-' (taken for the separator), or a line feed inside. An empty
// text is accepted (it is not written). Messages:
//   "ERROR: Generation method too long to be read back (%d characters, at most 78).\n"
//   "ERROR: Generation method must not begin with white space or '-'.\n"
//   "ERROR: Generation method must not contain a line feed.\n"
void CheckWritableGenerationMethod(const char* text);
// Refuses a version string that a header line read would split: one holding a
// line feed ("ERROR: Version string must not contain a line feed.\n").
void CheckWritableVersionString(const char* text);
