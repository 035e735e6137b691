"""The native executable's hardening, read with checksec: position-
independent (ASLR for a static program too), full RELRO, no executable stack.

Called as  test_hardening.py -- setup-test  with CHECKSEC in the environment."""
import json
import os
import subprocess
import unittest

from harness import main, program


class Hardening(unittest.TestCase):
    def test_pie_full_relro_and_nx(self):
        report = subprocess.run([os.environ["CHECKSEC"], f"--file={program.executable}",
                                 "--output=json"], capture_output=True, text=True, check=True)
        [properties] = json.loads(report.stdout).values()
        for name, value in {"pie": "yes", "relro": "full", "nx": "yes"}.items():
            with self.subTest(property=name):
                self.assertEqual(properties[name], value)


if __name__ == "__main__":
    main()
