#!/usr/bin/env python3
"""The include checker against small trees made here: a clean tree passes,
and each forbidden include, added alone, fails with its file and include named."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_include_graph.py")

# A tree that keeps every rule, in the shapes the real one uses: folder-named
# includes, a name beside its file, statistics/ on weighting/, common/ from all.
CLEAN_TREE = {
    "src/run/workspace.h": ["run/measurement_grid.h"],
    "src/run/measurement_grid.h": [],
    "src/run/run.cpp": ["run/workspace.h", "input/block_loader.h", "output/result_file.h", "files/open_file.h"],
    "src/input/block_loader.h": ["run/workspace.h", "files/open_file.h"],
    "src/input/wav_header.h": ["run/workspace.h"],
    "src/analysis/crossings.h": [],
    "src/analysis/spectrum.cpp": ["analysis/crossings.h", "run/workspace.h"],
    "src/output/result_file.cpp": ["output/result_file.h", "run/workspace.h", "files/replacing_file.h"],
    "src/output/result_file.h": [],
    "meter/main.cpp": ["meter/cli/meter_run.h", "console/console.h", "program/program_entry.h"],
    "meter/cli/meter_run.h": ["meter/live/live_session.h", "meter/report/console_report.h",
                              "meter/measure/measurement.h"],
    "meter/live/live_session.h": ["meter/report/console_report.h", "meter/capture/capture_source.h"],
    "meter/report/console_report.h": ["meter/measure/measurement.h", "number_text.h"],
    "meter/report/number_text.h": [],
    "meter/measure/measurement.h": ["meter/statistics/deviation_bands.h", "meter/wav/wav_stream.h"],
    "meter/statistics/deviation_bands.h": ["meter/weighting/iir_filter.h"],
    "meter/weighting/iir_filter.h": ["meter/demodulation/frequency_demodulator.h"],
    "meter/demodulation/frequency_demodulator.h": ["meter/survey/tone_survey.h", "result/result.h"],
    "meter/survey/tone_survey.h": ["meter/capture/capture_source.h"],
    "meter/capture/capture_source.h": ["meter/wav/wav_stream.h", "result/result.h"],
    "meter/wav/wav_stream.h": ["result/result.h"],
    "meter/wav/wav_stream.cpp": ["wav_stream.h", "../wav/wav_stream.h", "files/open_file.h"],
    "tone/main.cpp": ["tone/tone_writer.h", "program/program_entry.h"],
    "tone/tone_writer.h": ["tone/tone_settings.h", "files/replacing_file.h"],
    "tone/tone_settings.h": ["command_line/command_words.h"],
    "common/files/open_file.h": [],
    "common/files/replacing_file.h": ["files/open_file.h"],
    "common/console/console.h": [],
    "common/command_line/command_words.h": [],
    "common/result/result.h": [],
    "common/program/program_entry.cpp": ["files/open_file.h", "program/program_entry.h"],
    "common/program/program_entry.h": [],
}

# The pass between the measurement and the stages it runs.
WITH_PASS = {
    "meter/measure/measurement.cpp": ["meter/measure/measurement.h", "meter/pass/span_pass.h"],
    "meter/pass/span_pass.h": ["meter/statistics/deviation_bands.h", "meter/survey/tone_survey.h"],
}

# (file, include): each breaks one rule.
FORBIDDEN = [
    # the meter's folders, one way: cli -> live -> report -> measure -> pass ->
    # statistics -> weighting -> demodulation -> survey -> capture -> wav
    ("meter/live/live_session.h", "meter/cli/meter_run.h"),
    ("meter/report/console_report.h", "meter/live/live_session.h"),
    ("meter/report/console_report.h", "meter/cli/meter_run.h"),
    ("meter/measure/measurement.h", "meter/report/console_report.h"),
    ("meter/measure/measurement.h", "../report/number_text.h"),
    ("meter/pass/span_pass.h", "meter/measure/measurement.h"),
    ("meter/statistics/deviation_bands.h", "meter/pass/span_pass.h"),
    ("meter/weighting/iir_filter.h", "meter/statistics/deviation_bands.h"),
    ("meter/demodulation/frequency_demodulator.h", "meter/weighting/iir_filter.h"),
    ("meter/survey/tone_survey.h", "meter/demodulation/frequency_demodulator.h"),
    ("meter/capture/capture_source.h", "meter/survey/tone_survey.h"),
    ("meter/wav/wav_stream.h", "meter/capture/capture_source.h"),
    ("meter/wav/wav_stream.cpp", "meter/main.cpp"),
    # no program includes another's folders
    ("meter/cli/meter_run.h", "tone/tone_settings.h"),
    ("meter/wav/wav_stream.cpp", "run/workspace.h"),
    ("tone/tone_writer.h", "meter/wav/wav_stream.h"),
    ("tone/tone_settings.h", "input/wav_header.h"),
    ("src/output/result_file.cpp", "meter/report/number_text.h"),
    ("src/run/run.cpp", "tone/tone_writer.h"),
    # common/ includes nothing of any program
    ("common/files/open_file.h", "meter/wav/wav_stream.h"),
    ("common/result/result.h", "run/workspace.h"),
    ("common/program/program_entry.cpp", "tone/tone_writer.h"),
    # the analyser's stages meet through the workspace
    ("src/input/block_loader.h", "analysis/crossings.h"),
    ("src/analysis/crossings.h", "run/run.cpp"),
    ("src/run/workspace.h", "output/result_file.h"),
]


def write_tree(root, files):
    for relative, includes in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{name}"\n' for name in includes) + "#include <vector>\n")


def check(root):
    run = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
    return run.returncode, run.stdout.splitlines()


class IncludeGraphChecker(unittest.TestCase):
    def tree(self, *parts):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        for files in parts:
            write_tree(root, files)
        return root

    def test_clean_trees_pass_with_and_without_the_pass_folder(self):
        for name, parts in (("without pass/", (CLEAN_TREE,)), ("with pass/", (CLEAN_TREE, WITH_PASS))):
            with self.subTest(name):
                self.assertEqual(check(self.tree(*parts)), (0, []))

    def test_each_forbidden_include_fails_naming_its_file_and_include(self):
        for source, included in FORBIDDEN:
            with self.subTest(f"{source} -> {included}"):
                root = self.tree(CLEAN_TREE, WITH_PASS)
                with open(root / source, "a") as file:
                    file.write(f'#include "{included}"\n')
                status, lines = check(root)
                self.assertEqual(status, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(f'{source} includes "{included}": '), lines[0])

    def test_a_meter_folder_outside_the_order_fails(self):
        root = self.tree(CLEAN_TREE, {"meter/plots/plot.h": ["meter/wav/wav_stream.h"]})
        status, lines = check(root)
        self.assertEqual(status, 1)
        self.assertIn("meter/plots/ has no place in the meter's order", "\n".join(lines))

    def test_a_missing_folder_of_the_order_fails(self):
        root = self.tree({k: v for k, v in CLEAN_TREE.items() if not k.startswith("meter/survey/")})
        for path in (p for p in root.joinpath("meter").rglob("*") if p.is_file()):
            path.write_text(path.read_text().replace('#include "meter/survey/tone_survey.h"\n', ""))
        self.assertEqual(check(root), (1, [
            "meter/survey/ is missing: the order cli -> live -> report -> measure -> pass -> "
            "statistics -> "
            "weighting -> demodulation -> survey -> capture -> wav names it"]))


if __name__ == "__main__":
    unittest.main()
