"""The results of the package's computations. Each has to_dict(), the same
keys and values as the JSON of vqeval --format json for the same inputs."""

from typing import List, NamedTuple, Tuple

import numpy as np


class _Facts:
    """Facts a record carries beside its fields, as attributes outside the
    tuple, so that the record keeps the fields and the arity callers unpack
    while to_dict() gives the facts too. _FACTS names them; the constructor
    takes them by keyword (with their defaults), and so do _make and
    _replace, which keep them unless told otherwise."""

    _FACTS: Tuple[str, ...] = ()

    @classmethod
    def _make(cls, iterable, **facts):
        """A record of the fields from the iterable, the facts by keyword."""
        return cls(*iterable, **facts)

    def _replace(self, **changes):
        """A copy with the given fields and facts replaced."""
        facts = {name: changes.pop(name, getattr(self, name)) for name in self._FACTS}
        return self._make(super()._replace(**changes), **facts)


class _EvaluationFields(NamedTuple):
    mse: float
    mae: float
    equal: int
    labels: np.ndarray
    distortion: float


class Evaluation(_Facts, _EvaluationFields):
    """The figures of a training set against a codebook or a partitioning.

    mse and mae are per element (per vector, and per_vector True, when the
    codebook's max_value is 1), equal counts the training vectors equal to
    their code vector, labels gives every training vector's code vector (its
    nearest one under the squared distance, or its partition), distortion is
    the figure of the measure ("mse", "sc", "jaccard" or "dice"; for "mse"
    the mse). The record is the tuple of those five fields; measure and
    per_vector are attributes beside them.

    >>> r = vqstat.evaluate([[0, 0], [4, 4]], [[2, 2]])
    >>> mse, mae, equal, labels, distortion = r
    >>> r.mse, r.mae, r.equal, r.labels.tolist(), r.measure
    (4.0, 2.0, 0, [0, 0], 'mse')
    >>> r.to_dict()
    {'measure': 'mse', 'per_vector': False, 'mse': 4.0, 'mae': 2.0, 'equal': 0, 'distortion': 4.0}
    """

    _FACTS = ("measure", "per_vector")

    def __new__(cls, mse: float, mae: float, equal: int, labels: np.ndarray, distortion: float, *,
                measure: str = "mse", per_vector: bool = False):
        record = super().__new__(cls, mse, mae, equal, labels, distortion)
        record.measure = measure
        record.per_vector = per_vector
        return record

    def to_dict(self) -> dict:
        """The figures under the keys of vqeval's JSON: the distortion report
        (per_vector, mse, mae, equal) for the measure "mse" only.

        >>> vqstat.evaluate([[0], [1000000]], [[0]], measure="jaccard").to_dict()
        {'measure': 'jaccard', 'distortion': 500000.0}
        """
        figures = {"measure": self.measure}
        if self.measure == "mse":
            figures.update(per_vector=self.per_vector, mse=self.mse, mae=self.mae,
                           equal=self.equal)
        figures["distortion"] = self.distortion
        return figures


class PartitionRow(NamedTuple):
    """One row of a PartitionTable, as Python numbers.

    >>> vqstat.partition_table([[0, 0], [0, 2]], [0, 0]).rows
    [PartitionRow(freq=2, uniq=2, sqerror=2, mse=0.5, dissimilarity=0.0)]
    """

    freq: int
    uniq: int
    sqerror: int
    mse: float
    dissimilarity: float


class PartitionTable:
    """The per-partition table of the tool's -P: one entry per code vector in
    every column, each a NumPy array.

    index: the partition (code vector) number, counted from 0 as the labels;
    freq: the partition's total frequency; uniq: its training vectors;
    sqerror: its squared error, exact (int64, or Python ints in an object
    array where a value passes 2^63); mse: sqerror / (d x freq), 0 for freq 0;
    dissimilarity: the coefficient of variation of its pair distances.
    Beside them: average_dissimilarity (weighted by freq), codebook (the code
    vectors, the centroids when partitions were given) and labels.

    >>> t = vqstat.partition_table([[0, 0], [0, 2], [9, 9]], [0, 0, 1])
    >>> t.index.tolist(), t.freq.tolist(), t.sqerror.tolist(), t.codebook.tolist()
    ([0, 1], [2, 1], [2, 0], [[0, 1], [9, 9]])
    >>> t.to_dict()["table"][1]
    {'index': 1, 'code_vector': [9, 9], 'freq': 1, 'uniq': 1, 'sqerror': 0, 'mse': 0.0, \
'dissimilarity': 0.0}
    """

    def __init__(self, freq: np.ndarray, uniq: np.ndarray, sqerror: np.ndarray, mse: np.ndarray,
                 dissimilarity: np.ndarray, average_dissimilarity: float, codebook: np.ndarray,
                 labels: np.ndarray):
        self.index = np.arange(len(freq), dtype=np.int64)
        self.freq = freq
        self.uniq = uniq
        self.sqerror = sqerror
        self.mse = mse
        self.dissimilarity = dissimilarity
        self.average_dissimilarity = average_dissimilarity
        self.codebook = codebook
        self.labels = labels

    def __len__(self) -> int:
        return len(self.index)

    @property
    def rows(self) -> List[PartitionRow]:
        """The rows as PartitionRow records of Python numbers."""
        return [PartitionRow(*row) for row in zip(
            self.freq.tolist(), self.uniq.tolist(), self.sqerror.tolist(), self.mse.tolist(),
            self.dissimilarity.tolist())]

    def to_dict(self) -> dict:
        """average_dissimilarity and table, the rows as objects with the keys
        index, code_vector, freq, uniq, sqerror, mse and dissimilarity, as in
        vqeval's JSON.

        >>> vqstat.partition_table([[0, 0], [0, 2]], [0, 0]).to_dict()
        {'average_dissimilarity': 0.0, 'table': [{'index': 0, 'code_vector': [0, 1], 'freq': 2, \
'uniq': 2, 'sqerror': 2, 'mse': 0.5, 'dissimilarity': 0.0}]}
        """
        columns = (self.index.tolist(), self.codebook.tolist(), self.freq.tolist(),
                   self.uniq.tolist(), self.sqerror.tolist(), self.mse.tolist(),
                   self.dissimilarity.tolist())
        keys = ("index", "code_vector", "freq", "uniq", "sqerror", "mse", "dissimilarity")
        return {"average_dissimilarity": self.average_dissimilarity,
                "table": [dict(zip(keys, row)) for row in zip(*columns)]}

    def __repr__(self) -> str:
        return (f"PartitionTable({len(self)} partitions, "
                f"average_dissimilarity={self.average_dissimilarity!r})")


class _DoubleWayFields(NamedTuple):
    mse: Tuple[float, float, float]
    mae: Tuple[float, float, float]
    equal: Tuple[int, int]


class DoubleWay(_Facts, _DoubleWayFields):
    """Both directions of two sets of the same size: mse and mae as (a to b,
    b to a, their average), equal as (a to b, b to a); per vector when the
    second set's max_value is 1 (the attribute per_vector, beside the three
    fields of the tuple).

    >>> w = vqstat.double_way([[0], [4]], [[1], [4]])
    >>> mse, mae, equal = w
    >>> w.mse, w.equal, w.per_vector
    ((0.5, 0.5, 0.5), (1, 1), False)
    """

    _FACTS = ("per_vector",)

    def __new__(cls, mse: Tuple[float, float, float], mae: Tuple[float, float, float],
                equal: Tuple[int, int], *, per_vector: bool = False):
        record = super().__new__(cls, mse, mae, equal)
        record.per_vector = per_vector
        return record

    def to_dict(self) -> dict:
        """The figures under the keys of vqeval's JSON for --double-way.

        >>> vqstat.double_way([[0], [4]], [[1], [4]]).to_dict()["double_way"]["equal"]
        [1, 1]
        """
        return {"measure": "mse", "per_vector": self.per_vector,
                "double_way": {"mse": list(self.mse), "mae": list(self.mae),
                               "equal": list(self.equal)}}
