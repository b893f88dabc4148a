#!/usr/bin/python3
"""One peer's computation of one workload, in a process of its own, as
run_peers.py starts it:

    peers.py --peer numpy|sklearn|faiss --workload NAME --data DIR --threads N

Loads the workload's sets from their .npy copies and converts them to the
peer's input type, warms the library up on the first rows, then times the
computation alone: from the arrays in memory
to the figures vqstat prints (as far as the peer computes them). Prints one
JSON line: the seconds, the peak RSS before the computation (KB) and the
figures as vqstat would print them, or null where the peer computes a
different measure.

numpy is the exact reference (bench/exact.py). scikit-learn and FAISS compute
in floating point: their assignments and distances are their own, and the
figures are derived from them as a user of that library would (MSE from the
library's distances; MAE and equal vectors from its assignment).
"""

import argparse
import json
import os
import resource
import sys
import time

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exact  # noqa: E402
from workloads import BY_NAME  # noqa: E402

BINARY_ONE = exact.BINARY_ONE
WARM_UP_ROWS = 1000


def load(folder, name):
    return (np.load(os.path.join(folder, name + ".npy")),
            np.load(os.path.join(folder, name + ".freq.npy")))


def float_mse_values(ts, tsfreq, cb, index, squared):
    """MSE from a library's own squared distances; MAE and equal vectors of its
    assignment."""
    width = ts.shape[1]
    total = float(np.dot(tsfreq.astype(np.float64), squared.astype(np.float64)))
    abstotal, equal = exact.absolute_error(ts, tsfreq, cb[index])
    count = float(tsfreq.sum(dtype=np.int64))
    return total / (width * count), float(abstotal) / (width * count), equal


def float_spread(distances, freqs):
    """Dissimilarity from a library's matrix of pair distances (zero diagonal):
    pairs u < v weigh f_u f_v, the copies of a vector f(f-1)/2 at distance 0."""
    f = freqs.astype(np.float64)
    if len(f) <= 1:
        return 0.0
    self_weight = float((f * (f - 1) / 2).sum())
    pair_weight = float((f.sum() ** 2 - (f * f).sum()) / 2)
    total = pair_weight + self_weight
    if total == 0:
        return 0.0
    mean = float(f @ distances @ f) / 2 / total
    spread = (f @ ((distances - mean) ** 2) @ f - (f * f).sum() * mean ** 2) / 2
    variance = (spread + self_weight * mean ** 2) / total
    if mean < 1e-9 or variance < 0:
        return 0.0
    return float(np.sqrt(variance) / mean)


def set_figure(bits, freqs, distances):
    """The Jaccard or Dice figure from a library's distances (0..1), each rounded
    to millionths as vqstat rounds it."""
    undefined = int(np.count_nonzero(np.isnan(distances)))
    if undefined:
        return {"Distortion": "nan (%d distances not a number)" % undefined}
    rounded = np.floor(distances.astype(np.float64) * BINARY_ONE + 0.5).astype(np.int64)
    total = int((freqs.astype(np.int64) * rounded).sum())
    return {"Distortion": exact.f4(exact.mean_error(total, bits.shape[1] * int(freqs.sum())))}


# Each peer: prepare(kind, data) gives its inputs (not timed), compute(kind,
# inputs) the figures (timed).

class NumpyPeer:
    @staticmethod
    def prepare(kind, data):
        return data

    @staticmethod
    def compute(kind, data):
        (ts, tsfreq), (cb, cbfreq) = data
        figures = exact.duplicate_figures(ts, cb)
        if kind in ("mse", "table"):
            index, distance = exact.nearest(ts, cb)
            figures.update(exact.mse_figures(exact.mse_values(ts, tsfreq, cb, index, distance)))
            if kind == "table":
                figures.update(exact.table_figures(ts, tsfreq, cb, index, distance))
        elif kind == "sc":
            index, _ = exact.sc_nearest(ts, cb)
            figures["Distortion"] = exact.f4(exact.sc_measure(ts, tsfreq, index, cb.shape[0]))
        elif kind in ("jaccard", "dice"):
            _, distance = exact.set_nearest(ts, cb, kind == "dice")
            # A training set against a codebook: every vector weighs its frequency.
            total = int((tsfreq.astype(np.int64) * distance).sum())
            figures["Distortion"] = exact.f4(
                exact.mean_error(total, ts.shape[1] * int(tsfreq.sum())))
        elif kind == "doubleway":
            index, distance = exact.nearest(ts, cb)
            forward = exact.mse_values(ts, tsfreq, cb, index, distance)
            # The second direction starts every search where the first one ended.
            back, backdistance = exact.nearest(cb, ts, starts=index)
            backward = exact.mse_values(cb, cbfreq, ts, back, backdistance)
            figures.update(exact.double_way_figures(forward, backward))
        return figures


class SklearnPeer:
    @staticmethod
    def prepare(kind, data):
        (ts, tsfreq), (cb, cbfreq) = data
        if kind in ("jaccard", "dice"):
            return data, (ts.astype(bool), cb.astype(bool))
        return data, (ts.astype(np.float32), cb.astype(np.float32))

    @staticmethod
    def compute(kind, prepared):
        from sklearn.metrics import pairwise_distances, pairwise_distances_argmin_min
        ((ts, tsfreq), (cb, cbfreq)), (x, c) = prepared
        if kind in ("jaccard", "dice"):
            _, distance = pairwise_distances_argmin_min(x, c, metric=kind)
            return set_figure(ts, tsfreq, distance)
        index, distance = pairwise_distances_argmin_min(x, c)
        forward = float_mse_values(ts, tsfreq, cb, index, distance.astype(np.float64) ** 2)
        if kind == "doubleway":
            back, backdistance = pairwise_distances_argmin_min(c, x)
            backward = float_mse_values(cb, cbfreq, ts, back, backdistance.astype(np.float64) ** 2)
            return exact.double_way_figures(forward, backward)
        figures = exact.mse_figures(forward)
        if kind == "table":
            figures.update(float_table(ts, tsfreq, cb, index, distance ** 2,
                                       lambda p: pairwise_distances(x[p])))
        return figures


class FaissPeer:
    @staticmethod
    def prepare(kind, data):
        (ts, tsfreq), (cb, cbfreq) = data
        if kind == "sc":
            # Binary Hamming search: the bits, and the code probabilities made bits.
            return data, (np.packbits(ts.astype(bool), axis=1),
                          np.packbits(cb >= BINARY_ONE // 2, axis=1))
        return data, (np.ascontiguousarray(ts, dtype=np.float32),
                      np.ascontiguousarray(cb, dtype=np.float32))

    @staticmethod
    def compute(kind, prepared):
        import faiss
        ((ts, tsfreq), (cb, cbfreq)), (x, c) = prepared
        if kind == "sc":
            index = faiss.IndexBinaryFlat(ts.shape[1])
            # All queries in one batch: the default of 32 queries per batch costs
            # a parallel region per batch, ruinous on a busy machine.
            index.query_batch_size = max(1, len(x))
            index.add(c)
            index.search(x, 1)
            return None

        def search(queries, base):
            flat = faiss.IndexFlatL2(base.shape[1])
            flat.add(base)
            squared, found = flat.search(queries, 1)
            return found[:, 0], squared[:, 0]

        index, squared = search(x, c)
        forward = float_mse_values(ts, tsfreq, cb, index, squared)
        if kind == "doubleway":
            back, backsquared = search(c, x)
            return exact.double_way_figures(forward,
                                            float_mse_values(cb, cbfreq, ts, back, backsquared))
        figures = exact.mse_figures(forward)
        if kind == "table":
            figures.update(float_table(
                ts, tsfreq, cb, index, squared,
                lambda p: np.sqrt(np.maximum(faiss.pairwise_distances(x[p], x[p]), 0))))
        return figures


def float_table(ts, tsfreq, cb, index, squared, pair_distances):
    """The partition table from a library's assignment, its squared distances to
    the code vectors and its pair distances within each partition."""
    width = ts.shape[1]
    figures = {}
    weighted = 0.0
    for p in range(cb.shape[0]):
        members = np.flatnonzero(index == p)
        freq = int(tsfreq[members].sum())
        sqerror = float(np.dot(tsfreq[members].astype(np.float64),
                               squared[members].astype(np.float64)))
        mse = sqerror / (width * freq) if freq else 0.0
        d = float_spread(pair_distances(members).astype(np.float64), tsfreq[members]) \
            if len(members) > 1 else 0.0
        row = "row %d " % (p + 1)
        figures[row + "freq"] = "%d" % freq
        figures[row + "uniq"] = "%d" % len(members)
        figures[row + "sqerror"] = "%d" % round(sqerror)
        figures[row + "MSE"] = exact.f4(mse)
        figures[row + "dissim"] = exact.f4(d)
        weighted += d * freq
    figures["Average dissimilarity"] = "%f" % (weighted / float(tsfreq.sum()))
    return figures


PEERS = {"numpy": NumpyPeer, "sklearn": SklearnPeer, "faiss": FaissPeer}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--peer", required=True, choices=sorted(PEERS))
    parser.add_argument("--workload", required=True, choices=sorted(BY_NAME))
    parser.add_argument("--data", required=True)
    parser.add_argument("--threads", type=int, required=True)
    args = parser.parse_args()

    workload = BY_NAME[args.workload]
    peer = PEERS[args.peer]
    if args.peer == "faiss":
        import faiss
        faiss.omp_set_num_threads(args.threads)
    data = tuple(load(args.data, name) for name in workload.sets)
    # A warm-up on the first rows starts thread pools and loads what the library
    # loads on first use, so that the timed call is the computation alone.
    rows = WARM_UP_ROWS
    small = tuple((vectors[:rows], freqs[:rows]) if i == 0 or workload.kind == "doubleway"
                  else (vectors, freqs) for i, (vectors, freqs) in enumerate(data))
    peer.compute(workload.kind, peer.prepare(workload.kind, small))
    inputs = peer.prepare(workload.kind, data)
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    figures = peer.compute(workload.kind, inputs)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "base_rss_kb": base, "figures": figures}))


if __name__ == "__main__":
    main()
