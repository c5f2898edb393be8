#!/usr/bin/env python3
"""Compares a Windows run (under wine) of Vorelspin with the Linux run on the
same recording. Every failed comparison is printed with its reason; the exit
status is 1 when any failed.

  windows-ci-compare.py transcript NAME LINUX_TXT WINDOWS_TXT
        [--map LINUX_TEXT WINDOWS_TEXT PLACEHOLDER]...
  windows-ci-compare.py results NAME LINUX_DIR WINDOWS_DIR FOOTER
"""
import os
import sys

RESULT_FILES = ["Spectra.csv", "ratepercentVtime.csv", "Polar.csv", "Histograms.csv",
                "TwoPolars.vsz"]
# Rows each table must have: a comparison of two empty or truncated files
# would prove nothing.
EXPECTED_ROWS = {"Spectra.csv": 449, "ratepercentVtime.csv": 899, "Polar.csv": 899,
                 "Histograms.csv": 501}
# Where each column's figure comes from, to name the function behind a
# difference.
COLUMN_SOURCES = {
    "Spectra.csv": ["accumulated frequency (additions only)",
                    "sqrt of sums of rate x sin/cos (sincos, sqrt)",
                    "sqrt of sums of rate x sin/cos (sincos, sqrt)",
                    "weighting gain (log10) x amplitude (sincos, sqrt)",
                    "weighting gain (log10) x amplitude (sincos, sqrt)"],
    "ratepercentVtime.csv": ["n x 0.01 (multiplication only)",
                             "raw deviation (divisions only)",
                             "raw deviation (divisions only)",
                             "weighted series (log10 gain, sincos of the spectrum and the sum)",
                             "weighted series (log10 gain, sincos of the spectrum and the sum)"],
    "Polar.csv": ["sin(angle) x raw radius (sincos)", "cos(angle) x raw radius (sincos)",
                  "sin(angle) x weighted radius (sincos, log10)",
                  "cos(angle) x weighted radius (sincos, log10)"],
    "Histograms.csv": ["bin value (division only)", "raw share (counts of raw deviations)",
                       "weighted share (counts of weighted deviations, sincos, log10)"],
    "TwoPolars.vsz": ["dataset value: mean raw (r), mean weighted (r2, sincos, log10) or angle "
                      "(theta, additions only)"],
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def crlf_problem(data):
    """Why data is not CR LF text throughout, or None."""
    if not data:
        return "is empty"
    if not data.endswith(b"\r\n"):
        return "does not end with CR LF"
    lone_lf = data.count(b"\n") - data.count(b"\r\n")
    lone_cr = data.count(b"\r") - data.count(b"\r\n")
    if lone_lf:
        lines = data.split(b"\n")
        first = next(n for n, line in enumerate(lines, start=1) if not line.endswith(b"\r"))
        return f"has {lone_lf} line(s) ending in a bare LF (first at line {first})"
    if lone_cr:
        return f"has {lone_cr} CR(s) not followed by LF"
    return None


def compare_transcripts(name, linux_path, windows_path, mappings):
    linux = read_bytes(linux_path)
    windows = read_bytes(windows_path)
    if b"\r" in linux:
        fail(f"{name}: the Linux transcript holds CR characters")
    problem = crlf_problem(windows)
    if problem:
        fail(f"{name}: the Windows transcript {problem}")
    # Both programs write names as UTF-8; any other byte is kept as it is.
    linux_text = linux.decode("utf-8", errors="surrogateescape")
    windows_text = windows.replace(b"\r\n", b"\n").decode("utf-8", errors="surrogateescape")
    for linux_part, windows_part, placeholder in mappings:
        if windows_part not in windows_text:
            fail(f"{name}: the Windows transcript never names {windows_part!r}")
        linux_text = linux_text.replace(linux_part, placeholder)
        windows_text = windows_text.replace(windows_part, placeholder)
    if linux_text == windows_text:
        print(f"ok: {name}: transcripts agree apart from paths and line ends "
              f"({linux_text.count(chr(10))} lines)")
        return
    linux_lines = linux_text.split("\n")
    windows_lines = windows_text.split("\n")
    shown = 0
    for number in range(max(len(linux_lines), len(windows_lines))):
        left = linux_lines[number] if number < len(linux_lines) else "<missing>"
        right = windows_lines[number] if number < len(windows_lines) else "<missing>"
        if left != right:
            fail(f"{name}: transcript line {number + 1} differs:\n"
                 f"    linux:   {left!r}\n    windows: {right!r}")
            shown += 1
            if shown == 10:
                fail(f"{name}: more transcript lines differ (only the first 10 shown)")
                break


def compare_figures(name, file_name, linux_text, windows_text):
    """Field-by-field report of every figure that differs."""
    linux_lines = linux_text.split(b"\n")
    windows_lines = windows_text.split(b"\n")
    if len(linux_lines) != len(windows_lines):
        fail(f"{name}: {file_name} has {len(linux_lines) - 1} lines on Linux, "
             f"{len(windows_lines) - 1} on Windows")
    sources = COLUMN_SOURCES[file_name]
    reported = 0
    for row, (left, right) in enumerate(zip(linux_lines, windows_lines), start=1):
        if left == right:
            continue
        left_fields = left.decode("latin-1").split(",")
        right_fields = right.decode("latin-1").split(",")
        if len(left_fields) != len(right_fields):
            fail(f"{name}: {file_name} row {row}: {left!r} on Linux, {right!r} on Windows")
            reported += 1
        else:
            for column, (a, b) in enumerate(zip(left_fields, right_fields), start=1):
                if a == b:
                    continue
                source = sources[min(column, len(sources)) - 1]
                fail(f"{name}: {file_name} row {row} column {column}: linux {a.strip()!r}, "
                     f"windows {b.strip()!r} [{source}]")
                reported += 1
        if reported >= 40:
            fail(f"{name}: {file_name}: more differences (only the first 40 shown)")
            return


def compare_results(name, linux_dir, windows_dir, footer_path):
    footer = read_bytes(footer_path)
    footer_lines = footer.count(b"\n")
    if footer.count(b"\n") < 2 or b"\r" in footer:
        fail(f"{footer_path} must be LF text of several lines for the footer check to mean "
             f"anything")
    for file_name in RESULT_FILES:
        linux_path = os.path.join(linux_dir, file_name)
        windows_path = os.path.join(windows_dir, file_name)
        missing = [p for p in (linux_path, windows_path) if not os.path.isfile(p)]
        if missing:
            fail(f"{name}: missing {', '.join(missing)}")
            continue
        linux = read_bytes(linux_path)
        windows = read_bytes(windows_path)
        if b"\r" in linux:
            fail(f"{name}: Linux {file_name} holds CR characters")
        problem = crlf_problem(windows)
        if problem:
            fail(f"{name}: Windows {file_name} {problem}")
        linux_lines = linux.count(b"\n")
        if file_name in EXPECTED_ROWS and linux_lines != EXPECTED_ROWS[file_name]:
            fail(f"{name}: Linux {file_name} has {linux_lines} rows, "
                 f"expected {EXPECTED_ROWS[file_name]}")
        if file_name == "TwoPolars.vsz":
            if not linux.endswith(footer):
                fail(f"{name}: Linux TwoPolars.vsz does not end with PolarFooter as it is")
            if not windows.endswith(footer.replace(b"\n", b"\r\n")):
                fail(f"{name}: Windows TwoPolars.vsz does not end with PolarFooter with each LF "
                     f"turned into CR LF")
            else:
                print(f"ok: {name}: the footer's {footer_lines} LF line ends came out "
                      f"as CR LF")
            for dataset in (b"r", b"r2", b"theta"):
                if b"ImportString(u'" + dataset + b"(numeric)'" not in linux:
                    fail(f"{name}: Linux TwoPolars.vsz lacks the {dataset.decode()} dataset")
        windows_as_lf = windows.replace(b"\r\n", b"\n")
        if windows_as_lf == linux:
            print(f"ok: {name}: {file_name} identical after CR LF -> LF ({linux_lines} lines)")
        else:
            compare_figures(name, file_name, linux, windows_as_lf)


def main(arguments):
    if len(arguments) >= 4 and arguments[0] == "transcript":
        name, linux_path, windows_path = arguments[1:4]
        rest = arguments[4:]
        mappings = []
        while rest:
            if rest[0] != "--map" or len(rest) < 4:
                print(__doc__, file=sys.stderr)
                return 2
            mappings.append(tuple(rest[1:4]))
            rest = rest[4:]
        compare_transcripts(name, linux_path, windows_path, mappings)
    elif len(arguments) == 5 and arguments[0] == "results":
        compare_results(*arguments[1:5])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
