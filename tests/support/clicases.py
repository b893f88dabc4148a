"""The command-line cases of tests/cli/cases as the Python tests run them
again: where they are, the files a case makes, vqstat's command line read as
vqstat reads it, the file vqstat opens for a name, and a run of a built tool in
a case's folder. The folders come from the environment (VQSTAT_CLI_CASES,
VQ_MAKE_CASE_FILES), as ctest sets it, else from the source tree and its build
folder 'build'."""

import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CASES_DIR = Path(os.environ.get("VQSTAT_CLI_CASES", ROOT / "tests" / "cli" / "cases"))
# Makes a case's input files from their sources, as the C++ case harness does.
MAKE_CASE_FILES = Path(os.environ.get("VQ_MAKE_CASE_FILES",
                                      ROOT / "build" / "tests" / "make_case_files"))

MEASURES = {1: "mse", 2: "sc", 3: "jaccard", 4: "dice"}
TYPE_TEXTS = {b"VQ TRAINING SET": "ts", b"VQ CODEBOOK": "cb", b"VQ PARTITIONING": "pa"}
# Extensions tried for a name without one, in vqstat's order for each name.
EXTENSIONS = (("ts", "cb"), ("cb", "pa", "ts"))


def make_case_files(source, folder):
    """Makes the input files of the case in source inside folder (new)."""
    folder.mkdir()
    made = subprocess.run([str(MAKE_CASE_FILES), str(source), str(folder)],
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stderr


def parse_arguments(args):
    """vqstat's options and the two names, or None for a command line with an
    option vqstat refuses or another number of names."""
    options = {"Q": 2, "P": False, "W": False, "B": False, "D": 1}
    names = []
    for arg in args:
        if not arg.startswith("-"):
            names.append(arg)
            continue
        letter, value = arg[1:2].upper(), arg[2:]
        if letter in "PWB" and value == "":
            options[letter] = True
        elif letter in "QD" and value.isdigit():
            options[letter] = int(value)
        else:
            return None
    if len(names) != 2 or not 0 <= options["Q"] <= 99 or options["D"] not in MEASURES:
        return None
    return options, names


def file_type(path):
    """"ts", "cb" or "pa" by the file's first line; None for anything else."""
    try:
        if not path.is_file():
            return None
        with path.open("rb") as file:
            first = file.readline()
    except OSError:  # a name the system refuses, e.g. too long
        return None
    return next((kind for text, kind in TYPE_TEXTS.items() if first.startswith(text)), None)


def unreadable(path):
    """True for a name that stands for something other than a file."""
    try:
        return path.exists() and not path.is_file()
    except OSError:
        return False


def resolve(folder, name, extensions):
    """The name under which vqstat finds the file, and its kind; (None, None)
    where it finds none."""
    kind = file_type(folder / name)
    if kind is not None:
        return name, kind
    if "." not in Path(name).name:
        for extension in extensions:
            candidate = f"{name}.{extension}"
            if unreadable(folder / candidate):
                return None, None  # vqstat refuses a name it cannot read; no file to compare
            kind = file_type(folder / candidate)
            if kind is not None:
                return candidate, kind
    return None, None


def run_tool(binary, args, folder):
    """Runs binary with args in folder: (stdout, stderr, status)."""
    done = subprocess.run([str(binary), *args], cwd=folder, capture_output=True)
    return done.stdout.decode(errors="surrogateescape"), done.stderr.decode(errors="replace"), \
        done.returncode
