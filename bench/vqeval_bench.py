#!/usr/bin/python3
"""vqeval against vqstat on the benchmark's workloads (the data makebench
writes, as bench/run_peers.py uses it): each workload run by both tools in
turn, vqstat, vqeval, vqstat, ..., so that both meet the same load, and the
ratio of vqeval's wall time to vqstat's taken pair by pair. The .ts/.cb
workloads run `vqeval --format json` on the same files as vqstat; the .npy
workload gives vqeval the 1,000,000 x 16 set as the .npy array that makebench
writes beside img.ts. Prints, per workload, the median wall times, the median
of the pairs' ratios with its range, the median ratio of the processor
time (user and system), the target of the wall-time ratio (1.1 for the .ts/.cb
workloads, 1.3 for the .npy one) and whether the figures agree (vqeval's JSON
rounded as vqstat prints it); exits with status 1 when a median ratio misses
its target or a figure differs.

    /usr/bin/python3 bench/vqeval_bench.py [--build build] [--data DIR] [--runs 15] [--only NAME]

Needs a build with -DVQ_BENCH=ON (for bench/makebench). On a machine shared
with other work the ratios are what to compare; the wall times move with the
load.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
from benchtools import make_bench_data  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]

# name, vqstat's options and sets, vqeval's options and sets, target ratio
WORKLOADS = (
    ("img256", ["img.ts", "img256.cb"], ["img.ts", "img256.cb"], 1.1),
    ("img4096", ["img.ts", "img4096.cb"], ["img.ts", "img4096.cb"], 1.1),
    ("part16", ["-P", "part.ts", "part16.cb"], ["--table", "part.ts", "part16.cb"], 1.1),
    ("sc", ["-D2", "bin.ts", "binp256.cb"], ["--measure", "sc", "bin.ts", "binp256.cb"], 1.1),
    ("jaccard", ["-D3", "bin.ts", "bin256.cb"], ["--measure", "jaccard", "bin.ts", "bin256.cb"],
     1.1),
    ("dice", ["-D4", "bin.ts", "bin256.cb"], ["--measure", "dice", "bin.ts", "bin256.cb"], 1.1),
    ("doubleway", ["-W", "dwa.ts", "dwb.ts"], ["--double-way", "dwa.ts", "dwb.ts"], 1.1),
    ("img256.npy", ["img.ts", "img256.cb"], ["img.npy", "img256.cb"], 1.3),
)


def ensure_data(build, data):
    makebench = build / "bench" / "makebench"
    if not makebench.is_file():
        sys.exit(f"{makebench} is missing: configure with -DVQ_BENCH=ON and build")
    make_bench_data(str(build), str(data))


def timed(argv, folder):
    """Wall seconds, processor seconds (user and system, all threads) and the
    standard output of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.stdout.close()
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return elapsed, usage.ru_utime + usage.ru_stime, output.decode()


def printed(stdout, key):
    """The figure vqstat printed under its caption."""
    for line in stdout.splitlines():
        if line.startswith(key):
            return line[len(key):].split()
    return None


def agree(vqstat_out, vqeval_out):
    result = json.loads(vqeval_out)
    if "double_way" in result:
        return printed(vqstat_out, "MSE Distortion =") == \
            [f"{v:.4f}" for v in result["double_way"]["mse"]]
    if "mse" in result:
        return printed(vqstat_out, "MSE Distortion =") == [f"{result['mse']:.4f}"] and \
            printed(vqstat_out, "Equal vectors  =") == [str(result["equal"])]
    return printed(vqstat_out, "Distortion =") == [f"{result['distortion']:.4f}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--data", type=Path, default=None)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", action="append", default=[])
    options = parser.parse_args()
    data = options.data or options.build / "benchdata"
    ensure_data(options.build, data)
    build = options.build.resolve()
    vqstat, vqeval = str(build / "vqstat"), str(build / "vqeval")

    print(f"{'workload':<12} {'vqstat s':>9} {'vqeval s':>9} {'ratio':>7} {'range':>15} "
          f"{'cpu ratio':>9} {'target':>6}  result")
    failed = False
    for name, tool_args, eval_args, target in WORKLOADS:
        if options.only and name not in options.only:
            continue
        a = [vqstat, *tool_args]
        b = [vqeval, "--format", "json", "--quiet", *eval_args]
        _, _, tool_out = timed(a, data)
        _, _, eval_out = timed(b, data)  # one of each first, not timed
        same = agree(tool_out, eval_out)
        times_a, times_b, ratios, cpu = [], [], [], []
        for _ in range(options.runs):
            ta, ca, _ = timed(a, data)
            tb, cb, _ = timed(b, data)
            times_a.append(ta)
            times_b.append(tb)
            ratios.append(tb / ta)
            cpu.append(cb / ca if ca > 0 else float("nan"))
        ratio = statistics.median(ratios)
        met = ratio <= target
        failed |= not met or not same
        print(f"{name:<12} {statistics.median(times_a):9.3f} {statistics.median(times_b):9.3f} "
              f"{ratio:7.3f} {min(ratios):7.3f}-{max(ratios):<7.3f} {statistics.median(cpu):9.3f} "
              f"{target:6.1f}  {'met' if met else 'NOT met'}{'' if same else ', FIGURES DIFFER'}")
        sys.stdout.flush()
    print(f"(median of {options.runs} pairs; {os.cpu_count()} cores, load average "
          f"{os.getloadavg()[0]:.1f})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
