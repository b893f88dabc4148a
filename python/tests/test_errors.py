"""Bad input raises as Python's own errors do: the class of the fault, the
modules' message without "ERROR: ", after the file's name where a file is at
fault; and it leaves the interpreter running with every block of the
abandoned call released and no file left open."""

import errno
import os
import subprocess
import sys

import numpy as np
import pytest

import vqstat

SEPARATOR = b"-" * 37 + b"\n"
HEADER = b"VQ TRAINING SET 2.0\n1\n1\n2\n2\n1\n0\n255\n0\n" + SEPARATOR
RECORDS = b"a\x00\x05\x00\x00\x00\x01" + b"\x00\x07\x00\x00\x00\x01"


@pytest.mark.parametrize("content, message", [
    (b"", "empty header (NULL)"),
    (b"\x00\n", "empty header (0x00)"),
    (b"VQ CODEBOOK\n", "No version number found in header."),
    (b"VQ CODEBOOK 3.0\n", "Unknown file version number (3)."),
    (b"VQ CODEBOOK 2.0\n1\nx\n", "Header field BlockSizeY: no integer found."),
    (HEADER + RECORDS[:-3], "premature end of file"),
    (HEADER + b"n" * 80 + RECORDS, None),
])
def test_bad_vector_files_raise_value_error(tmp_path, content, message, balanced_memory):
    path = tmp_path / "bad.ts"
    path.write_bytes(content)
    with pytest.raises(ValueError) as raised:
        vqstat.read(path)
    if message is not None:
        assert str(raised.value) == f"{path}: {message}"
    else:
        assert str(raised.value).startswith(f"{path}: Too long vector name:")


@pytest.mark.parametrize("lines, message", [
    (b"1\nx\n", "error reading partitioning."),
    (b"1\n", "error reading partitioning."),
    (b"1\n0\n", "Invalid partition index (0) found."),
    (b"3\n1\n", "Invalid partition index (3) found."),
])
@pytest.mark.parametrize("training", [2, np.zeros((2, 1), dtype=int)], ids=["count", "set"])
def test_bad_partitioning_files_raise_value_error(tmp_path, lines, message, training,
                                                  balanced_memory):
    path = tmp_path / "bad.pa"
    path.write_bytes(b"VQ PARTITIONING 2.0\n2\n2\n" + SEPARATOR + lines)
    with pytest.raises(ValueError) as raised:
        vqstat.read_partitioning(path, training)
    assert str(raised.value) == f"{path}: {message}"


@pytest.mark.parametrize("call", [
    lambda path: vqstat.read(path),
    lambda path: vqstat.read_partitioning(path, 3),
], ids=["read", "read_partitioning"])
def test_files_that_cannot_be_read_raise_the_os_error_of_open(tmp_path, call, balanced_memory):
    missing = tmp_path / "missing"
    with pytest.raises(FileNotFoundError) as raised:
        call(missing)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, str(missing))
    assert str(raised.value) == f"[Errno 2] No such file or directory: '{missing}'"
    # A folder would read as an empty file.
    with pytest.raises(IsADirectoryError) as raised:
        call(tmp_path)
    assert raised.value.filename == str(tmp_path)


def test_files_that_cannot_be_written_raise_the_os_error_of_open(tmp_path, balanced_memory):
    target = tmp_path / "no" / "such" / "folder.ts"
    with pytest.raises(FileNotFoundError) as raised:
        vqstat.write(target, [[1]])
    assert raised.value.filename == str(target)
    with pytest.raises(IsADirectoryError):
        vqstat.write(tmp_path, [[1]], overwrite=True)
    with pytest.raises(IsADirectoryError):
        vqstat.write_partitioning(tmp_path, [0], overwrite=True)


# Every path argument, with a NUL in it: the part before the NUL names a file
# that must be neither read nor replaced.
PATH_CALLS = {
    "read": lambda path: vqstat.read(path),
    "write": lambda path: vqstat.write(path, [[7]], overwrite=True),
    "read_partitioning": lambda path: vqstat.read_partitioning(path, 1),
    "write_partitioning": lambda path: vqstat.write_partitioning(path, [0], overwrite=True),
}


@pytest.mark.parametrize("name", PATH_CALLS)
@pytest.mark.parametrize("as_bytes", [False, True], ids=["str", "bytes"])
def test_a_path_with_a_nul_is_refused_before_anything_is_opened(tmp_path, name, as_bytes,
                                                                balanced_memory):
    keep = tmp_path / "keep"
    if "partitioning" in name:
        vqstat.write_partitioning(keep, [0])
    else:
        vqstat.write(keep, [[1]])
    before = keep.read_bytes()
    path = str(keep) + "\0.ts"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        PATH_CALLS[name](os.fsencode(path) if as_bytes else path)
    assert keep.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["keep"]


@pytest.mark.parametrize("count", [4, 2**28, 2**31 - 1])
def test_a_count_that_the_file_does_not_name_is_refused_before_any_allocation(tmp_path, count):
    # Under an address-space limit that a training set of the count would
    # pass many times over, the refusal must still be the file's own.
    path = tmp_path / "five.pa"
    vqstat.write_partitioning(path, [0, 1, 0, 1, 1])
    run = run_limited(f"vqstat.read_partitioning({str(path)!r}, {count})")
    assert run.returncode == 0, run.stderr
    assert run.stdout == (f"ValueError {path}: Partitioning is not for this training set "
                          f"(5 != {count}).\n")


def test_a_count_beyond_the_lines_of_the_file_is_refused_before_any_allocation(tmp_path):
    # The header names 2^30 vectors, the file holds two lines.
    path = tmp_path / "short.pa"
    path.write_bytes(b"VQ PARTITIONING 2.0\n2\n%d\n" % 2**30 + SEPARATOR + b"1\n2\n")
    run = run_limited(f"vqstat.read_partitioning({str(path)!r}, {2**30})")
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"ValueError {path}: error reading partitioning.\n"


LIMITED = """
import resource, sys, vqstat
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    {call}
except Exception as failure:
    print(type(failure).__name__, failure)
"""


def run_limited(call):
    """Runs the call in an interpreter whose address space may grow by 512 MB
    at most, printing the exception it raises."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer reserves more address space than any limit")
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), OMP_NUM_THREADS="1")
    return subprocess.run([sys.executable, "-c", LIMITED.format(call=call),
                           str(size * 1024 + (512 << 20))],
                          env=environment, capture_output=True, text=True)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_abandoned_calls_release_their_blocks_and_close_their_files(tmp_path):
    # Many named vectors are read before the file turns out short: the call
    # holds a block for every vector and every name when it is abandoned.
    count = 2000
    record = b"name\x00\x01\x00\x00\x00\x01"
    path = tmp_path / "short.ts"
    path.write_bytes(HEADER.replace(b"\n2\n2\n", b"\n%d\n%d\n" % (count, count), 1)
                     + record * (count - 1) + record[:-2])
    descriptors = open_descriptors()
    for _ in range(100):
        with pytest.raises(ValueError, match="premature end of file"):
            vqstat.read(path)
    allocated, released = vqstat.memory_counts()
    assert allocated == released
    assert open_descriptors() == descriptors
    # The interpreter and the modules go on as before.
    assert vqstat.evaluate([[1, 2]], [[1, 3]]).mse == 0.5


def test_an_error_inside_a_computation_raises_and_releases(balanced_memory):
    with pytest.raises(ValueError, match=r"^input vector elements should be either 0 "
                                         r"or 1000000 \(was 3\)\.$"):
        vqstat.evaluate([[0, 3]], [[0, 1000000]], measure="sc")


BITS = np.array([[0, 1000000]])


@pytest.mark.parametrize("call, exception, pattern", [
    (lambda: vqstat.evaluate([[0.5, 1.0]], [[1, 2]]), TypeError, r"np\.rint\(x \* scale\)"),
    (lambda: vqstat.evaluate([[1, 2]], np.array([[1.5, 2]])), TypeError, r"float64"),
    (lambda: vqstat.evaluate(np.array([[True, False]]), BITS), TypeError, r"\* 1000000"),
    (lambda: vqstat.evaluate([["a", "b"]], BITS), TypeError, r"integers"),
    (lambda: vqstat.evaluate([[2**31, 0]], [[1, 2]]), ValueError,
     r"vectors\[0\] element 0 = 2147483648 does not fit"),
    (lambda: vqstat.evaluate(np.array([[1, 2]], dtype=np.uint64) * 2**63, [[1, 2]]),
     ValueError, r"does not fit"),
    (lambda: vqstat.evaluate([1, 2, 3], [[1]]), ValueError, r"shape \(n, d\)"),
    (lambda: vqstat.evaluate(np.zeros((3, 0), dtype=int), np.zeros((1, 0), dtype=int)),
     ValueError, r"at least 1 element"),
    (lambda: vqstat.evaluate([[1, 2]], [[1, 2]], weights=[1, 2]), ValueError,
     r"one frequency per vector"),
    (lambda: vqstat.evaluate([[1, 2]] * 2, [[1, 2]], weights=[2**31 - 1, 1]), ValueError,
     r"add up to 2147483648"),
    (lambda: vqstat.evaluate([[1, 2]], [[1, 2]], weights=[0]), ValueError,
     r"total frequency of 0"),
    (lambda: vqstat.evaluate([[1, 2]], np.zeros((0, 2), dtype=int)), ValueError,
     r"contains no vectors"),
    (lambda: vqstat.evaluate([[1, 2]], [[1, 2, 3]]), ValueError,
     r"have 2 elements but those of the codebook have 3"),
    (lambda: vqstat.evaluate([[1, 2]], [[1, 2]], measure="l1"), ValueError, r"measure"),
    (lambda: vqstat.evaluate([[1, 2]], [[1, 2]], weights=[1], sample_weight=[1]), TypeError,
     r"weights or sample_weight, not both"),
    (lambda: vqstat.evaluate([[1], [2]], [0, 2, 1]), ValueError, r"3 labels for a training"),
    (lambda: vqstat.evaluate([[1], [2]], vqstat.Partitioning([0, 2], 2)), ValueError,
     r"labels\[1\] = 2 is not a partition of 0 to 1"),
    (lambda: vqstat.evaluate([[1], [2]], [0, -1]), ValueError, r"labels\[1\] = -1"),
    (lambda: vqstat.evaluate([[1], [2]], vqstat.Partitioning([0, 0], 2**20 + 3)), ValueError,
     r"at most 2\^20 more"),
    (lambda: vqstat.evaluate(np.zeros((1, 1025), dtype=int), vqstat.Partitioning([0], 2**12 + 2)),
     ValueError, r"with 2\^22 sums"),
    (lambda: vqstat.double_way([[1], [2]], [[1]]), ValueError,
     r"differ in size \(2 and 1 vectors\)"),
    (lambda: vqstat.double_way([[1]], vqstat.VectorSet([[1]], freqs=[0])), ValueError,
     r"second set has a total frequency of 0"),
    (lambda: vqstat.write("/nonexistent/x.ts", [[1]], block_size=(2, 1)), ValueError,
     r"block size 2 x 1 does not match"),
    (lambda: vqstat.write("/nonexistent/x.ts", [[1]], generation_method=" lost"), ValueError,
     r"^/nonexistent/x\.ts: Generation method must not begin with white space or '-'\.$"),
    (lambda: vqstat.write("/nonexistent/x.ts", [[1]], names=["n" * 80]), ValueError,
     r"^/nonexistent/x\.ts: Vector name too long to be written \(80 characters, at most 79\)\.$"),
])
def test_bad_arguments_raise_before_anything_is_computed(call, exception, pattern,
                                                         balanced_memory):
    with pytest.raises(exception, match=pattern):
        call()


def test_a_value_that_does_not_fit_its_bytes_is_refused(tmp_path, balanced_memory):
    with pytest.raises(ValueError, match="300"):
        vqstat.write(tmp_path / "w.ts", [[1, 300]], bytes_per_element=1)
