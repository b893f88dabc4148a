"""The package's figures are the tool's: every command-line case is run through
the built tool and through the package, and each report line the tool printed
is rebuilt from the package's results with the tool's formats. A case the
tool refuses, the package refuses too (the modules' messages word for word,
without "ERROR: " and after the name of the file read where a file is at
fault); the modules' warnings are the tool's too. For every run the tool
completes, vqeval --format json on the same files gives the figures of the
package's to_dict(), and its table the package's columns."""

import json
import re
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import vqstat

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from clicases import (CASES_DIR, EXTENSIONS, MEASURES, make_case_files,  # noqa: E402
                      parse_arguments, resolve, run_tool)

CASES = sorted(str(p.parent.relative_to(CASES_DIR)) for p in CASES_DIR.rglob("args"))

# The tool's own refusals, worded with its file names, and what the package
# says instead.
TOOL_REFUSALS = [
    (r"Codebook \S+ contains no vectors\.", r"contains no vectors"),
    (r"Training set \S+ has a total frequency of 0\.", r"training set has a total frequency of 0"),
    (r"Codebook has a total frequency of 0\.", r"second set has a total frequency of 0"),
    (r"Vectors of \S+ have (\d+) elements but those of \S+ have (\d+)\.",
     r"have \1 elements but those of the codebook have \2"),
    (r"TrainingSet and Codebook sizes differ\.", r"differ in size"),
    (r"\S+ is a partitioning and cannot serve as training set\.", r""),
    (r"Error sum exceeds the 64-bit range\.", r"^Error sum exceeds the 64-bit range\.$"),
]


def element_width(maxvalue):
    if maxvalue == 0:
        return 1
    return len(str(abs(maxvalue))) + (1 if maxvalue < 0 else 0)


def table_lines(table, maxvalue, noblanks):
    width = element_width(maxvalue)
    lines = []
    for p, row in enumerate(table.rows):
        elements = [f"{e:{width}d}" for e in table.codebook[p]]
        area = "".join(elements) + " " if noblanks else "".join(e + " " for e in elements)
        lines.append(f"{p + 1:3d} | {area}| {row.freq:5d} {row.uniq:5d} {row.sqerror:8d} "
                     f"{row.mse:9.4f} {row.dissimilarity:9.4f}")
    lines.append(f"Average dissimilarity = {table.average_dissimilarity:f}")
    return lines


def package_report(folder, options, names, kinds):
    """Runs the package as the tool runs: reads both files, then computes.
    Returns the report lines it expects, or raises the package's exception."""
    ts = vqstat.read(folder / names[0])
    if kinds[1] == "pa":
        second = vqstat.read_partitioning(folder / names[1], ts)
        maxvalue = ts.max_value
    else:
        second = vqstat.read(folder / names[1])
        maxvalue = second.max_value
    verbose = options["Q"] > 0
    if options["D"] != 1:
        figure = vqstat.evaluate(ts, second, measure=MEASURES[options["D"]]).distortion
        return [f"Distortion = {figure:9.4f}"], None
    if options["W"] and kinds[1] != "pa":
        mse, mae, equal = vqstat.double_way(ts, second)[:3]
        if not verbose:
            return [f"{mse[0]:9.4f} {mse[1]:9.4f} {mse[2]:9.4f}"], None
        return ["                  TS->CB    CB->TS    Average",
                f"MSE Distortion = {mse[0]:9.4f} {mse[1]:9.4f} {mse[2]:9.4f}",
                f"MAE Distortion = {mae[0]:9.4f} {mae[1]:9.4f} {mae[2]:9.4f}",
                f"Equal vectors  = {equal[0]:9d} {equal[1]:9d}"], None
    result = vqstat.evaluate(ts, second)
    if verbose:
        lines = [f"MSE Distortion = {result.mse:9.4f}", f"MAE Distortion = {result.mae:9.4f}",
                 f"Equal vectors  = {result.equal:5d}"]
    else:
        lines = [f"{result.mse:9.4f} {result.mae:9.4f} {result.equal:5d}"]
    table = None
    if options["P"]:
        table = table_lines(vqstat.partition_table(ts, second), maxvalue, options["B"])
    return lines, table


def python_text(text):
    """A module's message as the package words it: without "ERROR: " or
    "WARNING: " ("ERROR reading ..." becomes "error reading ...")."""
    for prefix in ("ERROR: ", "WARNING: "):
        if text.startswith(prefix):
            return text[len(prefix):]
    return "error " + text[len("ERROR "):] if text.startswith("ERROR ") else text


def file_prefix(folder, names):
    """The start of a message about one of the files: its name and ': '."""
    return "(?:" + "|".join(re.escape(f"{folder / name}: ") for name in names) + ")"


def expected_refusal(stdout, stderr, prefix):
    """The exception the package must raise for a refused run: its type and a
    pattern of its text (prefix: the pattern of a file name that may stand
    before a module's message)."""
    if stderr:
        return ValueError, f"^{prefix}?" + re.escape(python_text(stderr.strip())) + "$"
    for tool_text, package_text in TOOL_REFUSALS:
        found = re.search("ERROR: " + tool_text, stdout)
        if found:
            return ValueError, found.expand(package_text)
    return None


def check_against_tool(tool, folder, args, options, names, kinds):
    stdout, stderr, status = run_tool(tool, args, folder)
    prefix = file_prefix(folder, names)
    refusal = expected_refusal(stdout, stderr, prefix)
    if refusal is not None:
        exception, pattern = refusal
        with pytest.raises(exception, match=pattern):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", vqstat.VQWarning)
                package_report(folder, options, names, kinds)
        return
    assert status == 0, stdout + stderr

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", vqstat.VQWarning)
        lines, table = package_report(folder, options, names, kinds)
    # The modules' warnings are the tool's too; the duplicate counts are its own.
    tool_warnings = [line for line in stdout.splitlines()
                     if line.startswith("WARNING:") and "duplicates" not in line]
    assert len(caught) == len(tool_warnings)
    for warning, line in zip(caught, tool_warnings):
        assert re.fullmatch(prefix + re.escape(python_text(line)), str(warning.message))

    printed = stdout.splitlines()
    for line in lines:
        assert any(p.endswith(line) for p in printed), f"{line!r} not in\n{stdout}"
    if table is not None:
        caption = next(i for i, p in enumerate(printed) if p.startswith("ind "))
        assert printed[caption + 1:caption + 1 + len(table)] == table
    check_against_vqeval(tool, folder, options, names, kinds)


def package_results(folder, options, names, kinds):
    """vqeval's options for the tool's, and the package's results of the run:
    (options, the results whose to_dict() vqeval's JSON holds, the table)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vqstat.VQWarning)
        ts = vqstat.read(folder / names[0])
        if kinds[1] == "pa":
            second = vqstat.read_partitioning(folder / names[1], ts)
        else:
            second = vqstat.read(folder / names[1])
    measure = MEASURES[options["D"]]
    if measure != "mse":
        return ["--measure", measure], [vqstat.evaluate(ts, second, measure=measure)], None
    if options["W"] and kinds[1] != "pa":
        return ["--double-way"], [vqstat.double_way(ts, second)], None
    if not options["P"]:
        return [], [vqstat.evaluate(ts, second)], None
    table = vqstat.partition_table(ts, second)
    return ["--table"], [vqstat.evaluate(ts, second), table], table


TABLE_COLUMNS = ("index", "freq", "uniq", "sqerror", "mse", "dissimilarity")


def check_against_vqeval(tool, folder, options, names, kinds):
    arguments, results, table = package_results(folder, options, names, kinds)
    run = subprocess.run([str(tool.parent / "vqeval"), "--format", "json", "--quiet",
                          "--from", kinds[0], "--second-from", kinds[1], *arguments, *names],
                         cwd=folder, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    document = json.loads(run.stdout)
    for result in results:
        for key, value in result.to_dict().items():
            assert document[key] == value, key
    if table is not None:
        rows = document["table"]
        for column in TABLE_COLUMNS:
            assert np.array_equal(getattr(table, column),
                                  np.array([row[column] for row in rows],
                                           dtype=getattr(table, column).dtype)), column
        assert table.codebook.tolist() == [row["code_vector"] for row in rows]


@pytest.mark.parametrize("case", CASES)
def test_figures_are_the_tools(case, tool, tmp_path, balanced_memory):
    source = CASES_DIR / case
    if (source / "tool").exists():
        pytest.skip("a case of another tool")
    args = (source / "args").read_text().splitlines()
    parsed = parse_arguments(args)
    if parsed is None:
        pytest.skip("a command line the package has no counterpart for")
    options, names = parsed
    folder = tmp_path / "files"
    make_case_files(source, folder)
    resolved = [resolve(folder, name, ext) for name, ext in zip(names, EXTENSIONS)]
    names = [name for name, _ in resolved]
    kinds = [kind for _, kind in resolved]
    if None in kinds or kinds == ["cb", "pa"]:
        pytest.skip("names the tool does not accept as a pair of files")
    check_against_tool(tool, folder, args, options, names, kinds)


# Elements at the ends of 32 bits with large frequencies, whose error sums
# come near or beyond 64 bits: the figures, or the refusal, are the tool's.
EXTREMES = [
    ([[2**31 - 1]], [4], [[-2**31]]),
    ([[2**31 - 1, 2**31 - 1], [-2**31, 0]], [2**31 - 2, 1], [[-2**31, -2**31], [0, 0]]),
    ([[2**31 - 1, -2**31]] * 3, [1, 2**30, 2**30 - 2], [[2**31 - 1, 2**31 - 1]]),
]


@pytest.mark.parametrize("vectors, freqs, codebook", EXTREMES)
@pytest.mark.parametrize("args", [["-Q0"], ["-P"], ["-W"]])
def test_extreme_values_as_the_tool(vectors, freqs, codebook, args, tool, tmp_path,
                                    balanced_memory):
    vqstat.write(tmp_path / "t.ts", vectors, freqs=freqs)
    vqstat.write(tmp_path / "c.cb", codebook, freqs=[1] * len(codebook), kind="cb")
    options, names = parse_arguments([*args, "t.ts", "c.cb"])
    check_against_tool(tool, tmp_path, [*args, "t.ts", "c.cb"], options, names, ["ts", "cb"])
