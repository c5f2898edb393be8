#!/usr/bin/env python3
"""Fails when an include breaks the analyser's one-way dependencies.

run/ drives the stages, the stages meet through the workspace: a file of
input/, analysis/ or output/ may include nothing of run/ but run/workspace.h,
and nothing of another stage folder; run/workspace.h (and the grid it brings)
includes no stage.
"""
import pathlib
import re
import sys

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
STAGES = ("input", "analysis", "output")
RECORD = {"run/workspace.h", "run/measurement_grid.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

faults = []
for path in sorted(SRC.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    relative = path.relative_to(SRC).as_posix()
    folder = relative.split("/")[0]
    for included in INCLUDE.findall(path.read_text()):
        target = included.split("/")[0]
        if folder in STAGES and target == "run" and included != "run/workspace.h":
            faults.append(f"{relative} includes {included}: a stage reaches run/ only through run/workspace.h")
        if folder in STAGES and target in STAGES and target != folder:
            faults.append(f"{relative} includes {included}: stage folders do not include one another")
        if relative in RECORD and target in STAGES:
            faults.append(f"{relative} includes {included}: the workspace includes no stage")

for fault in faults:
    print(fault)
checked = sum(1 for p in SRC.rglob("*") if p.suffix in (".h", ".cpp"))
if checked == 0:
    print(f"no sources found under {SRC}")
    sys.exit(1)
sys.exit(1 if faults else 0)
