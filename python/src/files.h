// The files of the modules as the package reads and writes them: training
// sets and codebooks, and partitionings. Each function takes its path
// argument (str, bytes or os.PathLike) first and refuses a NUL in it before
// anything else; the reads refuse a folder with IsADirectoryError. The
// modules' errors are raised naming the file (modulecall.h).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

// (version, bx, by, bytes per element, header value 6, max value, header
// value 8, generation method, vectors (n, d) int32, freqs int32, names).
pybind11::tuple Read(const pybind11::object& path);
void Write(const pybind11::object& path, const pybind11::object& vectorset, bool overwrite);
// training: a vector set, or None for a training set of count vectors.
// (labels int32 counted from 0, number of partitions, generation method).
pybind11::tuple ReadPartitioningFile(const pybind11::object& path, const pybind11::object& training,
                                     std::int64_t count);
void WritePartitioningFile(const pybind11::object& path, const pybind11::object& partitioning,
                           const pybind11::object& training, bool overwrite);
