// vqconvert: brings vectors, images and labels into the file formats of vqstat
// and takes results out again.
#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"
#include "readers/failure.h"
#include "readers/progress.h"
#include "vqconvert/commandline.h"
#include "vqconvert/convert.h"
#include "vqconvert/info.h"

namespace {

int Run(int argc, char** argv) {
  Options options;
  const int status = ParseCommandLine(argc, argv, options);
  if (status >= 0) return status;
  if (!options.info.empty())
    PrintInfo(options);
  else
    Convert(options);
  return kStatusSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  JobStart();
  InstallFailureHandling("vqconvert");
  const int status = Run(argc, argv);
  checkmemory();
  // Output that did not reach standard output fails the run: the shared check
  // reports it through the failure messages ("vqconvert: ERROR: Couldn't write
  // the standard output (<reason>)"), with vqconvert's failure status. A run
  // that fails on its way ends with that status anyway.
  const int closed = CloseStandardOutput() != 0 ? kStatusSuccess : kStatusFailure;
  return status != kStatusSuccess ? status : closed;
}
