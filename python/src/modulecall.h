// Calls from Python into the modules. The modules keep process-wide state (the
// memory counters, the exit and the error text) and end the process on bad
// input, so every call runs through CallModules: one call at a time, with the
// GIL released, the modules' exit turned into a C++ exception that unwinds the
// call, their error text and info flows captured, and every block an
// abandoned call obtained released again. The failure is then raised as a
// Python user expects it: the modules' message without its "ERROR: ", after
// the file's name when the call reads or writes one; ValueError for bad data,
// the OSError subclass of the errno (FileNotFoundError, IsADirectoryError,
// FileExistsError, ...) with its strerror and filename for a file that cannot
// be opened or written, MemoryError for an allocation that failed.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// An argument the binding itself refuses: raised as ValueError, or as
// TypeError when is_type is set. A body throws it.
struct ArgumentError {
  std::string message;
  bool is_type = false;
};

// A path argument as open() takes it (str, bytes or os.PathLike): the bytes
// the modules open, and the str or bytes object exceptions name.
struct PathArgument {
  std::string bytes;  // never holds a NUL
  pybind11::object name;
};

// Converts with the GIL held, before anything is opened: a path that holds a
// NUL raises ValueError ("embedded null byte", as open() does), one of another
// type TypeError.
PathArgument PathArgumentOf(const pybind11::handle& path);

// Raises IsADirectoryError when the path names a folder, which the modules'
// readers would take for an empty file. GIL held.
void RefuseFolder(const PathArgument& path);

// Installs the exit handler and the error sink of the modules and stores the
// warning category; called once, when the extension is imported.
void InstallModuleHandlers(pybind11::handle warningcategory);

// Runs body with the GIL released and the modules' lock held; the caller holds
// the GIL. The body may take the GIL back for a while (py::gil_scoped_acquire)
// to build Python objects. It releases every block it obtained on its normal
// way out; when it ends early (a module error, an ArgumentError, any other
// exception) the blocks it still held are released here. Text the modules
// printed to their info flows is issued as warnings of the stored category
// (a module's warning "WARNING: TotalFreq header field = ..." without its
// "WARNING: ", after the file's name). A failure is then raised as described
// above, naming file when it is given; an exception of the body's own
// (pybind11's, std::bad_alloc, KeyboardInterrupt from CheckSignals) is
// rethrown as it was.
void CallModules(const std::function<void()>& body, const PathArgument* file = nullptr);

// Between the steps of a long computation, inside a body: takes the GIL for a
// moment and runs the handlers of the signals that arrived meanwhile (Python
// runs them in the main thread only). A handler that raises (Ctrl-C's
// KeyboardInterrupt) ends the call: the exception unwinds the body, whose
// blocks CallModules releases before it raises the exception in Python.
void CheckSignals();

// The memory accounting's two counters: blocks handed out, blocks released.
std::pair<std::uint32_t, std::uint32_t> MemoryCounts();
