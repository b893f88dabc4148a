"""Vector quantization statistics on NumPy arrays.

Training sets, codebooks and partitionings are read and written in the formats
of the ``vqstat`` tool, and every figure the tool prints is a function result:
the same numbers, computed by the same code.

>>> training = np.array([[0, 0], [0, 2], [9, 9]])
>>> result = vqstat.evaluate(training, [[0, 1], [9, 9]])
>>> result.mse, result.mae, result.equal, result.labels.tolist()
(0.3333333333333333, 0.3333333333333333, 1, [0, 0, 1])
>>> table = vqstat.partition_table(training, result.labels)
>>> table.freq.tolist(), table.average_dissimilarity
([2, 1], 0.0)

Vectors are integer arrays of shape (n, d) or (n, by, bx), in any integer
dtype and either memory order; native 32-bit rows are used in place, anything
else is converted once. Floats are refused: quantize them explicitly, for
instance with ``np.rint(x * scale).astype(int)``.

Errors raise as Python's own do, with the file's name first where a file is
read or written: ValueError for bad data ("x.ts: premature end of file"), the
OSError of the system's error for a file that cannot be opened or written
(FileNotFoundError, IsADirectoryError, FileExistsError, ...; their filename
and strerror set), MemoryError for a failed allocation, KeyboardInterrupt on
Ctrl-C during a long computation; every block of the abandoned call is
released. Warnings of the modules (a TotalFreq header that does not match the
frequencies) are VQWarning. Long computations release the GIL; calls from
several threads run one at a time.
"""

from ._calls import (double_way, evaluate, memory_counts, partition_table, read,
                     read_partitioning, write, write_partitioning)
from ._core import VQWarning, __version__
from ._records import Partitioning, VectorSet
from ._results import DoubleWay, Evaluation, PartitionRow, PartitionTable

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

# help() and repr() name the package, not the file that defines each name.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
