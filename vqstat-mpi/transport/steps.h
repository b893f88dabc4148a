// A run over ranks as a sequence of steps between collective moves: every
// rank runs the same steps in the same order, a step's work on some ranks or
// on all, and no step's work moves bytes between ranks. Where the modules end
// the process inside a step's work (ExitProcess: a malformed record, a
// refusal, a lack of memory), that rank's work stops there and, at the step's
// end, the ranks agree: the lowest rank that failed is the one whose message
// and status count, as the first failure in file order of one process would
// (rank r holds the records after those of every lower rank). Rank 0 prints
// that message and every rank ends with that status.
//
// Outside a step's work an end of the modules on one rank cannot be agreed
// on: it ends the whole job at once (AbortRanks), with a non-zero status and
// no report.
//
// Output: rank 0 writes standard output and standard error as one process
// does; on every other rank standard output goes to /dev/null and the
// modules' error messages are kept only for the end of the step.
#pragma once

// Thrown by the modules' exit inside a step's work: the status of the end.
struct StepExit {
  int Status;
};

// Installs the modules' exit handler and error sink of a rank of the job
// (after StartRanks).
void StartSteps();

// Both halves of RunStep. EndStep is collective; on a failure of any rank it
// never returns.
void BeginStep();
void EndStep(bool failed, int status);

// Runs work on this rank when here is true (every rank calls RunStep, in the
// same order), then ends the step. Work must not call the collective
// functions of transport.h.
template <typename Work>
void RunStep(bool here, Work&& work) {
  BeginStep();
  bool failed = false;
  int status = 0;
  if (here) {
    try {
      work();
    } catch (const StepExit& end) {
      failed = true;
      status = end.Status;
    }
  }
  EndStep(failed, status);
}

// Ends the job with the status: every rank calls it, outside a step's work.
// Standard output is closed (CloseStandardOutput: a failure to deliver it is
// reported, and the exit then ends with status -1) before MPI ends.
[[noreturn]] void EndJob(int status);
