"""What bench/run-process-pairs' timings share: one process timed from its
start to its reaping, with its own user and system time, and the summaries of
per-pair ratios."""

import os
import statistics
import sys
import time

NULL = os.open(os.devnull, os.O_RDWR)


def timed(argv, stdin_path=None):
    """Wall, user and system seconds and minor faults of one process, started
    with posix_spawn (its output to /dev/null) and reaped with wait4."""
    stdin = os.open(stdin_path, os.O_RDONLY) if stdin_path else NULL
    actions = [(os.POSIX_SPAWN_DUP2, stdin, 0), (os.POSIX_SPAWN_DUP2, NULL, 1),
               (os.POSIX_SPAWN_DUP2, NULL, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) * 1e-9
    if stdin_path:
        os.close(stdin)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"run-process-pairs: {argv} ended with status {status}")
    return wall, usage.ru_utime, usage.ru_stime, usage.ru_minflt


def alternating_pairs(run, reference, count, stdin_path=None):
    """count pairs of (run, reference) timings, the order swapped every pair
    so that a drift of the machine's speed falls on both sides alike."""
    rows = []
    for index in range(count):
        if index % 2 == 0:
            r = timed(run, stdin_path)
            f = timed(reference)
        else:
            f = timed(reference)
            r = timed(run, stdin_path)
        rows.append((r, f))
    return rows


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def median_ms(values):
    return statistics.median(values) * 1e3
