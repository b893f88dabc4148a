// make_case_files CASE_FOLDER WORK_FOLDER [STDIN_FILE]: makes the inputs of a
// command-line case in WORK_FOLDER (an existing folder), as the case harness
// does before a run, and the standard input it takes from a shared input as
// STDIN_FILE (without it, none); for the other programs that run the cases.
// Exit status 0 when made, 1 (with the reason on standard error) when not, 2
// for a wrong call.
#include <cstdio>

#include "casefiles.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_case_files CASE_FOLDER WORK_FOLDER [STDIN_FILE]\n");
    return 2;
  }
  const std::string failed =
      MakeCaseFiles(argv[1], CLI_FIXTURES_DIR, argv[2], argc == 4 ? argv[3] : "", VQCONVERT_BINARY);
  if (failed.empty()) return 0;
  std::fprintf(stderr, "make_case_files: %s\n", failed.c_str());
  return 1;
}
