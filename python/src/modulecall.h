// Calls from Python into the modules. The modules keep process-wide state (the
// memory counters, the exit and the error text) and end the process on bad
// input, so every call runs through CallModules: one call at a time, with the
// GIL released, the modules' exit turned into a C++ exception that unwinds the
// call, their error text and info flows captured, and every block an
// abandoned call obtained released again. The failure is then raised in
// Python with the modules' message: ValueError for bad data, OSError (or the
// subclass its errno selects) for a file that cannot be opened or written,
// MemoryError for an allocation that failed.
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

// Installs the exit handler and the error sink of the modules and stores the
// warning category; called once, when the extension is imported.
void InstallModuleHandlers(pybind11::handle warningcategory);

// Runs body with the GIL released and the modules' lock held; the caller holds
// the GIL. The body may take the GIL back for a while (py::gil_scoped_acquire)
// to build Python objects. It releases every block it obtained on its normal
// way out; when it ends early (a module error, an ArgumentError, any other
// exception) the blocks it still held are released here. Text the modules
// printed to their info flows is issued as warnings of the stored category
// (a module's warning: "WARNING: TotalFreq header field = ..."). A failure is
// then raised as the Python exception described above; an exception of the
// body's own (pybind11's, std::bad_alloc) is rethrown as it was.
void CallModules(const std::function<void()>& body);

// The memory accounting's two counters: blocks handed out, blocks released.
std::pair<std::uint32_t, std::uint32_t> MemoryCounts();
