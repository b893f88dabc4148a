// What every fuzz target shares. The modules end the process on bad input; a
// target runs such calls through Survives, which turns the exit into an
// exception, swallows the messages and gives back what the abandoned call held
// (its blocks and its open streams), so one process can run input after input.
// After each input EndInput checks that nothing is left behind: a block not
// released, a stream or descriptor left open, unbalanced accounting. Any such
// remainder is a fault of the code under test and aborts the run, so that
// libFuzzer and the replay driver report it as a crash; so does a single block
// of more than kMaxAllocation bytes asked of malloc by the code under test,
// which no input of the fuzzers' sizes (at most some kilobytes) justifies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

constexpr std::size_t kMaxAllocation = std::size_t{256} << 20;

// Thrown by the exit handler in place of ending the process.
struct ProcessExit {
  int Status;
};

// Sets the process up once: exit handler, error sink, standard output (and so
// the module info flow) sent to /dev/null unless VQ_FUZZ_STDOUT is set, and a
// private temporary folder (under /dev/shm when it can be used) removed at exit. Every entry
// function calls it; later calls do nothing.
void Initialize();

// Runs call. Returns true when it returned, false when it ended the process
// (the status is in *status when given). Blocks allocated and streams opened
// by an abandoned call are released; those of a call that returned stay with
// their owner. Calls must not nest.
template <typename Call>
bool Survives(Call&& call, int* status = nullptr);

// The private folder and a file in it; the folder is emptied by EndInput.
const std::string& Folder();
std::string FileIn(const std::string& name);
// Writes the bytes as the whole file (aborts when it cannot).
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Names of the entries of the folder, sorted.
std::vector<std::string> FolderEntries();

// Ends an input: gives up the input's stream copies (as a host that reads a
// stream once per task does; a copy that a reader still holds stays), checks
// that no block is outstanding and no stream or descriptor opened by the
// modules is left open, then empties the folder.
void EndInput();

// Ends a run of a tool's entry point as the end of its process would, for a
// target that runs the tool input after input. The tool closes standard output
// when it returns (CloseStandardOutput); on any other way out its check at exit
// does, which here is done after the run. Either way the output (to /dev/null)
// must have been delivered and descriptor 1 closed; then stdout becomes a new
// stream on descriptor 1, so that every run has one of its own.
void EndToolRun(bool returned);

// Aborts with the text on standard error: a finding.
[[noreturn]] void Fail(const std::string& text);

// The last message a call sent to the error sink (empty when none).
const std::string& LastMessage();

// ---- What the targets leave out
//
// Limits of the code that the targets keep: the partitioning reader sets up
// every partition the file's second header line asks for before it reads a
// vector line, and accepts up to 2^20 of them beyond the training set's
// vectors, so under the sanitizers a 40-byte file costs seconds (a million
// blocks allocated, tracked and released). Targets skip partitioning files
// that ask for more than kMaxEmptyPartitions beyond the vectors, so that the
// fuzzer spends its time on the format; larger counts take the same path.
constexpr int kMaxEmptyPartitions = 4096;

// Reads a header's first line, then up to count integers as the readers do;
// returns how many were read, into values.
int HeaderIntegers(const std::uint8_t* data, std::size_t size, int* values, int count);
// The partition count in the header of a partitioning file, or 0.
int PartitionCount(const std::uint8_t* data, std::size_t size);

// Implementation of Survives.
void BeginCall();
void EndCall(bool abandoned);

template <typename Call>
bool Survives(Call&& call, int* status) {
  BeginCall();
  try {
    call();
  } catch (const ProcessExit& exit) {
    EndCall(true);
    if (status != nullptr) *status = exit.Status;
    return false;
  }
  EndCall(false);
  return true;
}

}  // namespace fuzz
