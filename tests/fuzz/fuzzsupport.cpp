#include "fuzzsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cb/headertext.h"
#include "file/streamcopy.h"
#include "interfc/messages.h"
#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"

// The streams the modules open are seen through the linker's --wrap of fopen,
// fopen64, fdopen, fopencookie (the stream copies) and fclose (set by the fuzz
// CMakeLists.txt): an abandoned call never reaches its fclose, and only the
// stream pointer lets us close it. The wraps of malloc and posix_memalign (the
// accounting's large blocks) see the size of every block the modules ask for.
extern "C" {
void* __real_malloc(std::size_t size);
void* __wrap_malloc(std::size_t size);
int __real_posix_memalign(void** block, std::size_t alignment, std::size_t size);
int __wrap_posix_memalign(void** block, std::size_t alignment, std::size_t size);
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fopen64(const char* path, const char* mode);
std::FILE* __real_fdopen(int descriptor, const char* mode);
std::FILE* __real_fopencookie(void* cookie, const char* mode, cookie_io_functions_t functions);
int __real_fclose(std::FILE* stream);
std::FILE* __wrap_fopen(const char* path, const char* mode);
std::FILE* __wrap_fopen64(const char* path, const char* mode);
std::FILE* __wrap_fdopen(int descriptor, const char* mode);
std::FILE* __wrap_fopencookie(void* cookie, const char* mode, cookie_io_functions_t functions);
int __wrap_fclose(std::FILE* stream);
}

namespace fuzz {
namespace {

bool initialized = false;
std::string folder;
int outputtarget = -1;  // what descriptor 1 is made again for every tool run
std::string lastmessage;
bool showmessages = false;

// Streams opened through the wrapped calls and not yet closed.
std::vector<std::FILE*>& OpenStreams() {
  static std::vector<std::FILE*> streams;
  return streams;
}
std::vector<std::FILE*> streamsbefore;  // at the start of the current call

// Descriptors open when the current input made its first call.
std::vector<int> descriptorsbefore;
std::vector<int> descriptorsnow;
bool descriptorsrecorded = false;

void ListDescriptors(std::vector<int>& descriptors) {
  descriptors.clear();
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor != own) descriptors.push_back(descriptor);
  }
  closedir(dir);
  std::sort(descriptors.begin(), descriptors.end());
}

void Track(std::FILE* stream) {
  if (stream != nullptr) OpenStreams().push_back(stream);
}

[[noreturn]] void ThrowExit(int status) { throw ProcessExit{status}; }

void KeepMessage(const char* text) {
  lastmessage = text;
  if (showmessages) std::fputs(text, stderr);
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void EmptyFolder() {
  for (const std::string& name : Entries()) {
    const std::string path = folder + "/" + name;
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
}

void RemoveFolder() {
  if (folder.empty()) return;
  EmptyFolder();
  rmdir(folder.c_str());
}

std::string MakeFolder() {
  std::vector<std::string> parents;
  struct stat info;
  if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0)
    parents.emplace_back("/dev/shm");
  const char* tmp = std::getenv("TMPDIR");
  parents.emplace_back(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  for (const std::string& parent : parents) {
    std::string pattern = parent + "/vqfuzz.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  Fail("cannot make a temporary folder");
}

}  // namespace

void Fail(const std::string& text) {
  std::fprintf(stderr, "\nFUZZ FINDING: %s\n", text.c_str());
  if (!lastmessage.empty()) std::fprintf(stderr, "last module message: %s", lastmessage.c_str());
  std::fflush(stderr);
  std::abort();
}

void Initialize() {
  if (initialized) return;
  initialized = true;
  showmessages = std::getenv("VQ_FUZZ_MESSAGES") != nullptr;
  // The targets' standard output (reports, usage texts, warnings) is noise here.
  std::fflush(stdout);
  outputtarget = std::getenv("VQ_FUZZ_STDOUT") != nullptr ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)
                                                          : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (outputtarget < 0 || dup2(outputtarget, STDOUT_FILENO) < 0)
    Fail("cannot set up standard output");
  // Capacity set aside once, so that an input allocates no more than it frees
  // (libFuzzer looks for leaks in any input that does).
  lastmessage.reserve(4096);
  OpenStreams().reserve(64);
  streamsbefore.reserve(64);
  descriptorsbefore.reserve(64);
  descriptorsnow.reserve(64);
  SetExitHandler(ThrowExit);
  SetErrorSink(KeepMessage);
  folder = MakeFolder();
  std::atexit(RemoveFolder);
}

const std::string& Folder() { return folder; }

std::string FileIn(const std::string& name) { return folder + "/" + name; }

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) Fail("cannot write " + path);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(descriptor, data + done, size - done);
    if (n <= 0) Fail("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  close(descriptor);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) Fail("cannot read " + path);
  char buffer[4096];
  ssize_t n;
  while ((n = read(descriptor, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(descriptor);
  return bytes;
}

std::vector<std::string> FolderEntries() { return Entries(); }

int HeaderIntegers(const std::uint8_t* data, std::size_t size, int* values, int count) {
  static std::uint8_t empty = 0;
  std::FILE* file = fmemopen(size > 0 ? const_cast<std::uint8_t*>(data) : &empty, size, "rb");
  if (file == nullptr) Fail("fmemopen failed");
  int read = 0;
  char line[kHeaderLineSize];
  if (ReadTextLine(file, line, kHeaderLineSize) != 0)
    while (read < count && ScanInteger(file, &values[read]) != 0) ++read;
  std::fclose(file);
  return read;
}

int PartitionCount(const std::uint8_t* data, std::size_t size) {
  int count = 0;
  return HeaderIntegers(data, size, &count, 1) == 1 ? count : 0;
}

const std::string& LastMessage() { return lastmessage; }

void BeginCall() {
  if (!descriptorsrecorded) {
    ListDescriptors(descriptorsbefore);
    descriptorsrecorded = true;
  }
  lastmessage.clear();
  streamsbefore = OpenStreams();
  StartBlockTracking();
}

void EndCall(bool abandoned) {
  if (!abandoned) {
    StopBlockTracking();
    return;
  }
  ReleaseTrackedBlocks();
  // Close what the call opened; the list shrinks as each stream is closed.
  std::vector<std::FILE*> opened;
  for (std::FILE* stream : OpenStreams())
    if (std::find(streamsbefore.begin(), streamsbefore.end(), stream) == streamsbefore.end())
      opened.push_back(stream);
  for (std::FILE* stream : opened) std::fclose(stream);
}

void EndInput() {
  ForgetStreamCopies();
  if (_nallocated != _ndeallocated)
    Fail("memory accounting unbalanced: " + std::to_string(_nallocated) + " blocks allocated, " +
         std::to_string(_ndeallocated) + " released");
  if (!OpenStreams().empty())
    Fail(std::to_string(OpenStreams().size()) + " stream(s) left open by a call that returned");
  if (descriptorsrecorded) {
    ListDescriptors(descriptorsnow);
    if (descriptorsnow != descriptorsbefore)
      Fail("open descriptors changed: " + std::to_string(descriptorsbefore.size()) + " before, " +
           std::to_string(descriptorsnow.size()) + " after");
    descriptorsrecorded = false;
  }
  EmptyFolder();
  lastmessage.clear();
}

void EndToolRun(bool returned) {
  if (!returned && CloseStandardOutput() != 1)
    Fail("standard output not delivered at the exit: " + lastmessage);
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF)
    Fail(std::string("standard output left open by a run that ") +
         (returned ? "returned" : "ended through the exit"));
  // The stream itself was kept (__wrap_fclose): it writes to the descriptor
  // made again here.
  if (dup2(outputtarget, STDOUT_FILENO) < 0) Fail("cannot reopen descriptor 1");
  std::clearerr(stdout);
  ForgetStandardOutputClose();
}

}  // namespace fuzz

extern "C" {

void* __wrap_malloc(std::size_t size) {
  if (size > fuzz::kMaxAllocation)
    fuzz::Fail("a single allocation of " + std::to_string(size) + " bytes");
  return __real_malloc(size);
}

int __wrap_posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (size > fuzz::kMaxAllocation)
    fuzz::Fail("a single allocation of " + std::to_string(size) + " bytes");
  return __real_posix_memalign(block, alignment, size);
}

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  std::FILE* stream = __real_fopen(path, mode);
  fuzz::Track(stream);
  return stream;
}

std::FILE* __wrap_fopen64(const char* path, const char* mode) {
  std::FILE* stream = __real_fopen64(path, mode);
  fuzz::Track(stream);
  return stream;
}

std::FILE* __wrap_fdopen(int descriptor, const char* mode) {
  std::FILE* stream = __real_fdopen(descriptor, mode);
  fuzz::Track(stream);
  return stream;
}

std::FILE* __wrap_fopencookie(void* cookie, const char* mode, cookie_io_functions_t functions) {
  std::FILE* stream = __real_fopencookie(cookie, mode, functions);
  fuzz::Track(stream);
  return stream;
}

// The tool closes standard output at its end. Closing the stream itself would
// leave std::cout and the exit handlers of the C++ runtime and of libFuzzer
// with a stream that no longer exists, and a fresh FILE in its place would be
// one they never see. So stdout is flushed and its descriptor closed, with the
// result a real close would give, and the stream is kept for the next run.
int __wrap_fclose(std::FILE* stream) {
  if (stream == stdout) {
    int result = std::fflush(stream) == 0 && std::ferror(stream) == 0 ? 0 : EOF;
    if (close(STDOUT_FILENO) != 0) result = EOF;
    return result;
  }
  std::vector<std::FILE*>& streams = fuzz::OpenStreams();
  streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
  return __real_fclose(stream);
}

}  // extern "C"
