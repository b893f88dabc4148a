"""What the tree checks share: the files git lists, and how a check ends. Each
finding is printed on a line of its own; the status is 1 when there is one,
0 when there is none, and 77 outside a git checkout (which ctest counts as
skipped)."""
import subprocess
import sys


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


def run_check(what, check):
    """Runs check(root, files) on the tree named by the first argument (the
    current folder without one), files as listed_files gives them; prints its
    findings and returns the status. what names the check in the line printed
    outside a checkout."""
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    files = listed_files(root)
    if files is None:
        print(f"not a git checkout: {what} not checked")
        return 77
    findings = check(root, files)
    for finding in findings:
        print(finding)
    return 1 if findings else 0
