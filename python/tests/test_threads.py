"""Calls release the GIL while they compute, run one at a time when several
threads call at once, and give the same figures for any thread count of the
modules."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np

import vqstat

RNG = np.random.default_rng(11)


def test_other_threads_run_while_a_call_computes():
    training = RNG.integers(0, 256, size=(200_000, 16), dtype=np.int32)
    codebook = RNG.integers(0, 256, size=(256, 16), dtype=np.int32)
    done = threading.Event()
    span = []

    def compute():
        try:
            start = time.perf_counter()
            vqstat.evaluate(training, codebook)
            span.extend([start, time.perf_counter()])
        finally:
            done.set()  # a call that raises ends the wait too

    stamps = []
    worker = threading.Thread(target=compute)
    worker.start()
    while not done.is_set():
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    assert span, "the call raised"
    start, end = span
    middle = [t for t in stamps if start + (end - start) / 4 < t < end - (end - start) / 4]
    assert middle, f"no other thread ran during the {end - start:.3f} s of the call"


def test_calls_from_several_threads_give_their_own_figures():
    problems = [(RNG.integers(0, 50, size=(3000, 4)), RNG.integers(0, 50, size=(20, 4)))
                for _ in range(8)]
    expected = [vqstat.partition_table(t, c).rows for t, c in problems]
    results = [None] * len(problems)

    def compute(i):
        for _ in range(3):
            results[i] = vqstat.partition_table(*problems[i]).rows

    threads = [threading.Thread(target=compute, args=(i,)) for i in range(len(problems))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected
    allocated, released = vqstat.memory_counts()
    assert allocated == released


FIGURES = """
import numpy as np, vqstat
rng = np.random.default_rng(5)
t = rng.integers(0, 9, size=(5000, 8)); c = rng.integers(0, 9, size=(64, 8))
bits = rng.integers(0, 2, size=(5000, 8)) * 1000000
print(vqstat.evaluate(t, c)[:3], vqstat.evaluate(t, c).labels.tolist())
print(vqstat.partition_table(t, c).rows, vqstat.double_way(t[:64], c))
for m in ("sc", "jaccard", "dice"):
    print(repr(vqstat.evaluate(bits, c % 2 * 700000, measure=m).distortion))
"""


def test_figures_do_not_depend_on_the_thread_count():
    outputs = []
    for threads in ("1", "3"):
        environment = dict(os.environ, OMP_NUM_THREADS=threads,
                           PYTHONPATH=os.pathsep.join(sys.path))
        run = subprocess.run([sys.executable, "-c", FIGURES], env=environment,
                             capture_output=True, text=True, check=True)
        outputs.append(run.stdout)
    assert outputs[0] == outputs[1]


# A table of about 2 x 10^10 pairs: some seconds on one thread, many times
# the time of one of its steps.
INTERRUPTED = """
import numpy as np, vqstat
rng = np.random.default_rng(3)
training = rng.integers(0, 64, size=(2_000_000, 4), dtype=np.int32)
labels = (np.arange(len(training)) % 100).astype(np.int32)
print("start", flush=True)
try:
    vqstat.partition_table(training, labels)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", *vqstat.memory_counts())
"""


def test_ctrl_c_ends_a_long_table_promptly_and_releases_its_blocks():
    environment = dict(os.environ, OMP_NUM_THREADS="1", PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED], env=environment,
                             stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "start\n"
    time.sleep(0.5)  # into the table
    sent = time.perf_counter()
    child.send_signal(signal.SIGINT)
    output, _ = child.communicate(timeout=600)
    elapsed = time.perf_counter() - sent
    word, allocated, released = output.split()
    assert word == "interrupted"
    assert allocated == released
    # A step of the table takes about a tenth of a second (some seconds under
    # the address sanitizer).
    assert elapsed < (10.0 if "libasan" in os.environ.get("LD_PRELOAD", "") else 2.0)
