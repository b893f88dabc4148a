"""The package as a Python user meets it: one version with the tools, a
namespace of its own names only, signatures and docstrings that help() shows
cleanly, and an example in every docstring that runs as written."""

import doctest
import inspect
import os
import pickle
import subprocess

import numpy as np
import pytest

import vqstat


def test_one_version_for_the_package_and_the_tools(tool):
    version = os.environ.get("VQ_PROJECT_VERSION")
    if version is not None:
        assert vqstat.__version__ == version
    converter = tool.parent / "vqconvert"
    printed = subprocess.run([str(converter), "--version"], capture_output=True, text=True,
                             check=True).stdout
    assert printed == f"vqconvert {vqstat.__version__}\n"
    # The banner shows the major and minor numbers: "VQSTAT V.0.23 2.11.98".
    banner = subprocess.run([str(tool)], capture_output=True, text=True).stdout.split()
    major, minor = vqstat.__version__.split(".")[:2]
    assert banner[:2] == ["VQSTAT", f"V.{major}.{minor}"]


def test_the_namespace_holds_the_public_names_only():
    public = {name for name in dir(vqstat) if not name.startswith("_")}
    assert public == set(vqstat.__all__)
    for name in vqstat.__all__:
        assert getattr(vqstat, name).__module__ == "vqstat", name


def test_result_records_keep_their_fields_and_carry_the_facts_of_to_dict(balanced_memory):
    # Callers unpack the records by position: the facts that to_dict() adds
    # (measure, per_vector) are not fields, and copies keep them.
    result = vqstat.evaluate([[0], [1000000]], [[0]], measure="jaccard")
    assert result._fields == ("mse", "mae", "equal", "labels", "distortion")
    way = vqstat.double_way([[0], [1]], [[0], [1]])
    assert way._fields == ("mse", "mae", "equal")
    assert way.per_vector
    for record in (result, way):
        for copy in (pickle.loads(pickle.dumps(record)), record._replace()):
            assert len(copy) == len(record) and copy.to_dict() == record.to_dict()
    assert result._replace(measure="dice").to_dict()["measure"] == "dice"


PUBLIC = {name: getattr(vqstat, name) for name in vqstat.__all__}


@pytest.mark.parametrize("name", [n for n, thing in PUBLIC.items()
                                  if not (inspect.isclass(thing) and issubclass(thing, Warning))])
def test_signatures_name_real_types(name):
    signature = inspect.signature(PUBLIC[name])
    annotations = [p.annotation for p in signature.parameters.values()]
    annotations.append(signature.return_annotation)
    for annotation in annotations:
        assert not isinstance(annotation, str), f"{name}: {annotation!r}"
        assert "ForwardRef" not in repr(annotation), f"{name}: {annotation!r}"


def documented():
    """The package, every public name and the public methods of the classes,
    each with whether its docstring must hold an example (the properties'
    need none): (name, object, example wanted)."""
    yield "vqstat", vqstat, True
    for name, thing in PUBLIC.items():
        yield f"vqstat.{name}", thing, True
        if inspect.isclass(thing) and not issubclass(thing, Warning):
            for member, value in vars(thing).items():
                if member.startswith("_"):
                    continue
                if isinstance(value, property):
                    yield f"vqstat.{name}.{member}", value.fget, False
                elif inspect.isfunction(value):
                    yield f"vqstat.{name}.{member}", value, True


def test_every_docstring_has_an_example_that_runs_as_written(tmp_path, monkeypatch,
                                                             balanced_memory):
    monkeypatch.chdir(tmp_path)  # the examples write their files here
    finder = doctest.DocTestFinder(recurse=False)
    runner = doctest.DocTestRunner()
    for name, thing, wanted in documented():
        assert not wanted or ">>> " in (thing.__doc__ or ""), f"{name}: no example"
        for test in finder.find(thing, name, globs={"vqstat": vqstat, "np": np}):
            runner.run(test)
    assert runner.failures == 0
