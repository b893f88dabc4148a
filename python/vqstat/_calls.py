"""The package's functions: files in, files out, figures."""

import os
from typing import Optional, Sequence, Tuple, Union

import numpy as np

from . import _core
from ._records import VERSIONS, Partitioning, VectorSet, as_second, as_set
from ._results import DoubleWay, Evaluation, PartitionTable

PathLike = Union[str, bytes, os.PathLike]
# A set of vectors: a VectorSet, or an integer array of shape (n, d) or (n, by, bx).
Vectors = Union[VectorSet, np.ndarray, Sequence]
_MEASURES = {"mse": 0, "sc": 1, "jaccard": 11, "dice": 12}


def read(path: PathLike) -> VectorSet:
    """Reads a training set or a codebook file.

    >>> vqstat.write("demo.ts", [[0, 0], [4, 4]], freqs=[3, 1])
    >>> ts = vqstat.read("demo.ts")
    >>> ts.kind, ts.vectors.tolist(), ts.freqs.tolist()
    ('ts', [[0, 0], [4, 4]], [3, 1])
    """
    (version, bx, by, bpe, hv6, maxvalue, hv8, method, vectors, freqs,
     names) = _core.read(path)
    return VectorSet(vectors, freqs, names, version=version, block_size=(bx, by),
                     bytes_per_element=bpe, max_value=maxvalue, header_value6=hv6,
                     header_value8=hv8, generation_method=method)


def write(path: PathLike, vectors: Vectors, freqs=None, kind: Optional[str] = None, *,
          names: Optional[Sequence[Optional[str]]] = None, overwrite: bool = False,
          **fields) -> None:
    """Writes a training set (kind "ts", the default) or a codebook ("cb").

    vectors is an integer array or a VectorSet; freqs, names and the keyword
    fields of VectorSet (block_size, bytes_per_element, max_value,
    header_value6, header_value8, generation_method, version) replace the
    set's own. The modules' writer writes the file whole or not at all; an
    existing one is replaced only with overwrite=True.

    >>> vqstat.write("demo.cb", np.array([[[0, 1], [2, 3]]]), kind="cb")
    >>> vqstat.read("demo.cb").block_size
    (2, 2)
    """
    if isinstance(vectors, VectorSet):
        changes = dict(fields)
        if freqs is not None:
            changes["freqs"] = freqs
        if names is not None:
            changes["names"] = names
        if kind is not None:
            changes.setdefault("version", VERSIONS.get(kind, kind))
        block_size = changes.pop("block_size", None)
        if block_size is not None:
            changes["block_size_x"], changes["block_size_y"] = block_size
        vectorset = vectors.replace(**changes)
    else:
        vectorset = VectorSet(vectors, freqs, names, kind or "ts", **fields)
    _core.write(path, vectorset, bool(overwrite))


def _training_of_partitioning(training):
    if training is None:
        return None, 0
    if isinstance(training, (int, np.integer)):
        return None, int(training)
    return as_set(training, "ts"), 0


def read_partitioning(path: PathLike, training: Union[Vectors, int]) -> Partitioning:
    """Reads a partitioning file of the training set (a VectorSet or an array),
    or of a training set of that many vectors (an int), which the file must
    name. Labels count from 0.

    >>> vqstat.write_partitioning("demo.pa", [0, 1, 1])
    >>> vqstat.read_partitioning("demo.pa", 3).labels.tolist()
    [0, 1, 1]
    """
    vectorset, count = _training_of_partitioning(training)
    labels, partitions, method = _core.read_partitioning(path, vectorset, count)
    return Partitioning(labels, partitions, method)


def write_partitioning(path: PathLike, labels: Union[Partitioning, np.ndarray, Sequence],
                       training: Optional[Vectors] = None, *, count: Optional[int] = None,
                       generation_method: Optional[str] = None, overwrite: bool = False) -> None:
    """Writes a partitioning file: labels (counted from 0, a Partitioning or an
    array) as partition numbers counted from 1, each line followed by the
    training vector's name when the training set has one.

    >>> vqstat.write_partitioning("demo2.pa", [1, 0], count=3, generation_method="k-means")
    >>> vqstat.read_partitioning("demo2.pa", 2).count
    3
    """
    if isinstance(labels, Partitioning):
        partitioning = labels
        if count is not None or generation_method is not None:
            partitioning = Partitioning(
                labels.labels, labels.count if count is None else count,
                labels.generation_method if generation_method is None else generation_method)
    else:
        partitioning = Partitioning(labels, count, generation_method or "")
    vectorset, _ = _training_of_partitioning(training)
    _core.write_partitioning(path, partitioning, vectorset, bool(overwrite))


def _weights_of(weights, sample_weight):
    if weights is not None and sample_weight is not None:
        raise TypeError("give weights or sample_weight, not both")
    return weights if sample_weight is None else sample_weight


def evaluate(training: Vectors, codebook: Union[Vectors, Partitioning], weights=None,
             measure: str = "mse", *, sample_weight=None) -> Evaluation:
    """The figures of the training set against a codebook (a VectorSet or an
    array of shape (k, d) or (k, by, bx)) or a partitioning (a Partitioning, or
    one-dimensional labels counted from 0, whose partitions are represented by
    their centroids). weights (or scikit-learn's sample_weight) replace the
    training set's frequencies. measure selects the distortion figure: "mse",
    "sc", "jaccard" or "dice" (the last three for binary vectors of 0 and
    1000000).

    >>> vqstat.evaluate([[0, 0], [4, 4]], [[1, 1], [4, 4]], sample_weight=[1, 3]).mse
    0.25
    """
    if measure not in _MEASURES:
        raise ValueError(f"measure must be one of {', '.join(_MEASURES)}, not {measure!r}")
    weights = _weights_of(weights, sample_weight)
    mse, mae, equal, labels, distortion, per_vector = _core.evaluate(
        as_set(training, "ts", weights), as_second(codebook), _MEASURES[measure])
    return Evaluation(mse, mae, equal, labels, distortion, measure=measure, per_vector=per_vector)


def partition_table(training: Vectors, labels_or_codebook: Union[Vectors, Partitioning],
                    weights=None, *, sample_weight=None) -> PartitionTable:
    """The per-partition table of the tool's -P: for every code vector (or
    partition) its freq, uniq, sqerror, MSE and dissimilarity, as NumPy
    columns, and the average dissimilarity. weights (or sample_weight) replace
    the training set's frequencies. The time grows with the square of the
    partitions' sizes; Ctrl-C ends a long table promptly.

    >>> t = vqstat.partition_table([[0, 0], [0, 2], [4, 4]], [[0, 1], [4, 4]])
    >>> t.freq.tolist(), t.mse.tolist(), t.average_dissimilarity
    ([2, 1], [0.5, 0.0], 0.0)
    """
    weights = _weights_of(weights, sample_weight)
    columns, average, codebook, labels = _core.partition_table(
        as_set(training, "ts", weights), as_second(labels_or_codebook))
    return PartitionTable(*columns, average, codebook, labels)


def double_way(a: Vectors, b: Vectors) -> DoubleWay:
    """Both directions of two sets of the same size: every vector of a at its
    nearest vector of b and the other way round, with the averages (the tool's
    -W).

    >>> vqstat.double_way([[0], [4]], [[1], [4]]).mae
    (0.5, 0.5, 0.5)
    """
    mse, mae, equal, per_vector = _core.double_way(as_set(a, "ts"), as_set(b, "cb"))
    return DoubleWay(mse, mae, equal, per_vector=per_vector)


def memory_counts() -> Tuple[int, int]:
    """The memory accounting's counters (blocks handed out, blocks released);
    equal whenever no call is running. A debugging aid.

    >>> allocated, released = vqstat.memory_counts()
    >>> allocated == released
    True
    """
    return _core.memory_counts()
