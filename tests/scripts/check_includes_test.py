#!/usr/bin/env python3
"""scripts/check-includes on small trees: what it lets through, and the line it
prints for each include against the floors."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes")

# Every tree starts from these files, each including nothing of the project.
BASE = [
    "door/main_menu.h", "converter/convert.h", "download/extract.h", "ads/scan.h", "terminal/paging.h",
    "call/door_info.h", "system/errors.h", "common/text.h", "platform/programs/spawn.h",
    "platform/dos/dos_files.h", "platform/sysop_terminal/renderer.h", "platform/pc/video.h",
    "platform/lines/host_line.h", "platform/lines/line_settings.h", "platform/core/clock.h",
    "platform/core/cp437.h", "tests/support/files.h",
]


def run(includes):
    """Runs the check on BASE with the (file, included path) pairs added."""
    with tempfile.TemporaryDirectory() as root:
        lines = {path: ["#pragma once"] for path in BASE}
        for path, target in includes:
            lines.setdefault(path, ["#pragma once"]).append(f'#include "{target}"')
        for path, text in lines.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("\n".join(text) + "\n")
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludes(unittest.TestCase):
    def test_includes_down_the_floors_pass(self):
        for includes in [
            [("door/main_menu.cpp", "download/extract.h"), ("download/extract.h", "ads/scan.h")],
            [("common/text.cpp", "platform/programs/spawn.h"), ("platform/programs/spawn.cpp", "platform/dos/dos_files.h")],
            [("platform/dos/dos_files.h", "platform/pc/video.h"), ("platform/pc/video.h", "platform/lines/host_line.h")],
            [("platform/sysop_terminal/renderer.h", "platform/core/clock.h")],
            [("platform/core/clock.cpp", "platform/core/clock.h"), ("platform/core/clock.cpp", "cp437.h")],
            [("tests/x_test.cpp", "door/main_menu.h"), ("fuzz/f.cpp", "platform/lines/host_line.h")],
            [("terminal/paging.cpp", "platform/lines/line_settings.h")],
        ]:
            with self.subTest(includes=includes):
                self.assertEqual(run(includes), (0, ""))

    def test_each_include_against_the_floors_is_named(self):
        for includes, printed in [
            ([("common/text.h", "door/main_menu.h")],
             'common/text.h:2: #include "door/main_menu.h": door/ is a floor above common/'),
            ([("download/extract.h", "converter/convert.h")],
             'download/extract.h:2: #include "converter/convert.h": converter/ is on the same floor as download/'),
            ([("platform/pc/video.h", "platform/dos/dos_files.h")],
             'platform/pc/video.h:2: #include "platform/dos/dos_files.h": platform/dos/ is a floor above platform/pc/'),
            ([("platform/dos/dos_files.h", "platform/sysop_terminal/renderer.h")],
             'platform/dos/dos_files.h:2: #include "platform/sysop_terminal/renderer.h": '
             'platform/sysop_terminal/ is on the same floor as platform/dos/'),
            ([("platform/core/clock.cpp", "platform/lines/host_line.h")],
             'platform/core/clock.cpp:2: #include "platform/lines/host_line.h": '
             'platform/lines/ is a floor above platform/core/'),
            ([("ads/scan.h", "tests/support/files.h")],
             'ads/scan.h:2: #include "tests/support/files.h": tests/ stands above every floor'),
            ([("terminal/paging.cpp", "platform/lines/host_line.h")],
             'terminal/paging.cpp:2: #include "platform/lines/host_line.h": above platform/, platform/lines/ '
             'is used through platform/lines/line_settings.h, platform/lines/line_check.h'),
            ([("platform/core/clock.h", "cp437.h"), ("platform/core/cp437.h", "clock.h")],
             "platform/core/: the includes make a cycle: clock.h -> cp437.h -> clock.h"),
        ]:
            with self.subTest(printed=printed):
                code, out = run(includes)
                self.assertEqual(code, 1)
                self.assertEqual(out, printed + "\n")


if __name__ == "__main__":
    unittest.main()
