// vqeval: the figures of vqstat for a training set against a codebook, a
// partitioning or labels, in any format vqconvert reads, as text, JSON, JSON
// lines, CSV or TSV.
#include <omp.h>

#include "cb/figures/figures.h"
#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"
#include "readers/failure.h"
#include "readers/progress.h"
#include "readers/streams/outputstream.h"
#include "vqeval/commandline.h"
#include "vqeval/evaluation.h"
#include "vqeval/inputs.h"
#include "vqeval/interrupt.h"
#include "vqeval/progressbar.h"
#include "vqeval/results.h"
#include "vqeval/warnings.h"

namespace {

void EvaluateAndWrite(const Settings& settings) {
  // The output is begun before the work, so that a folder that cannot take
  // it is refused at once; it is put in place only when complete.
  OutputStream out(settings.output.c_str(), false, settings.force);
  const bool tostdout = settings.output == "-";
  Run run;
  ReadRun(settings, run);
  RunFigures figures;
  Evaluate(settings, run, figures);
  // Results on standard output never meet the progress line.
  if (tostdout) StopProgressBar();
  ProgressStep("writing the results");
  WriteResults(settings, run, figures, GatheredWarnings(), out);
  out.Commit();
  FreeRunFigures(figures);
  FreeRun(run);
}

int RunTool(int argc, char** argv) {
  Settings settings;
  const int status = ParseCommandLine(argc, argv, settings);
  if (status >= 0) return status;
  if (settings.threads > 0) omp_set_num_threads(settings.threads);
  GatherWarnings(settings.quiet);
  ShowReaderProgress(false);
  SetMessageHook(ClearProgressLine);
  StartProgressBar(settings.progress);
  EvaluateAndWrite(settings);
  StopProgressBar();
  ReleaseWarnings();
  return kStatusSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  InstallFailureHandling("vqeval");
  InstallInterruptHandling();
  const int status = RunTool(argc, argv);
  checkmemory();
  // Output that did not reach standard output fails the run (the shared
  // check's message through the failure path).
  const int closed = CloseStandardOutput() != 0 ? kStatusSuccess : kStatusFailure;
  return status != kStatusSuccess ? status : closed;
}
