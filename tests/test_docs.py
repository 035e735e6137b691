"""The documents, as their readers use them: every fenced block of README,
HACKING and doc/ carries a mark that names what runs it, or why nothing
can; the blocks that build from source run here, as written, in a copy of
the source whose path has spaces and non-ASCII letters, with HOME there
too; a region made stale fails the documents' check until written
afresh; the manual page's example script passes against the program.

Called as  test_docs.py -- PROGRAM"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from support import BANNER, doc_block, doc_blocks, main, program, setting


def source_copy(folder):
    """The source tree, without its build folders, in folder."""
    return shutil.copytree(setting("SOURCE_DIR"), os.path.join(folder, "Проект с пробелами"),
                           symlinks=True,
                           ignore=shutil.ignore_patterns("build", "dist", "__pycache__", "*.lock"))


class Marks(unittest.TestCase):
    def test_every_block_says_what_runs_it(self):
        source = setting("SOURCE_DIR")
        for block in doc_blocks():
            with self.subTest(block=str(block)):
                self.assertTrue(block.marked, "no <!-- run: FILE --> or <!-- not run: WHY --> above it")
                if block.runner:
                    self.assertTrue(os.path.isfile(os.path.join(source, block.runner)),
                                    f"its runner, {block.runner}, is no file of the source")


class FromSource(unittest.TestCase):
    """README's build, install and cross build, doc/building.md's packages
    and arm64 build, and HACKING's first loop, each as a user types it in
    the source folder."""

    def run_block(self, first_line, document, cwd, env):
        result = subprocess.run(["sh", "-e", "-c", doc_block(first_line, document)], cwd=cwd,
                                env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_each_build_and_install_as_documented(self):
        with tempfile.TemporaryDirectory() as folder:
            source = source_copy(folder)
            home = os.path.join(folder, "дом")
            os.makedirs(os.path.join(home, ".local"))
            env = dict(os.environ, HOME=home)
            env.pop("SOURCE_DATE_EPOCH", None)
            self.run_block("cmake -S . -B build &&", "README.md", source, env)
            installed = os.path.join(home, ".local", "bin", "setup-test")
            ran = subprocess.run([installed], input=b"", capture_output=True, timeout=60)
            self.assertEqual((ran.returncode, ran.stdout.splitlines()[0]), (0, BANNER))

            self.run_block("cmake --build build --target package", "doc/building.md", source, env)
            packages = os.listdir(os.path.join(source, "build", "packages"))
            self.assertTrue(any(name.endswith(".deb") for name in packages), packages)

            self.run_block("cmake -S . -B build-win32", "README.md", source, env)
            with open(os.path.join(source, "build-win32", "setup-test.exe"), "rb") as exe:
                self.assertEqual(exe.read(2), b"MZ")

            self.run_block("cmake -S . -B build-arm64", "doc/building.md", source, env)
            with open(os.path.join(source, "build-arm64", "setup-test"), "rb") as elf:
                header = elf.read(20)
            self.assertEqual((header[:4], header[18]), (b"\x7fELF", 183))  # EM_AARCH64

            listed = self.run_block("cmake --preset linux-x64", "HACKING.md", source, env)
            self.assertIn("native.dash.Terminal", listed)


class Regions(unittest.TestCase):
    def test_a_stale_region_fails_until_written_afresh(self):
        """A region of each document that has them, changed in a copy of
        the source: the documents' check (lint's) fails naming it, and
        writing the regions afresh, as HACKING says, gives the document
        back as it was."""
        regions = {"README.md": "description", "HACKING.md": "foreign-architectures",
                   "doc/building.md": "gcc-on-each", "doc/container.md": "oci-platforms",
                   "doc/platforms.md": "targets-table"}
        with tempfile.TemporaryDirectory() as folder:
            source = source_copy(folder)

            def docs(*options):
                return subprocess.run([setting("CMAKE_COMMAND"), "-D", "SOURCE_DIR=.", *options,
                                       "-P", "cmake/docs.cmake"], cwd=source,
                                      capture_output=True, text=True)
            for document, region in regions.items():
                with self.subTest(document):
                    path = os.path.join(source, document)
                    with open(path) as file:
                        fresh = file.read()
                    opening = f"<!-- {region} -->"
                    at = fresh.index(opening) + len(opening)
                    with open(path, "w") as file:
                        file.write(fresh[:at] + "stale " + fresh[at:])
                    checked = docs("-D", "CHECK=ON")
                    self.assertNotEqual(checked.returncode, 0)
                    self.assertIn(f"stale regions, {document}'s {region}",
                                  " ".join(checked.stderr.split()))
                    self.assertEqual(docs().returncode, 0)
                    with open(path) as file:
                        self.assertEqual(file.read(), fresh)
                    self.assertEqual(docs("-D", "CHECK=ON").returncode, 0)


class DebianReleases(unittest.TestCase):
    def test_a_row_that_misnames_what_its_release_lacks_fails(self):
        """The row of the Debian release that this machine runs, in a copy
        of the source, naming what its archive lacks wrongly: the
        documents' check fails naming it."""
        with open("/etc/os-release") as file:
            [release] = re.findall(r'^VERSION_ID="?([0-9]+)', file.read(), re.M)
        with tempfile.TemporaryDirectory() as folder:
            source = source_copy(folder)
            path = os.path.join(source, "debian-releases.txt")
            with open(path) as file:
                text = file.read()
            [row] = re.findall(rf"^{release} .*$", text, re.M)
            lacks = row.split()[-1]
            wrong = row[:-len(lacks)] + ("s390x" if lacks == "-" else "-")
            with open(path, "w") as file:
                file.write(text.replace(row, wrong))
            checked = subprocess.run([setting("CMAKE_COMMAND"), "-D", "SOURCE_DIR=.", "-D",
                                      "CHECK=ON", "-P", "cmake/docs.cmake"], cwd=source,
                                     capture_output=True, text=True)
            self.assertNotEqual(checked.returncode, 0)
            self.assertIn(f"debian-releases.txt gives Debian {release} lacks",
                          " ".join(checked.stderr.split()))


class ManualPage(unittest.TestCase):
    def test_its_example_script_passes(self):
        """The script in EXAMPLES, with the program on PATH."""
        with open(os.path.join(setting("SOURCE_DIR"), "doc/setup-test.1.in")) as file:
            page = file.read()
        [script] = re.findall(r"^\.EX\n(#!/bin/sh\n.*?)^\.EE$", page, re.M | re.S)
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.abspath(program.command[-1]), os.path.join(folder, "setup-test"))
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
            result = subprocess.run(["sh", "-c", script], env=env, capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual((result.returncode, result.stdout), (0, "setup-test works\n"),
                             result.stderr)


if __name__ == "__main__":
    main()
