#!/usr/bin/env python3
"""Fails when an include breaks the one-way dependencies of the programs.

Usage: check_include_graph.py PROJECT_ROOT

The three programs sit side by side and share only common/:
- src/ (the analyser), meter/ and tone/ include nothing of one another;
- common/ includes nothing of any program.

Inside the analyser, run/ drives the stages and the stages meet through the
workspace: a file of input/, analysis/ or output/ may include nothing of run/
but run/workspace.h, and nothing of another stage folder; run/workspace.h (and
the grid it brings) includes no stage.

Inside the meter, a folder includes only itself, the folders after it in
METER_ORDER and common/:
    cli -> live -> report -> measure -> pass -> statistics -> weighting
        -> demodulation -> survey -> capture -> wav -> common
the stages read from the report back to the file. capture/ (the live sources
and the recorder) is the file's counterpart for a session: it brings frames
decoded with wav/'s own scaling and needs nothing else. live/ (a session on a
sound card or a pipe) stands between the command line and the report, whose
exports its final figures go through. The four between
pass/ and capture/ keep the order a recording passes them, backwards: statistics/ builds its
bands from weighting/'s filters, and nothing of them reaches back up. The
files at meter/ itself (the entry point) may include any folder. pass/ may or
may not exist; every other folder of the order must, and a folder outside the
order is a fault until it is given its place.
"""
import pathlib
import re
import sys

ANALYSER_STAGES = ("input", "analysis", "output")
ANALYSER_RECORD = {"run/workspace.h", "run/measurement_grid.h"}
METER_ORDER = ("cli", "live", "report", "measure", "pass", "statistics", "weighting",
               "demodulation", "survey", "capture", "wav")
METER_OPTIONAL = {"pass"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
PROGRAMS = ("src", "meter", "tone", "common")


def subfolders(folder):
    return {p.name for p in folder.iterdir() if p.is_dir()} if folder.is_dir() else set()


class Tree:
    """Where each included name lives, the way the build's include paths find it:
    beside the including file first, then "meter/..." and "tone/..." from the
    project root, then the folders of common/ and of src/ by their names."""

    def __init__(self, root):
        self.root = root.resolve()
        self.common_folders = subfolders(self.root / "common")
        self.analyser_folders = subfolders(self.root / "src")

    @staticmethod
    def owner(relative):
        """(program, folder, path inside the program) of a root-relative path, or
        None outside the programs; the folder is "" for a file at the program's top."""
        parts = pathlib.PurePosixPath(relative).parts
        if len(parts) < 2 or parts[0] not in PROGRAMS:
            return None
        return parts[0], (parts[1] if len(parts) > 2 else ""), "/".join(parts[1:])

    def locate(self, including, included):
        """The root-relative path that `included` names from the file `including`."""
        here = pathlib.PurePosixPath(including).parent
        if (self.root / here / included).is_file() or included.startswith(".."):
            kept = []
            for part in (here / included).parts:
                if part == "..":
                    if not kept:
                        return None
                    kept.pop()
                elif part != ".":
                    kept.append(part)
            return "/".join(kept)
        first = included.split("/")[0]
        if first in ("meter", "tone"):
            return included
        if first in self.common_folders:
            return f"common/{included}"
        if first in self.analyser_folders:
            return f"src/{included}"
        return None


def analyser_faults(source, target):
    _, folder, inner = Tree.owner(source)
    program, target_folder, target_inner = target
    if program not in ("src", "common"):
        return [f"the analyser includes nothing of {program}/"]
    if program == "common":
        return []
    faults = []
    if folder in ANALYSER_STAGES and target_folder == "run" and target_inner != "run/workspace.h":
        faults.append("a stage reaches run/ only through run/workspace.h")
    if folder in ANALYSER_STAGES and target_folder in ANALYSER_STAGES and target_folder != folder:
        faults.append("stage folders do not include one another")
    if inner in ANALYSER_RECORD and target_folder in ANALYSER_STAGES:
        faults.append("the workspace includes no stage")
    return faults


def meter_faults(source, target):
    folder = Tree.owner(source)[1]
    program, target_folder, _ = target
    order = " -> ".join(METER_ORDER)
    if program not in ("meter", "common"):
        return [f"the meter includes nothing of {program}/"]
    if program == "common" or folder == "" or target_folder == folder:
        return []
    if target_folder == "":
        return [f"meter/{folder}/ does not include the entry point"]
    if target_folder not in METER_ORDER:
        return [f"meter/{target_folder}/ has no place in the meter's order {order}"]
    if folder in METER_ORDER and METER_ORDER.index(target_folder) < METER_ORDER.index(folder):
        return [f"meter/{folder}/ comes before meter/{target_folder}/ in {order}"]
    return []


def faults_of(tree, source, included):
    """Every rule that `source` (root-relative) breaks by including `included`."""
    located = tree.locate(source, included)
    target = Tree.owner(located) if located else None
    if target is None:
        return []  # the system's and the libraries' headers
    program = Tree.owner(source)[0]
    if program == "src":
        return analyser_faults(source, target)
    if program == "meter":
        return meter_faults(source, target)
    if program == "tone" and target[0] not in ("tone", "common"):
        return [f"the tone generator includes nothing of {target[0]}/"]
    if program == "common" and target[0] != "common":
        return [f"common/ includes nothing of {target[0]}/"]
    return []


def layout_faults(tree):
    faults = []
    for program in PROGRAMS:
        if not (tree.root / program).is_dir():
            faults.append(f"{program}/ is missing under {tree.root}")
    for folder in METER_ORDER:
        if folder not in METER_OPTIONAL and not (tree.root / "meter" / folder).is_dir():
            faults.append(f"meter/{folder}/ is missing: the order {' -> '.join(METER_ORDER)} names it")
    for folder in sorted(subfolders(tree.root / "meter") - set(METER_ORDER)):
        faults.append(f"meter/{folder}/ has no place in the meter's order {' -> '.join(METER_ORDER)}")
    return faults


def main(argv):
    if len(argv) != 2:
        print("usage: check_include_graph.py PROJECT_ROOT")
        return 2
    tree = Tree(pathlib.Path(argv[1]))
    faults = layout_faults(tree)
    checked = 0
    for program in PROGRAMS:
        for path in sorted((tree.root / program).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            checked += 1
            source = path.relative_to(tree.root).as_posix()
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                for reason in faults_of(tree, source, included):
                    faults.append(f'{source} includes "{included}": {reason}')
    for fault in faults:
        print(fault)
    if checked == 0:
        print(f"no sources found under {tree.root}")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
