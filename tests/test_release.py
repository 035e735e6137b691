"""scripts/release.sh, run as a release manager runs it: every target's
packages in one folder with one SHA256SUMS that sha256sum -c accepts, the
release notes, and a GnuPG signature of SHA256SUMS, made with a throw-away
key in a temporary GNUPGHOME, that gpg --verify accepts until a byte of
SHA256SUMS changes. Both Linux executables hold the same Debian source
versions of glibc and GCC's runtime. The same bytes come from a copy of the
tree in a folder named with spaces and Cyrillic letters, whose README is
dated 1990 and whose LICENSE is dated after the last commit. A release whose
CHANGELOG or README doesn't name project()'s version stops before it builds
anything.

Called as  test_release.py -- COMMAND  with SOURCE_DIR and VERSION in the
environment."""
import glob
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import main
from test_linux_packages import newer_version, raise_version
from test_package import members

KEY = "setup-test release test <release-test@example.org>"


def version():
    return os.environ["VERSION"]


# Each target's archive, without its extension: the name of its SBOM too.
def targets():
    v = version()
    return {f"setup-test-{v}-win32": ".zip", f"setup-test-{v}-win64": ".zip",
            f"setup-test-{v}-Linux-x86_64": ".tar.gz", f"setup-test-{v}-Linux-aarch64": ".tar.gz"}


def packages():
    v = version()
    return {f"setup-test-{v}-win32.zip", f"setup-test-{v}-win32.msi",
            f"setup-test-{v}-win64.zip", f"setup-test-{v}-win64.msi",
            f"setup-test-{v}-Linux-x86_64.tar.gz", f"setup-test_{v}_amd64.deb",
            f"setup-test-{v}-1.x86_64.rpm",
            f"setup-test-{v}-Linux-aarch64.tar.gz", f"setup-test_{v}_arm64.deb",
            f"setup-test-{v}-1.aarch64.rpm",
            *(f"{target}.cdx.json" for target in targets())}


def release(folder, name, env, source=None):
    """Runs the release script of source (SOURCE_DIR) into folder/name,
    building in a folder beside that; returns the folder it filled."""
    source = source or os.environ["SOURCE_DIR"]
    dist = os.path.join(folder, name)
    build = os.path.join(folder, f"build-{name}")
    subprocess.run([os.path.join(source, "scripts/release.sh"), "-o", dist, "-b", build],
                   check=True, capture_output=True, env=env)
    return dist


def odd_copy(folder):
    """The source tree, with its git history, in a folder whose path holds
    spaces and non-ASCII letters; README older than the last commit (a
    checkout long ago), LICENSE newer (edited since)."""
    copy = os.path.join(folder, "Проект с пробелами", "setup test")
    shutil.copytree(os.environ["SOURCE_DIR"], copy, symlinks=True,
                    ignore=shutil.ignore_patterns("build", "dist", "__pycache__"))
    long_ago = time.mktime((1990, 6, 1, 12, 0, 0, 0, 0, -1))
    os.utime(os.path.join(copy, "README.md"), (long_ago, long_ago))
    later = time.time() + 86400
    os.utime(os.path.join(copy, "LICENSE"), (later, later))
    return copy


def runtime_sources(sbom):
    """Each library of an SBOM with the Debian source packages (and their
    versions) that it came from."""
    with open(sbom) as file:
        components = json.load(file)["components"]
    return {component["name"]: sorted(p["value"] for p in component.get("properties", [])
                                      if p["name"] == "debian:source")
            for component in components}


def contents(dist):
    result = {}
    for name in os.listdir(dist):
        with open(os.path.join(dist, name), "rb") as file:
            result[name] = file.read()
    return result


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        cls.gnupg = os.path.join(folder, "gnupg")
        os.mkdir(cls.gnupg, 0o700)
        env = dict(os.environ, GNUPGHOME=cls.gnupg)
        subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-generate-key", KEY,
                        "ed25519", "sign", "never"], check=True, capture_output=True, env=env)
        cls.signed = release(folder, "signed", dict(env, SETUP_TEST_GPG_KEY=KEY))
        # Another source and build folder, other file times, no signature.
        odd = odd_copy(folder)
        cls.unsigned = release(os.path.dirname(odd), "unsigned", env, source=odd)

    @classmethod
    def tearDownClass(cls):
        # The agent that gpg started for the temporary keyring ends with it.
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], capture_output=True,
                       env=dict(os.environ, GNUPGHOME=cls.gnupg))
        # The links that the .rpm of the spaced folder was built through.
        for link in glob.glob("/tmp/setup-test-rpm.*/packages"):
            if os.readlink(link).startswith(cls.folder.name + "/"):
                os.remove(link)
                os.rmdir(os.path.dirname(link))
        cls.folder.cleanup()

    def gpg_verify(self, dist):
        return subprocess.run(["gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS"],
                              cwd=dist, capture_output=True,
                              env=dict(os.environ, GNUPGHOME=self.gnupg)).returncode

    def test_every_package_with_its_sum_and_the_notes(self):
        files = contents(self.signed)
        self.assertEqual(set(files), packages() | {"SHA256SUMS", "SHA256SUMS.asc",
                                                   "RELEASE-NOTES.md"})
        listed = {line.split("  ", 1)[1] for line in files["SHA256SUMS"].decode().splitlines()}
        self.assertEqual(listed, packages())
        subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=self.signed,
                       check=True, capture_output=True)
        self.assertTrue(files["RELEASE-NOTES.md"].startswith(
            f"# setup-test {version()}\n".encode()))

    def test_each_sbom_is_the_one_its_packages_hold(self):
        for target, extension in targets().items():
            with self.subTest(target=target):
                files = members(os.path.join(self.signed, target + extension))
                [sbom] = [data for name, data in files.items()
                          if name.endswith("setup-test.cdx.json")]
                [exe] = [data for name, data in files.items()
                         if name in ("bin/setup-test", "bin/setup-test.exe")]
                with open(os.path.join(self.signed, f"{target}.cdx.json"), "rb") as file:
                    self.assertEqual(file.read(), sbom)
                [digest] = json.loads(sbom)["metadata"]["component"]["hashes"]
                self.assertEqual(digest["content"], hashlib.sha256(exe).hexdigest())

    def test_both_linux_targets_hold_the_same_runtime(self):
        x86_64, aarch64 = (runtime_sources(os.path.join(self.signed, f"{target}.cdx.json"))
                           for target in targets() if "-Linux-" in target)
        self.assertEqual(set(x86_64), {"glibc", "libstdc++", "libgcc"})
        self.assertEqual(aarch64, x86_64)

    def test_another_folder_and_file_times_give_the_same_bytes(self):
        def digests(dist):
            return {name: hashlib.sha256(data).hexdigest()
                    for name, data in contents(dist).items() if name != "SHA256SUMS.asc"}
        self.assertEqual(digests(self.unsigned), digests(self.signed))

    def test_signature_verifies_until_a_byte_changes(self):
        self.assertEqual(self.gpg_verify(self.signed), 0)
        with tempfile.TemporaryDirectory() as tampered:
            for name, data in contents(self.signed).items():
                if name == "SHA256SUMS":
                    data = bytes([data[0] ^ 1]) + data[1:]
                with open(os.path.join(tampered, name), "wb") as file:
                    file.write(data)
            self.assertNotEqual(self.gpg_verify(tampered), 0)

    def test_a_key_not_in_the_keyring_stops_the_release(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, GNUPGHOME=self.gnupg, SETUP_TEST_GPG_KEY="nobody@example.org")
            with self.assertRaises(subprocess.CalledProcessError):
                release(folder, "dist", env)
            self.assertFalse(os.path.exists(os.path.join(folder, "dist")))


class ChecksFirst(unittest.TestCase):
    def test_documents_without_the_version_stop_it_before_any_build(self):
        newer = newer_version()
        cases = {  # whether CHANGELOG is raised with project(): what the release names
            "project() raised, no CHANGELOG section": (
                False, f"CHANGELOG.md has no section '## [{newer}] - <date>'"),
            "project() and CHANGELOG raised, README not": (
                True, f"README.md names setup-test-{version()}"),
        }
        for case, (changelog, named) in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                source = os.path.join(folder, "source")
                shutil.copytree(os.environ["SOURCE_DIR"], source, symlinks=True,
                                ignore=shutil.ignore_patterns("build", "dist", "__pycache__"))
                raise_version(source, changelog)
                result = subprocess.run(
                    [os.path.join(source, "scripts/release.sh"), "-o", os.path.join(folder, "dist"),
                     "-b", os.path.join(folder, "build")], capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, " ".join(result.stderr.split()))
                self.assertFalse(os.path.exists(os.path.join(folder, "build")))
                self.assertFalse(os.path.exists(os.path.join(folder, "dist")))

if __name__ == "__main__":
    main()
