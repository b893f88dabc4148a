"""Exact figures of vqstat's computations with numpy, independent of its code.

Every search follows vqstat's rules: squared Euclidean distances in exact
integers, the start candidate wins ties, then the lowest index. Inner products of
small integers are exact in floating point as long as every partial sum stays
below 2**24 (float32) or 2**53 (float64); the searches check that bound and fall
back to int64 arithmetic beyond it. Frequency-weighted sums are int64, divided
in double precision as vqstat divides them, and the figures are formatted with
vqstat's printf formats, so equal strings mean equal printed figures.
"""

import math

import numpy as np

BINARY_ONE = 1000000
LN2 = math.log(2.0)
# Elements of an inner-product block kept in memory at once.
BLOCK_ELEMENTS = 1 << 24


def _float_type(*arrays):
    """float32 or float64 when every inner product and norm difference of these
    integer arrays is exact in it, else None."""
    span = max(int(np.abs(a).max(initial=0)) for a in arrays)
    width = arrays[0].shape[1]
    largest = 3 * width * span * span
    if largest < 2 ** 24:
        return np.float32
    if largest < 2 ** 53:
        return np.float64
    return None


def squared_distances(a, b):
    """Exact squared distances of the rows of a to the rows of b, as int64."""
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    ftype = _float_type(a, b)
    if ftype is None:
        return ((a[:, None, :] - b[None, :, :]) ** 2).sum(axis=2)
    g = a.astype(ftype) @ b.astype(ftype).T
    return (a * a).sum(axis=1)[:, None] + (b * b).sum(axis=1)[None, :] - 2 * g.astype(np.int64)


def nearest(queries, codes, starts=None):
    """For every query, the index of its nearest code vector and the exact squared
    distance. The start candidate (code vector 0 when starts is None) wins ties,
    then the lowest index."""
    q = np.asarray(queries, dtype=np.int64)
    c = np.asarray(codes, dtype=np.int64)
    n, m = q.shape[0], c.shape[0]
    index = np.empty(n, dtype=np.int64)
    ftype = _float_type(q, c)
    rows = max(1, BLOCK_ELEMENTS // m)
    if ftype is not None:
        cf = c.astype(ftype)
        cnorm = (c * c).sum(axis=1).astype(ftype)
        for start in range(0, n, rows):
            # |q|^2 is the same for every candidate of a row: |c|^2 - 2 q.c decides.
            t = q[start:start + rows].astype(ftype) @ cf.T
            t *= -2
            t += cnorm
            index[start:start + rows] = t.argmin(axis=1)
    else:
        rows = max(1, rows // q.shape[1])
        for start in range(0, n, rows):
            index[start:start + rows] = squared_distances(q[start:start + rows], c).argmin(axis=1)
    distance = ((q - c[index]) ** 2).sum(axis=1)
    if starts is not None:
        starts = np.asarray(starts, dtype=np.int64)
        atstart = ((q - c[starts]) ** 2).sum(axis=1)
        keep = atstart == distance
        index[keep] = starts[keep]
    return index, distance


def duplicates(vectors):
    """The number of vectors that have an equal vector later in the set: the
    set's size minus its number of distinct vectors."""
    a = np.ascontiguousarray(vectors)
    if a.shape[0] < 2:
        return 0
    raw = a.view(np.uint8).reshape(a.shape[0], -1)
    pad = (-raw.shape[1]) % 8
    if pad:
        raw = np.hstack([raw, np.zeros((raw.shape[0], pad), dtype=np.uint8)])
    words = np.ascontiguousarray(raw).view(np.uint64)
    order = np.lexsort(words.T[::-1])
    ordered = words[order]
    changes = np.any(ordered[1:] != ordered[:-1], axis=1)
    return int(a.shape[0] - 1 - np.count_nonzero(changes))


def mean_error(total, divisor):
    """An int64 total over an int64 divisor in double precision; 0 / 0 gives 0."""
    return 0.0 if divisor == 0 else float(total) / float(divisor)


def absolute_error(vectors, freqs, targets):
    """Total absolute error (each vector's summed element differences times its
    frequency) and the count of vectors whose error is 0."""
    per = np.abs(np.asarray(vectors, np.int64) - np.asarray(targets, np.int64)).sum(axis=1)
    per *= np.asarray(freqs, np.int64)
    return int(per.sum()), int(np.count_nonzero(per == 0))


def f4(x):
    return "%9.4f" % x


def mse_values(ts, tsfreq, cb, index, distance):
    """MSE and MAE (doubles) and the count of equal vectors of the training set
    paired with cb[index], given the squared distances of the pairs."""
    width = ts.shape[1]
    count = int(np.sum(tsfreq, dtype=np.int64))
    total = int((np.asarray(tsfreq, np.int64) * distance).sum())
    abstotal, equal = absolute_error(ts, tsfreq, cb[index])
    return (mean_error(total, width * count),
            float(abstotal) / (float(width) * float(count)), equal)


def mse_figures(values, suffix=""):
    mse, mae, equal = values
    return {"MSE" + suffix: f4(mse), "MAE" + suffix: f4(mae), "equal vectors" + suffix: "%d" % equal}


def double_way_figures(forward, backward):
    """The -W report from the values of the two directions; the averages are
    taken before rounding."""
    figures = mse_figures(forward, " TS->CB")
    figures.update(mse_figures(backward, " CB->TS"))
    figures["MSE average"] = f4((forward[0] + backward[0]) / 2.0)
    figures["MAE average"] = f4((forward[1] + backward[1]) / 2.0)
    return figures


def duplicate_figures(ts, cb):
    return {"TS duplicates": "%d" % duplicates(ts), "CB duplicates": "%d" % duplicates(cb)}


def pair_histogram(members, freqs):
    """Summed pair weights by squared distance for one partition: the pairs among
    the copies of each vector (distance 0, weight f(f-1)/2) and every pair of two
    vectors (weight f_u f_v). Returns the distances and weights that occur."""
    members = np.asarray(members, dtype=np.int64)
    freqs = np.asarray(freqs, dtype=np.int64)
    n = members.shape[0]
    largest = members.shape[1] * int(np.ptp(members, axis=0).max(initial=0)) ** 2
    histogram = np.zeros(largest + 1, dtype=np.float64)
    histogram[0] += float((freqs * (freqs - 1) // 2).sum())
    rows = max(1, BLOCK_ELEMENTS // max(n, 1))
    for start in range(0, n, rows):
        stop = min(n, start + rows)
        d2 = squared_distances(members[start:stop], members)
        weights = freqs[start:stop, None] * freqs[None, :]
        later = np.arange(n)[None, :] > np.arange(start, stop)[:, None]
        histogram += np.bincount(d2[later], weights=weights[later].astype(np.float64),
                                 minlength=largest + 1)
    # Every partial sum of the float64 histogram is an integer below 2**53, so
    # it holds exact counts.
    assert histogram.sum() < 2 ** 53
    present = np.flatnonzero(histogram)
    return present, histogram[present].astype(np.int64)


def dissimilarity(members, freqs):
    """Standard deviation of the Euclidean distances of all pairs of the
    partition's vectors, each repeated by its frequency, divided by their mean.
    Sums are exact (math.fsum of the per-distance terms)."""
    if len(members) <= 1:
        return 0.0
    d2, weights = pair_histogram(members, freqs)
    total = int(weights.sum())
    if total == 0:
        return 0.0
    root = np.sqrt(d2.astype(np.float64))
    w = weights.astype(np.float64)
    mean = math.fsum(w * root) / total
    variance = math.fsum(w * (root - mean) ** 2) / total
    if mean < 1e-9 or variance < 0.0:
        return 0.0
    return math.sqrt(variance) / mean


def table_figures(ts, tsfreq, cb, index, distance, dissim=dissimilarity):
    """The partition table's columns and the average dissimilarity; dissim
    computes one partition's figure from its members and frequencies."""
    ts = np.asarray(ts, np.int64)
    tsfreq = np.asarray(tsfreq, np.int64)
    width = ts.shape[1]
    figures = {}
    weighted = 0.0
    for p in range(cb.shape[0]):
        members = np.flatnonzero(index == p)
        freq = int(tsfreq[members].sum())
        sqerror = int((tsfreq[members] * distance[members]).sum())
        mse = float(sqerror) / (float(width) * float(freq)) if freq != 0 else 0.0
        d = dissim(ts[members], tsfreq[members])
        row = "row %d " % (p + 1)
        figures[row + "freq"] = "%d" % freq
        figures[row + "uniq"] = "%d" % len(members)
        figures[row + "sqerror"] = "%d" % sqerror
        figures[row + "MSE"] = f4(mse)
        figures[row + "dissim"] = f4(d)
        weighted += d * freq
    figures["Average dissimilarity"] = "%f" % (weighted / float(tsfreq.sum()))
    return figures


def bit_code_length(code, isset):
    """Code length in bits of one bit under a probability in millionths; an
    exact 0 for the observed bit counts as half the smallest step."""
    p = code / BINARY_ONE
    if not isset:
        if code == BINARY_ONE:
            p = 0.9999995
        return -(math.log(1.0 - p) / LN2)
    if code == 0:
        p = 0.0000005
    return -(math.log(p) / LN2)


def sc_nearest(bits, codes):
    """Nearest code vector of every binary vector (0/1) under the SC code length
    in millionths of a bit, added in element order as vqstat adds it, and the
    distances. Ties go to the lowest index."""
    bits = np.asarray(bits, dtype=bool)
    codes = np.asarray(codes, dtype=np.int64)
    values = np.unique(codes)
    clear = np.array([bit_code_length(int(v), False) for v in values])
    setbit = np.array([bit_code_length(int(v), True) for v in values])
    where = np.searchsorted(values, codes)
    clear_t, set_t = clear[where].T, setbit[where].T  # element-major: (width, codes)
    n, m = bits.shape[0], codes.shape[0]
    index = np.empty(n, dtype=np.int64)
    distance = np.empty(n, dtype=np.int64)
    rows = max(1, BLOCK_ELEMENTS // (4 * m))
    for start in range(0, n, rows):
        block = bits[start:start + rows]
        total = np.zeros((block.shape[0], m))
        for k in range(bits.shape[1]):
            total += np.where(block[:, k, None], set_t[k][None, :], clear_t[k][None, :])
        rounded = np.floor(total * BINARY_ONE + 0.5).astype(np.int64)
        j = rounded.argmin(axis=1)
        index[start:start + rows] = j
        distance[start:start + rows] = rounded[np.arange(block.shape[0]), j]
    return index, distance


def _lg_table(upto):
    table = np.zeros(upto + 1)
    table[2:] = np.array([math.log(i) for i in range(2, upto + 1)]) / LN2
    return table


def _add_in_order(total, terms):
    """total + terms[0] + terms[1] + ..., one addition at a time."""
    if len(terms) == 0:
        return total
    return float(np.add.accumulate(np.concatenate(([total], terms)))[-1])


def sc_measure(bits, freqs, index, partitions):
    """The SC code length of the training set under the partitioning, in bits per
    unit of frequency, its logarithm sums added term by term in vqstat's order."""
    bits = np.asarray(bits, dtype=bool)
    freqs = np.asarray(freqs, dtype=np.int64)
    n = int(freqs.sum())
    if n == 0:
        return 0.0
    m = partitions
    lg = _lg_table(n + m + 1)
    sizes = np.bincount(index, weights=freqs, minlength=m).astype(np.int64)

    a = _add_in_order(0.0, lg[2:n + 1])
    a = _add_in_order(a, np.concatenate([-lg[2:s + 1] for s in sizes]))
    a = _add_in_order(a, lg[n:n + m])
    a = _add_in_order(a, -lg[2:m])

    b = 0.0
    weighted = bits * freqs[:, None]
    for j in range(m):
        setbits = weighted[index == j].sum(axis=0)
        size = int(sizes[j])
        pieces = []
        for count in setbits:
            count = int(count)
            pieces += [lg[2:size + 2], -lg[2:count + 1], -lg[2:size - count + 1]]
        b = _add_in_order(b, np.concatenate(pieces))
    return (a + b) / float(n)


def set_distances(bits, codes, dice):
    """Jaccard (or Dice) distances in millionths of every binary vector (0/1) to
    every code vector, rounded half up; 0 / 0 gives 0."""
    b = np.asarray(bits, dtype=np.float32)
    c = np.asarray(codes, dtype=np.float32)
    common = (b @ c.T).astype(np.int64)
    differ = b.sum(axis=1, dtype=np.int64)[:, None] + c.sum(axis=1, dtype=np.int64)[None, :]
    differ -= 2 * common
    denominator = differ + (2 * common if dice else common)
    with np.errstate(invalid="ignore", divide="ignore"):
        r = differ.astype(np.float64) / denominator.astype(np.float64)
    rounded = np.floor(r * BINARY_ONE + 0.5)
    rounded[denominator == 0] = 0
    return rounded.astype(np.int64)


def set_nearest(bits, codes, dice):
    """Nearest code vector under Jaccard (or Dice) distance, lowest index on ties."""
    n = bits.shape[0]
    index = np.empty(n, dtype=np.int64)
    distance = np.empty(n, dtype=np.int64)
    # set_distances holds some eight arrays of the block's size.
    rows = max(1, BLOCK_ELEMENTS // (8 * codes.shape[0]))
    for start in range(0, n, rows):
        d = set_distances(bits[start:start + rows], codes, dice)
        j = d.argmin(axis=1)
        index[start:start + rows] = j
        distance[start:start + rows] = d[np.arange(d.shape[0]), j]
    return index, distance
