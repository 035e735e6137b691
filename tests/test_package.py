"""The release packages and the install tree, made from the build folder.

Called as  test_package.py -- EXECUTABLE  with CMAKE_COMMAND, CPACK_COMMAND
and BUILD_DIR in the environment."""
import hashlib
import os
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from harness import main, program

SOURCE_DATE_EPOCH = 1700000000  # even: zip stores times in 2-second steps
# Beside the program in every package: the README, the licence, and what the
# program holds (its SBOM and the notices of the libraries inside it).
DOCUMENTS = ("README.md", "LICENSE", "THIRD-PARTY-NOTICES", "setup-test.cdx.json")


def build_dir():
    return os.environ["BUILD_DIR"]


def exe_name():
    return os.path.basename(program.executable)


def layout():
    """Where each file lands below the package's top folder or the install prefix."""
    docs = "" if program.windows else "share/doc/setup-test/"
    files = {f"bin/{exe_name()}", *(docs + name for name in DOCUMENTS)}
    return files if program.windows else files | {"share/man/man1/setup-test.1.gz"}


def read(path):
    with open(path, "rb") as file:
        return file.read()


def make_package(folder, generator=None, suffixes=(".zip", ".tar.gz"), build=None):
    """Runs CPack on build (this build folder) into folder, every generator
    or the one named; returns the path of the one package whose name ends in
    one of suffixes."""
    subprocess.run([os.environ["CPACK_COMMAND"], "--config",
                    f"{build or build_dir()}/CPackConfig.cmake",
                    *(["-G", generator] if generator else []), "-B", folder],
                   check=True, capture_output=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(SOURCE_DATE_EPOCH)))
    [package] = [f for f in os.listdir(folder) if f.endswith(suffixes)]
    return os.path.join(folder, package)


def members(package):
    """File name below the top folder -> contents."""
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            return {name.split("/", 1)[1]: archive.read(name)
                    for name in archive.namelist() if not name.endswith("/")}
    with tarfile.open(package) as archive:
        return {entry.name.split("/", 1)[1]: archive.extractfile(entry).read()
                for entry in archive if entry.isfile()}


class Package(unittest.TestCase):
    def test_holds_the_program_and_its_documents_with_true_sums(self):
        with tempfile.TemporaryDirectory() as folder:
            package = make_package(folder)
            files = members(package)
            self.assertEqual(set(files), layout())
            self.assertEqual(files[f"bin/{exe_name()}"], read(program.executable))
            # Every package (the archive; on Windows also the installer) has a
            # true sum beside it, in sha256sum's format.
            sums = [f for f in os.listdir(folder) if f.endswith(".sha256")]
            self.assertIn(os.path.basename(package) + ".sha256", sums)
            for sum_file in sums:
                with self.subTest(sum=sum_file):
                    packaged = os.path.join(folder, sum_file[:-len(".sha256")])
                    digest = hashlib.sha256(read(packaged)).hexdigest()
                    self.assertEqual(read(packaged + ".sha256").decode(),
                                     f"{digest}  {os.path.basename(packaged)}\n")

    def test_every_file_time_is_source_date_epoch(self):
        with tempfile.TemporaryDirectory() as folder:
            package = make_package(folder)
            if package.endswith(".zip"):
                with zipfile.ZipFile(package) as archive:
                    times = {entry.date_time for entry in archive.infolist()}
                expected = time.gmtime(SOURCE_DATE_EPOCH)[:6]  # written in UTC
            else:
                with tarfile.open(package) as archive:
                    times = {entry.mtime for entry in archive}
                expected = SOURCE_DATE_EPOCH
            self.assertEqual(times, {expected})


class Install(unittest.TestCase):
    def test_puts_the_program_in_bin(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([os.environ["CMAKE_COMMAND"], "--install", build_dir(),
                            "--prefix", prefix], check=True, capture_output=True)
            installed = {os.path.relpath(os.path.join(top, name), prefix)
                         for top, _, names in os.walk(prefix) for name in names}
            self.assertEqual(installed, layout())
            self.assertEqual(read(os.path.join(prefix, "bin", exe_name())),
                             read(program.executable))


if __name__ == "__main__":
    main()
