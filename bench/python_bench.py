#!/usr/bin/python3
"""The Python package against the tool on the large example: 1,000,000 training
vectors of 16 elements against 256 code vectors (makeexamples --large).

Runs, side by side and alternating so that both meet the same load:
  the tool:  vqstat -Q0 large.ts large.cb, the whole process;
  Python:    vqstat.evaluate on the two sets in memory (int32 rows, used in
             place), the same after reading both files, and evaluate on the
             vectors as uint8 (converted once) and in Fortran order.
Prints the best wall time of each and its ratio to the tool's run; exits with
status 1 when evaluate takes more than 1.2 times the tool's run.

    /usr/bin/python3 bench/python_bench.py [--build build] [--folder /tmp/large] [--runs 3]
"""

import argparse
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
from benchtools import spawn  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]


def best_of(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def run_tool(tool, training, codebook):
    """Wall time and peak memory (MB) of one run of the tool."""
    elapsed, status, usage, output = spawn([str(tool), "-Q0", str(training), str(codebook)])
    if status != 0:
        sys.exit(f"the tool failed: {output!r}")
    return elapsed, usage.ru_maxrss / 1024, output.decode().split()[2:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--folder", type=Path, default=Path("/tmp/large"))
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()

    sys.path.insert(0, str(options.build / "python"))
    import numpy as np
    import vqstat

    training, codebook = options.folder / "large.ts", options.folder / "large.cb"
    if not (training.is_file() and codebook.is_file()):
        options.folder.mkdir(parents=True, exist_ok=True)
        subprocess.run([str(options.build / "makeexamples"), "--large", str(options.folder)],
                       check=True, stdout=subprocess.DEVNULL)
    tool = options.build / "vqstat"
    # A child's peak memory counts the parent's size at the fork, so the
    # tool's is taken before this process holds the sets.
    _, tool_memory, _ = run_tool(tool, training, codebook)

    ts, cb = vqstat.read(training), vqstat.read(codebook)
    small = ts.replace(vectors=ts.vectors.astype(np.uint8))
    fortran = ts.replace(vectors=np.asfortranarray(ts.vectors))
    result = vqstat.evaluate(ts, cb)

    tool_times = []
    timings = {"evaluate": [], "read + evaluate": [], "evaluate, uint8": [],
               "evaluate, Fortran order": []}
    for _ in range(options.runs):
        elapsed, _, figures = run_tool(tool, training, codebook)
        tool_times.append(elapsed)
        timings["evaluate"].append(best_of(1, lambda: vqstat.evaluate(ts, cb)))
        timings["read + evaluate"].append(best_of(1, lambda: vqstat.evaluate(
            vqstat.read(training), vqstat.read(codebook))))
        timings["evaluate, uint8"].append(best_of(1, lambda: vqstat.evaluate(small, cb)))
        timings["evaluate, Fortran order"].append(best_of(1, lambda: vqstat.evaluate(fortran, cb)))

    printed = [f"{result.mse:9.4f}".strip(), f"{result.mae:9.4f}".strip(), str(result.equal)]
    if printed != figures:
        sys.exit(f"figures differ: tool {figures}, package {printed}")
    tool_best = min(tool_times)
    print(f"{len(ts)} x {ts.vectors.shape[1]} against {len(cb)}, best of {options.runs}, "
          f"OMP_NUM_THREADS={os.environ.get('OMP_NUM_THREADS', 'unset')}")
    print(f"  {'tool, whole run':28s} {tool_best:7.3f} s   peak {tool_memory:6.0f} MB")
    for name, times in timings.items():
        best = min(times)
        print(f"  {name:28s} {best:7.3f} s   {best / tool_best:5.2f} x the tool")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"  peak of this Python process (both sets and their copies held): {peak:.0f} MB")
    ratio = min(timings["evaluate"]) / tool_best
    print(f"evaluate within 1.2x of the tool: {'yes' if ratio <= 1.2 else 'no'} ({ratio:.2f})")
    return 0 if ratio <= 1.2 else 1


if __name__ == "__main__":
    sys.exit(main())
