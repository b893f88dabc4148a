#include "modulecall.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace py = pybind11;

namespace {

// Serialises every call into the modules; taken only with the GIL released.
std::mutex modulelock;

PyObject* warningcategory = nullptr;

// Thrown by the exit handler; deliberately not a std::exception, so that
// nothing but CallModules catches it.
struct ModuleExit {
  int status;
};

// The text of the ErrorMessage calls of the running call, and errno as it was
// when the first of them came (the reason of a failed fopen).
std::string errortext;
int errornumber = 0;

void CollectErrorText(const char* text) {
  if (errortext.empty()) errornumber = errno;
  errortext += text;
}

void ThrowModuleExit(int status) { throw ModuleExit{status}; }

// One info flow of the modules sent to memory for the length of a call.
class CapturedFlow {
 public:
  explicit CapturedFlow(std::FILE*& flow) : flow_(flow), saved_(flow) {
    stream_ = open_memstream(&buffer_, &size_);
    if (stream_ != nullptr) flow_ = stream_;  // else the text reaches the real stream
  }
  ~CapturedFlow() {
    Finish();
    std::free(buffer_);
  }
  CapturedFlow(const CapturedFlow&) = delete;
  CapturedFlow& operator=(const CapturedFlow&) = delete;

  // Puts the flow back and returns what was written to it.
  std::string Finish() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
      stream_ = nullptr;
      flow_ = saved_;
      if (buffer_ != nullptr) text_.assign(buffer_, size_);
    }
    return text_;
  }

 private:
  std::FILE*& flow_;
  std::FILE* saved_;
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::string text_;
};

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The messages of file access: the file could not be opened, created, written
// or positioned. Every other module error is about the data.
bool IsFileAccessMessage(const std::string& text) {
  static const char* const prefixes[] = {
      "ERROR: Cannot find the file",
      "ERROR: Couldn't open the file",
      "ERROR: Couldn't write the file",
      "ERROR: File already exists",
      "ERROR: Cannot return to the vector records",
      "ERROR: Invalid file mode",
      "ERROR: File name too long",
  };
  for (const char* prefix : prefixes) {
    if (BeginsWith(text, prefix)) return true;
  }
  return false;
}

struct Failure {
  enum class Kind { kNone, kData, kFile, kMemory, kArgumentValue, kArgumentType, kInternal };
  Kind kind = Kind::kNone;
  std::string message;
  int errornumber = 0;
  bool fromprogramflow = false;  // the message is the text of the program info flow
  std::exception_ptr pending;    // an exception of the body's own, rethrown as it is
};

Failure FailureOfExit(int status, const std::string& programtext) {
  Failure failure;
  failure.message = Trimmed(errortext);
  // The tool's own refusals print on the program info flow before they exit.
  if (failure.message.empty()) {
    failure.message = Trimmed(programtext);
    failure.fromprogramflow = !failure.message.empty();
  }
  if (failure.message.empty())
    failure.message = "the modules ended the call (status " + std::to_string(status) + ")";
  if (status == 1 || failure.message.find("Out of memory") != std::string::npos) {
    failure.kind = Failure::Kind::kMemory;
  } else if (IsFileAccessMessage(failure.message)) {
    failure.kind = Failure::Kind::kFile;
    failure.errornumber =
        BeginsWith(failure.message, "ERROR: File already exists") ? EEXIST : errornumber;
  } else {
    failure.kind = Failure::Kind::kData;
  }
  return failure;
}

// The modules' text as Python shows it: without the "ERROR: " or "WARNING: "
// that the tool prints first ("ERROR reading partitioning." becomes "error
// reading partitioning."), as a str (bytes that are not UTF-8 escaped).
py::str PythonText(const std::string& text) {
  std::string plain = text;
  for (const char* prefix : {"ERROR: ", "WARNING: "}) {
    if (BeginsWith(plain, prefix)) {
      plain.erase(0, std::strlen(prefix));
      break;
    }
  }
  if (BeginsWith(plain, "ERROR ")) plain.replace(0, 5, "error");
  PyObject* decoded =
      PyUnicode_DecodeUTF8(plain.data(), static_cast<Py_ssize_t>(plain.size()), "backslashreplace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// "<file>: <text>" for a call on a file, else the text; the file as
// os.fsdecode gives it.
py::str Named(const PathArgument* file, const py::str& text) {
  if (file == nullptr) return text;
  PyObject* name = PyOS_FSPath(file->name.ptr());
  if (name != nullptr && PyBytes_Check(name)) {
    PyObject* decoded =
        PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name));
    Py_DECREF(name);
    name = decoded;
  }
  if (name == nullptr) throw py::error_already_set();
  return py::str("{}: {}").format(py::reinterpret_steal<py::object>(name), text);
}

[[noreturn]] void RaiseText(PyObject* type, const py::str& text) {
  PyErr_SetObject(type, text.ptr());
  throw py::error_already_set();
}

// The errno of a file message: the one the system gave, or the one the
// message stands for where the modules refused before any system call.
int FileErrno(const Failure& failure) {
  if (BeginsWith(failure.message, "ERROR: File already exists")) return EEXIST;
  if (BeginsWith(failure.message, "ERROR: File name too long")) return ENAMETOOLONG;
  return failure.errornumber;
}

// OSError(errno, strerror, filename), the subclass of that errno
// (FileNotFoundError, PermissionError, ...) as open() raises it.
[[noreturn]] void RaiseOSError(const Failure& failure, const PathArgument* file) {
  const int error = FileErrno(failure);
  if (error == 0 || file == nullptr)
    RaiseText(PyExc_OSError, Named(file, PythonText(failure.message)));
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, file->name.ptr());
  throw py::error_already_set();
}

[[noreturn]] void Raise(const Failure& failure, const PathArgument* file) {
  switch (failure.kind) {
    case Failure::Kind::kFile:
      RaiseOSError(failure, file);
    case Failure::Kind::kMemory:
      RaiseText(PyExc_MemoryError, Named(file, PythonText(failure.message)));
    case Failure::Kind::kData:
      RaiseText(PyExc_ValueError, Named(file, PythonText(failure.message)));
    case Failure::Kind::kArgumentType:
      RaiseText(PyExc_TypeError, PythonText(failure.message));
    case Failure::Kind::kInternal:
      RaiseText(PyExc_SystemError, PythonText(failure.message));
    case Failure::Kind::kNone:
      if (failure.pending) std::rethrow_exception(failure.pending);
      [[fallthrough]];
    default:
      RaiseText(PyExc_ValueError, PythonText(failure.message));
  }
}

// Each line of text a module printed becomes one warning.
void IssueWarnings(const std::string& text, const PathArgument* file) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    // Level 2: the caller of the package's function, not the package itself.
    const py::str message = Named(file, PythonText(line));
    PyObject* utf8 = PyUnicode_AsEncodedString(message.ptr(), "utf-8", "backslashreplace");
    if (utf8 == nullptr) throw py::error_already_set();
    const auto bytes = py::reinterpret_steal<py::bytes>(utf8);
    if (PyErr_WarnEx(warningcategory, PyBytes_AS_STRING(bytes.ptr()), 2) != 0) {
      throw py::error_already_set();
    }
  }
}

}  // namespace

void InstallModuleHandlers(py::handle category) {
  warningcategory = category.ptr();
  Py_XINCREF(warningcategory);
  SetExitHandler(ThrowModuleExit);
  SetErrorSink(CollectErrorText);
}

void CallModules(const std::function<void()>& body, const PathArgument* file) {
  Failure failure;
  std::string warnings;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(modulelock);
    errortext.clear();
    errornumber = 0;
    CapturedFlow moduleflow(__ModuleInfoFlow);
    CapturedFlow programflow(__ProgramInfoFlow);
    StartBlockTracking();
    try {
      body();
      const std::int64_t leaked = TrackedBlocks();
      if (leaked != 0) {
        ReleaseTrackedBlocks();
        failure.kind = Failure::Kind::kInternal;
        failure.message = "vqstat: " + std::to_string(leaked) +
                          " blocks of the modules were not released by the call";
      }
    } catch (const ModuleExit& exit) {
      ReleaseTrackedBlocks();
      failure = FailureOfExit(exit.status, programflow.Finish());
    } catch (const ArgumentError& refusal) {
      ReleaseTrackedBlocks();
      failure.kind = refusal.is_type ? Failure::Kind::kArgumentType : Failure::Kind::kArgumentValue;
      failure.message = refusal.message;
    } catch (...) {
      ReleaseTrackedBlocks();
      failure.pending = std::current_exception();
    }
    StopBlockTracking();
    warnings = moduleflow.Finish();
    // Text on the program flow that no error claimed is shown as well.
    const std::string programtext = programflow.Finish();
    if (!failure.fromprogramflow) warnings += programtext;
  }
  IssueWarnings(warnings, file);
  if (failure.kind != Failure::Kind::kNone || failure.pending) Raise(failure, file);
}

std::pair<std::uint32_t, std::uint32_t> MemoryCounts() {
  py::gil_scoped_release nogil;
  std::lock_guard<std::mutex> lock(modulelock);
  return {_nallocated, _ndeallocated};
}

PathArgument PathArgumentOf(const py::handle& path) {
  PyObject* bytes = nullptr;
  // As open(): str, bytes or os.PathLike, and ValueError for an embedded NUL.
  if (PyUnicode_FSConverter(path.ptr(), &bytes) == 0) throw py::error_already_set();
  PathArgument argument;
  argument.bytes = py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
  PyObject* name = PyOS_FSPath(path.ptr());
  if (name == nullptr) throw py::error_already_set();
  argument.name = py::reinterpret_steal<py::object>(name);
  return argument;
}

void RefuseFolder(const PathArgument& path) {
  struct stat status {};
  if (stat(path.bytes.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.name.ptr());
    throw py::error_already_set();
  }
}

void CheckSignals() {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}
