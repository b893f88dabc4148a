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
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".py", ".sh", ".bash", ".cmake")
SOURCE_NAMES = ("CMakeLists.txt",)
MAP_HEADING = "## Modules map"


def listed_files(root):
    """(path, executable) of every file git lists, or None outside a checkout."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-s"], capture_output=True, text=True)
    if listed.returncode != 0:
        return None
    files = []
    for line in listed.stdout.splitlines():
        mode, _, rest = line.partition(" ")
        files.append((rest.split("\t", 1)[1], mode == "100755"))
    return files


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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    files = listed_files(root)
    if files is None:
        print("not a git checkout: the modules map not checked")
        return 77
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
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
