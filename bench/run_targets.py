#!/usr/bin/python3
"""The whole-run speed targets of vqstat, each beside its yardstick in one run.

Every figure is the whole process, start to exit, the median over rounds that
run the tool and its yardstick in turn; a ratio is the median of the rounds'
own ratios, so that it holds while the machine's speed drifts:

  start-up   the README example (examples/image4x4, a few KB) against a program
             that only starts (/bin/true): at most 2 ms more.
  1M         1,000,000 x 16 vs 256 codes (makebench's img.ts, img256.cb) on all
             threads against the floor: cat of both files plus the limit kernel
             (search_bench's plain brute-force yardstick of the machine's widest
             vectors) on all threads: at most 2x.
  threads    the same run on 10 threads against 1 thread: at least 5x.
  100M       100,000,000 x 16 vs 256 (makelarge, about 2.1 GB) against cat of
             the files plus the limit kernel (its 1M time x 100): at most 2x,
             for a first run (the files' pages dropped from the page cache
             before each run of either) and for later runs.

    /usr/bin/python3 bench/run_targets.py [--build DIR] [--data DIR]
                                          [--large-data DIR] [--reps N]
                                          [--skip-large]

Needs a build with -DVQ_BENCH=ON (makebench, makelarge, search_bench) and about
11 GB of free memory for the 100M runs, which are skipped with a line without
it.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
from benchtools import (available_gib, drop_from_cache, machine_line,  # noqa: E402
                        make_bench_data, make_large, spawn)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LARGE_VECTORS = 100000000
LARGE_MEMORY_GIB = 11.5  # the 100M run's peak, about 10.5 GiB, and some room


# ---------------------------------------------------------------- processes

def timed_run(argv, env):
    """Runs argv with its standard output read through a pipe and its standard
    error to /dev/null; returns (seconds, status, stdout)."""
    seconds, status, _, out = spawn(argv, env, quiet_stderr=True)
    return seconds, status, out


def quiet_run(argv, env):
    """Runs argv with standard output to /dev/null (cat's floor); returns
    (seconds, status)."""
    seconds, status, _, _ = spawn(argv, env, capture=False)
    return seconds, status


class Rounds:
    """Times of several commands run in turn, round after round, so that a
    ratio is taken within a round while the machine's speed drifts."""

    def __init__(self, names):
        self.times = {name: [] for name in names}
        self.outputs = {name: set() for name in names}

    def median(self, name):
        return statistics.median(self.times[name])

    def fastest(self, name):
        return min(self.times[name])

    def median_ratio(self, numerator, denominator):
        """The median over the rounds of numerator / denominator, where each is
        a name or a list of names whose times are added."""
        def total(names, r):
            names = [names] if isinstance(names, str) else names
            return sum(self.times[n][r] for n in names)
        count = len(next(iter(self.times.values())))
        return statistics.median(total(numerator, r) / total(denominator, r)
                                 for r in range(count))


def run_rounds(commands, env, reps, before=None):
    """commands: (name, how, argv or a function giving seconds, env or None);
    how is "tool" (output read and kept), "quiet" (output to /dev/null) or
    "call"; before: called before every run of a tool or quiet command."""
    rounds = Rounds([c[0] for c in commands])
    for _ in range(reps):
        for name, how, what, own in commands:
            if how == "call":
                rounds.times[name].append(what())
                continue
            if before:
                before()
            if how == "tool":
                seconds, status, out = timed_run(what, own or env)
                rounds.outputs[name].add(out)
            else:
                seconds, status = quiet_run(what, own or env)
            if status != 0:
                sys.exit("%s ended with status %d" % (" ".join(what), status))
            rounds.times[name].append(seconds)
    return rounds


# ---------------------------------------------------------------- yardsticks

def widest_yardstick():
    """The search_bench yardstick of the machine's widest vectors, or None."""
    try:
        with open("/proc/cpuinfo") as f:
            flags = next((line.split() for line in f if line.startswith("flags")), [])
    except OSError:
        flags = []
    if "avx512bw" in flags:
        return "yardstick-avx512"
    if "avx2" in flags:
        return "yardstick-avx2"
    return None


def limit_kernel(args, env, name, which="allthreads"):
    """A function timing one run of search_bench's yardstick name on 1M x 16 vs
    256 on all threads (which: "allthreads", OMP_NUM_THREADS of env, or
    "1thread"): the mean of the benchmark's own iterations."""
    bench = os.path.join(args.build, "bench", "search_bench")

    def once():
        out = subprocess.run([bench, "--benchmark_filter=MSE/1000000x256/%s/%s" % (name, which),
                              "--benchmark_format=json"], env=env, capture_output=True,
                             text=True, check=True).stdout
        return json.loads(out)["benchmarks"][0]["real_time"] / 1000.0  # milliseconds
    return once


# ---------------------------------------------------------------- data

def ensure_data(args, env):
    make_bench_data(args.build, args.data, env=env)
    return os.path.join(args.data, "img.ts"), os.path.join(args.data, "img256.cb")


def ensure_large(args, env):
    return make_large(args.build, LARGE_VECTORS,
                      os.path.join(args.large_data, "large%d.ts" % LARGE_VECTORS), env)


# ---------------------------------------------------------------- report

ROWS = []


def row(target, measured, yardstick, value, bound, met):
    ROWS.append((target, measured, yardstick, value, bound, "met" if met else "NOT met"))
    print("%s: %s against %s -> %s (bound %s): %s"
          % (target, measured, yardstick, value, bound, "met" if met else "NOT met"), flush=True)


def ms(seconds):
    return "%.1f ms" % (seconds * 1000.0) if seconds < 1.0 else "%.2f s" % seconds


def check_one_output(rounds, name, what):
    if len(rounds.outputs[name]) != 1:
        print("note: %s printed %d different outputs over its repetitions"
              % (what, len(rounds.outputs[name])))


def floor_ratios(rounds):
    """The tool against cat plus the limit kernel: the median of the rounds'
    ratios, and the stricter ratio of the tool's median to the fastest cat and
    limit kernel of the run (a busy machine slows the limit kernel on all
    threads more than the tool's run), which decides the target."""
    strict = rounds.median("tool") / (rounds.fastest("cat") + rounds.fastest("limit"))
    return rounds.median_ratio("tool", ["cat", "limit"]), strict


def start_up(args, env):
    example = os.path.join(ROOT, "examples", "image4x4")
    rounds = run_rounds([("tool", "tool", [args.tool, example, example], None),
                         ("true", "tool", ["/bin/true"], None)], env, args.startup_reps)
    check_one_output(rounds, "tool", "the README example")
    extra = rounds.median("tool") - rounds.median("true")
    row("start-up (README example)", ms(rounds.median("tool")),
        "/bin/true %s" % ms(rounds.median("true")), "+%.2f ms" % (extra * 1000.0), "+2 ms",
        extra <= 0.002)


def one_million(args, env, limit, name):
    ts, cb = ensure_data(args, env)
    rounds = run_rounds([("tool", "tool", [args.tool, ts, cb], None),
                         ("cat", "quiet", ["cat", ts, cb], None),
                         ("limit", "call", limit, None)], env, args.reps)
    check_one_output(rounds, "tool", "the 1M run")
    ratio, strict = floor_ratios(rounds)
    row("1M x 16 vs 256, all threads", ms(rounds.median("tool")),
        "cat %s + limit kernel %s (fastest %s + %s)"
        % (ms(rounds.median("cat")), ms(rounds.median("limit")), ms(rounds.fastest("cat")),
           ms(rounds.fastest("limit"))),
        "%.2fx (%.2fx)" % (ratio, strict), "2x", strict <= 2.0)
    threads = run_rounds([("one", "tool", [args.tool, ts, cb], dict(env, OMP_NUM_THREADS="1")),
                          ("ten", "tool", [args.tool, ts, cb], dict(env, OMP_NUM_THREADS="10"))],
                         env, args.reps)
    if threads.outputs["one"] | threads.outputs["ten"] != rounds.outputs["tool"]:
        print("note: the 1M run printed other bytes on 1, 10 or all threads")
    speedup = threads.median_ratio("one", "ten")
    row("1M x 16 vs 256, 10 threads against 1", ms(threads.median("ten")),
        "1 thread %s" % ms(threads.median("one")), "%.2fx" % speedup, "at least 5x",
        speedup >= 5.0)
    # What the machine gives a kernel without serial parts at this moment.
    ten = dict(env, OMP_NUM_THREADS="10")
    kernels = run_rounds([("one", "call", limit_kernel(args, ten, name, "1thread"), None),
                          ("ten", "call", limit_kernel(args, ten, name), None)], env, args.reps)
    print("for comparison, the limit kernel alone: 10 threads %s against 1 thread %s -> %.2fx"
          % (ms(kernels.median("ten")), ms(kernels.median("one")),
             kernels.median_ratio("one", "ten")))
    return cb


def one_hundred_million(args, env, limit, cb):
    if available_gib() < LARGE_MEMORY_GIB:
        print("100M runs skipped: %.1f GiB of memory available, %.1f needed"
              % (available_gib(), LARGE_MEMORY_GIB))
        return
    ts = ensure_large(args, env)
    scale = LARGE_VECTORS / 1000000
    for first in (True, False):
        if not first:
            quiet_run(["cat", ts, cb], env)  # the pages back in the cache
        if available_gib() < LARGE_MEMORY_GIB:
            print("100M runs skipped: memory taken meanwhile")
            return
        before = (lambda: drop_from_cache(ts, cb)) if first else None
        rounds = run_rounds([("tool", "tool", [args.tool, ts, cb], None),
                             ("cat", "quiet", ["cat", ts, cb], None),
                             ("limit", "call", lambda: limit() * scale, None)],
                            env, args.large_reps, before)
        check_one_output(rounds, "tool", "the 100M run")
        ratio, strict = floor_ratios(rounds)
        row("100M x 16 vs 256, %s" % ("first run" if first else "later runs"),
            ms(rounds.median("tool")),
            "cat %s + limit kernel %s, 1M x 100 (fastest %s + %s)"
            % (ms(rounds.median("cat")), ms(rounds.median("limit")), ms(rounds.fastest("cat")),
               ms(rounds.fastest("limit"))),
            "%.2fx (%.2fx)" % (ratio, strict), "2x", strict <= 2.0)


def main():
    parser = argparse.ArgumentParser(description="vqstat's whole-run speed targets.")
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--data", help="folder of makebench's data (default: BUILD/benchdata)")
    parser.add_argument("--large-data", help="folder of the 100M set (default: BUILD/benchdata)")
    parser.add_argument("--reps", type=int, default=7, help="repetitions (default: 7)")
    parser.add_argument("--large-reps", type=int, default=3,
                        help="repetitions of the 100M runs (default: 3)")
    parser.add_argument("--startup-reps", type=int, default=200,
                        help="repetitions of the start-up pair (default: 200)")
    parser.add_argument("--skip-large", action="store_true", help="no 100M runs")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.tool = os.path.join(args.build, "vqstat")
    args.data = os.path.abspath(args.data or os.path.join(args.build, "benchdata"))
    args.large_data = os.path.abspath(args.large_data or args.data)
    for program in ("vqstat", "bench/makebench", "bench/makelarge", "bench/search_bench"):
        if not os.access(os.path.join(args.build, program), os.X_OK):
            sys.exit("%s not found: build with\n  cmake -S . -B %s -DCMAKE_BUILD_TYPE=Release "
                     "-DVQ_BENCH=ON && cmake --build %s -j4" % (program, args.build, args.build))
    env = dict(os.environ)
    env.pop("OMP_NUM_THREADS", None)  # all threads, unless a target says otherwise

    print("vqstat's whole-run targets, %s" % time.strftime("%Y-%m-%d %H:%M"))
    print("machine: %s; load average %.1f at the start" % (machine_line(), os.getloadavg()[0]))
    print("times: whole processes, medians of rounds that run the tool and its yardstick in "
          "turn (%d; start-up %d; 100M %d); a ratio is the median of the rounds' ratios"
          % (args.reps, args.startup_reps, args.large_reps))
    name = widest_yardstick()
    print("limit kernel: %s" % ("search_bench %s/allthreads, 1M x 16 vs 256, run in every "
                                "round" % name if name else "none (no AVX2 on this machine)"))
    start_up(args, env)
    if name is None:
        return
    limit = limit_kernel(args, env, name)
    cb = one_million(args, env, limit, name)
    if not args.skip_large:
        one_hundred_million(args, env, limit, cb)
    print("\n| target | vqstat | yardstick | ratio | bound | |")
    print("|---|---|---|---|---|---|")
    for r in ROWS:
        print("| " + " | ".join(r) + " |")
    print("\nload average %.1f at the end" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
