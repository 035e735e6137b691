"""The .deb and the .rpm, installed and removed in a temporary root, never
on this machine: dpkg --root with its log sent to /dev/null, and
rpm --root with the database in that root. Installed, the program runs
and its manual page, documents and SBOM are in place, the SBOM also when
documents are filtered out (rpm --excludedocs, dpkg's path-exclude); the
.deb declares what it holds in Static-Built-Using and Built-Using and its
copyright file, the .rpm as bundled() provides and in its License, each
licence inside; removed, nothing is left
but the package manager's own database (and, for rpm, the standard folders,
empty). A newer version (this tree with the version raised) replaces this
one whole; this one over the newer is refused by rpm and, by dpkg, put
back whole.

Both are clean under lintian and rpmlint, with what the project leaves on
purpose in packaging/lintian-overrides and packaging/rpmlint.toml.

The packages of this version are the cpack fixture's (PACKAGES_DIR).

Called as  test_linux_packages.py -- COMMAND  with SOURCE_DATE_EPOCH, the
packages' date, in the environment."""
import gzip
import hashlib
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from support import (POSIX_PAUSE, doc_block, documents, filled_in, linked_from, main, make_packages, newer_build,
                     newer_version, package, program, sbom_path, setting)


def snapshot(root, database):
    """Every file and folder below root but the package manager's
    database -> the SHA-256 of a file's contents, or None for a folder."""
    result = {}
    for path in left_below(root, database):
        full = os.path.join(root, path)
        if os.path.isdir(full):
            result[path] = None
        else:
            with open(full, "rb") as file:
                result[path] = hashlib.sha256(file.read()).hexdigest()
    return result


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
        """HACKING's linters, as it gives them, on this build's packages."""
        lines = filled_in(doc_block("lintian ", "HACKING.md"), {
            "lintian ": shlex.quote(setting("LINTIAN")) + " ",
            "rpmlint ": shlex.quote(setting("RPMLINT")) + " ",
            "build/linux-x64/packages/*.deb": shlex.quote(package(".deb")),
            "build/linux-x64/packages/*.rpm": shlex.quote(package(".rpm"))}).splitlines()
        commands = dict(zip(("lintian", "rpmlint"), lines))
        for name, command in commands.items():
            with self.subTest(linter=name):
                result = subprocess.run(["sh", "-e", "-c", command], capture_output=True,
                                        text=True, cwd=setting("SOURCE_DIR"))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # Only lintian's informational (I:) and pedantic (P:) notes.
                found = [line for line in result.stdout.splitlines()
                         if line.startswith(("E:", "W:")) or ": E: " in line or ": W: " in line]
                self.assertEqual(found, [])
                if name == "rpmlint":
                    self.assertIn("0 errors, 0 warnings", result.stdout)


    def test_both_name_the_homepage(self):
        deb = subprocess.run(["dpkg-deb", "--field", package(".deb"), "Homepage"],
                             capture_output=True, text=True, check=True).stdout.strip()
        rpm = subprocess.run([setting("RPM"), "-qp", "--queryformat", "%{URL}", package(".rpm")],
                             capture_output=True, text=True, check=True).stdout
        self.assertEqual((deb, rpm), (setting("HOMEPAGE"),) * 2)


class InTemporaryRoot:
    """What both package managers must show, each through its own commands:
    new_root, install, upgrade, downgrade, remove and installed_version."""

    DOCS = "usr/share/doc/setup-test"

    def assert_installed(self, root, extra_docs=()):
        command = program.emulator + [os.path.join(root, "usr/bin/setup-test")]
        result = subprocess.run(command, input=b"", capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, program.banner + POSIX_PAUSE, b""))
        with gzip.open(os.path.join(root, "usr/share/man/man1/setup-test.1.gz")) as page, \
                open(os.path.join(setting("BUILD_DIR"), "doc/setup-test.1"), "rb") as source:
            self.assertEqual(page.read(), source.read())
        self.assertEqual(set(os.listdir(os.path.join(root, self.DOCS))),
                         {*documents(), *extra_docs})
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", sbom_path())))

    def test_documentation_filters_keep_the_sbom(self):
        """What small images install with (rpm --excludedocs, dpkg's
        path-exclude=/usr/share/doc/*) leaves out the documents, never
        the SBOM."""
        with tempfile.TemporaryDirectory() as folder:
            root = self.new_root(folder, "root")
            self.install_without_docs(root, package(self.SUFFIX))
            self.assertTrue(os.path.isfile(os.path.join(root, "usr", sbom_path())))
            self.assertNotIn("README.md", os.listdir(os.path.join(root, self.DOCS))
                             if os.path.isdir(os.path.join(root, self.DOCS)) else [])

    def assert_removed(self, root):
        self.assertEqual(left_below(root, self.DATABASE), set(self.SYSTEM_FOLDERS))

    def manual_page_version(self, root):
        with gzip.open(os.path.join(root, "usr/share/man/man1/setup-test.1.gz"), "rt") as page:
            return re.search(r'^\.TH .*"setup-test ([^"]+)"', page.read(), re.M)[1]

    def test_upgrades_and_downgrades_whole(self):
        """Each state holds exactly what a new install of that version
        holds: no file of the other version left, none lost."""
        with tempfile.TemporaryDirectory() as folder:
            this = package(self.SUFFIX)
            make_packages(newer_build(), os.path.join(folder, "newer"), self.GENERATOR)
            newer = package(self.SUFFIX, os.path.join(folder, "newer"))
            alone = {}
            for name, made in (("this", this), ("newer", newer)):
                root = self.new_root(folder, f"{name} alone")
                self.install(root, made)
                alone[name] = snapshot(root, self.DATABASE)
            self.assertNotEqual(alone["this"], alone["newer"])

            root = self.new_root(folder, "upgraded")
            self.install(root, this)
            self.upgrade(root, newer)
            self.assertEqual(self.installed_version(root), f"{newer_version()}-1")
            self.assertEqual(self.manual_page_version(root), newer_version())
            self.assertEqual(snapshot(root, self.DATABASE), alone["newer"])

            self.downgrade(root, this)
            kept = "newer" if self.DOWNGRADE_REFUSED else "this"
            self.assertEqual(self.installed_version(root),
                             {"newer": newer_version(), "this": setting("VERSION")}[kept] + "-1")
            self.assertEqual(snapshot(root, self.DATABASE), alone[kept])

            self.remove(root)
            self.assert_removed(root)


class DebianPackage(InTemporaryRoot, unittest.TestCase):
    GENERATOR, SUFFIX, DATABASE = "DEB", ".deb", "var/lib/dpkg"
    SYSTEM_FOLDERS = ()
    DOWNGRADE_REFUSED = False  # dpkg downgrades, with a warning

    def dpkg(self, root, *arguments, check=True):
        # --force-architecture: the arm64 package, installed on this machine.
        return subprocess.run([setting("DPKG"), f"--root={root}", "--log=/dev/null",
                               "--force-architecture", *arguments], check=check,
                              capture_output=True, text=True)

    def new_root(self, folder, name):
        root = os.path.join(folder, name)
        for sub in ("info", "updates"):
            os.makedirs(os.path.join(root, self.DATABASE, sub))
        open(os.path.join(root, self.DATABASE, "status"), "w").close()
        return root

    def install(self, root, package):
        self.dpkg(root, "--install", package)

    upgrade = install

    def downgrade(self, root, package):
        result = self.dpkg(root, "--install", package)
        self.assertIn("downgrading", result.stdout + result.stderr)

    def remove(self, root):
        self.dpkg(root, "--purge", "setup-test")

    def install_without_docs(self, root, package):
        self.dpkg(root, "--path-exclude=/usr/share/doc/*", "--install", package)

    def installed_version(self, root):
        return subprocess.run(["dpkg-query", f"--root={root}", "--showformat=${Version}",
                               "--show", "setup-test"], check=True, capture_output=True,
                              text=True).stdout

    def test_built_using_names_the_linked_sources(self):
        """The source packages, at the installed versions, of what the
        compiler links in: all of them in Static-Built-Using, the LGPL's C
        library, whose source must be kept, in Built-Using."""
        def sources(*archives):
            return {"{2} (= {3})".format(*linked_from(archive)) for archive in archives}
        cases = {  # field: the archives whose sources it names
            "Built-Using": sources("libc.a"),
            "Static-Built-Using": sources("libc.a", "libstdc++.a", "libgcc.a"),
        }
        for name, expected in cases.items():
            with self.subTest(name):
                field = subprocess.run(["dpkg-deb", "--field", package(".deb"), name],
                                       check=True, capture_output=True, text=True).stdout
                self.assertEqual(set(field.strip().split(", ")), expected)

    def test_copyright_names_each_licence_inside(self):
        """A paragraph for the executable, under the program's licence and
        those of the C library and GCC's runtime linked into it, as DEP-5
        names them, each with a paragraph of its own."""
        copyright_file = subprocess.run(
            f"dpkg-deb --fsys-tarfile '{package('.deb')}' |"
            " tar -xO ./usr/share/doc/setup-test/copyright",
            shell=True, check=True, capture_output=True, text=True).stdout
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): (.*)$", paragraph, re.M))
                      for paragraph in copyright_file.split("\n\n")]
        [program] = [p for p in paragraphs if p.get("Files") == "usr/bin/setup-test"]
        licences = set(program["License"].split(" and "))
        self.assertEqual(licences, {"Expat", "GPL-3+ with GCC-exception-3.1 exception",
                                    "LGPL-2.1+"})
        self.assertEqual({p["License"] for p in paragraphs if set(p) == {"License"}},
                         licences)

    def test_installs_runs_and_purges(self):
        with tempfile.TemporaryDirectory() as folder:
            root = self.new_root(folder, "root")
            self.install(root, package(".deb"))
            self.assert_installed(root, extra_docs=("copyright", "changelog.Debian.gz"))
            with gzip.open(os.path.join(root, self.DOCS, "changelog.Debian.gz")) as changelog:
                self.assertTrue(changelog.readline().startswith(
                    f"setup-test ({setting('VERSION')}-".encode()))
            self.remove(root)
            self.assert_removed(root)


class RpmPackage(InTemporaryRoot, unittest.TestCase):
    GENERATOR, SUFFIX, DATABASE = "RPM", ".rpm", "var/lib/rpm"
    # The package owns its files and its doc folder; the standard folders
    # that rpm made for them are the system's (Fedora's filesystem package),
    # so they stay, empty.
    SYSTEM_FOLDERS = ("usr", "usr/bin", "usr/share", "usr/share/doc", "usr/share/man",
                      "usr/share/man/man1")
    DOWNGRADE_REFUSED = True  # without --oldpackage

    def rpm(self, root, *arguments, check=True):
        return subprocess.run([setting("RPM"), f"--root={root}", "--dbpath=/var/lib/rpm",
                               *arguments], check=check, capture_output=True, text=True)

    def new_root(self, folder, name):
        root = os.path.join(folder, name)
        os.makedirs(root)
        self.rpm(root, "--initdb")
        return root

    def install(self, root, package, mode="--install", check=True):
        # The root is empty, as a static program needs nothing; the arm64
        # package is for another machine than this one.
        return self.rpm(root, mode, "--ignorearch", package, check=check)

    def upgrade(self, root, package):
        self.install(root, package, mode="--upgrade")

    def downgrade(self, root, package):
        result = self.install(root, package, mode="--upgrade", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("which is newer than", result.stderr)

    def remove(self, root):
        self.rpm(root, "--erase", "setup-test")

    def install_without_docs(self, root, package):
        self.rpm(root, "--install", "--excludedocs", "--ignorearch", package)

    def installed_version(self, root):
        return self.rpm(root, "--query", "--queryformat=%{VERSION}-%{RELEASE}",
                        "setup-test").stdout

    def test_provides_each_library_inside_as_bundled(self):
        """bundled(<library>) = <upstream version> for the C library and
        GCC's libraries that the compiler links in, as Fedora asks."""
        expected = set()
        for archive, library in (("libc.a", "glibc"), ("libstdc++.a", "libstdc++"),
                                 ("libgcc.a", "libgcc")):
            version = re.sub(r"^[0-9]+:|-[^-]*$", "", linked_from(archive)[3])
            expected.add(f"bundled({library}) = {version}")
        provides = subprocess.run([setting("RPM"), "--query", "--package", "--provides",
                                   package(".rpm")], check=True, capture_output=True,
                                  text=True).stdout.splitlines()
        self.assertEqual({p for p in provides if p.startswith("bundled(")}, expected)

    def test_its_licence_is_the_programs_and_the_librarys_inside_it(self):
        """License: the SPDX expression of the program's own licence and
        those of the C library and GCC's runtime that are linked into it."""
        licence = subprocess.run([setting("RPM"), "--query", "--package",
                                  "--queryformat=%{LICENSE}", package(".rpm")],
                                 check=True, capture_output=True, text=True).stdout
        self.assertEqual(set(licence.split(" AND ")), {
            "MIT", "GPL-3.0-or-later WITH GCC-exception-3.1", "LGPL-2.1-or-later"})

    def test_installs_runs_and_erases(self):
        with tempfile.TemporaryDirectory() as folder:
            root = self.new_root(folder, "root")
            self.install(root, package(".rpm"))
            self.assert_installed(root)
            self.remove(root)
            self.assert_removed(root)


if __name__ == "__main__":
    main()
