// The input files of a command-line case, made from their readable sources
// in the fresh folder a run uses.
//
// A case names the inputs it shares with other cases in its file 'fixtures',
// one a line: the name of a source under the shared fixtures folder without
// its source ending, and optionally, after a blank, the path it takes in the
// run's folder (default: the same name), or '-' for the tool's standard
// input. Blank lines and lines starting with '#' are passed over. Its own inputs are under its
// folder 'files/'. Either place holds sources of three kinds, told by their ending:
//   NAME.ts.csv, NAME.cb.csv  a table of vectors that vqconvert turns into the
//                             training set or codebook NAME (.ts or .cb); lines
//                             starting with '#' are comments, and a comment
//                             "# vqconvert: OPTIONS" gives vqconvert's options
//                             (blank-separated: --bytes, --max-value, --block,
//                             --generation-method, ...)
//   NAME.bytes                the bytes of NAME written as escaped text, for
//                             files no writer makes (truncated, wrong headers):
//                             see DecodeEscapedText
//   anything else             copied as it is (partitionings, tables and images
//                             that are inputs of the run itself, folders)
#pragma once

#include <filesystem>
#include <string>

// Makes the inputs of the case folder 'source' in 'work' (which exists), with
// shared sources from 'fixtures' and the vqconvert binary given; a shared
// input meant for standard input goes to the file 'standardinput' (outside
// 'work'), or is not made when that is empty. Returns an empty text on
// success, else what failed.
std::string MakeCaseFiles(const std::filesystem::path& source,
                          const std::filesystem::path& fixtures, const std::filesystem::path& work,
                          const std::filesystem::path& standardinput, const std::string& vqconvert);

// The bytes of an escaped text: every line that does not start with '#' is
// taken as it stands, without its line end, with the escapes \\ \n \r \t \0
// and \xHH (two hexadecimal digits); \xHH{N} stands for the byte HH N times.
// So a line end of the file is written \n, and a '#' that starts a line
// \x23. Returns false, with what is wrong in 'error', for any other escape.
bool DecodeEscapedText(const std::string& text, std::string& bytes, std::string& error);
