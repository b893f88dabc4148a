"""The figures against a NumPy computation of their definitions on random data
(small values, so that ties and exact matches are frequent), and the same
figures for every way of handing the arrays in."""

import numpy as np
import pytest

import vqstat

RNG = np.random.default_rng(7)
N, K, D = 400, 13, 6
TRAINING = RNG.integers(0, 6, size=(N, D))
CODEBOOK = RNG.integers(0, 6, size=(K, D))
FREQS = RNG.integers(0, 4, size=N)          # frequency 0 included
FREQS[0] = 1


def squared_distances(a, b):
    return ((a[:, None, :].astype(np.int64) - b[None, :, :]) ** 2).sum(axis=2)


def mean_figures(training, codevectors, freqs):
    """MSE, MAE (per element) and the equal count of every training vector
    paired with its code vector."""
    diff = training.astype(np.int64) - codevectors
    total = freqs.sum() * training.shape[1]
    sqerror = (diff ** 2).sum(axis=1) * freqs
    abserror = np.abs(diff).sum(axis=1) * freqs
    return sqerror.sum() / total, abserror.sum() / total, int((abserror == 0).sum())


def dissimilarity(vectors, freqs):
    """Coefficient of variation of the distances of all pairs of the vectors,
    each repeated as its frequency says."""
    distances, weights = [], []
    for v in range(len(vectors)):
        distances.append(0.0)
        weights.append(freqs[v] * (freqs[v] - 1) // 2)
        for u in range(v):
            distances.append(np.sqrt(((vectors[v] - vectors[u]) ** 2).sum()))
            weights.append(freqs[v] * freqs[u])
    distances, weights = np.array(distances), np.array(weights, dtype=float)
    if len(vectors) < 2 or weights.sum() == 0:
        return 0.0
    mean = (distances * weights).sum() / weights.sum()
    sd = np.sqrt((((distances - mean) ** 2) * weights).sum() / weights.sum())
    return 0.0 if mean < 1e-9 else sd / mean


def rounded_means(training, freqs, labels, count):
    """The centroid of every partition: the exact sum over the frequency,
    plus 0.5, truncated toward zero; zeros for an empty partition."""
    centroids = np.zeros((count, training.shape[1]), dtype=np.int64)
    for p in range(count):
        members = labels == p
        total = freqs[members].sum()
        if total > 0:
            sums = (training[members] * freqs[members, None]).sum(axis=0)
            centroids[p] = np.trunc(sums / total + 0.5)
    return centroids


def test_evaluate_pairs_every_vector_with_its_nearest_code_vector(balanced_memory):
    result = vqstat.evaluate(TRAINING, CODEBOOK, weights=FREQS)
    again = vqstat.evaluate(TRAINING, CODEBOOK, sample_weight=FREQS)
    assert again._replace(labels=None) == result._replace(labels=None)
    # The first of equally near code vectors wins, as argmin picks it.
    nearest = squared_distances(TRAINING, CODEBOOK).argmin(axis=1)
    assert result.labels.tolist() == nearest.tolist()
    mse, mae, equal = mean_figures(TRAINING, CODEBOOK[nearest], FREQS)
    assert (result.mse, result.mae, result.equal) == pytest.approx((mse, mae, equal), rel=1e-15)
    assert result.distortion == result.mse


def test_evaluate_of_labels_pairs_every_vector_with_its_partitions_centroid(balanced_memory):
    labels = RNG.integers(0, 9, size=N)
    labels[labels == 4] = 5                    # partition 4 empty
    result = vqstat.evaluate(TRAINING, labels, weights=FREQS)
    centroids = rounded_means(TRAINING, FREQS, labels, 9)
    assert result.labels.tolist() == labels.tolist()
    mse, mae, equal = mean_figures(TRAINING, centroids[labels], FREQS)
    assert (result.mse, result.mae, result.equal) == pytest.approx((mse, mae, equal), rel=1e-15)


@pytest.mark.parametrize("second", ["codebook", "labels"])
def test_partition_table_rows_and_average(second, balanced_memory):
    labels = RNG.integers(0, 5, size=N)
    given = CODEBOOK if second == "codebook" else labels
    table = vqstat.partition_table(TRAINING, given, weights=FREQS)
    if second == "codebook":
        labels = squared_distances(TRAINING, CODEBOOK).argmin(axis=1)
        codevectors = CODEBOOK
    else:
        codevectors = rounded_means(TRAINING, FREQS, labels, 5)
    assert table.labels.tolist() == labels.tolist()
    assert table.codebook.tolist() == codevectors.tolist()
    assert table.index.tolist() == list(range(len(codevectors)))
    assert [table.freq.dtype, table.uniq.dtype, table.sqerror.dtype] == [np.int64] * 3
    weighted = 0.0
    for p in table.index:
        members = labels == p
        freq = int(FREQS[members].sum())
        sqerror = int((((TRAINING[members] - codevectors[p]) ** 2).sum(axis=1)
                       * FREQS[members]).sum())
        assert (table.freq[p], table.uniq[p], table.sqerror[p]) == (freq, members.sum(), sqerror)
        assert table.mse[p] == pytest.approx(sqerror / (D * freq) if freq else 0.0, rel=1e-15)
        expected = dissimilarity(TRAINING[members], FREQS[members])
        assert table.dissimilarity[p] == pytest.approx(expected, rel=1e-12, abs=1e-15)
        weighted += expected * freq
    assert table.average_dissimilarity == pytest.approx(weighted / FREQS.sum(), rel=1e-12)
    # scikit-learn's name for the weights means the same.
    again = vqstat.partition_table(TRAINING, given, sample_weight=FREQS)
    assert again.rows == table.rows and again.average_dissimilarity == table.average_dissimilarity


def test_squared_errors_beyond_64_bits_are_exact_python_ints(balanced_memory):
    # Each vector is 2^32 - 1 from its code vector in both elements.
    table = vqstat.partition_table([[2**31 - 1, -2**31]], [[-2**31, 2**31 - 1]],
                                   weights=[2**31 - 1])
    exact = (2**31 - 1) * 2 * (2**32 - 1) ** 2
    assert table.sqerror.dtype == object and table.sqerror.tolist() == [exact]
    assert table.to_dict()["table"][0]["sqerror"] == exact
    assert table.mse[0] == float((2**32 - 1) ** 2)


# Back from (0,0,0,0), the start (4,0,0,0) ties with the first vector
# (2,2,2,2) and wins: the MAE tells the two apart.
TIED = (vqstat.VectorSet([[2, 2, 2, 2], [4, 0, 0, 0]]),
        vqstat.VectorSet([[0, 0, 0, 0], [2, 2, 2, 2]], kind="cb"))
RANDOM = (vqstat.VectorSet(TRAINING[:60], freqs=FREQS[:60]),
          vqstat.VectorSet(TRAINING[60:120] + 1, freqs=FREQS[60:120] + 1, kind="cb"))


@pytest.mark.parametrize("a, b", [TIED, RANDOM], ids=["tied", "random"])
def test_double_way_maps_each_set_onto_the_other(a, b, balanced_memory):
    result = vqstat.double_way(a, b)
    ones = np.ones(len(a), dtype=np.int64)
    freqs_a = ones if a.freqs is None else a.freqs
    freqs_b = ones if b.freqs is None else b.freqs
    forth = squared_distances(a.vectors, b.vectors).argmin(axis=1)
    # Back: code vector i starts from the partition that training vector i went
    # to, which wins ties; among the others the first one does.
    distances = squared_distances(b.vectors, a.vectors)
    back = distances.argmin(axis=1)
    starts = distances[np.arange(len(b)), forth] == distances.min(axis=1)
    back[starts] = forth[starts]
    mse1, mae1, equal1 = mean_figures(a.vectors, b.vectors[forth], freqs_a)
    mse2, mae2, equal2 = mean_figures(b.vectors, a.vectors[back], freqs_b)
    assert result.mse == pytest.approx((mse1, mse2, (mse1 + mse2) / 2), rel=1e-15)
    assert result.mae == pytest.approx((mae1, mae2, (mae1 + mae2) / 2), rel=1e-15)
    assert result.equal == (equal1, equal2)


@pytest.mark.parametrize("measure", ["jaccard", "dice"])
def test_set_distances_in_millionths_per_element(measure, balanced_memory):
    bits = RNG.integers(0, 2, size=(N, D)) * 1000000
    codes = RNG.integers(0, 2, size=(K, D)) * 1000000
    differ = (bits[:, None, :] != codes[None, :, :]).sum(axis=2)
    common = ((bits[:, None, :] == codes[None, :, :]) & (bits[:, None, :] != 0)).sum(axis=2)
    shared = common if measure == "jaccard" else 2 * common
    with np.errstate(invalid="ignore"):
        ratio = np.where(differ + shared == 0, 0.0, differ / (differ + shared))
    nearest = np.trunc(ratio * 1000000 + 0.5).min(axis=1)
    expected = (nearest * FREQS).sum() / (D * FREQS.sum())
    result = vqstat.evaluate(bits, codes, weights=FREQS, measure=measure)
    assert result.distortion == pytest.approx(expected, rel=1e-15)


def layouts(array):
    """The same vectors in every integer dtype that holds them, in C and Fortran
    order, as 3-D blocks and as a strided view."""
    for dtype in (np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64,
                  np.uint64, np.dtype(">i4")):
        yield str(np.dtype(dtype)), array.astype(dtype)
    yield "fortran", np.asfortranarray(array.astype(np.int32))
    yield "blocks", array.astype(np.int32).reshape(len(array), 2, 3)
    interleaved = np.zeros((len(array), 2 * D), dtype=np.int32)
    interleaved[:, ::2] = array
    yield "strided", interleaved[:, ::2]
    wider = np.zeros((len(array), D + 3), dtype=np.int32)
    wider[:, :D] = array
    yield "rows of a wider array", wider[:, :D]


def test_any_integer_dtype_and_memory_order_give_the_same_figures(balanced_memory):
    expected = vqstat.partition_table(TRAINING, CODEBOOK, weights=FREQS)
    for name, training in layouts(TRAINING):
        for _, codebook in layouts(CODEBOOK):
            table = vqstat.partition_table(training, codebook, weights=FREQS.astype(np.uint8))
            assert table.rows == expected.rows, name
            assert table.labels.tolist() == expected.labels.tolist(), name


def allocations_of(call):
    before = vqstat.memory_counts()[0]
    call()
    return vqstat.memory_counts()[0] - before


def test_native_rows_are_used_in_place():
    def evaluate(training, codebook):
        return lambda: vqstat.evaluate(training, codebook)

    in_place = allocations_of(evaluate(TRAINING.astype(np.int32), CODEBOOK.astype(np.int32)))
    rows_of_wider = np.zeros((N, D + 2), dtype=np.int32)[:, :D]
    assert allocations_of(evaluate(rows_of_wider, CODEBOOK.astype(np.int32))) == in_place
    # A converted set takes one block more for its elements.
    assert allocations_of(evaluate(TRAINING, CODEBOOK.astype(np.int32))) == in_place + 1
    assert allocations_of(evaluate(np.asfortranarray(TRAINING.astype(np.int32)),
                                   CODEBOOK.astype(np.uint8))) == in_place + 2


def test_codebook_of_binary_vectors_gives_figures_per_vector(balanced_memory):
    per_element = vqstat.evaluate(TRAINING, CODEBOOK)
    binary = vqstat.VectorSet(CODEBOOK, kind="cb", max_value=1)
    per_vector = vqstat.evaluate(TRAINING, binary)
    assert per_vector.mse == pytest.approx(per_element.mse * D, rel=1e-15)
    assert per_vector.mae == pytest.approx(per_element.mae * D, rel=1e-15)
