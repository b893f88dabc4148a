"""Fixtures of the package's tests. ctest sets PYTHONPATH to the built package
and names the built tool and the command-line cases; run by hand from the
source folder, the build folder 'build' is used."""

import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

if "VQSTAT_BINARY" not in os.environ:
    sys.path.insert(0, str(ROOT / "build" / "python"))


@pytest.fixture(scope="session")
def tool():
    path = Path(os.environ.get("VQSTAT_BINARY", ROOT / "build" / "vqstat")).resolve()
    if not path.is_file():
        pytest.fail(f"the tool is not built: {path}")
    return path


@pytest.fixture
def balanced_memory():
    """Checks after the test that every block of the modules was released."""
    import vqstat

    yield
    allocated, released = vqstat.memory_counts()
    assert allocated == released
