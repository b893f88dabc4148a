"""Reading and writing the three kinds of files: byte-exact against hand-written
files of the formats, and round trips of every field."""

import warnings

import numpy as np
import pytest

import vqstat

SEPARATOR = b"-" * 37 + b"\n"

# A codebook of two 2x1 vectors in 2 bytes per element: "a" (10, 300) of
# frequency 3 and an unnamed (0, 1) of frequency 2, generation method "demo".
CODEBOOK_BYTES = (b"VQ CODEBOOK 2.0\n2\n1\n2\n5\n2\n0\n300\n0\ndemo\n" + SEPARATOR
                  + b"a\x00\x00\x0a\x01\x2c\x00\x00\x00\x03"
                  + b"\x00\x00\x00\x00\x01\x00\x00\x00\x02")


def test_codebook_written_byte_for_byte_and_read_back(tmp_path, balanced_memory):
    path = tmp_path / "demo.cb"
    vqstat.write(path, [[10, 300], [0, 1]], freqs=[3, 2], kind="cb", names=["a", None],
                 generation_method="demo")
    assert path.read_bytes() == CODEBOOK_BYTES
    assert len(CODEBOOK_BYTES) == 96

    cb = vqstat.read(path)
    assert (cb.version, cb.kind, cb.block_size, cb.bytes_per_element, cb.max_value) == \
        ("VQ CODEBOOK 2.0", "cb", (2, 1), 2, 300)
    assert (cb.header_value6, cb.header_value8, cb.generation_method) == (0, 0, "demo")
    assert cb.vectors.dtype == np.int32 and cb.vectors.tolist() == [[10, 300], [0, 1]]
    assert cb.freqs.tolist() == [3, 2] and cb.total_freq == 5
    assert cb.names == ["a", None]


def test_training_set_round_trip_keeps_every_field(tmp_path, balanced_memory):
    rng = np.random.default_rng(1)
    blocks = rng.integers(-2**31, 2**31, size=(50, 3, 4), dtype=np.int64)
    names = [None if i % 3 else f"v{i} ä" for i in range(50)]
    path = tmp_path / "t.ts"
    vqstat.write(path, blocks, freqs=np.arange(50), names=names, header_value6=-7,
                 header_value8=123456, generation_method="random blocks")
    ts = vqstat.read(path)
    assert (ts.kind, ts.block_size, ts.bytes_per_element) == ("ts", (4, 3), 4)
    assert ts.max_value == blocks.max()
    assert (ts.header_value6, ts.header_value8) == (-7, 123456)
    assert ts.generation_method == "random blocks"
    assert np.array_equal(ts.blocks, blocks) and ts.vectors.shape == (50, 12)
    assert ts.freqs.tolist() == list(range(50)) and ts.names == names

    again = tmp_path / "again.ts"
    vqstat.write(again, ts)
    assert again.read_bytes() == path.read_bytes()


@pytest.mark.parametrize("largest, smallest, width", [
    (255, 0, 1), (256, 0, 2), (65535, 0, 2), (65536, 0, 3), (2**24 - 1, 0, 3),
    (2**24, 0, 4), (5, -1, 4)])
def test_fewest_bytes_per_element_that_read_back(tmp_path, largest, smallest, width):
    path = tmp_path / "w.ts"
    vqstat.write(path, [[smallest, largest]])
    ts = vqstat.read(path)
    assert ts.bytes_per_element == width
    assert ts.vectors.tolist() == [[smallest, largest]]


def test_header_total_that_differs_warns_and_counts_the_frequencies(tmp_path):
    path = tmp_path / "bad.cb"
    path.write_bytes(CODEBOOK_BYTES.replace(b"\n2\n5\n2\n", b"\n2\n4\n2\n", 1))
    with pytest.warns(vqstat.VQWarning) as caught:
        cb = vqstat.read(path)
    assert [str(w.message) for w in caught] == [
        f"{path}: TotalFreq header field = 4 but calculated totalfreq = 5."]
    assert cb.total_freq == 5


def test_existing_file_replaced_only_when_asked(tmp_path, balanced_memory):
    path = tmp_path / "x.cb"
    vqstat.write(path, [[1]], kind="cb")
    with pytest.raises(FileExistsError) as raised:
        vqstat.write(path, [[2]], kind="cb")
    assert str(raised.value) == f"[Errno 17] File exists: '{path}'"
    assert vqstat.read(path).vectors.tolist() == [[1]]
    vqstat.write(path, [[2]], kind="cb", overwrite=True)
    assert vqstat.read(path).vectors.tolist() == [[2]]


# Five vectors, three of them named, in partitions 0, 2, 1, 0, 2.
PARTITIONING_BYTES = (b"VQ PARTITIONING 2.0\n3\n5\n" + SEPARATOR
                      + b"1 x\n3\n2 y\n1 z\n3\n")


def test_partitioning_counts_from_one_on_disk_and_from_zero_in_python(tmp_path,
                                                                      balanced_memory):
    training = vqstat.VectorSet(np.zeros((5, 1), dtype=np.int8), names=["x", None, "y", "z", None])
    path = tmp_path / "p.pa"
    vqstat.write_partitioning(path, [0, 2, 1, 0, 2], training)
    assert path.read_bytes() == PARTITIONING_BYTES
    assert len(PARTITIONING_BYTES) == 78

    for of in (training, 5):
        read = vqstat.read_partitioning(path, of)
        assert read.labels.dtype == np.int32 and read.labels.tolist() == [0, 2, 1, 0, 2]
        assert (read.count, read.generation_method) == (3, "")


def test_partitioning_round_trip_keeps_empty_partitions_and_method(tmp_path, balanced_memory):
    labels = np.random.default_rng(2).integers(0, 4, size=200)
    path = tmp_path / "q.pa"
    vqstat.write_partitioning(path, labels, count=9, generation_method="k-means")
    lines = path.read_text().splitlines()
    assert lines[1:4] == ["9", "200", "k-means"]
    assert lines[5:8] == [str(label + 1) for label in labels[:3]]
    read = vqstat.read_partitioning(path, 200)
    assert read.labels.tolist() == labels.tolist()
    assert (read.count, read.generation_method) == (9, "k-means")


def test_partitioning_of_another_training_set_is_refused(tmp_path, balanced_memory):
    path = tmp_path / "p.pa"
    path.write_bytes(PARTITIONING_BYTES)
    for training in (np.zeros((4, 2), dtype=int), 4):
        with pytest.raises(ValueError) as raised:
            vqstat.read_partitioning(path, training)
        assert str(raised.value) == f"{path}: Partitioning is not for this training set (5 != 4)."
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vqstat.read_partitioning(path, 5).count == 3
