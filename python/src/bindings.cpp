// vqstat._core: the files and the figures of the modules and the tool, as the
// package's Python side calls them. Every function takes its arguments from
// the Python objects with the GIL held, then does its work in CallModules; the
// figures come from the same functions that the tool prints from, called in
// the tool's order on the same kind of records, so they are the tool's own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arraysets.h"
#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/distance.h"
#include "cb/figures/figures.h"
#include "cb/measure.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "files.h"
#include "modulecall.h"
#include "tablesteps.h"
#include "vqversion.h"

namespace py = pybind11;

namespace {

using Int32Array = py::array_t<std::int32_t, py::array::c_style>;

[[noreturn]] void Refuse(const std::string& message) { throw ArgumentError{message, false}; }

// What the tool refuses before it computes anything for a training set and a
// codebook read from files, in the tool's order.
void CheckPairing(const Codebook& trainingset, const Codebook& codebook) {
  if (codebook.CodebookSize == 0) Refuse("the codebook contains no vectors");
  // An empty training set is refused by this test as well, since the frequencies of no vectors add
  // up to 0.
  if (trainingset.TotalFreq == 0) Refuse("the training set has a total frequency of 0");
  if (VectorSize(codebook) != VectorSize(trainingset)) {
    Refuse("vectors of the training set have " + std::to_string(VectorSize(trainingset)) +
           " elements but those of the codebook have " + std::to_string(VectorSize(codebook)));
  }
}

// The second argument of a computation: a codebook or a labelling.
struct Second {
  // SecondOf fills exactly one of the two, and the code that uses a Second tests one of them to
  // know that the other is there.
  std::optional<SetSource> codebook;
  std::optional<LabelSource> labels;
  // For a labelling this is the count as the caller gave it, before BuildPartitioning has checked
  // it, so it can be negative.
  std::int64_t CodeVectors() const {
    return codebook ? VectorCount(*codebook) : static_cast<std::int64_t>(labels->count);
  }
};

Second SecondOf(const py::handle& object) {
  Second second;
  // The attribute alone decides, not the class: an object that has both labels and vectors is
  // taken as a labelling.
  if (py::hasattr(object, "labels")) {
    second.labels = LabelSourceOf(object);
  } else {
    second.codebook = SetSourceOf(object, false);
  }
  return second;
}

// The records of one run, as the tool has them before its dispatch: with a
// codebook, a fresh partitioning of the training set; with labels, the
// partitioning they give and a codebook of one zero vector per partition,
// which the computation turns into the centroids.
struct Run {
  ArraySet trainingset;
  ArraySet givencodebook;
  Codebook builtcodebook{};
  Partitioning partitioning{};
  bool bylabels = false;
  Codebook& codebook() { return bylabels ? builtcodebook : givencodebook.record; }
};

void StartRun(const SetSource& training, const Second& second, Run& run) {
  BuildArraySet(training, run.trainingset);
  const Codebook& trainingset = run.trainingset.record;
  if (second.labels) {
    run.bylabels = true;
    BuildPartitioning(*second.labels, trainingset, run.partitioning);
    CreateZeroCodebook(run.builtcodebook, run.partitioning.NumberOfPartitions, trainingset);
    if (trainingset.TotalFreq == 0) Refuse("the training set has a total frequency of 0");
  } else {
    BuildArraySet(*second.codebook, run.givencodebook);
    CheckPairing(trainingset, run.givencodebook.record);
    CreateNewPartitioning(run.partitioning, trainingset, run.givencodebook.record.CodebookSize);
  }
}

// The figures of the run under a measure, as the tool computes them: the
// centroids of the labels' partitions, or every training vector at its
// nearest code vector.
void ComputeFigures(Run& run, const FigureRequest& request, RunFigures& figures) {
  ComputeRunFigures(run.trainingset.record, run.codebook(), run.partitioning, run.bylabels, request,
                    figures);
}

// FreeCodebook is for builtcodebook, whose vectors are its own; the array sets only borrow theirs
// and go through FreeArraySet, which finds nothing to release in a givencodebook that was never
// built.
void EndRun(Run& run) {
  FreePartitioning(run.partitioning);
  if (run.bylabels) FreeCodebook(run.builtcodebook);
  FreeArraySet(run.givencodebook);
  FreeArraySet(run.trainingset);
}

// ---------------------------------------------------------------- figures

py::tuple Evaluate(const py::object& training, const py::object& codebook, int code) {
  const SetSource trainingsource = SetSourceOf(training, false);
  const Second second = SecondOf(codebook);
  Int32Array labels(static_cast<py::ssize_t>(VectorCount(trainingsource)));
  std::int32_t* labelsout = labels.mutable_data();
  double mse = 0.0;
  double mae = 0.0;
  double distortion = 0.0;
  int equal = 0;
  bool pervector = false;
  CallModules([&] {
    Run run;
    StartRun(trainingsource, second, run);
    CheckSignals();
    RunFigures figures;
    ComputeFigures(run, FigureRequest{MeasureOfType(kDistanceMSE), false, false, labelsout},
                   figures);
    mse = ReportedError(figures, figures.MSE[kForward]);
    mae = ReportedError(figures, figures.MAE[kForward]);
    equal = figures.Equal[kForward];
    pervector = figures.PerVectorSize != 0;
    FreeRunFigures(figures);
    // The other measures print their figure as it is, not made reportable.
    if (code == kDistanceMSE) {
      distortion = mse;
    } else {
      CheckSignals();
      ComputeFigures(run, FigureRequest{&MeasureOfErrorFunction(code), false, false, nullptr},
                     figures);
      distortion = figures.Distortion;
      FreeRunFigures(figures);
    }
    EndRun(run);
  });
  return py::make_tuple(mse, mae, equal, labels, distortion, pervector);
}

// The table's columns as NumPy arrays; sqerror as int64 where every value
// fits, else as Python ints (an object array). GIL held.
py::tuple TableColumns(const std::vector<PartitionRow>& rows) {
  const auto n = static_cast<py::ssize_t>(rows.size());
  py::array_t<std::int64_t> freq(n);
  py::array_t<std::int64_t> uniq(n);
  py::array_t<double> mse(n);
  py::array_t<double> dissimilarity(n);
  py::array_t<std::int64_t> narrow(n);
  bool fits = true;
  for (py::ssize_t p = 0; p < n; p++) {
    const PartitionRow& row = rows[p];
    freq.mutable_data()[p] = row.Freq;
    uniq.mutable_data()[p] = row.Uniq;
    mse.mutable_data()[p] = row.MSE;
    dissimilarity.mutable_data()[p] = row.Dissimilarity;
    const WideInt<3> value = row.SquaredError;
    fits = fits && value.As<1>().As<3>() == value;
    narrow.mutable_data()[p] = static_cast<std::int64_t>(value.Limb[0]);
  }
  py::object sqerror = narrow;
  if (!fits) {
    py::array wide(py::dtype("O"), std::vector<py::ssize_t>{n});
    auto* cells = static_cast<PyObject**>(wide.mutable_data());
    for (py::ssize_t p = 0; p < n; p++) {
      char text[WideTextSize<3>()];
      DecimalText(rows[p].SquaredError, text);
      Py_XDECREF(cells[p]);
      cells[p] = py::int_(py::str(text)).release().ptr();
    }
    sqerror = wide;
  }
  return py::make_tuple(freq, uniq, sqerror, mse, dissimilarity);
}

// The table as the tool's -P computes it, in steps (tablesteps.h).
py::tuple PartitionTable(const py::object& training, const py::object& codebook) {
  const SetSource trainingsource = SetSourceOf(training, false);
  const Second second = SecondOf(codebook);
  const std::int64_t d = trainingsource.vectors.ndim == 3
                             ? trainingsource.vectors.shape[1] * trainingsource.vectors.shape[2]
                             : trainingsource.vectors.shape[1];
  Int32Array labels(static_cast<py::ssize_t>(VectorCount(trainingsource)));
  Int32Array codevectors({static_cast<py::ssize_t>(std::max<std::int64_t>(second.CodeVectors(), 0)),
                          static_cast<py::ssize_t>(d)});
  std::int32_t* labelsout = labels.mutable_data();
  std::int32_t* codevectorsout = codevectors.mutable_data();
  std::vector<PartitionRow> rows;
  double average = 0.0;
  CallModules([&] {
    Run run;
    StartRun(trainingsource, second, run);
    CheckSignals();
    RunFigures figures;
    ComputeFigures(run, FigureRequest{MeasureOfType(kDistanceMSE), false, false, labelsout},
                   figures);
    FreeRunFigures(figures);
    // A fresh partitioning gets the lists of the pairing, which the
    // dissimilarities read.
    if (!run.bylabels) ChangePartitions(run.trainingset.record, run.partitioning, labelsout);
    CheckSignals();
    TableInSteps(run.trainingset.record, run.codebook(), run.partitioning, labelsout, figures);
    rows.assign(figures.Rows, figures.Rows + figures.RowCount);
    average = figures.AverageDissimilarity;
    FreeRunFigures(figures);
    CopyVectors(run.codebook(), codevectorsout);
    EndRun(run);
  });
  return py::make_tuple(TableColumns(rows), average, codevectors, labels);
}

py::tuple DoubleWay(const py::object& first, const py::object& second) {
  const SetSource firstsource = SetSourceOf(first, false);
  const SetSource secondsource = SetSourceOf(second, false);
  double printable[2][3] = {};
  int equal[2] = {};
  bool pervector = false;
  CallModules([&] {
    ArraySet trainingset;
    ArraySet codebook;
    BuildArraySet(firstsource, trainingset);
    BuildArraySet(secondsource, codebook);
    const Codebook& a = trainingset.record;
    Codebook& b = codebook.record;
    if (a.CodebookSize != b.CodebookSize) {
      Refuse("the two sets differ in size (" + std::to_string(a.CodebookSize) + " and " +
             std::to_string(b.CodebookSize) + " vectors)");
    }
    CheckPairing(a, b);
    if (b.TotalFreq == 0) Refuse("the second set has a total frequency of 0");
    Partitioning partitioning{};
    CreateNewPartitioning(partitioning, a, b.CodebookSize);
    RunFigures figures;
    ComputeRunFigures(a, b, partitioning, false,
                      FigureRequest{MeasureOfType(kDistanceMSE), false, true, nullptr}, figures);
    // Every figure is made reportable for the second set, as the tool prints it.
    for (int j = 0; j < 3; j++) {
      printable[0][j] = ReportedError(figures, figures.MSE[j]);
      printable[1][j] = ReportedError(figures, figures.MAE[j]);
    }
    equal[0] = figures.Equal[kForward];
    equal[1] = figures.Equal[kBackward];
    pervector = figures.PerVectorSize != 0;
    FreeRunFigures(figures);
    FreePartitioning(partitioning);
    FreeArraySet(codebook);
    FreeArraySet(trainingset);
  });
  return py::make_tuple(py::make_tuple(printable[0][0], printable[0][1], printable[0][2]),
                        py::make_tuple(printable[1][0], printable[1][1], printable[1][2]),
                        py::make_tuple(equal[0], equal[1]), pervector);
}

py::tuple MemoryCountsTuple() {
  const auto [allocated, released] = MemoryCounts();
  return py::make_tuple(allocated, released);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The modules behind vqstat: files, figures, errors as exceptions.";
  m.attr("__version__") = VQ_VERSION;
  py::object warning = py::reinterpret_steal<py::object>(
      PyErr_NewExceptionWithDoc("vqstat.VQWarning",
                                "A warning of the modules, such as a file's TotalFreq header that "
                                "does not match its frequencies. The warnings module filters "
                                "them as any other:\n\n"
                                ">>> import warnings\n"
                                ">>> with warnings.catch_warnings():\n"
                                "...     warnings.simplefilter('error', vqstat.VQWarning)\n"
                                "...     vqstat.evaluate([[1]], [[1]]).equal\n"
                                "1\n",
                                PyExc_UserWarning, nullptr));
  if (!warning) throw py::error_already_set();
  m.attr("VQWarning") = warning;
  InstallModuleHandlers(warning);

  m.def("read", &Read, py::arg("path"));
  m.def("write", &Write, py::arg("path"), py::arg("vectorset"), py::arg("overwrite"));
  m.def("read_partitioning", &ReadPartitioningFile, py::arg("path"), py::arg("training"),
        py::arg("count"));
  m.def("write_partitioning", &WritePartitioningFile, py::arg("path"), py::arg("partitioning"),
        py::arg("training"), py::arg("overwrite"));
  m.def("evaluate", &Evaluate, py::arg("training"), py::arg("codebook"), py::arg("code"));
  m.def("partition_table", &PartitionTable, py::arg("training"), py::arg("codebook"));
  m.def("double_way", &DoubleWay, py::arg("first"), py::arg("second"));
  m.def("memory_counts", &MemoryCountsTuple,
        "The memory accounting's counters: (blocks handed out, blocks released).");
}
