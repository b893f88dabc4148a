#!/usr/bin/env python3
"""Checks README's "Modules map" against the files git lists.

  check_map.py [SOURCE_DIR]

Every folder that holds a source file (C++, Python, shell, CMake, a completion
script or an executable) must be named in the first column of a row of the
map's tables, as `folder/` (the top folder as `./`); every folder a row names
must hold files. Prints each finding and exits with 1 when there is one; 77
(skipped) outside a git checkout.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
from treecheck import run_check  # noqa: E402

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".py", ".sh", ".bash", ".cmake")
SOURCE_NAMES = ("CMakeLists.txt",)
MAP_HEADING = "## Modules map"


def folder_of(path):
    folder = os.path.dirname(path)
    return folder + "/" if folder else "./"


def map_rows(readme):
    """The folders named in the first column of the map's table rows."""
    with open(readme, encoding="utf-8") as text:
        lines = text.read().splitlines()
    start = lines.index(MAP_HEADING) + 1
    named = set()
    for line in lines[start:]:
        if line.startswith("## "):
            break
        if not line.startswith("| `"):
            continue
        first = line.split("|")[1]
        named.update(f for f in re.findall(r"`([^`]+)`", first) if f.endswith("/"))
    return named


def unmapped_folders(root, files):
    sources = {folder_of(path) for path, executable in files
               if executable or path.endswith(SOURCE_SUFFIXES) or
               os.path.basename(path) in SOURCE_NAMES}
    folders = set()
    for path, _ in files:
        folder = folder_of(path)
        while True:  # a folder holds the files of its subfolders too
            folders.add(folder)
            if folder == "./":
                break
            folder = folder_of(folder.rstrip("/"))
    named = map_rows(os.path.join(root, "README.md"))
    findings = [f"{folder} holds sources but has no row in README's modules map"
                for folder in sorted(sources - named)]
    findings += [f"README's modules map names {folder}, which holds no file"
                 for folder in sorted(named - folders)]
    return findings


if __name__ == "__main__":
    sys.exit(run_check("the modules map", unmapped_folders))
