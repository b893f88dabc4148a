// A progress line on standard error, "<program>: reading data.csv: 1200000
// vectors", shown only when standard error is a terminal and the job has run
// for more than a second; updated a few times a second, cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>

// The clock of the whole job, started by the first Progress or StageLine.
std::chrono::steady_clock::time_point JobStart();

// Whether Progress and StageLine draw at all (initially yes): a tool with a
// progress display of its own turns them off.
void ShowReaderProgress(bool show);

class Progress {
 public:
  // what: the job, e.g. "reading data.csv"; it must outlive the object.
  explicit Progress(const char* what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // count: vectors done so far. Cheap enough for every vector.
  void Update(std::int64_t count) {
    if ((++calls_ & 0xFFF) == 0 && enabled_) Show(count);
  }

 private:
  void Show(std::int64_t count);

  const char* what_;
  bool enabled_;
  bool shown_ = false;
  std::uint64_t calls_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// For a stage that reports nothing while it runs (a module writer): "<program>:
// writing out.ts ..." for its duration, when standard error is a terminal and
// the job has already run for more than a second.
class StageLine {
 public:
  explicit StageLine(const char* what);
  ~StageLine();
  StageLine(const StageLine&) = delete;
  StageLine& operator=(const StageLine&) = delete;

 private:
  bool shown_ = false;
};
