"""Bad input raises, with the modules' message, and leaves the interpreter
running with every block of the abandoned call released and no file left
open."""

import os

import numpy as np
import pytest

import vqstat

SEPARATOR = b"-" * 37 + b"\n"
HEADER = b"VQ TRAINING SET 2.0\n1\n1\n2\n2\n1\n0\n255\n0\n" + SEPARATOR
RECORDS = b"a\x00\x05\x00\x00\x00\x01" + b"\x00\x07\x00\x00\x00\x01"


@pytest.mark.parametrize("content, message", [
    (b"", "ERROR: empty header (NULL)"),
    (b"\x00\n", "ERROR: empty header (0x00)"),
    (b"VQ CODEBOOK\n", "ERROR: No version number found in header."),
    (b"VQ CODEBOOK 3.0\n", "ERROR: Unknown file version number (3)."),
    (b"VQ CODEBOOK 2.0\n1\nx\n", "ERROR: Header field BlockSizeY: no integer found."),
    (HEADER + RECORDS[:-3], "ERROR: premature end of file"),
    (HEADER + b"n" * 80 + RECORDS, None),
])
def test_bad_vector_files_raise_value_error(tmp_path, content, message, balanced_memory):
    path = tmp_path / "bad.ts"
    path.write_bytes(content)
    with pytest.raises(ValueError) as raised:
        vqstat.read(path)
    if message is not None:
        assert str(raised.value) == message
    else:
        assert str(raised.value).startswith("ERROR: Too long vector name:")


@pytest.mark.parametrize("lines, message", [
    (b"1\nx\n", "ERROR reading partitioning."),
    (b"1\n", "ERROR reading partitioning."),
    (b"1\n0\n", "ERROR: Invalid partition index (0) found."),
    (b"3\n1\n", "ERROR: Invalid partition index (3) found."),
])
def test_bad_partitioning_files_raise_value_error(tmp_path, lines, message, balanced_memory):
    path = tmp_path / "bad.pa"
    path.write_bytes(b"VQ PARTITIONING 2.0\n2\n2\n" + SEPARATOR + lines)
    with pytest.raises(ValueError) as raised:
        vqstat.read_partitioning(path, 2)
    assert str(raised.value) == message


def test_files_that_cannot_be_opened_raise_os_error(tmp_path, balanced_memory):
    with pytest.raises(FileNotFoundError) as raised:
        vqstat.read(tmp_path / "missing.ts")
    assert raised.value.strerror == f"ERROR: Cannot find the file: {tmp_path / 'missing.ts'}"
    with pytest.raises(FileNotFoundError, match="ERROR: Cannot find the file"):
        vqstat.read_partitioning(tmp_path / "missing.pa", 3)
    with pytest.raises(OSError, match="ERROR: Couldn't open the file"):
        vqstat.write(tmp_path / "no" / "such" / "folder.ts", [[1]])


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
    with pytest.raises(ValueError, match=r"^ERROR: input vector elements should be either 0 "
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
     r"^ERROR: Generation method must not begin with white space or '-'\.$"),
    (lambda: vqstat.write("/nonexistent/x.ts", [[1]], names=["n" * 80]), ValueError,
     r"^ERROR: Vector name too long to be written \(80 characters, at most 79\)\.$"),
])
def test_bad_arguments_raise_before_anything_is_computed(call, exception, pattern,
                                                         balanced_memory):
    with pytest.raises(exception, match=pattern):
        call()


def test_a_value_that_does_not_fit_its_bytes_is_refused(tmp_path, balanced_memory):
    with pytest.raises(ValueError, match="300"):
        vqstat.write(tmp_path / "w.ts", [[1, 300]], bytes_per_element=1)
