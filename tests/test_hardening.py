"""The native executable as built: position-independent (ASLR for a static
program too), full RELRO and no executable stack, read with checksec; and
the link that configure chose, for the machine it chose, read with
llvm-readobj: a static program asks for no loader, a dynamic one does.

Called as  test_hardening.py -- setup-test  with CHECKSEC, LLVM_READOBJ,
LINK (static or dynamic) and MACHINE (x86_64, aarch64) in the environment."""
import json
import os
import subprocess
import unittest

from harness import main, program

ELF_MACHINES = {"x86_64": "EM_X86_64", "aarch64": "EM_AARCH64"}


def readobj(*options):
    return subprocess.run([os.environ["LLVM_READOBJ"], *options, program.executable],
                          capture_output=True, text=True, check=True).stdout


class Hardening(unittest.TestCase):
    def test_pie_full_relro_and_nx(self):
        report = subprocess.run([os.environ["CHECKSEC"], f"--file={program.executable}",
                                 "--output=json"], capture_output=True, text=True, check=True)
        [properties] = json.loads(report.stdout).values()
        for name, value in {"pie": "yes", "relro": "full", "nx": "yes"}.items():
            with self.subTest(property=name):
                self.assertEqual(properties[name], value)


class Link(unittest.TestCase):
    def test_the_link_and_machine_that_configure_chose(self):
        headers = readobj("--file-headers")
        self.assertIn("Type: SharedObject", headers)  # what a PIE is
        self.assertIn(f"Machine: {ELF_MACHINES[os.environ['MACHINE']]}", headers)
        asks_for_a_loader = "PT_INTERP" in readobj("--program-headers")
        self.assertEqual(asks_for_a_loader, os.environ["LINK"] == "dynamic")


if __name__ == "__main__":
    main()
