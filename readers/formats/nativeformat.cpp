#include "readers/formats/nativeformat.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/pafile.h"
#include "readers/counted.h"
#include "readers/failure.h"
#include "readers/memorybudget.h"
#include "readers/progress.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"

namespace {

// What a module reader holds is not seen from here: a failed allocation is
// reported with the file's name and the size it asked for.
HeldBytes NotSeen(const void*) { return HeldBytes{}; }

const char* ModulePath(const char* name) {
  return std::strcmp(name, "-") == 0 ? "/dev/stdin" : name;
}

void CopyToStandardOutput(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) Fail("cannot read back %s: %s", path, std::strerror(errno));
  Buffer<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, stdout) != got) FailStandardOutput(errno);
    if (got < buffer.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) Fail("cannot read back %s", path);
  if (std::fflush(stdout) != 0) FailStandardOutput(errno);
}

}  // namespace

void ReadNativeSet(const char* name, Codebook& record) {
  // The modules' reader would open a folder and find it empty.
  RefuseFolder(name);
  ModuleContext context(InputDisplayName(name));
  MemoryWatch watch(context.Name(), NotSeen, nullptr);
  ReadCodebook(ModulePath(name), record);
}

void ReadNativePartitioning(const char* name, Partitioning& record, const Codebook& trainingset) {
  RefuseFolder(name);
  ModuleContext context(InputDisplayName(name));
  MemoryWatch watch(context.Name(), NotSeen, nullptr);
  ReadPartitioning(ModulePath(name), record, trainingset);
}

void WriteThroughModule(const char* name, bool force,
                        const std::function<void(const char* path, int overwrite)>& writer) {
  const char* shown = OutputDisplayName(name);
  Text stage("writing ");
  stage += shown;
  StageLine line(stage.c_str());
  if (std::strcmp(name, "-") == 0) {
    // Not a write of /dev/stdout: when standard output is a regular file, the
    // writer would rename its temporary file over that name and the output
    // would never reach the descriptor.
    // The file goes to $TMPDIR, else /tmp, as the modules' stream copies do.
    const char* folder = std::getenv("TMPDIR");
    Text path(folder != nullptr && *folder != '\0' ? folder : "/tmp");
    path += '/';
    path += ProgramName();
    path += ".XXXXXX";
    // Registered from before it exists: a signal that ends the run removes it.
    int descriptor = CreateTemporaryFile(path.data());
    if (descriptor < 0 && folder != nullptr && *folder != '\0') {
      path = Text("/tmp/");
      path += ProgramName();
      path += ".XXXXXX";
      descriptor = CreateTemporaryFile(path.data());
    }
    if (descriptor < 0)
      Fail("cannot make a temporary file in %s: %s", path.c_str(), std::strerror(errno));
    close(descriptor);
    {
      ModuleContext context(shown);
      writer(path.c_str(), 1);
    }
    CopyToStandardOutput(path.c_str());
    unlink(path.c_str());
    ForgetTemporaryFile(path.c_str());
    return;
  }
  CheckOutputAbsent(name, force);
  // The writer refuses what it cannot write before it touches the target, and
  // puts the file in place whole or not at all: a failure leaves an existing
  // file as it was and nothing beside it.
  ModuleContext context(shown);
  writer(name, force || WrittenInPlace(name) ? 1 : 0);
}
