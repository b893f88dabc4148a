#!/usr/bin/python3
"""Streamed runs (a memory budget, VQ_MEMORY) beside runs that hold their sets.

  100M   100,000,000 x 16 8-bit vectors (makelarge, about 2.1 GB) vs 256 and vs
         4096 codes (makebench's img256.cb, img4096.cb), held in memory and
         streamed with VQ_MEMORY=1G, in turn: the median wall time and the
         largest peak RSS of each; targets
         for the streamed run vs 256: peak RSS at most 1.2 GiB, wall time at
         most 1.5x the run in memory.
  1G     10^9 x 16 8-bit vectors (about 21 GB) vs 256 codes streamed with
         VQ_MEMORY=4G: peak RSS at most 4 GiB, wall time at most 2x the floor:
         two reads of the file (cat, its pages dropped from the page cache
         first) plus the search (the 100M run's search x 10, from runphases).
         Only with --billion (about 21 GB of disk for the set and 16 GB for
         the duplicate buckets in TMPDIR).

Every 100M streamed run's output is compared with the run in memory byte for
byte; the 1G run's report is printed.

    /usr/bin/python3 bench/run_streamed.py [--build DIR] [--data DIR] [--billion] [--reps N]

Needs a build with -DVQ_BENCH=ON (makebench, makelarge, runphases) and about
11 GB of free memory for the 100M runs in memory, which wait for it.
"""

import argparse
import os
import statistics
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
from benchtools import (GIB, drop_from_cache, make_bench_data, make_large, spawn,  # noqa: E402
                        wait_for_memory)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IN_MEMORY_GIB = 11.5  # the 100M run's peak, about 10.5 GiB, and some room


def run(argv, env=None, stdout=True):
    """Runs argv; returns (seconds, peak RSS in bytes, stdout bytes)."""
    seconds, status, usage, out = spawn(argv, env, capture=stdout)
    if status != 0:
        sys.exit("%s ended with status %d" % (" ".join(argv), status))
    return seconds, usage.ru_maxrss * 1024, out


def make_data(build, data, billion):
    bench = os.path.join(data, "bench")
    make_bench_data(build, bench)
    sets = {"100M": (100000000, os.path.join(data, "large100m.ts"))}
    if billion:
        sets["1G"] = (1000000000, os.path.join(data, "large1g.ts"))
    for count, path in sets.values():
        make_large(build, count, path)
    return bench, sets


def env_with(**settings):
    env = dict(os.environ)
    env.pop("VQ_MEMORY", None)
    env.update(settings)
    return env


def row(name, seconds, rss, note=""):
    print("| %s | %.2f s | %.2f GiB | %s |" % (name, seconds, rss / GIB, note), flush=True)


def hundred_million(vqstat, bench, path, reps):
    """The 100M runs, in memory and streamed in turn, reps times each: medians
    of the wall times, the largest peak RSS."""
    for codes in ("img256.cb", "img4096.cb"):
        codebook = os.path.join(bench, codes)
        held, streamed = [], []
        for _ in range(reps):
            wait_for_memory(IN_MEMORY_GIB)
            # A budget above any run here holds the set (the default, half of the
            # memory available, may not).
            held.append(run([vqstat, path, codebook], env_with(VQ_MEMORY="64G")))
            streamed.append(run([vqstat, path, codebook], env_with(VQ_MEMORY="1G")))
        same = all(h[2] == s[2] for h, s in zip(held, streamed))
        wall = [statistics.median(r[0] for r in runs) for runs in (held, streamed)]
        rss = [max(r[1] for r in runs) for runs in (held, streamed)]
        row("100M x 16 vs %s, in memory" % codes[3:-3], wall[0], rss[0])
        row("100M x 16 vs %s, VQ_MEMORY=1G" % codes[3:-3], wall[1], rss[1],
            "%s; %.2fx the time in memory" % ("output equal" if same else "OUTPUT DIFFERS",
                                              wall[1] / wall[0]))
        if codes == "img256.cb":
            print("  target: peak RSS at most 1.2 GiB: %s; wall at most 1.5x: %s" % (
                "met" if rss[1] <= 1.2 * GIB else "NOT MET",
                "met" if wall[1] <= 1.5 * wall[0] else "NOT MET"), flush=True)


def search_seconds(build, bench, path):
    wait_for_memory(IN_MEMORY_GIB)
    out = run([os.path.join(build, "bench", "runphases"), path,
               os.path.join(bench, "img256.cb")])[2].decode()
    for line in out.splitlines():
        if line.startswith("search"):
            return float(line.split()[1])
    sys.exit("runphases printed no search time")


def billion(vqstat, bench, path, search100m):
    cat = []
    for _ in range(2):
        drop_from_cache(path)
        cat.append(run(["cat", path], stdout=False)[0])
    floor = sum(cat) + 10 * search100m
    drop_from_cache(path)
    seconds, rss, out = run([vqstat, path, os.path.join(bench, "img256.cb")],
                            env_with(VQ_MEMORY="4G"))
    row("10^9 x 16 vs 256, VQ_MEMORY=4G", seconds, rss,
        "floor %.1f s (cat %.1f s + %.1f s, search 10 x %.2f s): %.2fx" % (
            floor, cat[0], cat[1], search100m, seconds / floor))
    print("  target: peak RSS at most 4 GiB: %s; wall at most 2x the floor: %s" % (
        "met" if rss <= 4 * GIB else "NOT MET", "met" if seconds <= 2 * floor else "NOT MET"))
    print(out.decode().rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--data", help="folder of the sets (default: BUILD/streamdata)")
    parser.add_argument("--billion", action="store_true", help="also the 10^9 set")
    parser.add_argument("--reps", type=int, default=3, help="repetitions of the 100M runs")
    args = parser.parse_args()
    data = args.data or os.path.join(args.build, "streamdata")
    vqstat = os.path.join(args.build, "vqstat")
    bench, sets = make_data(args.build, data, args.billion)
    print("| run | wall | peak RSS | |\n|---|---:|---:|---|", flush=True)
    hundred_million(vqstat, bench, sets["100M"][1], args.reps)
    if args.billion:
        billion(vqstat, bench, sets["1G"][1], search_seconds(args.build, bench, sets["100M"][1]))


if __name__ == "__main__":
    main()
