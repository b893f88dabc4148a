"""vqeval's figures are vqstat's: every command-line case of vqstat that
succeeds is run again through `vqeval --format json` with the same options,
and each figure vqstat printed must equal the JSON figure rounded as vqstat
rounds it; a case vqstat refuses, vqeval refuses too (status 1). The same
runs as CSV, read back with the csv module, give the JSON's numbers exactly.

Needs only Python's standard library; the tools and the case-file maker come
from the environment (VQSTAT_BINARY, VQEVAL_BINARY, VQ_MAKE_CASE_FILES,
VQSTAT_CLI_CASES), else from the folder 'build'."""

import csv
import io
import json
import os
import re
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from clicases import (CASES_DIR, EXTENSIONS, MEASURES, make_case_files,  # noqa: E402
                      parse_arguments, resolve, run_tool)

BUILD = ROOT / "build"
VQSTAT = Path(os.environ.get("VQSTAT_BINARY", BUILD / "vqstat"))
VQEVAL = Path(os.environ.get("VQEVAL_BINARY", BUILD / "vqeval"))
CASES = sorted(str(p.parent.relative_to(CASES_DIR)) for p in CASES_DIR.rglob("args")
               if not (p.parent / "tool").exists())


def vqeval_command(args):
    """vqstat's options and names, or None for a command line vqeval has no
    counterpart of (bad options, a wrong number of names, a stream)."""
    parsed = parse_arguments(args)
    if parsed is None or any(name.startswith("/dev/") for name in parsed[1]):
        return None
    return parsed


def second_is_partitioning(folder, name):
    """Whether vqstat takes the second name as a partitioning."""
    return resolve(folder, name, EXTENSIONS[1])[1] == "pa"


def vqeval_arguments(options, names, partitioning):
    """vqeval's command line for vqstat's: the options that take effect in
    vqstat's run (the table and the double way belong to MSE, the double way
    to a vector set as second file, and the two exclude each other)."""
    args = ["--measure", MEASURES[options["D"]]]
    mse = options["D"] == 1
    doubleway = mse and options["W"] and not partitioning
    if doubleway:
        args.append("--double-way")
    elif mse and options["P"]:
        args.append("--table")
    return args + names


def f94(value):
    return f"{value:9.4f}"


def printed_figures(stdout, options, doubleway):
    """The figures vqstat printed, as text: a list of fields per report line."""
    lines = [line for line in stdout.splitlines() if line.strip()]
    if options["D"] != 1:
        found = [re.search(r"Distortion = (.*)$", line) for line in lines]
        return {"distortion": [m.group(1).strip() for m in found if m][-1]}
    if options["Q"] == 0:
        # The one-line report: the figures are the last fields of the line
        # before the table (or the last line).
        last = next(i for i, line in enumerate(lines) if line.startswith("ind ")) - 1 \
            if options["P"] and not doubleway else len(lines) - 1
        fields = lines[last].split()
        if doubleway:
            return {"mse": fields[-3:]}
        return {"mse": [fields[-3]], "mae": [fields[-2]], "equal": [fields[-1]]}
    figures = {}
    for key, caption in (("mse", "MSE Distortion ="), ("mae", "MAE Distortion ="),
                         ("equal", "Equal vectors  =")):
        line = next(line for line in lines if line.startswith(caption))
        figures[key] = line[len(caption):].split()
    return figures


def table_rows(stdout):
    lines = stdout.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("ind "))
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("Average dissimilarity = "):
            return rows, line.split("= ")[1]
        index, vector, figures = line.split("|")
        rows.append((int(index), vector.split(), figures.split()))
    raise AssertionError("no average dissimilarity line")


def check_figures(stdout, result, options, doubleway):
    printed = printed_figures(stdout, options, doubleway)
    if options["D"] != 1:
        assert printed["distortion"] == f94(result["distortion"]).strip()
        return
    if doubleway:
        both = result["double_way"]
        assert printed["mse"] == [f94(v).strip() for v in both["mse"]]
        if "mae" in printed:
            assert printed["mae"] == [f94(v).strip() for v in both["mae"]]
            assert printed["equal"] == [str(v) for v in both["equal"]]
        return
    assert printed["mse"] == [f94(result["mse"]).strip()]
    assert printed["mae"] == [f94(result["mae"]).strip()]
    assert printed["equal"] == [str(result["equal"])]
    assert result["distortion"] == result["mse"]


def check_table(stdout, result):
    rows, average = table_rows(stdout)
    table = result["table"]
    assert len(rows) == len(table)
    for (index, vector, figures), row in zip(rows, table):
        assert index == row["index"] + 1
        if len(vector) == len(row["code_vector"]):  # with blanks between the elements
            assert [int(e) for e in vector] == row["code_vector"]
        freq, uniq, sqerror, mse, dissimilarity = figures
        assert (int(freq), int(uniq), int(sqerror)) == (row["freq"], row["uniq"], row["sqerror"])
        assert (mse, dissimilarity) == (f94(row["mse"]).strip(), f94(row["dissimilarity"]).strip())
    assert average == f"{result['average_dissimilarity']:f}"


def check_csv(folder, args, result):
    """The CSV output read back with the csv module equals the JSON."""
    out, err, status = run_tool(VQEVAL, ["--format", "csv", "--quiet", *args], folder)
    assert status == 0, err
    records = list(csv.DictReader(io.StringIO(out)))
    if "table" in result:
        assert len(records) == len(result["table"])
        for record, row in zip(records, result["table"]):
            vector = [int(record[f"code_vector_{j}"]) for j in range(len(row["code_vector"]))]
            assert vector == row["code_vector"]
            for key in ("index", "freq", "uniq", "sqerror"):
                assert int(record[key]) == row[key]
            for key in ("mse", "dissimilarity"):
                assert float(record[key]) == row[key]
        return
    values = {record["name"]: record["value"] for record in records}
    expected = {}
    for key in ("mse", "mae", "equal", "distortion"):
        if key in result:
            expected[key] = result[key]
    for key, figures in result.get("double_way", {}).items():
        for j, value in enumerate(figures):
            expected[f"double_way.{key}.{j}"] = value
    assert set(values) == set(expected)
    for key, value in expected.items():
        assert (int(values[key]) if isinstance(value, int) else float(values[key])) == value


@pytest.mark.parametrize("case", CASES)
def test_figures_are_vqstats(case, tmp_path):
    source = CASES_DIR / case
    parsed = vqeval_command((source / "args").read_text().splitlines())
    if parsed is None:
        pytest.skip("a command line vqeval has no counterpart for")
    options, names = parsed
    folder = tmp_path / "files"
    make_case_files(source, folder)
    args = (source / "args").read_text().splitlines()
    stdout, stderr, status = run_tool(VQSTAT, args, folder)
    partitioning = second_is_partitioning(folder, names[1])
    evalargs = vqeval_arguments(options, names, partitioning)
    out, err, evalstatus = run_tool(VQEVAL, ["--format", "json", *evalargs], folder)
    if status != 0 or "ERROR" in stdout or stderr:
        assert evalstatus == 1, f"vqstat refused, vqeval did not:\n{stdout}{stderr}\n{out}"
        assert out == "" and err.startswith("vqeval: ")
        return
    assert evalstatus == 0, err
    result = json.loads(out)
    assert result["schema"] == 1
    doubleway = "--double-way" in evalargs
    check_figures(stdout, result, options, doubleway)
    if "--table" in evalargs:
        check_table(stdout, result)
    # vqstat's warnings are vqeval's too: its modules' warnings word for word.
    module = [line[len("WARNING: "):] for line in stdout.splitlines()
              if line.startswith("WARNING:") and "duplicates" not in line]
    assert [w.split(": ", 1)[1] for w in result["warnings"] if "duplicate" not in w] == module
    check_csv(folder, evalargs, result)
