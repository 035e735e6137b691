"""Fixture: creates the Wine prefix that the Windows tests share, or brings
it up to date. Called as  wine_prefix.py -- WINE-LOADER setup-test.exe"""
import subprocess
import unittest

from harness import main, program


class WinePrefix(unittest.TestCase):
    def test_boots(self):
        # Minutes where Wine's 32-bit half runs emulated.
        result = subprocess.run(program.emulator + ["wineboot", "--init"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=1500)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    main()
