"""The package's records of vector sets and partitionings, and the conversion
of the arguments of its functions into them."""

from typing import Optional, Sequence, Tuple

import numpy as np

VERSIONS = {"ts": "VQ TRAINING SET 2.0", "cb": "VQ CODEBOOK 2.0"}
_KINDS = {"VQ TRAINING SET": "ts", "VQ CODEBOOK": "cb"}


def integer_array(values, what: str) -> np.ndarray:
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


class VectorSet:
    """A training set or a codebook: integer vectors with frequencies, names and
    the header fields of the file format.

    vectors: shape (n, d), or (n, by, bx) for blocks (block size bx x by, the
    elements of a block row by row). freqs: one per vector, None for all 1.
    names: None, or one str (or None) per vector. kind: "ts" or "cb", which
    selects the version string unless version is given. max_value None stands
    for the largest element; bytes_per_element None for the fewest bytes that
    hold every element (1 to 3 for elements of 0 and more, else 4).

    The arrays are kept as given; read() gives int32 vectors of shape (n, d)
    and int32 freqs.

    >>> ts = vqstat.VectorSet([[0, 0], [4, 4]], freqs=[3, 1])
    >>> len(ts), ts.total_freq, ts.kind, ts.block_size
    (2, 4, 'ts', (2, 1))
    >>> vqstat.VectorSet(np.zeros((5, 4, 4), dtype=np.uint8), kind="cb").block_size
    (4, 4)
    """

    def __init__(self, vectors, freqs=None, names: Optional[Sequence[Optional[str]]] = None,
                 kind: str = "ts", *, version: Optional[str] = None,
                 block_size: Optional[Tuple[int, int]] = None,
                 bytes_per_element: Optional[int] = None, max_value: Optional[int] = None,
                 header_value6: int = 0, header_value8: int = 0, generation_method: str = ""):
        self.vectors = integer_array(vectors, "vectors")
        if self.vectors.ndim not in (2, 3):
            raise ValueError("vectors must have the shape (n, d) or (n, by, bx), not "
                             f"{self.vectors.shape}")
        self.freqs = None if freqs is None else integer_array(freqs, "freqs")
        self.names = None if names is None else list(names)
        if version is None:
            if kind not in VERSIONS:
                raise ValueError(f"kind must be 'ts' or 'cb', not {kind!r}")
            version = VERSIONS[kind]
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
    def block_size(self) -> Tuple[int, int]:
        """(bx, by): the block width and height."""
        return (self.block_size_x, self.block_size_y)

    @property
    def blocks(self) -> np.ndarray:
        """The vectors as blocks, shape (n, by, bx)."""
        return self.vectors.reshape(len(self), self.block_size_y, self.block_size_x)

    @property
    def total_freq(self) -> int:
        """The sum of the frequencies (the number of vectors without them)."""
        if self.freqs is None:
            return len(self)
        return int(self.freqs.sum(dtype=np.int64))

    def __len__(self) -> int:
        return self.vectors.shape[0]

    def replace(self, **fields) -> "VectorSet":
        """A copy of the set (sharing its arrays) with the given fields replaced.

        >>> vqstat.VectorSet([[1, 2]]).replace(freqs=[5]).total_freq
        5
        """
        copy = object.__new__(VectorSet)
        copy.__dict__.update(self.__dict__)
        for name, value in fields.items():
            if name not in copy.__dict__:
                raise TypeError(f"VectorSet has no field {name!r}")
            setattr(copy, name, value)
        if copy.freqs is not None:
            copy.freqs = integer_array(copy.freqs, "freqs")
        copy.vectors = integer_array(copy.vectors, "vectors")
        return copy

    def __repr__(self) -> str:
        return (f"VectorSet({self.version!r}, {len(self)} vectors of "
                f"{self.block_size_x}x{self.block_size_y}, total_freq={self.total_freq})")


class Partitioning:
    """An assignment of every training vector to a partition: labels counted from
    0 (the file counts from 1), count partitions (None: the largest label + 1).

    >>> p = vqstat.Partitioning([0, 2, 2])
    >>> len(p), p.count
    (3, 3)
    """

    def __init__(self, labels, count: Optional[int] = None, generation_method: str = ""):
        self.labels = integer_array(labels, "labels")
        if self.labels.ndim != 1:
            raise ValueError(f"labels must be one-dimensional, not of shape {self.labels.shape}")
        if count is None:
            count = int(self.labels.max()) + 1 if len(self.labels) else 1
        self.count = int(count)
        self.generation_method = generation_method

    def __len__(self) -> int:
        return len(self.labels)

    def __repr__(self) -> str:
        return f"Partitioning({len(self)} vectors in {self.count} partitions)"


def as_set(vectors, kind: str, weights=None) -> VectorSet:
    vectorset = vectors if isinstance(vectors, VectorSet) else VectorSet(vectors, kind=kind)
    if weights is not None:
        vectorset = vectorset.replace(freqs=weights)
    return vectorset


def as_second(second):
    """A codebook, or the labels of a partitioning (a Partitioning or a
    one-dimensional integer array)."""
    if isinstance(second, (VectorSet, Partitioning)):
        return second
    array = integer_array(second, "codebook or labels")
    if array.ndim == 1:
        return Partitioning(array)
    return VectorSet(array, kind="cb")
