#!/usr/bin/python3
"""Benchmark of vqstat against the tools its users would otherwise use.

Runs the built vqstat and, where they are installed, the same computation with
numpy (the exact reference), scikit-learn and FAISS, interleaved over several
repetitions, on seeded data that build/bench/makebench writes. Prints, for each
workload and contender, the median wall time, the peak RSS, the time relative to
vqstat's and whether the contender's figures equal the figures vqstat prints.

    /usr/bin/python3 bench/run_peers.py [--build DIR] [--threads N] [--quick]
                                        [--only NAME ...] [--reps N]

Needs a build with -DVQ_BENCH=ON (for makebench and readphases).
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
from benchtools import log, machine_line, make_bench_data  # noqa: E402
from workloads import (PEER_MODULES, PEER_NAMES, PEER_PACKAGES,  # noqa: E402
                       WORKLOADS)

# sizeof(BookNode) on a 64-bit machine: the vector and name pointers, the mean
# and the frequency.
BOOK_NODE_BYTES = 24
MEMORY_TARGET = 1.3
MIB = 1024 * 1024


# ---------------------------------------------------------------- processes

class Run:
    """One finished process: wall seconds, peak RSS in KB, exit status, output."""

    def __init__(self, seconds, rss_kb, status, stdout, stderr):
        self.seconds = seconds
        self.rss_kb = rss_kb
        self.status = status
        self.stdout = stdout
        self.stderr = stderr


# GNU time reports the peak RSS of the one process it starts. The child's own
# wait4 figure would not do: Linux carries the peak of the process that executes
# a program over into the program's figure, so a child of this interpreter would
# never show less than the interpreter's own size.
TIME_PROGRAM = "/usr/bin/time"
HAVE_TIME = os.access(TIME_PROGRAM, os.X_OK)


def run_process(argv, cwd, env):
    """Runs argv to its end; the time is the whole process, start to exit."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as rss:
        timed = [TIME_PROGRAM, "-f", "%M", "-o", rss.name] + argv if HAVE_TIME else argv
        start = time.perf_counter()
        proc = subprocess.Popen(timed, cwd=cwd, env=env, stdout=out, stderr=err,
                                start_new_session=True)
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:  # interrupted: take the measured process down too
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak = usage.ru_maxrss
        if HAVE_TIME:
            lines = rss.read().split()
            peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        out.seek(0)
        err.seek(0)
        return Run(seconds, peak, proc.returncode,
                   out.read().decode(errors="replace"), err.read().decode(errors="replace"))


# ---------------------------------------------------------------- data

def ensure_data(args, env):
    """Makes the data with makebench unless the folder already holds data of the
    same version, seed and scale. Returns the manifest's sets."""
    manifest = make_bench_data(args.build, args.data, args.seed, args.quick, env)
    sets = {}
    with open(manifest) as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "set":
                sets[fields[1]] = {"file": fields[2], "n": int(fields[3]),
                                   "width": int(fields[4]) * int(fields[5])}
    return sets


# ---------------------------------------------------------------- peers

VERSIONS_PROBE = r"""
import json, importlib
found = {}
for key, module in %r.items():
    try:
        found[key] = getattr(importlib.import_module(module), "__version__", "?")
    except Exception:
        found[key] = None
blas = []
try:
    import threadpoolctl
    for pool in threadpoolctl.threadpool_info():
        if pool.get("user_api") == "blas":
            blas.append("%%s %%s %%s" %% (pool.get("internal_api"), pool.get("version"),
                                       pool.get("threading_layer", "")))
except Exception:
    pass
print(json.dumps({"versions": found, "blas": blas}))
"""


def probe_peers(env):
    probe = VERSIONS_PROBE % PEER_MODULES
    result = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                            env=env)
    if result.returncode != 0:
        return {key: None for key in PEER_MODULES}, []
    found = json.loads(result.stdout)
    return found["versions"], found["blas"]


def run_peer(peer, workload, args, env):
    """A peer's measurement in a fresh process: its own compute time and figures,
    and the process's peak RSS."""
    run = run_process([sys.executable, os.path.join(HERE, "peers.py"), "--peer", peer,
                       "--workload", workload.name, "--data", args.data,
                       "--threads", str(args.threads)], HERE, env)
    if run.status != 0:
        return run, None
    report = json.loads(run.stdout.strip().splitlines()[-1])
    run.seconds = report["seconds"]
    return run, report


# ---------------------------------------------------------------- vqstat's figures

def parse_figures(text):
    """The figures of vqstat's report, by the names the peers use."""
    figures = {"TS duplicates": "0", "CB duplicates": "0"}
    for line in text.splitlines():
        m = re.match(r"WARNING: (TrainingSet|Codebook) contains (\d+) duplicates\.", line)
        if m:
            figures[("TS" if m.group(1) == "TrainingSet" else "CB") + " duplicates"] = m.group(2)
            continue
        m = re.match(r"(MSE|MAE) Distortion =(.*)$", line)
        if m:
            values = m.group(2).split()
            if len(values) == 1:
                figures[m.group(1)] = values[0]
            else:
                for direction, value in zip(("TS->CB", "CB->TS", "average"), values):
                    figures["%s %s" % (m.group(1), direction)] = value
            continue
        m = re.match(r"Equal vectors  =(.*)$", line)
        if m:
            values = m.group(1).split()
            if len(values) == 1:
                figures["equal vectors"] = values[0]
            else:
                figures["equal vectors TS->CB"], figures["equal vectors CB->TS"] = values
            continue
        m = re.match(r"\s*(\d+) \|.*\|\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", line)
        if m:
            row = "row %s " % m.group(1)
            for column, value in zip(("freq", "uniq", "sqerror", "MSE", "dissim"), m.groups()[1:]):
                figures[row + column] = value
            continue
        m = re.match(r"(Average dissimilarity|Distortion) = (.*)$", line)
        if m:
            figures[m.group(1)] = m.group(2).strip()
    return figures


def compare(tool, peer):
    """Figures of the peer that differ from vqstat's, as (name, peer, vqstat)."""
    return [(key, value.strip(), tool.get(key, "missing"))
            for key, value in peer.items() if value.strip() != tool.get(key, "missing").strip()]


def agreement(tool, peer):
    if peer is None:
        return "n/a (computes a different measure)"
    differing = compare(tool, peer)
    if not differing:
        return "equal (%d figures: %s)" % (len(peer), summary_of_keys(peer))
    shown = "; ".join("%s %s vs %s" % item for item in differing[:3])
    more = ", ..." if len(differing) > 3 else ""
    return "DIFFER in %d of %d: %s%s" % (len(differing), len(peer), shown, more)


def summary_of_keys(figures):
    names = []
    for key in figures:
        name = "table" if key.startswith("row ") or key == "Average dissimilarity" else key
        name = re.sub(r" (TS->CB|CB->TS|average)$", "", name)
        name = "duplicates" if name.endswith("duplicates") else name
        if name not in names:
            names.append(name)
    return ", ".join(names)


def headline(kind, figures):
    if kind in ("sc", "jaccard", "dice"):
        return "Distortion %s" % figures.get("Distortion", "?")
    if kind == "doubleway":
        return "MSE %s / %s, MAE %s / %s" % tuple(
            figures.get(k, "?") for k in ("MSE TS->CB", "MSE CB->TS", "MAE TS->CB", "MAE CB->TS"))
    text = "MSE %s, MAE %s, equal %s" % tuple(
        figures.get(k, "?") for k in ("MSE", "MAE", "equal vectors"))
    if kind == "table":
        text += ", average dissimilarity %s" % figures.get("Average dissimilarity", "?")
    return text


# ---------------------------------------------------------------- reporting

def median(values):
    return statistics.median(values) if values else None


def mib(kb):
    return kb * 1024 / MIB


def format_row(name, runs, reference, figures):
    times = [r.seconds for r in runs]
    med = median(times)
    peak = max(r.rss_kb for r in runs)
    ratio = "%.2f" % (med / reference) if reference else "-"
    spread = "%.3f..%.3f" % (min(times), max(times))
    base = getattr(runs[0], "base_rss_kb", None)
    rss = "%.1f" % mib(peak) + (" (%.0f)" % mib(base) if base else "")
    return "  %-16s %10.3f  %-15s %16s %8s   %s" % (name, med, spread, rss, ratio, figures)


def table_header():
    return "  %-16s %10s  %-15s %16s %8s   %s" % (
        "contender", "median s", "min..max s", "peak RSS MiB", "/vqstat", "figures")


# ---------------------------------------------------------------- workloads

def title_of(workload, sets):
    first, second = (sets[name] for name in workload.sets)
    return workload.title.format(n=first["n"], m=second["n"], width=first["width"])


def tool_argv(args, workload, sets, options=None):
    names = [sets[name]["file"] for name in workload.sets]
    return [args.tool] + list(workload.options if options is None else options) + names


def run_compare_workload(workload, sets, args, env, peers_found, summary):
    tool_args = tool_argv(args, workload, sets)
    print("\n== %s: %s\n   %s" % (workload.name, title_of(workload, sets),
                                  " ".join(["vqstat"] + tool_args[1:])))
    files = [sets[name]["file"] for name in workload.sets]
    subprocess.run(["cat"] + files, cwd=args.data, stdout=subprocess.DEVNULL, check=True)
    first = run_process(tool_args, args.data, env)  # warm-up, and the figures
    if first.status != 0:
        print("  vqstat failed (status %d):\n%s%s" % (first.status, first.stdout, first.stderr))
        return
    tool_figures = parse_figures(first.stdout)

    peers = [p for p in workload.peers if peers_found.get(p)]
    runs = {name: [] for name in ["vqstat"] + peers}
    reports = {}
    failures = {}
    outputs_differ = False
    for rep in range(args.reps):
        run = run_process(tool_args, args.data, env)
        outputs_differ |= run.stdout != first.stdout or run.status != 0
        runs["vqstat"].append(run)
        log("%s %d/%d: vqstat %.3f s" % (workload.name, rep + 1, args.reps, run.seconds))
        for peer in peers:
            if peer in failures:
                continue
            run, report = run_peer(peer, workload, args, env)
            if report is None:
                failures[peer] = run
                continue
            run.base_rss_kb = report["base_rss_kb"]
            runs[peer].append(run)
            reports.setdefault(peer, report["figures"])
            log("%s %d/%d: %s %.3f s" % (workload.name, rep + 1, args.reps, peer, run.seconds))

    reference = median([r.seconds for r in runs["vqstat"]])
    print(table_header())
    print(format_row("vqstat", runs["vqstat"], reference, headline(workload.kind, tool_figures)))
    row = {"vqstat": reference}
    for peer in peers:
        if peer in failures:
            tail = "\n".join(failures[peer].stderr.strip().splitlines()[-3:])
            print("  %-16s failed (status %d): %s" % (PEER_NAMES[peer], failures[peer].status,
                                                      tail))
            continue
        print(format_row(PEER_NAMES[peer], runs[peer], reference,
                         agreement(tool_figures, reports[peer])))
        row[peer] = median([r.seconds for r in runs[peer]])
        row[peer + " figures"] = (reports[peer] is None and "n/a") or \
            ("equal" if not compare(tool_figures, reports[peer]) else "differ")
    if outputs_differ:
        print("  WARNING: vqstat's output or status differed between repetitions")
    row["vqstat peak"] = mib(max(r.rss_kb for r in runs["vqstat"]))
    if workload.name == "img256":
        print(memory_line(workload, sets, row["vqstat peak"]))
    summary.append((workload, sets, row))


def sets_bytes(workload, sets):
    """The two sets as vqstat holds them: per vector its elements as 32-bit
    integers and its BookNode."""
    return sum(sets[name]["n"] * (sets[name]["width"] * 4 + BOOK_NODE_BYTES)
               for name in workload.sets)


def memory_line(workload, sets, peak):
    size = sets_bytes(workload, sets) / MIB
    count = sum(sets[name]["n"] for name in workload.sets)
    width = sets[workload.sets[0]]["width"]
    return ("  memory: the two sets as vqstat stores them take %.1f MiB (%s vectors x "
            "(%d x 4 + %d) bytes); vqstat's peak %.1f MiB is %.2fx that (target: at most %.1fx)"
            % (size, format(count, ","), width, BOOK_NODE_BYTES, peak, peak / size,
               MEMORY_TARGET))


def run_reading_workload(workload, sets, args, env, summary):
    """Reading and duplicate counting: cat as the floor, a -W run that stops after
    reading (sets of different sizes), the phases timed inside one process, and
    the full run they are a share of."""
    files = [sets[name]["file"] for name in workload.sets]
    print("\n== %s: %s" % (workload.name, title_of(workload, sets)))
    readphases = os.path.join(args.build, "bench", "readphases")
    contenders = [
        ("cat > /dev/null", ["cat"] + files),
        ("vqstat -W", tool_argv(args, workload, sets)),
        ("vqstat", tool_argv(args, workload, sets, options=())),
        ("readphases", [readphases] + files),
    ]
    subprocess.run(["cat"] + files, cwd=args.data, stdout=subprocess.DEVNULL, check=True)
    runs = {name: [] for name, _ in contenders}
    for rep in range(args.reps):
        for name, argv in contenders:
            run = run_process(argv, args.data, env)
            if run.status != 0:
                print("  %s failed (status %d): %s" % (name, run.status, run.stderr.strip()))
                return
            runs[name].append(run)
        log("%s %d/%d" % (workload.name, rep + 1, args.reps))
    if "sizes differ" not in runs["vqstat -W"][0].stdout:
        print("  vqstat -W did not stop at the size check:\n" + runs["vqstat -W"][0].stdout)
        return

    phases = {}
    for run in runs["readphases"]:
        for line in run.stdout.splitlines():
            name, seconds = line.split()[:2]
            phases.setdefault(name, []).append(float(seconds))
    phase = {name: median(values) for name, values in phases.items()}
    full = median([r.seconds for r in runs["vqstat"]])
    cat = median([r.seconds for r in runs["cat > /dev/null"]])
    readonly = median([r.seconds for r in runs["vqstat -W"]])

    print(table_header())
    labels = {"cat > /dev/null": "cat", "vqstat -W": "vqstat -W", "vqstat": "vqstat (full)"}
    for name in ("cat > /dev/null", "vqstat -W", "vqstat"):
        print(format_row(labels[name], runs[name], full, ""))
    print("  cat: %s > /dev/null; vqstat -W: the sets differ in size, so the run stops after "
          "reading, duplicate counting and the partitioning set-up" % " ".join(files))
    print("  phases inside one process (readphases, the tool's module calls in its order):")
    for name in ("read-training-set", "read-codebook", "duplicates-training-set",
                 "partitioning", "duplicates-codebook"):
        print("    %-24s %8.3f s" % (name, phase[name]))
    duplicates = phase["duplicates-training-set"] + phase["duplicates-codebook"]
    reading = phase["read-training-set"] + phase["read-codebook"]
    print("  duplicate counting: %.3f s, %.1f%% of the full run (%.3f s; target: under 10%%)"
          % (duplicates, 100 * duplicates / full, full))
    print("  reading both files: %.3f s, %.1fx the time of cat (%.3f s); the run that stops "
          "after reading: %.1fx" % (reading, reading / cat, cat, readonly / cat))
    summary.append((workload, sets, {"vqstat": readonly, "cat": cat, "duplicates": duplicates,
                                     "reading": reading, "full": full,
                                     "vqstat peak": mib(max(r.rss_kb
                                                            for r in runs["vqstat -W"]))}))


def print_summary(summary, peers_found):
    print("\n== summary (median seconds; in brackets the time relative to vqstat's)\n")
    peers = [p for p in PEER_NAMES if peers_found.get(p)]
    header = ["run", "vqstat"] + [PEER_NAMES[p] for p in peers] + ["vqstat peak RSS", "figures"]
    print("| " + " | ".join(header) + " |")
    print("|---|" + "---:|" * (len(header) - 2) + "---|")
    for workload, sets, row in summary:
        if workload.kind == "reading":
            cells = ["-"] * len(peers)
            note = "duplicate counting %.0f%% of the full run; reading %.1fx cat" % (
                100 * row["duplicates"] / row["full"], row["reading"] / row["cat"])
        else:
            cells = []
            notes = []
            for p in peers:
                if p in row:
                    cells.append("%.3f (%.2f)" % (row[p], row[p] / row["vqstat"]))
                    notes.append("%s %s" % (PEER_NAMES[p].split()[0], row[p + " figures"]))
                else:
                    cells.append("-")
            note = ", ".join(notes)
        line = [title_of(workload, sets), "%.3f" % row["vqstat"]] + cells + [
            "%.0f MiB" % row["vqstat peak"], note]
        print("| " + " | ".join(line) + " |")


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(
        description="vqstat against numpy, scikit-learn and FAISS on seeded workloads.")
    parser.add_argument("--build", default="build",
                        help="build folder with vqstat and bench/makebench (default: build)")
    parser.add_argument("--data", help="folder of the generated data "
                        "(default: BUILD/benchdata, or BUILD/benchdata-quick with --quick)")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)),
                        help="threads for everyone (default: all cores)")
    parser.add_argument("--quick", action="store_true", help="smaller sets, for a short run")
    parser.add_argument("--only", action="append", choices=[w.name for w in WORKLOADS],
                        metavar="NAME", help="run only this workload (may be repeated): "
                        + ", ".join(w.name for w in WORKLOADS))
    parser.add_argument("--reps", type=int, default=3, help="repetitions (default: 3)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the data (default: 1)")
    args = parser.parse_args()
    # Stopped from outside: end through the same path as an interrupt, which
    # takes the process being measured down with the driver.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))

    args.build = os.path.abspath(args.build)
    args.tool = os.path.join(args.build, "vqstat")
    if args.data is None:
        args.data = os.path.join(args.build, "benchdata-quick" if args.quick else "benchdata")
    args.data = os.path.abspath(args.data)
    for program in (args.tool, os.path.join(args.build, "bench", "makebench"),
                    os.path.join(args.build, "bench", "readphases")):
        if not os.access(program, os.X_OK):
            sys.exit("%s not found: build with\n  cmake -S . -B %s -DCMAKE_BUILD_TYPE=Release "
                     "-DVQ_BENCH=ON && cmake --build %s -j4" % (program, args.build, args.build))

    threads = str(args.threads)
    env = dict(os.environ, OMP_NUM_THREADS=threads, OPENBLAS_NUM_THREADS=threads,
               MKL_NUM_THREADS=threads)
    sets = ensure_data(args, env)
    versions, blas = probe_peers(env)
    peers_found = {p: versions.get(p) is not None for p in PEER_NAMES}

    print("vqstat against the peers, %s" % time.strftime("%Y-%m-%d %H:%M"))
    load = os.getloadavg()[0]
    print("machine: %s; load average %.1f at the start" % (machine_line(), load))
    if load > 1.0:
        print("note: other work is running; timings on all cores suffer from it, OpenMP "
              "code the most")
    print("threads: %s for everyone (OMP_NUM_THREADS, OPENBLAS_NUM_THREADS; FAISS "
          "omp_set_num_threads)" % threads)
    print("vqstat: %s; data: %s (seed %d, %s scale); %d repetitions, interleaved"
          % (args.tool, args.data, args.seed, "quick" if args.quick else "full", args.reps))
    for peer in PEER_NAMES:
        if peers_found[peer]:
            extra = " (BLAS: %s)" % "; ".join(blas) if peer == "numpy" and blas else ""
            print("peer: %s %s%s" % (PEER_NAMES[peer], versions[peer], extra))
        else:
            print("peer skipped: %s (%s is not installed for %s)"
                  % (PEER_NAMES[peer], PEER_PACKAGES[peer], sys.executable))
    print("times: vqstat's whole process, start to exit; a peer's own compute time in a fresh "
          "process, interpreter start, imports and data loading excluded")
    print("peak RSS: the whole process (%s); in brackets a peer's peak before its "
          "computation (interpreter, libraries, data)"
          % ("GNU time" if HAVE_TIME else
             "wait4, at least this driver's own size: install the Debian package time"))
    print("figures: the peer's figures compared with those vqstat prints, digit for digit")

    summary = []
    selected = [w for w in WORKLOADS if not args.only or w.name in args.only]
    for workload in selected:
        if workload.kind == "reading":
            run_reading_workload(workload, sets, args, env, summary)
        else:
            run_compare_workload(workload, sets, args, env, peers_found, summary)
    print_summary(summary, peers_found)
    print("\nload average %.1f at the end" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
