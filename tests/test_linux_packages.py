"""The .deb and the .rpm, installed and removed in a temporary root, never
on this machine: dpkg --root with its log sent to /dev/null, and
rpm --root with the database in that root. Installed, the program runs
and its manual page and documents are in place; removed, nothing is left
but the package manager's own database (and, for rpm, the standard folders,
empty).

Both are clean under lintian and rpmlint, with what the project leaves on
purpose in packaging/lintian-overrides and packaging/rpmlint.toml.

Called as  test_linux_packages.py -- COMMAND  with CPACK_COMMAND, BUILD_DIR,
SOURCE_DIR, DPKG, RPM, LINTIAN and RPMLINT in the environment."""
import gzip
import os
import subprocess
import tempfile
import unittest

from harness import main, program
from test_behaviour import POSIX_PAUSE
from test_package import make_package

def left_below(root, database):
    """Every file and folder below root but the package manager's database
    and the folders that hold it."""
    left = set()
    for top, folders, names in os.walk(root):
        for name in folders + names:
            path = os.path.relpath(os.path.join(top, name), root)
            if not (path == database or path.startswith(database + "/")
                    or database.startswith(path + "/")):
                left.add(path)
    return left


class Linters(unittest.TestCase):
    def test_lintian_and_rpmlint_find_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            commands = {
                "lintian": [os.environ["LINTIAN"], "-EI", "--pedantic",
                            "--fail-on", "error,warning", make_package(folder, "DEB", ".deb")],
                "rpmlint": [os.environ["RPMLINT"], "--config",
                            os.path.join(os.environ["SOURCE_DIR"], "packaging/rpmlint.toml"),
                            make_package(folder, "RPM", ".rpm")],
            }
            for name, command in commands.items():
                with self.subTest(linter=name):
                    result = subprocess.run(command, capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    # Only lintian's informational (I:) and pedantic (P:) notes.
                    found = [line for line in result.stdout.splitlines()
                             if line.startswith(("E:", "W:")) or ": E: " in line or ": W: " in line]
                    self.assertEqual(found, [])
                    if name == "rpmlint":
                        self.assertIn("0 errors, 0 warnings", result.stdout)


class InTemporaryRoot:
    """What both package managers must show: run in each test below."""

    DOCS = "usr/share/doc/setup-test"

    def assert_installed(self, root, extra_docs=()):
        command = program.emulator + [os.path.join(root, "usr/bin/setup-test")]
        result = subprocess.run(command, input=b"", capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, program.banner + POSIX_PAUSE, b""))
        with gzip.open(os.path.join(root, "usr/share/man/man1/setup-test.1.gz")) as page, \
                open(os.path.join(os.environ["BUILD_DIR"], "doc/setup-test.1"), "rb") as source:
            self.assertEqual(page.read(), source.read())
        self.assertEqual(set(os.listdir(os.path.join(root, self.DOCS))),
                         {"README.md", "LICENSE", *extra_docs})

    def assert_removed(self, root, database, system_folders=()):
        self.assertEqual(left_below(root, database), set(system_folders))


class DebianPackage(InTemporaryRoot, unittest.TestCase):
    def dpkg(self, root, *arguments):
        # --force-architecture: the arm64 package, installed on this machine.
        subprocess.run([os.environ["DPKG"], f"--root={root}", "--log=/dev/null",
                        "--force-architecture", *arguments], check=True, capture_output=True)

    def test_installs_runs_and_purges(self):
        with tempfile.TemporaryDirectory() as folder:
            package = make_package(folder, "DEB", ".deb")
            root = os.path.join(folder, "root")
            database = "var/lib/dpkg"
            for name in ("info", "updates"):
                os.makedirs(os.path.join(root, database, name))
            open(os.path.join(root, database, "status"), "w").close()
            self.dpkg(root, "--install", package)
            self.assert_installed(root, extra_docs=("copyright", "changelog.gz"))
            with gzip.open(os.path.join(root, self.DOCS, "changelog.gz")) as changelog:
                self.assertTrue(changelog.readline().startswith(b"setup-test ("))
            self.dpkg(root, "--purge", "setup-test")
            self.assert_removed(root, database)


class RpmPackage(InTemporaryRoot, unittest.TestCase):
    def rpm(self, root, *arguments):
        subprocess.run([os.environ["RPM"], f"--root={root}", "--dbpath=/var/lib/rpm", *arguments],
                       check=True, capture_output=True)

    def test_installs_runs_and_erases(self):
        with tempfile.TemporaryDirectory() as folder:
            package = make_package(folder, "RPM", ".rpm")
            root = os.path.join(folder, "root")
            os.mkdir(root)
            self.rpm(root, "--initdb")
            # The root is empty: nothing in it provides what rpm reads off
            # any ELF program (rtld(GNU_HASH), glibc's on a real system), and
            # the arm64 package is for another machine than this one.
            self.rpm(root, "--install", "--nodeps", "--ignorearch", package)
            self.assert_installed(root)
            self.rpm(root, "--erase", "setup-test")
            # The package owns its files and its doc folder; the standard
            # folders that rpm made for them are the system's (Fedora's
            # filesystem package), so they stay, empty.
            self.assert_removed(root, "var/lib/rpm", system_folders=(
                "usr", "usr/bin", "usr/share", "usr/share/doc", "usr/share/man",
                "usr/share/man/man1"))


if __name__ == "__main__":
    main()
