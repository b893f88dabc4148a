// Helpers shared by the vqconvert tests: whole runs of the command line in
// this process, the exact message of a failing run, and little-endian bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport.h"

// Parses the arguments as the command line does and runs the conversion or
// --info; a run that ends the process ends the test.
void RunVqconvert(const std::vector<std::string>& args);

// A statement that must end the process with status 1 and exactly this text
// on standard error (each line "vqconvert: ...").
#define EXPECT_FAILS_WITH(statement, text) \
  EXPECT_EXIT(statement, testing::ExitedWithCode(1), Exactly(text))

// Makes folder the working folder for its lifetime, so that messages show
// short names.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::string previous_;
};

std::string LittleEndian32(std::uint32_t value);
// A .npy file as NumPy writes it: the dict padded with blanks and a line feed
// so that the data begin at a multiple of 64 bytes.
std::string NpyFile(const std::string& dict, const std::string& data, int major = 1);
std::string LittleEndianFloat(float value);

// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

// Runs a binary with arguments in a folder; its standard output, standard
// error and exit status.
struct ProcessResult {
  std::string out;
  std::string err;
  int status;
};
ProcessResult RunProcess(const char* binary, const std::vector<std::string>& args,
                         const std::string& folder);
