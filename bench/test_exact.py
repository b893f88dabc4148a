"""Hand-computed cases for the exact reference that certifies vqstat's figures
in the benchmark:

    /usr/bin/python3 -B -m pytest -p no:cacheprovider bench/test_exact.py
"""

import math

import numpy as np
import pytest

import exact


@pytest.mark.parametrize("queries, codes, starts, index, distance", [
    # Equal distances: the lowest index wins, or the start candidate when given.
    ([[5]], [[0], [10], [10]], None, [0], [25]),
    ([[5]], [[0], [10], [10]], [2], [2], [25]),
    ([[9]], [[0], [10], [10]], [0], [1], [1]),
    # An exact match anywhere beats a start candidate that is not one.
    ([[3, 4]], [[0, 0], [1, 1], [3, 4]], [1], [2], [0]),
    # Elements beyond the range of exact float inner products.
    ([[2 ** 31 - 1, -2 ** 31]], [[0, 0], [2 ** 31 - 2, -2 ** 31]], None, [1], [1]),
])
def test_nearest_tie_rule(queries, codes, starts, index, distance):
    found, d = exact.nearest(np.array(queries), np.array(codes), starts)
    assert found.tolist() == index and d.tolist() == distance


def test_nearest_agrees_with_brute_force_on_8_bit_blocks():
    rng = np.random.default_rng(7)
    codes = rng.integers(0, 256, size=(300, 16))
    # Queries near the codes, many of them at equal distance from two codes.
    queries = np.vstack([codes[rng.integers(0, 300, 2000)] + rng.integers(-2, 3, (2000, 16)),
                         (codes[:100] + codes[100:200]) // 2])
    d2 = ((queries[:, None, :] - codes[None, :, :]) ** 2).sum(axis=2)
    found, d = exact.nearest(queries, codes)
    assert (found == d2.argmin(axis=1)).all() and (d == d2.min(axis=1)).all()


def test_duplicates_counts_all_but_one_of_each_group():
    assert exact.duplicates(np.array([[1, 2], [1, 2], [3, 4], [1, 2]])) == 2
    assert exact.duplicates(np.array([[7, 7]])) == 0
    # Rows of a width that is not a multiple of 8 bytes, differing in the last byte only.
    rows = np.zeros((3, 9), dtype=np.uint8)
    rows[1, 8] = 1
    assert exact.duplicates(rows) == 1


@pytest.mark.parametrize("members, freqs, expected", [
    ([[0], [5]], [1, 1], 0.0),             # one pair: no spread
    ([[0], [5]], [2, 1], 0.7071),          # pairs (0, w 1), (5, w 2)
    ([[0, 0], [3, 0], [0, 4]], [1, 1, 1], 0.2041),  # distances 3, 4, 5
    ([[1, 1]], [9], 0.0),                  # one entry, whatever its frequency
    ([[0], [0]], [1, 1], 0.0),             # mean 0
])
def test_dissimilarity(members, freqs, expected):
    assert round(exact.dissimilarity(np.array(members), np.array(freqs)), 4) == expected


@pytest.mark.parametrize("code, bit, millionths", [
    ([500000], [1], 1000000),
    ([0], [0], 0),
    ([0], [1], 20931569),
    ([1000000], [0], 20931569),
    ([250000, 750000], [0, 1], 830075),
])
def test_sc_distance(code, bit, millionths):
    _, d = exact.sc_nearest(np.array([bit]), np.array([code]))
    assert d.tolist() == [millionths]


def test_sc_measure_of_two_bits():
    bits = np.array([[1], [0]])
    freqs = np.array([1, 1])
    one = exact.sc_measure(bits, freqs, np.array([0, 0]), 1)
    two = exact.sc_measure(bits, freqs, np.array([0, 1]), 2)
    assert one == pytest.approx((1 + math.log2(6)) / 2, abs=1e-15)
    assert two == pytest.approx((math.log2(12) + 2) / 2, abs=1e-15)


@pytest.mark.parametrize("dice, expected", [(False, [666667, 0, 0]), (True, [500000, 0, 0])])
def test_set_distances(dice, expected):
    bits = np.array([[1, 0, 1, 0], [1, 1, 0, 0], [0, 0, 0, 0]])
    codes = np.array([[1, 1, 0, 0], [0, 0, 0, 0]])
    d = exact.set_distances(bits, codes, dice)
    # d = 2, s = 1 for the first pair; equal vectors give 0, and so does 0 / 0.
    assert [d[0, 0], d[1, 0], d[2, 1]] == expected


@pytest.mark.parametrize("one, two, average", [
    # Both pairs print as 0.0001 and 0.0002; their averages do not round alike.
    (0.00006, 0.00016, "0.0001"),
    (0.00014, 0.00024, "0.0002"),
])
def test_double_way_averages_before_rounding(one, two, average):
    figures = exact.double_way_figures((one, one, 0), (two, two, 0))
    assert figures["MAE average"].strip() == average == figures["MSE average"].strip()
