"""The executable as built: position-independent (ASLR for a static program
too), full RELRO and no executable stack, read with checksec; and the link
that configure chose, for the machine it chose, read with llvm-readobj: a
static program asks for no loader, a dynamic one does.

A static program is not position-independent where, and only where, the C
library has no start file for a static PIE (rcrt1.o, which Debian's glibc
lacks on some architectures): the compiler is asked. Such a program has no
dynamic section, so checksec finds no BIND_NOW and says "partial" RELRO;
it has the RELRO segment, and nothing in it binds lazily.

Called as  test_hardening.py -- setup-test"""
import json
import os
import shlex
import subprocess
import unittest

from support import main, platform_row, program, readobj, setting

def makes_static_pie():
    """Whether the C library has the start file of a static PIE."""
    start_file = subprocess.run([setting("CXX"), *shlex.split(setting("CXX_FLAGS")),
                                 "-print-file-name=rcrt1.o"],
                                capture_output=True, text=True, check=True).stdout.strip()
    return os.path.isabs(start_file)


class Hardening(unittest.TestCase):
    def test_pie_full_relro_and_nx(self):
        report = subprocess.run([setting("CHECKSEC"), f"--file={program.executable}",
                                 "--output=json"], capture_output=True, text=True, check=True)
        [properties] = json.loads(report.stdout).values()
        pie = setting("LINK") == "dynamic" or makes_static_pie()
        expected = {"pie": "yes" if pie else "no", "relro": "full" if pie else "partial",
                    "nx": "yes"}
        for name, value in expected.items():
            with self.subTest(property=name):
                self.assertEqual(properties[name], value)


class Link(unittest.TestCase):
    def test_the_link_and_machine_that_configure_chose(self):
        headers = readobj("--file-headers")
        pie = setting("LINK") == "dynamic" or makes_static_pie()
        self.assertIn("Type: SharedObject" if pie else "Type: Executable", headers)
        machine = platform_row("processor", setting("MACHINE"))["machine"]
        self.assertIn(f"Machine: {machine}", headers)
        segments = readobj("--program-headers")
        asks_for_a_loader = "PT_INTERP" in segments
        self.assertEqual(asks_for_a_loader, setting("LINK") == "dynamic")
        self.assertIn("PT_GNU_RELRO", segments)
        if not pie:
            self.assertNotIn("PT_DYNAMIC", segments)  # nothing to bind, lazily or not


if __name__ == "__main__":
    main()
