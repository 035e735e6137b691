"""The release packages and the install tree, made from the build folder:
the packages as the cpack fixture made them, in PACKAGES_DIR, dated
SOURCE_DATE_EPOCH.

Called as  test_package.py -- EXECUTABLE  with SOURCE_DATE_EPOCH, the
packages' date, in the environment."""
import hashlib
import os
import re
import shlex
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from support import (documents, git, main, make_packages, members, package, program, sbom_path,
                     setting)


def exe_name():
    return os.path.basename(program.executable)


def layout():
    """Where each file lands below the package's top folder or the install prefix."""
    docs = "" if program.windows else "share/doc/setup-test/"
    files = {f"bin/{exe_name()}", *(docs + name for name in documents()), sbom_path()}
    return files if program.windows else files | {"share/man/man1/setup-test.1.gz"}


def read(path):
    with open(path, "rb") as file:
        return file.read()


class Package(unittest.TestCase):
    def test_holds_the_program_and_its_documents_with_true_sums(self):
        archive = package()
        files = members(archive)
        self.assertEqual(set(files), layout())
        self.assertEqual(files[f"bin/{exe_name()}"], read(program.executable))
        # Every package (the archive; on Windows also the installer; on
        # Linux the .deb and the .rpm) has a true sum beside it, in
        # sha256sum's format.
        folder = setting("PACKAGES_DIR")
        names = [f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f))]
        packaged = {f for f in names if not f.endswith(".sha256")}
        sums = {f[:-len(".sha256")] for f in names if f.endswith(".sha256")}
        self.assertIn(os.path.basename(archive), packaged)
        self.assertEqual(sums, packaged)
        for name in sums:
            with self.subTest(sum=name):
                digest = hashlib.sha256(read(os.path.join(folder, name))).hexdigest()
                self.assertEqual(read(os.path.join(folder, name + ".sha256")).decode(),
                                 f"{digest}  {name}\n")

    def test_its_documents_end_their_lines_as_the_platform_does(self):
        """CR LF on Windows, where Notepad before Windows 10 shows a file of
        LF line ends as one line; LF elsewhere."""
        files = members(package())
        docs = "" if program.windows else "share/doc/setup-test/"
        for name in documents():
            with self.subTest(document=name):
                text = files[docs + name]
                lone = text.replace(b"\r\n", b"").count(b"\n")
                if program.windows:
                    self.assertEqual((lone, text.count(b"\r\n") > 0), (0, True))
                else:
                    self.assertNotIn(b"\r", text)

    def test_every_file_time_is_source_date_epoch(self):
        # Even, as zip stores times in 2-second steps.
        source_date_epoch = int(os.environ["SOURCE_DATE_EPOCH"])
        archive = package()
        if archive.endswith(".zip"):
            with zipfile.ZipFile(archive) as opened:
                times = {entry.date_time for entry in opened.infolist()}
            expected = time.gmtime(source_date_epoch)[:6]  # written in UTC
        else:
            with tarfile.open(archive) as opened:
                times = {entry.mtime for entry in opened}
            expected = source_date_epoch
        self.assertEqual(times, {expected})

    def test_no_archive_left_that_cpack_wrote_empty(self):
        """In the POSIX locale, CPack can't name the files below a folder
        whose name isn't ASCII, and writes the archive empty: packaging then
        fails, says why, and leaves no archive or sum behind."""
        generator = "ZIP" if program.windows else "TGZ"
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "пакеты")
            result = make_packages(setting("BUILD_DIR"), output, generator, check=False,
                                   text=True, env=dict(os.environ, LC_ALL="C"))
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("CPack needs a UTF-8 locale (LC_ALL=C.UTF-8)",
                          " ".join(result.stderr.split()))  # as CMake wraps it
            left = [name for name in os.listdir(output)
                    if os.path.isfile(os.path.join(output, name))]
            self.assertEqual(left, [])


class Install(unittest.TestCase):
    def test_its_readme_speaks_to_whoever_installed_it(self):
        """The README in the package names no developer's command, links to
        no file that the package lacks, and keeps no mark of the source's."""
        files = members(package())
        docs = "" if program.windows else "share/doc/setup-test/"
        readme = files[docs + "README.md"].decode()
        for word in ("scripts/", "cmake --", "HACKING", "<!--"):
            with self.subTest(word=word):
                self.assertNotIn(word, readme)
        for link in re.findall(r"\]\(([^)]+)\)", readme):
            with self.subTest(link=link):
                self.assertTrue(re.match(r"https?://", link) or docs + link in files, link)
        # Nor names a file of the source (publisher.txt, say) that it
        # doesn't install: each name with a dot or a slash, whole.
        installed = {os.path.basename(name) for name in files}
        for path in git("ls-files").splitlines():
            for name in {path, os.path.basename(path)}:
                if re.search(r"[./]", name) and re.search(
                        rf"(?<![\w./-]){re.escape(name)}(?![\w/-])", readme):
                    with self.subTest(name=name):
                        self.assertIn(os.path.basename(name), installed)

    def test_the_tarball_unpacks_into_a_prefix_as_readme_says(self):
        """README's tar command, with the tarball and a prefix of the test's
        for ~/.local: new, or with folders of the user's own, private and
        long dated, which keep their modes and times."""
        if program.windows:
            return  # a Windows build has no tarball: its zip unpacks anywhere
        with open(os.path.join(setting("SOURCE_DIR"), "README.md")) as file:
            [command] = re.findall(r"`(mkdir -p ~/.local && tar -xzf [^`]*)`", file.read())
        cases = {"a new prefix": (), "the user's private folders": ("bin", "share", "share/doc")}
        for case, folders in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                prefix = os.path.join(folder, "local")  # made by the command
                for name in folders:
                    os.makedirs(os.path.join(prefix, name), mode=0o700)
                    os.utime(os.path.join(prefix, name), (0, 0))
                name = f"setup-test-{setting('VERSION')}-1-Linux-x86_64.tar.gz"
                subprocess.run(["sh", "-e", "-c", command.replace(name, shlex.quote(package(
                    (".tar.gz",)))).replace("~/.local", shlex.quote(prefix))], check=True)
                installed = {os.path.relpath(os.path.join(top, name), prefix)
                             for top, _, names in os.walk(prefix) for name in names}
                self.assertEqual(installed, layout())
                # Each keeps its mode, and the time of its last change, not
                # the release's.
                for name in folders:
                    kept = os.stat(os.path.join(prefix, name))
                    self.assertEqual((name, kept.st_mode & 0o7777), (name, 0o700))
                    self.assertNotEqual(int(kept.st_mtime), int(os.environ["SOURCE_DATE_EPOCH"]))

    def test_puts_the_program_in_bin(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([setting("CMAKE_COMMAND"), "--install", setting("BUILD_DIR"),
                            "--prefix", prefix], check=True, capture_output=True)
            installed = {os.path.relpath(os.path.join(top, name), prefix)
                         for top, _, names in os.walk(prefix) for name in names}
            self.assertEqual(installed, layout())
            self.assertEqual(read(os.path.join(prefix, "bin", exe_name())),
                             read(program.executable))


if __name__ == "__main__":
    main()
