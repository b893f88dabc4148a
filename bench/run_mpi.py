#!/usr/bin/python3
"""vqstat-mpi on one machine beside vqstat.

  bytes   vqstat-mpi on 2, 3 and 4 ranks against vqstat on the benchmark's
          runs: plain and -P (1M x 16 vs 4096), -D2, -D3, -D4 (100K x 64
          binary vs 256), -W (100K vs 100K), and 100M x 16 vs 4096: the
          output of every run compared byte for byte.
  scale   100M x 16 8-bit vectors (makelarge, about 2.1 GB) vs 4096 codes
          (makebench's img4096.cb): vqstat on 12 threads holding the set
          (VQ_MEMORY above its size), and vqstat-mpi on 1 x 12, 2 x 6 and
          4 x 3 ranks x threads: wall time, the largest peak RSS of a rank
          and the most bytes a rank sent (VQ_MPI_STATS), in the merges and in
          the record exchanges (the duplicate count). Targets for 4 x 3:
          every rank's peak RSS at most 0.3x vqstat's, wall time at most
          1.25x.
  merges  the bytes rank 0 sends in each phase of the plain run on 4 ranks,
          for 10M and 100M vectors: the figures' merges the same for any size
          of the set.
  streamed  the 100M run on 4 x 3 with VQ_MEMORY=1G for each rank (the ranks
          stream their shares) beside vqstat and the ranks that hold theirs.

    /usr/bin/python3 bench/run_mpi.py [--build DIR] [--data DIR]
        [--only bytes|scale|merges|streamed]

Needs a build with vqstat-mpi (VQ_MPI) and, where the sets are not in DATA
yet, -DVQ_BENCH=ON (makebench, makelarge); about 11 GB of free memory for the
100M runs, which wait for it. mpirun runs with --bind-to none, so that a rank's
threads spread over the cores.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
from benchtools import GIB, make_bench_data, make_large, wait_for_memory  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IN_MEMORY_GIB = 11.5  # the 100M run's peak, about 9.3 GiB, and some room
STATS = re.compile(rb"vqstat-mpi: rank (\d+) of (\d+): (\d+) bytes sent \((\d+) in record "
                   rb"exchanges\), peak RSS (\d+) KiB")


def run(argv, env):
    """Runs argv; returns (seconds, stdout, stderr)."""
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s ended with status %d:\n%s" % (" ".join(argv), done.returncode,
                                                   done.stderr.decode()))
    return seconds, done.stdout, done.stderr


def environment(threads, **settings):
    env = dict(os.environ)
    env.pop("VQ_MEMORY", None)
    env["OMP_NUM_THREADS"] = str(threads)
    env.update(settings)
    return env


def vqstat(build, args, threads):
    """vqstat's run: (seconds, peak RSS, stdout, stderr), its peak from /usr/bin/time."""
    seconds, out, err = run(["/usr/bin/time", "-f", "peak %M", os.path.join(build, "vqstat")] +
                            args, environment(threads, VQ_MEMORY="64G"))
    at = err.rfind(b"peak ")
    return seconds, int(err[at + 5:].split()[0]) * 1024, out, err[:at]


def mpirun(build, ranks, oversubscribe=False):
    """mpirun's command line of vqstat-mpi on ranks ranks, each rank's threads
    free to spread over the cores; --allow-run-as-root where this runs as root."""
    argv = ["mpirun", "--quiet", "--bind-to", "none"] + (["--oversubscribe"] if oversubscribe
                                                          else []) + ["-np", str(ranks)]
    if os.geteuid() == 0:
        argv.insert(1, "--allow-run-as-root")
    return argv + [os.path.join(build, "vqstat-mpi")]


def run_stats(build, args):
    """vqstat-mpi on 4 x 3 with VQ_MPI_STATS: its standard error whole."""
    return run(mpirun(build, 4) + args, environment(3, VQ_MPI_STATS="1"))[2]


def vqstat_mpi(build, args, ranks, threads, oversubscribe=True, **settings):
    """vqstat-mpi's run: (seconds, the ranks' statistics, stdout, stderr without them)."""
    seconds, out, err = run(mpirun(build, ranks, oversubscribe) + args,
                            environment(threads, VQ_MPI_STATS="1", **settings))
    stats = [tuple(int(x) for x in m.groups()) for m in STATS.finditer(err)]
    rest = b"".join(line for line in err.splitlines(keepends=True)
                    if not line.startswith(b"vqstat-mpi: rank "))
    return seconds, stats, out, rest


def make_data(build, data):
    bench = os.path.join(data, "bench")
    make_bench_data(build, bench)
    sets = {}
    for name, count in (("10M", 10000000), ("100M", 100000000)):
        sets[name] = make_large(build, count,
                                os.path.join(data, "large%dm.ts" % (count // 1000000)))
    return bench, sets


def same_bytes(build, bench, sets):
    print("| run | ranks | output |\n|---|---|---|", flush=True)
    b = lambda name: os.path.join(bench, name)
    runs = [("plain", [b("img.ts"), b("img4096.cb")]), ("-P", ["-P", b("img.ts"), b("img4096.cb")]),
            ("-D2", ["-D2", b("bin.ts"), b("binp256.cb")]),
            ("-D3", ["-D3", b("bin.ts"), b("bin256.cb")]),
            ("-D4", ["-D4", b("bin.ts"), b("bin256.cb")]), ("-W", ["-W", b("dwa.ts"), b("dwb.ts")]),
            ("100M plain", [sets["100M"], b("img4096.cb")])]
    for name, args in runs:
        if name.startswith("100M"):
            wait_for_memory(IN_MEMORY_GIB)
        _, _, out, err = vqstat(build, args, 12)
        for ranks in (2, 3, 4):
            if name.startswith("100M"):
                wait_for_memory(IN_MEMORY_GIB)
            _, _, mpiout, mpierr = vqstat_mpi(build, args, ranks, 12 // ranks)
            same = mpiout == out and mpierr == err
            print("| %s | %d | %s |" % (name, ranks, "equal" if same else "DIFFERS"), flush=True)


def scale(build, bench, sets):
    args = ["-Q0", sets["100M"], os.path.join(bench, "img4096.cb")]
    wait_for_memory(IN_MEMORY_GIB)
    seconds, peak, out, _ = vqstat(build, args, 12)
    print("\n| 100M x 16 vs 4096 | wall | peak RSS (largest rank) | sent by a rank: merges | "
          "record exchanges |\n|---|---:|---:|---:|---:|", flush=True)
    print("| vqstat, 12 threads | %.2f s | %.2f GiB | | |" % (seconds, peak / GIB), flush=True)
    for ranks, threads in ((1, 12), (2, 6), (4, 3)):
        wait_for_memory(IN_MEMORY_GIB)
        mseconds, stats, mout, _ = vqstat_mpi(build, args, ranks, threads)
        rss = max(s[4] for s in stats) * 1024
        merges = max(s[2] - s[3] for s in stats)
        exchanged = max(s[3] for s in stats)
        note = "" if mout == out else " OUTPUT DIFFERS"
        print("| vqstat-mpi, %d x %d | %.2f s (%.2fx) | %.2f GiB (%.2fx) | %d B | %.0f MB |%s" % (
            ranks, threads, mseconds, mseconds / seconds, rss / GIB, rss / peak, merges,
            exchanged / 1e6, note), flush=True)
        if ranks == 4:
            print("  targets: every rank's peak RSS at most 0.3x: %s; wall at most 1.25x: %s" % (
                "met" if rss <= 0.3 * peak else "NOT MET",
                "met" if mseconds <= 1.25 * seconds else "NOT MET"), flush=True)


PHASE = re.compile(rb"(\w[\w ]*) \d+ ms \(cpu \d+ ms, sent (\d+) B")


def merges(build, bench, sets):
    """The bytes rank 0 sent in each phase (VQ_MPI_STATS) of the plain run."""
    print("\n| plain run, 4 ranks x 3 threads, rank 0 sent | reading (the ranges' summaries) | "
          "duplicates | the figures' merges |\n|---|---:|---:|---:|")
    for name in ("10M", "100M"):
        wait_for_memory(IN_MEMORY_GIB)
        argv = [sets[name], os.path.join(bench, "img4096.cb")]
        err = run_stats(build, argv)
        sent = {}
        for line in err.splitlines():
            if line.startswith(b"vqstat-mpi: rank 0 phases:"):
                sent = {m.group(1).decode().strip(): int(m.group(2)) for m in PHASE.finditer(line)}
        figures = sum(v for k, v in sent.items() if k not in ("start", "read", "duplicates"))
        print("| %s x 16 vs 4096 | %d B | %.0f MB | %d B |" % (
            name, sent.get("read", 0), sent.get("duplicates", 0) / 1e6, figures), flush=True)


def streamed(build, bench, sets):
    args = [sets["100M"], os.path.join(bench, "img4096.cb")]
    wait_for_memory(IN_MEMORY_GIB)
    seconds, peak, out, err = vqstat(build, args, 12)
    print("\n| 100M x 16 vs 4096, 4 x 3 | wall | peak RSS (largest rank) | output |\n"
          "|---|---:|---:|---|", flush=True)
    print("| vqstat, 12 threads | %.2f s | %.2f GiB | |" % (seconds, peak / GIB), flush=True)
    for name, settings in (("holding their shares", {}), ("streaming, VQ_MEMORY=1G", {"VQ_MEMORY": "1G"})):
        wait_for_memory(IN_MEMORY_GIB)
        mseconds, stats, mout, rest = vqstat_mpi(build, args, 4, 3, False, **settings)
        rss = max(s[4] for s in stats) * 1024
        print("| vqstat-mpi, %s | %.2f s | %.2f GiB | %s |" % (
            name, mseconds, rss / GIB, "equal" if (mout, rest) == (out, err) else "DIFFERS"),
            flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--data", help="folder of the sets (default: BUILD/mpidata)")
    parser.add_argument("--only", choices=("bytes", "scale", "merges", "streamed"),
                        help="one part only")
    args = parser.parse_args()
    bench, sets = make_data(args.build, args.data or os.path.join(args.build, "mpidata"))
    for name, part in (("bytes", same_bytes), ("scale", scale), ("merges", merges),
                       ("streamed", streamed)):
        if args.only in (None, name):
            part(args.build, bench, sets)


if __name__ == "__main__":
    main()
