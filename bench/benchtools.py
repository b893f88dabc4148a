"""What the benchmark drivers share: a whole process timed from its start to
its exit, the memory free for a large run, a file's pages dropped from the page
cache, the sets made by makebench and makelarge, and the machine's line.

A driver imports it from its own folder (the script's folder is the first entry
of sys.path when it runs as /usr/bin/python3 bench/<driver>.py)."""

import os
import subprocess
import sys
import time

GIB = 1024 ** 3


def log(text):
    print(text, file=sys.stderr, flush=True)


def spawn(argv, env=None, capture=True, quiet_stderr=False):
    """Runs argv to its end, standard input from /dev/null; its standard output
    read through a pipe (capture) or sent to /dev/null, its standard error
    inherited or sent to /dev/null (quiet_stderr). Returns (seconds, exit
    status, resource usage of wait4, standard output bytes); the seconds are
    the whole process, from before the spawn to after the wait."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
    if capture:
        read, write = os.pipe()
        actions += [(os.POSIX_SPAWN_DUP2, write, 1), (os.POSIX_SPAWN_CLOSE, read)]
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0))
    if quiet_stderr:
        actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env or os.environ, file_actions=actions)
    chunks = []
    if capture:
        os.close(write)
        while True:
            chunk = os.read(read, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if capture:
        os.close(read)
    return seconds, os.waitstatus_to_exitcode(status), usage, b"".join(chunks)


def available_gib():
    """MemAvailable of /proc/meminfo, in GiB."""
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / (1024 ** 2)
    return 0.0


def wait_for_memory(gib):
    """Returns once gib GiB of memory are available, checking every 30 s."""
    while available_gib() < gib:
        log("waiting for %.1f GiB of memory (%.1f available)" % (gib, available_gib()))
        time.sleep(30)


def drop_from_cache(*paths):
    """Drops the files' pages from the page cache, as before a first read."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def make_large(build, count, path, env=None):
    """Makes path, count x 16 8-bit vectors (makelarge), unless it exists."""
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        log("making %s, %d vectors (makelarge; about 21 bytes a vector) ..." % (path, count))
        subprocess.run([os.path.join(build, "bench", "makelarge"), str(count), path], check=True,
                       env=env)
    return path


def make_bench_data(build, folder, seed=1, quick=False, env=None):
    """Makes makebench's sets in folder unless its manifest (written last) says
    they are those of this makebench, seed and scale. Returns the manifest's
    path."""
    makebench = os.path.join(build, "bench", "makebench")
    version = subprocess.run([makebench, "--data-version"], capture_output=True, text=True,
                             check=True).stdout.strip()
    expected = "makebench %s seed %d scale %s" % (version, seed, "quick" if quick else "full")
    manifest = os.path.join(folder, "manifest.txt")
    try:
        with open(manifest) as f:
            current = f.readline().strip()
    except OSError:
        current = None
    if current != expected:
        os.makedirs(folder, exist_ok=True)
        log("making the data in %s (%s) ..." % (folder, expected))
        subprocess.run([makebench, "--seed", str(seed)] + (["--quick"] if quick else []) +
                       [folder], check=True, env=env, stdout=subprocess.DEVNULL)
    return manifest


def machine_line():
    """The processor's model and the number of cores."""
    model = "?"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next((line.split(":", 1)[1].strip() for line in cpuinfo
                          if line.startswith("model name")), "?")
    except OSError:
        pass
    return "%s, %d cores" % (model, os.cpu_count() or 0)
