"""Vector quantization statistics on NumPy arrays.

Training sets, codebooks and partitionings are read and written in the formats
of the ``vqstat`` tool, and every figure the tool prints is a function result:
the same numbers, computed by the same code.

    ts = vqstat.read("image4x4.ts")            # a VectorSet: vectors, freqs, names, header
    cb = vqstat.read("image4x4.cb")
    r = vqstat.evaluate(ts, cb)                # r.mse, r.mae, r.equal, r.labels, r.distortion
    t = vqstat.partition_table(ts, r.labels)   # t.rows, t.average_dissimilarity

Vectors are integer arrays of shape (n, d) or (n, by, bx), in any integer
dtype and either memory order; native 32-bit rows are used in place, anything
else is converted once. Floats are refused: quantize them explicitly, for
instance with ``np.rint(x * scale).astype(int)``.

Errors of the data raise ValueError, files that cannot be opened or written
OSError (FileNotFoundError, FileExistsError, ...), failed allocations
MemoryError; the text is the modules' own message. Warnings of the modules
(a TotalFreq header that does not match the frequencies) are VQWarning.
Long computations release the GIL; calls from several threads run one at a
time.
"""

from __future__ import annotations

import os
from typing import NamedTuple, Optional

import numpy as np

from . import _core
from ._core import VQWarning, __version__

__all__ = [
    "VectorSet",
    "Partitioning",
    "Evaluation",
    "PartitionRow",
    "PartitionTable",
    "DoubleWay",
    "VQWarning",
    "read",
    "write",
    "read_partitioning",
    "write_partitioning",
    "evaluate",
    "partition_table",
    "double_way",
    "memory_counts",
]

_VERSIONS = {"ts": "VQ TRAINING SET 2.0", "cb": "VQ CODEBOOK 2.0"}
_KINDS = {"VQ TRAINING SET": "ts", "VQ CODEBOOK": "cb"}
_MEASURES = {"mse": 0, "sc": 1, "jaccard": 11, "dice": 12}


def _integer_array(values, what):
    """values as an integer NumPy array in native byte order, without a copy
    where it already is one."""
    array = np.asarray(values)
    if array.dtype.kind not in "iu":
        hint = ""
        if array.dtype.kind in "fc":
            hint = "; quantize explicitly, e.g. np.rint(x * scale).astype(int)"
        elif array.dtype.kind == "b":
            hint = "; binary vectors store 0 and 1000000, e.g. x.astype(int) * 1000000"
        raise TypeError(f"{what} must hold integers, not {array.dtype}{hint}")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def _path(path):
    return os.fsencode(os.fspath(path))


class VectorSet:
    """A training set or a codebook: integer vectors with frequencies, names and
    the header of the file format.

    vectors: shape (n, d), or (n, by, bx) for blocks (block size bx x by, the
    elements of a block row by row). freqs: one per vector, None for all 1.
    names: None, or one str (or None) per vector. kind: "ts" or "cb", which
    selects the version string unless version is given. max_value None stands
    for the largest element; bytes_per_element None for the fewest bytes that
    hold every element (1 to 3 for elements of 0 and more, else 4).

    The arrays are kept as given; read() gives int32 vectors of shape (n, d)
    and int32 freqs.
    """

    def __init__(self, vectors, freqs=None, names=None, kind="ts", *, version=None,
                 block_size=None, bytes_per_element=None, max_value=None,
                 header_value6=0, header_value8=0, generation_method=""):
        self.vectors = _integer_array(vectors, "vectors")
        if self.vectors.ndim not in (2, 3):
            raise ValueError("vectors must have the shape (n, d) or (n, by, bx), not "
                             f"{self.vectors.shape}")
        self.freqs = None if freqs is None else _integer_array(freqs, "freqs")
        self.names = None if names is None else list(names)
        if version is None:
            if kind not in _VERSIONS:
                raise ValueError(f"kind must be 'ts' or 'cb', not {kind!r}")
            version = _VERSIONS[kind]
        self.version = version
        if block_size is None:
            if self.vectors.ndim == 3:
                block_size = (self.vectors.shape[2], self.vectors.shape[1])
            else:
                block_size = (self.vectors.shape[1], 1)
        self.block_size_x, self.block_size_y = (int(b) for b in block_size)
        self.bytes_per_element = bytes_per_element
        self.max_value = max_value
        self.header_value6 = header_value6
        self.header_value8 = header_value8
        self.generation_method = generation_method

    @property
    def kind(self) -> Optional[str]:
        """'ts' or 'cb' after the version string, None for another one."""
        for text, kind in _KINDS.items():
            if self.version.startswith(text):
                return kind
        return None

    @property
    def block_size(self):
        return (self.block_size_x, self.block_size_y)

    @property
    def blocks(self) -> np.ndarray:
        """The vectors as blocks, shape (n, by, bx)."""
        return self.vectors.reshape(len(self), self.block_size_y, self.block_size_x)

    @property
    def total_freq(self) -> int:
        if self.freqs is None:
            return len(self)
        return int(self.freqs.sum(dtype=np.int64))

    def __len__(self):
        return self.vectors.shape[0]

    def replace(self, **fields) -> "VectorSet":
        """A copy of the set (sharing its arrays) with the given fields replaced."""
        copy = object.__new__(VectorSet)
        copy.__dict__.update(self.__dict__)
        for name, value in fields.items():
            if name not in copy.__dict__:
                raise TypeError(f"VectorSet has no field {name!r}")
            setattr(copy, name, value)
        if copy.freqs is not None:
            copy.freqs = _integer_array(copy.freqs, "freqs")
        copy.vectors = _integer_array(copy.vectors, "vectors")
        return copy

    def __repr__(self):
        return (f"VectorSet({self.version!r}, {len(self)} vectors of "
                f"{self.block_size_x}x{self.block_size_y}, total_freq={self.total_freq})")


class Partitioning:
    """An assignment of every training vector to a partition: labels counted from
    0 (the file counts from 1), count partitions (None: the largest label + 1)."""

    def __init__(self, labels, count=None, generation_method=""):
        self.labels = _integer_array(labels, "labels")
        if self.labels.ndim != 1:
            raise ValueError(f"labels must be one-dimensional, not of shape {self.labels.shape}")
        if count is None:
            count = int(self.labels.max()) + 1 if len(self.labels) else 1
        self.count = int(count)
        self.generation_method = generation_method

    def __len__(self):
        return len(self.labels)

    def __repr__(self):
        return f"Partitioning({len(self)} vectors in {self.count} partitions)"


class Evaluation(NamedTuple):
    """The figures of a training set against a codebook or a partitioning.

    mse and mae are per element (per vector when the codebook's max_value is
    1), equal counts the training vectors equal to their code vector, labels
    gives every training vector's code vector (its nearest one under the
    squared distance, or its partition), distortion is the figure of the
    chosen measure (the mse for "mse")."""

    mse: float
    mae: float
    equal: int
    labels: np.ndarray
    distortion: float


class PartitionRow(NamedTuple):
    freq: int
    uniq: int
    sqerror: int
    mse: float
    dissimilarity: float


class PartitionTable(NamedTuple):
    """One row per code vector, the frequency-weighted average dissimilarity, the
    code vectors (the centroids, when the partitions were given) and the labels."""

    rows: list
    average_dissimilarity: float
    codebook: np.ndarray
    labels: np.ndarray


class DoubleWay(NamedTuple):
    """mse and mae: (a to b, b to a, their average); equal: (a to b, b to a)."""

    mse: tuple
    mae: tuple
    equal: tuple


def _as_set(vectors, kind, weights=None):
    vectorset = vectors if isinstance(vectors, VectorSet) else VectorSet(vectors, kind=kind)
    if weights is not None:
        vectorset = vectorset.replace(freqs=weights)
    return vectorset


def _as_second(second):
    """A codebook, or the labels of a partitioning (a Partitioning or a
    one-dimensional integer array)."""
    if isinstance(second, (VectorSet, Partitioning)):
        return second
    array = _integer_array(second, "codebook or labels")
    if array.ndim == 1:
        return Partitioning(array)
    return VectorSet(array, kind="cb")


def read(path) -> VectorSet:
    """Reads a training set or a codebook file."""
    (version, bx, by, bpe, hv6, maxvalue, hv8, method, vectors, freqs,
     names) = _core.read(_path(path))
    return VectorSet(vectors, freqs, names, version=version, block_size=(bx, by),
                     bytes_per_element=bpe, max_value=maxvalue, header_value6=hv6,
                     header_value8=hv8, generation_method=method)


def write(path, vectors, freqs=None, kind=None, *, names=None, overwrite=False, **fields):
    """Writes a training set (kind "ts", the default) or a codebook ("cb").

    vectors is an integer array or a VectorSet; freqs, names and the keyword
    fields of VectorSet (block_size, bytes_per_element, max_value,
    header_value6, header_value8, generation_method, version) replace the
    set's own. The modules' writer writes the file; an existing one is
    replaced only with overwrite=True."""
    if isinstance(vectors, VectorSet):
        changes = dict(fields)
        if freqs is not None:
            changes["freqs"] = freqs
        if names is not None:
            changes["names"] = names
        if kind is not None:
            changes.setdefault("version", _VERSIONS.get(kind, kind))
        block_size = changes.pop("block_size", None)
        if block_size is not None:
            changes["block_size_x"], changes["block_size_y"] = block_size
        vectorset = vectors.replace(**changes)
    else:
        vectorset = VectorSet(vectors, freqs, names, kind or "ts", **fields)
    _core.write(_path(path), vectorset, bool(overwrite))


def _training_of_partitioning(training):
    if training is None:
        return None, 0
    if isinstance(training, (int, np.integer)):
        return None, int(training)
    return _as_set(training, "ts"), 0


def read_partitioning(path, training) -> Partitioning:
    """Reads a partitioning file of the training set (a VectorSet or an array),
    or of a training set of that many vectors (an int). Labels count from 0."""
    vectorset, count = _training_of_partitioning(training)
    labels, partitions, method = _core.read_partitioning(_path(path), vectorset, count)
    return Partitioning(labels, partitions, method)


def write_partitioning(path, labels, training=None, *, count=None, generation_method=None,
                       overwrite=False):
    """Writes a partitioning file: labels (counted from 0, a Partitioning or an
    array) as partition numbers counted from 1, each line followed by the
    training vector's name when the training set has one."""
    if isinstance(labels, Partitioning):
        partitioning = labels
        if count is not None or generation_method is not None:
            partitioning = Partitioning(
                labels.labels, labels.count if count is None else count,
                labels.generation_method if generation_method is None else generation_method)
    else:
        partitioning = Partitioning(labels, count, generation_method or "")
    vectorset, _ = _training_of_partitioning(training)
    _core.write_partitioning(_path(path), partitioning, vectorset, bool(overwrite))


def evaluate(training, codebook, weights=None, measure="mse") -> Evaluation:
    """The figures of the training set against a codebook (a VectorSet or an
    array of shape (k, d) or (k, by, bx)) or a partitioning (a Partitioning, or
    one-dimensional labels counted from 0, whose partitions are represented by
    their centroids). weights replace the training set's frequencies. measure
    selects the distortion figure: "mse", "sc", "jaccard" or "dice" (the last
    three for binary vectors of 0 and 1000000)."""
    if measure not in _MEASURES:
        raise ValueError(f"measure must be one of {', '.join(_MEASURES)}, not {measure!r}")
    mse, mae, equal, labels, distortion = _core.evaluate(
        _as_set(training, "ts", weights), _as_second(codebook), _MEASURES[measure])
    return Evaluation(mse, mae, equal, labels, distortion)


def partition_table(training, labels_or_codebook, weights=None) -> PartitionTable:
    """The per-partition table: for every code vector (or partition) its freq,
    uniq, sqerror, MSE and dissimilarity, and the average dissimilarity."""
    rows, average, codebook, labels = _core.partition_table(
        _as_set(training, "ts", weights), _as_second(labels_or_codebook))
    return PartitionTable([PartitionRow(*row) for row in rows], average, codebook, labels)


def double_way(a, b) -> DoubleWay:
    """Both directions of two sets of the same size: every vector of a at its
    nearest vector of b and the other way round, with the averages."""
    mse, mae, equal = _core.double_way(_as_set(a, "ts"), _as_set(b, "cb"))
    return DoubleWay(mse, mae, equal)


def memory_counts():
    """The memory accounting's counters (blocks handed out, blocks released);
    equal whenever no call is running. A debugging aid."""
    return _core.memory_counts()
