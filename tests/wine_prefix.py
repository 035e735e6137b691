"""Fixture: makes the Wine prefix that the Windows tests share, or brings it
up to date. A prefix made by another Wine, or with other settings
(WINEDEBUG, WINEDLLOVERRIDES, QEMU_RESERVED_VA), is made again from
nothing; the stamp file in it says what made it.
Called as  wine_prefix.py -- WINE-LOADER setup-test.exe"""
import os
import shutil
import subprocess
import unittest

from harness import main, program

STAMP = "setup-test-stamp"


def made_by():
    """What the prefix depends on: Wine's version and the settings that the
    tests run it with."""
    version = subprocess.run(program.emulator + ["--version"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stdout.strip()
    settings = " ".join(f"{name}={os.environ.get(name, '')}"
                        for name in ("WINEDEBUG", "WINEDLLOVERRIDES", "QEMU_RESERVED_VA"))
    return f"{version}\n{settings}\n"


class WinePrefix(unittest.TestCase):
    def test_boots(self):
        prefix = os.environ["WINEPREFIX"]
        stamp = os.path.join(prefix, STAMP)
        expected = made_by()
        try:
            with open(stamp) as file:
                current = file.read() == expected
        except OSError:
            current = False
        if not current:
            shutil.rmtree(prefix, ignore_errors=True)
        # Half a minute where Wine's 32-bit half runs emulated; seconds when
        # the prefix is up to date.
        result = subprocess.run(program.emulator + ["wineboot", "--init"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=1500)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(stamp, "w") as file:
            file.write(expected)


if __name__ == "__main__":
    main()
