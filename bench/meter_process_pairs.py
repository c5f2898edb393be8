"""The meter against its floor, process against process: bench/run-process-pairs
meter. Arguments: the bench build folder, the pairs on the 30 s recording and
the pairs on the one-hour recording."""

import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_pairs import alternating_pairs, median_ms, quartiles, timed  # noqa: E402

build, pairs, hour_pairs = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
meter = os.path.abspath(os.environ.get("VORELSPIN_METER", os.path.join(build, "vorelspin-meter")))
floor = os.path.join(build, "vorelspin-meter-floor")
kept = os.environ.get("VORELSPIN_PAIRS_DIR")
folder = os.path.abspath(kept) if kept else tempfile.mkdtemp(prefix="meter-pairs-")
os.makedirs(folder, exist_ok=True)

# 3150 Hz with a platter's wow and a capstan's flutter, both channels.
recordings = []
for name, seconds, count in (("30 s", 30, pairs), ("1 hour", 3600, hour_pairs)):
    path = os.path.join(folder, f"meter-pairs-{seconds}s-48k-24.wav")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "vorelspin-tone"), "--rate", "48000", "--bits", "24",
                        "--seconds", str(seconds), "--variation", "0.55:0.08",
                        "--variation", "6:0.03", path], check=True, stdout=subprocess.DEVNULL)
    recordings.append((name, path, count))

print(f"Machine: {os.cpu_count()} cores online; meter {meter}")
print(f"Load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
results = {}
try:
    for name, path, count in recordings:
        export = os.path.join(folder, "pairs-export.json")
        run = [meter, "--threads", "1", "--force", "--json", export, path]
        reference = [floor, path]
        # Once each first, so both programs and the recording are in the page cache.
        timed(run)
        timed(reference)
        results[name] = alternating_pairs(run, reference, count)
finally:
    if not kept:
        subprocess.run(["rm", "-rf", folder], check=True)

print("\nratios are the medians of per-pair ratios (meter / floor); times are medians in ms")
print(f"{'input':<8} {'pairs':>5} {'cpu x':>7} {'(quartiles)':>15} {'wall x':>7}   {'meter':>9}"
      f" {'user':>9} {'sys':>7}   {'floor':>8} {'user':>8} {'sys':>6}")
for name, rows in results.items():
    cpu = [(r[1] + r[2]) / (f[1] + f[2]) for r, f in rows]
    wall = [r[0] / f[0] for r, f in rows]
    low, high = quartiles(cpu)
    sides = []
    for side, width in ((0, 9), (1, 8)):
        runs = [row[side] for row in rows]
        sides.append(f"{median_ms(x[1] + x[2] for x in runs):{width}.1f}"
                     f" {median_ms(x[1] for x in runs):{width}.1f}"
                     f" {median_ms(x[2] for x in runs):{width - 2}.1f}")
    print(f"{name:<8} {len(rows):5d} {statistics.median(cpu):7.3f}"
          f" {f'({low:.3f} {high:.3f})':>15} {statistics.median(wall):7.3f}   {sides[0]}"
          f"   {sides[1]}")
print(f"\nLoad average after:  {' '.join(open('/proc/loadavg').read().split()[:3])}")
