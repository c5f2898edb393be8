#!/usr/bin/env python3
"""Fails when an include of the meter points up its road.

cli/ reads the options and runs the report, report/ writes what measure/
found, measure/ decides the passes, pass/ drives the stages through one
reading of the file, and the stages (wav/, segments/, demodulation/,
weighting/, statistics/) know nothing of what drives them. A folder may
include its own, the stages, and any folder below it, never one above.
"""
import pathlib
import re
import sys

METER = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "meter")
RANK = {"cli": 4, "report": 3, "measure": 2, "pass": 1}
STAGES = ("wav", "segments", "demodulation", "weighting", "statistics")
INCLUDE = re.compile(r'^\s*#\s*include\s+"meter/([^/"]+)/[^"]+"', re.M)

faults = []
checked = 0
for path in sorted(METER.rglob("*")):
    if path.suffix not in (".h", ".cpp") or len(path.relative_to(METER).parts) < 2:
        continue
    checked += 1
    folder = path.relative_to(METER).parts[0]
    own = RANK.get(folder, 0 if folder in STAGES else None)
    for target in INCLUDE.findall(path.read_text()):
        reached = RANK.get(target, 0 if target in STAGES else None)
        if own is None or reached is None:
            faults.append(f"{path.relative_to(METER)} includes meter/{target}/: a folder of no known rank")
        elif reached > own:
            faults.append(f"{path.relative_to(METER)} includes meter/{target}/: {folder}/ lies below it")

for fault in faults:
    print(fault)
if checked == 0:
    print(f"no sources found under {METER}")
    sys.exit(1)
sys.exit(1 if faults else 0)
