#!/usr/bin/python3
"""Times vqconvert against numpy's loadtxt and a Python writer on one CSV.

Makes a CSV of random integer vectors (default 10,000,000 x 16, values 0 to
255), converts it to a training set with vqconvert and with numpy.loadtxt plus
a vectorised Python writer of the same format, checks that both files are
byte for byte the same, and prints the wall time and peak resident memory of
each (measured with /usr/bin/time -v) and their ratios. Then, to show that
vqconvert's memory follows the set it makes and not the text it reads, it
converts a CSV of as many rows drawn from only 1,000 distinct vectors with
--merge.

Run with Debian's Python (it needs python3-numpy):
    /usr/bin/python3 bench/convert_bench.py [--rows N] [--dim D] [--repeat R]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

PYTHON_WRITER = r"""
import sys
import numpy as np

source, target = sys.argv[1], sys.argv[2]
data = np.loadtxt(source, delimiter=",", dtype=np.int64, ndmin=2)
n, d = data.shape
low, high = int(data.min()), int(data.max())
# The fewest bytes per element the format reads back unchanged.
if low < 0:
    width = 4
else:
    width = next(w for w in (1, 2, 3, 4) if high < 256 ** w or w == 4)
header = "VQ TRAINING SET 2.0\n%d\n1\n%d\n%d\n%d\n0\n%d\n0\n%s\n" % (d, n, n, width, high, "-" * 37)
if width == 3:
    elements = np.zeros((n, d, 3), dtype=np.uint8)
    for byte in range(3):
        elements[:, :, byte] = (data >> (8 * (2 - byte))) & 0xFF
    element_type = ("v", "u1", (d * 3,))
    values = elements.reshape(n, d * 3)
else:
    element_type = ("v", ">" + {1: "u1", 2: "u2", 4: "i4"}[width], (d,))
    values = data
records = np.zeros(n, dtype=[("name", "u1"), element_type, ("freq", ">i4")])
records["v"] = values
records["freq"] = 1
with open(target, "wb") as out:
    out.write(header.encode("ascii"))
    records.tofile(out)
"""


def timed(command):
    """Runs a command under /usr/bin/time -v; (seconds, peak RSS in MiB)."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)",
                     result.stderr)
    hours, minutes, seconds = wall.groups()
    elapsed = int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return elapsed, rss / 1024.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--dim", type=int, default=16)
    parser.add_argument("--repeat", type=int, default=1, help="runs of each; the best counts")
    parser.add_argument("--vqconvert", default=os.path.join(here, "..", "build", "vqconvert"))
    parser.add_argument("--folder", default=None, help="work folder (default: a temporary one)")
    args = parser.parse_args()

    folder = args.folder or tempfile.mkdtemp(prefix="convert_bench_")
    os.makedirs(folder, exist_ok=True)
    npy = os.path.join(folder, "data.npy")
    csv = os.path.join(folder, "data.csv")
    ours = os.path.join(folder, "vqconvert.ts")
    theirs = os.path.join(folder, "python.ts")

    rng = np.random.default_rng(12345)
    np.save(npy, rng.integers(0, 256, size=(args.rows, args.dim), dtype=np.int32))
    # The CSV itself is written by vqconvert (np.savetxt takes minutes at this size).
    subprocess.run([args.vqconvert, npy, csv, "--force"], check=True)
    os.remove(npy)
    size = os.path.getsize(csv) / 2**20
    print("CSV: %d x %d, %.0f MiB, in %s" % (args.rows, args.dim, size, folder))

    results = {}
    for name, command in (("vqconvert", [args.vqconvert, csv, ours, "--force"]),
                          ("numpy.loadtxt + Python writer",
                           ["/usr/bin/python3", "-c", PYTHON_WRITER, csv, theirs])):
        runs = [timed(command) for _ in range(args.repeat)]
        results[name] = (min(r[0] for r in runs), min(r[1] for r in runs))

    with open(ours, "rb") as a, open(theirs, "rb") as b:
        same = a.read() == b.read()
    print("outputs identical: %s" % ("yes" if same else "NO"))
    print("%-32s %10s %14s" % ("", "wall (s)", "peak RSS (MiB)"))
    for name, (wall, rss) in results.items():
        print("%-32s %10.2f %14.0f" % (name, wall, rss))
    (w1, r1), (w2, r2) = results.values()
    print("python / vqconvert: %.1f x the time, %.2f x the memory" % (w2 / w1, r2 / r1))
    output = os.path.getsize(ours) / 2**20
    print("training set written: %.0f MiB; vqconvert peak RSS / output size: %.2f" % (output, r1 / output))

    distinct = rng.integers(0, 256, size=(1000, args.dim), dtype=np.int32)
    np.save(npy, distinct[rng.integers(0, 1000, size=args.rows)])
    repeated = os.path.join(folder, "repeated.csv")
    merged = os.path.join(folder, "merged.ts")
    subprocess.run([args.vqconvert, npy, repeated, "--force"], check=True)
    os.remove(npy)
    wall, rss = min(timed([args.vqconvert, repeated, merged, "--merge", "--force"])
                    for _ in range(args.repeat))
    print("vqconvert --merge of %d rows (%.0f MiB) of 1,000 distinct vectors: %.2f s, %.0f MiB peak RSS"
          % (args.rows, os.path.getsize(repeated) / 2**20, wall, rss))
    if not args.folder:
        for path in (csv, ours, theirs, repeated, merged):
            os.remove(path)
        os.rmdir(folder)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
