"""vqeval on a pair of .npy files, as numpy users have them (the data, and
k-means centroids as reals), without any converted file: its figures equal a
direct numpy computation of the same definitions. Needs numpy (Debian's
python3-numpy, with /usr/bin/python3)."""

import csv
import io
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
VQEVAL = Path(os.environ.get("VQEVAL_BINARY", ROOT / "build" / "vqeval"))


def nearest(data, codebook):
    """The nearest code vector of every vector; a tie goes to the lowest index."""
    distances = ((data[:, None, :] - codebook[None, :, :]) ** 2).sum(axis=2)
    return distances.argmin(axis=1), distances.min(axis=1)


def dissimilarity(members):
    """The standard deviation of the Euclidean distances of all pairs of the
    members over their mean; 0 for fewer than two, or a mean below 1e-9."""
    if len(members) < 2:
        return 0.0
    i, j = np.triu_indices(len(members), k=1)
    distances = np.sqrt(((members[i] - members[j]).astype(np.float64) ** 2).sum(axis=1))
    mean = distances.mean()
    return 0.0 if mean < 1e-9 else distances.std() / mean


def run(args, folder):
    done = subprocess.run([str(VQEVAL), *args], cwd=folder, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture
def pair(tmp_path):
    rng = np.random.default_rng(7)
    centres = rng.integers(20, 235, size=(12, 16))
    data = (centres[rng.integers(0, 12, 3000)] + rng.integers(-20, 21, (3000, 16))).astype(np.uint8)
    centroids = np.stack([data[rng.integers(0, 3000, 40)].mean(axis=0) for _ in range(12)])
    np.save(tmp_path / "data.npy", data)
    np.save(tmp_path / "centroids.npy", centroids)
    return tmp_path, data.astype(np.int64), np.rint(centroids).astype(np.int64)


def test_table_of_a_npy_pair_equals_numpy(pair):
    folder, data, codebook = pair
    args = ["data.npy", "centroids.npy", "--scale", "1", "--block", "4x4"]
    table = list(csv.DictReader(io.StringIO(run(["--format", "csv", "--table", *args], folder))))
    assert sorted(p.name for p in folder.iterdir()) == ["centroids.npy", "data.npy"]

    labels, squared = nearest(data, codebook)
    assert len(table) == len(codebook)
    for p, row in enumerate(table):
        members = data[labels == p]
        sqerror = int(squared[labels == p].sum())
        assert int(row["index"]) == p
        assert [int(row[f"code_vector_{j}"]) for j in range(16)] == codebook[p].tolist()
        assert (int(row["freq"]), int(row["uniq"]), int(row["sqerror"])) == \
            (len(members), len(members), sqerror)
        assert float(row["mse"]) == (sqerror / (16 * len(members)) if len(members) else 0.0)
        assert float(row["dissimilarity"]) == pytest.approx(dissimilarity(members), rel=1e-12)

    figures = json.loads(run(["--format", "json", *args], folder))
    absolute = np.abs(data - codebook[labels]).sum(axis=1)
    assert figures["mse"] == int(squared.sum()) / (16 * len(data))
    assert figures["mae"] == int(absolute.sum()) / (16 * len(data))
    assert figures["equal"] == int((absolute == 0).sum())
    assert figures["training_set"]["block_size"] == [4, 4]
    assert figures["second"]["kind"] == "codebook"


def test_labels_as_a_npy_array(pair):
    """A one-dimensional array of labels, as scikit-learn's labels_: the
    partitions' centroids (rounded means) become the code vectors."""
    folder, data, _ = pair
    labels = np.arange(len(data)) % 5
    np.save(folder / "labels.npy", labels)
    figures = json.loads(run(["--format", "json", "--table", "data.npy", "labels.npy"], folder))
    assert figures["second"] == {"path": "labels.npy", "format": "npy", "kind": "labels",
                                 "vectors": len(data), "partitions": 5}
    sqerror = 0
    for p, row in enumerate(figures["table"]):
        members = data[labels == p]
        centroid = np.floor(members.sum(axis=0) / len(members) + 0.5).astype(np.int64)
        assert row["code_vector"] == centroid.tolist()
        assert row["sqerror"] == int(((members - centroid) ** 2).sum())
        sqerror += row["sqerror"]
    assert figures["mse"] == sqerror / (16 * len(data))
