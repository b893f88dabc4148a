"""The package as a Python user meets it: one version with the tools."""

import os
import subprocess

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
