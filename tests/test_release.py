"""scripts/release.sh, run as a release manager runs it: every target's
packages in one folder with one list of sums that sha256sum -c accepts,
the release notes and the build record, and, signed with a throw-away key
in a temporary GNUPGHOME, a signature of the sums that README's gpgv check
accepts until a byte of them changes, and apt, dnf and pacman
repositories that the real clients install from and upgrade through (to a
revision-2 rebuild, then to the next version, each published later), in
temporary roots, apt taking each index by its hash, and refuse once
tampered with or signed by another key (pacman a package downloaded on its
own too; it removes the package leaving nothing); an RSA key signs as an
Ed25519 key does. Each is a trial, named and versioned as one everywhere:
below the release that it comes before, which apt, dnf and pacman take as
the upgrade, and above the one before it; its notes are [Unreleased]'s;
its .deb and .rpm, and those of a trial of a release's commit, are clean
under lintian and rpmlint.
The provenance names every file with its sum and the commit, and fails
once anything changes; the C library's source is the one inside, whole,
or a trial says why it has none. The notes name the commit. Every Linux
executable holds the same Debian source versions of glibc and GCC's
runtime. The container image holds
each Linux architecture's program, goes to docker-registry on 127.0.0.1
and back (skopeo, by tag and by digest) only as the release key signed
it, and runs under runc, through qemu-user where needed, without a
terminal and with one; Podman loads and runs it as README says. The
documents name only files that the release holds, and its notes name
each package. The release key's documented life (made, backed up, its
primary taken off, brought back, its subkey extended) signs releases that
both keyrings verify. A trial's manual page keeps its footer apart at 80 columns. The
same bytes, signatures and build
record included, come from a copy of the tree in a folder named with
spaces and Cyrillic letters, whose README is dated 1990 and whose LICENSE
is dated after the last commit, released with the clock 400 days on, in
the POSIX locale. An unsigned release writes no repository and says so. A
release whose CHANGELOG or README doesn't name project()'s version and
packaging revision, whose [Unreleased] holds entries, whose publisher.txt
holds placeholders or names another key, or whose key gives a new
signature each time, stops before it builds anything; so does one, or
a pristine run of scripts/fresh-debian.sh, told to fill a folder that
holds files and isn't a release, which it keeps as it was; a release
fills the folder of an earlier one again; two targets that make one name
stop it before the second's file is copied. DebianSource:
the script that fetches Debian's source packages.

Called as  test_release.py -- COMMAND"""
import email.utils
import glob
import gzip
import hashlib
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from support import (BANNER, POSIX_PAUSE, POSIX_PROMPT, PseudoTerminal, Apt, Dnf, Pacman, Registry, RuncOnTerminal, Skopeo,
                     control_fields, filled_in, git, listed_files, main, make_packages, members,
                     newer_build, newer_version, pause_tools, platforms, publisher, raise_version,
                     write_regions,
                     doc_block, doc_blocks, runc, set_terminal,
                     setting, unpack, validate_sbom, write)

KEY = "setup-test release test <release-test@example.org>"
OTHER_KEY = "someone else <someone-else@example.org>"
# The key that README recommends where rpm verifies no EdDSA signature.
RSA_KEY = "setup-test RSA release test <rsa-release-test@example.org>"
KEYRING = "setup-test-archive-keyring"


# What the first release made here is named by, as its build record says
# (Release.setUpClass reads it): the version of its .deb and .rpm, and the
# name that its other files carry. test_a_trial_never_passes_for_a_release
# holds both to what a trial's must be.
NAMES = {}


def names_of(dist):
    """The version and the name of the release in dist, from its build
    record."""
    [record] = glob.glob(os.path.join(dist, "*.build-record"))
    with open(record) as file:
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", file.read(), re.M))
    return fields["Version"], fields["Release-Name"]


def version():
    return NAMES["version"]


def release_name():
    return NAMES["name"]


def linux_targets():
    """The Linux targets that a release builds here, by Debian's name: the
    native one, and each whose libraries install-deps.sh installed, as the
    release finds them (platforms.txt's rows)."""
    def installed(package):
        result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                capture_output=True, text=True)
        return result.stdout.endswith("ok installed")
    return {row["debian"]: row for row in platforms() if row["system"] == "Linux" and (
        not row["emulator"] or installed(f"libc6-dev:{row['debian']}"))}


# The native Linux target, whose releases the clients install.
NATIVE = next(row for row in platforms() if row["system"] == "Linux" and not row["emulator"])


def oci_platform(row):
    """A target's container image platform: (architecture, variant or None)."""
    architecture, _, variant = row["oci"].partition("/")
    return architecture, variant or None


def deb(row):
    return f"setup-test_{version()}-1_{row['debian']}.deb"


def rpm(row):
    return f"setup-test-{version()}-1.{row['rpm']}.rpm"


def arch_version():
    """The Arch Linux package's version: a trial's without its "~", which
    pacman takes for a separator."""
    return version().replace("~", "")


def arch(row):
    """A target's Arch Linux package; None where Arch Linux builds for no
    such architecture."""
    return row["archlinux"] and f"setup-test-{arch_version()}-1-{row['archlinux']}.pkg.tar.zst"


# Each target's archive, without its extension: the name of its SBOM too.
def targets():
    return {f"setup-test-{release_name()}-{row['archive']}": ".zip" if row["system"] == "Windows"
            else ".tar.gz" for row in platforms()
            if row["system"] == "Windows" or row["debian"] in linux_targets()}


def installed_packages():
    """Every package installed here, as dpkg lists it and the build record
    should: " name:architecture (= version)", sorted."""
    query = "${db:Status-Abbrev}|${Package}:${Architecture}|${Version}\n"
    installed = subprocess.run(["dpkg-query", "-W", "-f", query], capture_output=True,
                               text=True, check=True).stdout.splitlines()
    return sorted(f" {name} (= {version})" for status, name, version in
                  (line.split("|") for line in installed) if status.startswith("ii"))


def build_record():
    return f"setup-test-{release_name()}.build-record"


def source_tarball():
    return f"setup-test-{release_name()}.tar.gz"


def notes():
    return f"setup-test-{release_name()}.notes.md"


def sums():
    return f"setup-test-{release_name()}.SHA256SUMS"


def packages():
    """Every package of a release of every target, and each target's SBOM."""
    return {*(target + extension for target, extension in targets().items()),
            *(f"{target}.msi" for target, extension in targets().items() if extension == ".zip"),
            *(name for row in linux_targets().values() for name in (deb(row), rpm(row))),
            *(arch(row) for row in linux_targets().values() if arch(row)),
            *(f"{target}.cdx.json" for target in targets())}


def provenance():
    return f"setup-test-{release_name()}.provenance.json"


def debian_sources(dist):
    """Each Debian source package in dist, "name version": its .dsc, and
    the files that the .dsc lists."""
    sources = {}
    for dsc in sorted(glob.glob(os.path.join(dist, "*.dsc"))):
        with open(dsc) as file:
            text = file.read()
        fields = control_fields(text)
        files = list(listed_files(text, "Checksums-Sha256"))
        sources[f"{fields['Source']} {fields['Version']}"] = (os.path.basename(dsc), files)
    return sources


def source_files(dist):
    """Every file of the Debian source packages in dist."""
    return {name for dsc, files in debian_sources(dist).values() for name in [dsc, *files]}


def glibc_source(dist, held):
    """The source package of glibc held (its "name version") in dist: its
    .dsc, and the files that the .dsc lists; None and none where it has
    none."""
    return debian_sources(dist).get(held, (None, []))


def image():
    """The container image's layout, and its tar file without .tar."""
    return f"setup-test-{release_name()}-oci"


def image_files(dist):
    """The container image's files in dist: the layout's, and its tar."""
    layout = os.path.join(dist, image())
    return {f"{image()}.tar", *(os.path.relpath(os.path.join(folder, name), dist)
                                for folder, _, names in os.walk(layout) for name in names)}


def signatures(dist):
    """The image's signatures in dist, by their paths there."""
    return {os.path.relpath(path, dist) for path in
            glob.glob(os.path.join(dist, f"{image()}.sigstore", "*", "signature-*"))}


# When the releases are published (-p): a day apart, in the past, as apt
# refuses a Release file dated in the future.
PUBLISHED_EPOCH = 1790000000
DAY = 24 * 60 * 60


def release(folder, name, env, source=None, presets=(), clock=(), earlier=None,
            published=PUBLISHED_EPOCH):
    """Runs the release script of source (SOURCE_DIR) for presets (all)
    into folder/name, building in a folder beside that (or taking the
    targets of the earlier release whose name is earlier), under clock (a
    faketime command, or none), published at published; returns the folder
    it filled and what it printed. A trial (-t), as this tree's CHANGELOG
    may still hold unreleased entries."""
    source = source or setting("SOURCE_DIR")
    dist = os.path.join(folder, name)
    build = os.path.join(folder, f"build-{name}")
    reuse = ["-r", os.path.join(folder, f"build-{earlier}")] if earlier else []
    result = subprocess.run([*clock, os.path.join(source, "scripts/release.sh"), "-t", "-o", dist,
                             "-b", build, "-p", str(published), *reuse, *presets],
                            capture_output=True, text=True, env=env)
    if result.returncode != 0:  # what it said, in the test's log
        print(f"the release {name} failed:\n{result.stdout}{result.stderr}")
    result.check_returncode()
    return dist, result.stdout + result.stderr


def copy_tree(folder):
    """The source tree, with its git history, in folder. Without git's lock
    files: another test's git may hold one and drop it mid-copy, and none is
    part of the repository."""
    shutil.copytree(setting("SOURCE_DIR"), folder, symlinks=True,
                    ignore=shutil.ignore_patterns("build", "dist", "__pycache__", "*.lock"))
    return folder


def odd_copy(folder):
    """The source tree, with its git history, in a folder whose path holds
    spaces and non-ASCII letters; README older than the last commit (a
    checkout long ago), LICENSE newer (edited since)."""
    copy = copy_tree(os.path.join(folder, "Проект с пробелами", "setup test"))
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
    """Each file in dist and its subfolders, by its path there: its bytes."""
    result = {}
    for folder, _, names in os.walk(dist):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                result[os.path.relpath(path, dist)] = file.read()
    return result


def add_revision(changelog):
    """CHANGELOG.md's bytes with revision 2 of this version, as a rebuild
    of the same source adds it."""
    heading = re.search(rb"^## \[" + re.escape(setting("VERSION").encode()) + rb"\] - .*\n",
                        changelog, re.M)
    return (changelog[:heading.end()] + b"\n### Revision 2 - 2027-01-01\n\n"
            b"- Rebuilt, for the upgrade test.\n" + changelog[heading.end():])


def flip_last_byte(data):
    return data[:-1] + bytes([data[-1] ^ 1])


def edit(path, change):
    """Changes a file: change(bytes) gives its new bytes."""
    with open(path, "rb") as file:
        data = change(file.read())
    with open(path, "wb") as file:
        file.write(data)


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        cls.gnupg = os.path.join(folder, "gnupg")
        os.mkdir(cls.gnupg, 0o700)
        env = dict(os.environ, GNUPGHOME=cls.gnupg)
        for key, algorithm in ((KEY, "ed25519"), (OTHER_KEY, "ed25519"), (RSA_KEY, "rsa3072")):
            subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-generate-key", key,
                            algorithm, "sign", "never"], check=True, capture_output=True, env=env)
        signed = dict(env, SETUP_TEST_GPG_KEY=KEY)
        # Another source and build folder, other file times, a clock 400
        # days on (the runs go side by side), the POSIX locale (Python, run
        # in it, gives its children a UTF-8 LC_CTYPE: LC_ALL overrides that),
        # the same key. faketime would shift the file times that stat
        # reports too, the .rpm's that the release sets itself among them:
        # not with NO_FAKE_STAT. apt-get keeps the real clock: it rightly
        # refuses the archive's index files once past their Valid-Until,
        # and the source packages that the release fetches with it are not
        # what this run tests. libfaketime is preloaded without faketime's
        # wrapper, whose state in /dev/shm a killed run leaves for the next
        # one given its PID.
        odd = odd_copy(folder)
        later = ["env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1", "FAKETIME=+400d"]
        # The same version packaged again, revision 2, and the next
        # version: the upgrades through the repositories, each published a
        # day after the one before.
        rebuilt = copy_tree(os.path.join(folder, "rebuilt"))
        edit(os.path.join(rebuilt, "CHANGELOG.md"), add_revision)
        write_regions(rebuilt)
        newer = copy_tree(os.path.join(folder, "newer"))
        raise_version(newer)
        # The releases side by side, each in folders of its own; those that
        # only sign again, or not at all, take the first one's native
        # target instead of building it again.
        # What dpkg lists as installed, around the first release: its build
        # record must be one of the two, whatever the machine installs
        # meanwhile.
        cls.installed = [installed_packages()]
        with ThreadPoolExecutor() as pool:
            first = pool.submit(release, folder, "signed", signed)
            runs = [pool.submit(release, os.path.dirname(odd), "again",
                                dict(signed, NO_FAKE_STAT="1", FAKETIME_SKIP_CMDS="apt-get",
                                     LC_ALL="C"), source=odd,
                                clock=later),
                    pool.submit(release, folder, "rebuilt-dist", signed, source=rebuilt,
                                presets=["linux-x64"], published=PUBLISHED_EPOCH + DAY),
                    pool.submit(release, folder, "newer-dist", signed, source=newer,
                                presets=["linux-x64"], published=PUBLISHED_EPOCH + 2 * DAY)]
            cls.signed, cls.signed_output = first.result()
            cls.installed.append(installed_packages())
            NAMES["version"], NAMES["name"] = names_of(cls.signed)
            # A folder that holds a release is filled again: the unsigned
            # one is made over a copy of the signed one.
            shutil.copytree(cls.signed, os.path.join(folder, "unsigned"))
            runs += [
                # One target, unsigned.
                pool.submit(release, folder, "unsigned", env, presets=["linux-x64"],
                            earlier="signed"),
                # One target, signed with an RSA key.
                pool.submit(release, folder, "rsa", dict(env, SETUP_TEST_GPG_KEY=RSA_KEY),
                            presets=["linux-x64"], earlier="signed")]
        (cls.again, _), (cls.rebuilt, _), (cls.newer, _), (cls.unsigned, cls.unsigned_output), \
            (cls.rsa, _) = [run.result() for run in runs]
        # What apt and dnf upgrade to, version and revision: the rebuild's
        # and the next version's.
        cls.upgrades = [(dist, f"{names_of(dist)[0]}-{revision}")
                        for dist, revision in ((cls.rebuilt, 2), (cls.newer, 1))]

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

    def gpg(self, *args, **run):
        return subprocess.run(["gpg", "--batch", *args], capture_output=True,
                              env=dict(os.environ, GNUPGHOME=self.gnupg), **run)

    def sign_as_other(self, dist, signed, signature, *options):
        """Writes signature, the other key's signature of signed, in dist."""
        self.gpg("--yes", "--local-user", OTHER_KEY, *options, "--output",
                 os.path.join(dist, signature), os.path.join(dist, signed), check=True)

    def changed_copy(self, folder, *changes):
        """A copy of the signed release in folder, after each change(copy)."""
        copy = shutil.copytree(self.signed, os.path.join(folder, "dist"))
        for change in changes:
            change(copy)
        return copy

    def test_every_package_with_its_sum_and_the_notes(self):
        files = contents(self.signed)
        keys = {f"{KEYRING}.gpg", f"{KEYRING}.asc"}
        top = {name for name in files if "/" not in name}
        summed = packages() | keys | source_files(self.signed) | {
            f"{arch(row)}.sig" for row in linux_targets().values() if arch(row)} | {
            build_record(), source_tarball(), provenance(), f"{provenance()}.asc",
            notes(), f"{image()}.tar"}
        self.assertEqual(top, summed | {sums(), f"{sums()}.asc"})
        # Each file once, whichever source packages share it.
        listed = [line.split("  ", 1)[1] for line in files[sums()].decode().splitlines()]
        self.assertEqual(sorted(listed), sorted(summed))
        subprocess.run(["sha256sum", "--check", "--strict", sums()], cwd=self.signed,
                       check=True, capture_output=True)
        # The notes name each package and the image, and each target that
        # a trial goes without.
        notes_text = files[notes()].decode()
        for name in sorted(packages() | {f"{image()}.tar"}):
            if not name.endswith(".cdx.json"):
                with self.subTest(named=name):
                    self.assertIn(f"`{name}`", notes_text)
        for row in platforms():
            if row["system"] == "Linux" and row["debian"] not in linux_targets():
                with self.subTest(left_out=row["preset"]):
                    self.assertIn(f"`{row['preset']}` (no libc6-dev:{row['debian']} here)",
                                  notes_text)

    def test_every_file_name_the_documents_show_is_one_it_holds(self):
        """Each file name in README, HACKING and doc/ that carries a version
        names this source's version and revision 1, and, with this trial's
        name or its packages' version in their place, a file of the
        release (its subfolders too); so do the key's names."""
        source = setting("SOURCE_DIR")
        documents = ["README.md", "HACKING.md",
                     *sorted(os.path.relpath(path, source)
                             for path in glob.glob(os.path.join(source, "doc", "*.md")))]
        held = set(contents(self.signed))
        this = f"{setting('VERSION')}-1"
        for document in documents:
            with open(os.path.join(source, document), encoding="utf-8") as file:
                text = file.read()
            named = set(re.findall(r"setup-test(?:[-_][0-9]+[.][0-9]+[.][0-9]+-[0-9]+"
                                   r"|-archive-keyring)[-_.][A-Za-z0-9._-]*[A-Za-z0-9]", text))
            for name in sorted(named):
                with self.subTest(document=document, name=name):
                    if "archive-keyring" not in name:
                        self.assertIn(this, name, "another version than the source's")
                    self.assertTrue({name.replace(this, release_name()),
                                     name.replace(this, f"{version()}-1"),
                                     name.replace(this, f"{arch_version()}-1")} & held,
                                    "no such file in the release")

    def test_a_trial_never_passes_for_a_release(self):
        """A trial's version sorts below the release that it comes before
        and above the one before it, for dpkg, rpm and pacman alike, and names the
        commit and its time; so does every file's name, the image's tag
        and what its signatures name; its notes are [Unreleased]'s, and
        its builder is a trial's."""
        commit, epoch = git("log", "-1", "--format=%H %ct").split()
        mark = f"trial.{time.strftime('%Y%m%d%H%M%S', time.gmtime(int(epoch)))}.g{commit[:12]}"
        this, newer = setting("VERSION"), newer_version()
        base = re.fullmatch(rf"(\d+\.\d+\.\d+)~{re.escape(mark)}", version()).group(1)
        self.assertEqual(release_name(), f"{base}-{mark}-1")
        # The next version's trial, of the commit that releases it.
        newer_trial = names_of(self.newer)[0]
        self.assertEqual(newer_trial, f"{newer}~{mark}")
        if base == this:  # the commit of this version's release
            order = [version(), this, newer_trial, newer]
        else:  # a commit after it
            order = [this, version(), newer_trial, newer]
        for earlier, later in zip(order, order[1:]):
            with self.subTest(earlier=earlier, later=later):
                dpkg = subprocess.run(["dpkg", "--compare-versions", f"{earlier}-1", "lt",
                                       f"{later}-1"])
                self.assertEqual(dpkg.returncode, 0)
                rpm = subprocess.run(["rpm", "--eval", "%{lua: print(rpm.vercmp("
                                      f"'{earlier}-1', '{later}-1'))}}"],
                                     capture_output=True, text=True, check=True)
                self.assertEqual(rpm.stdout, "-1\n")
                pacman = subprocess.run(["vercmp", f"{earlier.replace('~', '')}-1",
                                         f"{later.replace('~', '')}-1"],
                                        capture_output=True, text=True, check=True)
                self.assertEqual(pacman.stdout, "-1\n")
        # Every name at the top but the key's and Debian's source packages.
        top = {path.split("/", 1)[0] for path in contents(self.signed)}
        self.assertEqual({entry for entry in top if mark not in entry},
                         {"dists", "repodata", "archlinux", f"{KEYRING}.gpg", f"{KEYRING}.asc",
                          *source_files(self.signed)})
        with open(os.path.join(self.signed, image(), "index.json")) as file:
            [tagged] = json.load(file)["manifests"]
        self.assertEqual(tagged["annotations"]["org.opencontainers.image.ref.name"],
                         f"setup-test:{release_name()}")
        for signature in signatures(self.signed):
            payload = self.gpg("--decrypt", os.path.join(self.signed, signature),
                               check=True).stdout
            self.assertEqual(json.loads(payload)["critical"]["identity"]["docker-reference"],
                             f"{publisher('image')}:{release_name()}")
        with open(os.path.join(self.signed, notes())) as file:
            text = " ".join(file.read().split())
        with open(os.path.join(setting("SOURCE_DIR"), "CHANGELOG.md")) as file:
            unreleased = file.read().split("## [Unreleased]\n", 1)[1].split("\n## [", 1)[0]
        self.assertTrue(text.startswith(f"# setup-test {version()} (a trial, not a release)"
                                        f" A trial of commit {commit},"), text)
        self.assertIn(" ".join(unreleased.split()), text)
        with open(os.path.join(self.signed, provenance())) as file:
            builder = json.load(file)["predicate"]["runDetails"]["builder"]["id"]
        self.assertRegex(builder, r"/release\.sh/trial/debian-[0-9.]+$")

    def test_a_trials_manual_page_footer_fits_a_terminal(self):
        """The footer of the trial's manual page, as man draws it on 80
        columns: its version, its date and its title apart, not run into
        each other."""
        with tarfile.open(os.path.join(self.signed, f"setup-test-{release_name()}-"
                                       f"{NATIVE['archive']}.tar.gz")) as archive:
            [member] = [m for m in archive.getmembers() if m.name.endswith(".1.gz")]
            page = gzip.decompress(archive.extractfile(member).read())
        drawn = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=80n"],
                               input=page, capture_output=True, check=True).stdout.decode()
        footer = [line for line in drawn.splitlines() if line.strip()][-1]
        base = version().split("~")[0]
        self.assertRegex(footer, rf"^setup-test {re.escape(base)} trial +\d{{4}}-\d\d-\d\d +"
                                 r"SETUP-TEST\(1\)$")

    def test_the_release_upgrades_its_trial(self):
        """The next version's trial, installed from its repository, then
        the release of that version, as a plain build packages it: apt, dnf
        and pacman take it as the upgrade (apt refuses a downgrade unasked,
        pacman warns of one)."""
        release = f"{newer_version()}-1"
        with tempfile.TemporaryDirectory() as folder:
            packages = os.path.join(folder, "packages")
            for generator in "DEB", "RPM", "External":
                make_packages(newer_build(), packages, generator)
            with tempfile.TemporaryDirectory() as root:
                apt = Apt(root)
                apt.add_repository(self.newer, os.path.join(self.newer, f"{KEYRING}.gpg"),
                                   "trial")
                for command in (["update"], ["install", "setup-test"]):
                    self.assertEqual(apt.get(*command).returncode, 0, command)
                self.assertNotEqual(apt.installed(), release)
                result = apt.get("install", os.path.join(
                    packages, f"setup-test_{release}_{NATIVE['debian']}.deb"))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(apt.installed(), release)
            with tempfile.TemporaryDirectory() as root, Dnf(root) as dnf:
                dnf.add_repository(self.newer, os.path.join(self.newer, f"{KEYRING}.asc"))
                result = dnf.run("install", "setup-test")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotEqual(dnf.installed(), release)
                result = dnf.run("install", os.path.join(
                    packages, f"setup-test-{release}.{NATIVE['rpm']}.rpm"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(dnf.installed(), release)
            with tempfile.TemporaryDirectory() as root, Pacman(root) as pacman:
                self.trust_and_add(pacman, self.newer)
                result = pacman.run("--sync", "--refresh", "setup-test")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotEqual(pacman.installed(), release)
                result = pacman.run("--upgrade", os.path.join(
                    packages, f"setup-test-{release}-{NATIVE['archlinux']}.pkg.tar.zst"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(pacman.installed(), release)

    def test_a_trials_packages_are_lint_clean(self):
        """HACKING's lintian and rpmlint on the native .deb and .rpm of a
        trial with [Unreleased]'s entries, and of one of a release's commit
        (the next version's, [Unreleased] empty), which comes before that
        release: its changelog's first entry is the trial's, newest and
        with what the release holds."""
        # HACKING's block, which tests/test_linux_packages.py runs as written.
        [block] = [block for block in doc_blocks()
                   if block.document == "HACKING.md" and block.text.startswith("lintian ")]
        lines = block.text.splitlines()
        # The .rpm is signed with the test's throw-away key, which rpm's
        # database here doesn't hold; rpmlint 2.7 reports that.
        rpmlintrc = os.path.join(self.folder.name, "signed-by-the-test-key.rpmlintrc")
        write(rpmlintrc, 'addFilter("unknown-key")\n')
        options = {"lintian": "", "rpmlint": f"--rpmlintrc {shlex.quote(rpmlintrc)}"
                   " --ignore-unused-rpmlintrc "}
        for dist in self.signed, self.newer:
            trial_version, _ = names_of(dist)
            linted = (("lintian", "*.deb", f"setup-test_{trial_version}-1_{NATIVE['debian']}.deb"),
                      ("rpmlint", "*.rpm", f"setup-test-{trial_version}-1.{NATIVE['rpm']}.rpm"))
            for line, (tool, pattern, name) in zip(lines, linted):
                command = filled_in(line, {
                    f"{tool} ": shlex.quote(setting(tool.upper())) + " " + options[tool],
                    f"build/linux-x64/packages/{pattern}": shlex.quote(os.path.join(dist, name))})
                with self.subTest(name):
                    result = subprocess.run(["sh", "-e", "-c", command], capture_output=True,
                                            text=True, cwd=setting("SOURCE_DIR"))
                    found = [line for line in result.stdout.splitlines()
                             if line.startswith(("E:", "W:")) or ": E: " in line
                             or ": W: " in line]
                    self.assertEqual((result.returncode, found), (0, []),
                                     result.stdout + result.stderr)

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
                metadata = json.loads(sbom)["metadata"]
                [digest] = metadata["component"]["hashes"]
                self.assertEqual(digest["content"], hashlib.sha256(exe).hexdigest())
                # Dated by the commit, as the release configures each build.
                self.assertEqual(metadata["timestamp"], time.strftime(
                    "%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(git("log", "-1", "--format=%ct")))))

    def test_every_linux_target_holds_the_same_runtime(self):
        native = runtime_sources(os.path.join(
            self.signed, f"setup-test-{release_name()}-{NATIVE['archive']}.cdx.json"))
        self.assertEqual(set(native), {"glibc", "libstdc++", "libgcc"})
        for target in targets():
            if "-Linux-" in target:
                with self.subTest(target):
                    self.assertEqual(runtime_sources(
                        os.path.join(self.signed, f"{target}.cdx.json")), native)

    def test_the_c_librarys_source_is_the_one_inside(self):
        """Debian's source package of the glibc that the Linux executables
        hold, whole as its .dsc lists it; their notices point at it and at
        the program's own source, both in the release."""
        [held] = {value for target in targets() if "-Linux-" in target
                  for value in runtime_sources(os.path.join(
                      self.signed, f"{target}.cdx.json"))["glibc"]}
        dsc, files = glibc_source(self.signed, held)
        if not dsc:
            # Where the archive doesn't serve that version (it drops
            # superseded ones; some mirrors hold no current sources), a
            # trial says so and goes on; a release stops. DebianSource
            # checks the fetching itself.
            self.assertIn(f"release: a trial, without {held}'s source; a release would stop"
                          " here", " ".join(self.signed_output.split()))
            return
        with open(os.path.join(self.signed, dsc)) as file:
            text = file.read()
        fields = control_fields(text)
        self.assertEqual(f"{fields['Source']} {fields['Version']}", held)
        self.assertTrue(any(name.endswith(".orig.tar.xz") for name in files), files)
        for name, (digest, size) in listed_files(text, "Checksums-Sha256").items():
            with self.subTest(name), open(os.path.join(self.signed, name), "rb") as file:
                data = file.read()
                self.assertEqual((hashlib.sha256(data).hexdigest(), len(data)),
                                 (digest, size))
        [archive] = [target + extension for target, extension in targets().items()
                     if target.endswith(f"-{NATIVE['archive']}")]
        [notices] = [data.decode() for name, data in
                     members(os.path.join(self.signed, archive)).items()
                     if name.endswith("THIRD-PARTY-NOTICES")]
        for name in (dsc, source_tarball()):
            self.assertIn(name, " ".join(notices.split()))

    def test_another_folder_and_file_times_give_the_same_bytes(self):
        again, signed = contents(self.again), contents(self.signed)
        self.assertEqual(set(again), set(signed))
        self.assertEqual([name for name in sorted(signed) if again[name] != signed[name]], [])

    def test_the_build_record_names_the_commit_and_every_package(self):
        with open(os.path.join(self.signed, build_record())) as file:
            fields, depends = file.read().split("Installed-Build-Depends:\n")
        fields = dict(line.split(": ", 1) for line in fields.splitlines())
        self.assertEqual(fields["Git-Commit"], git("rev-parse", "HEAD"))
        self.assertEqual(fields["Git-Tree"], "modified" if git(
            "status", "--porcelain", "--untracked-files=no") else "clean")
        self.assertEqual(fields["Source-Date-Epoch"], git("log", "-1", "--format=%ct"))
        self.assertEqual(fields["Publication-Epoch"], str(PUBLISHED_EPOCH))
        with open("/etc/os-release") as file:
            self.assertIn(f'PRETTY_NAME="{fields["Build-Distribution"]}"\n', file.read())
        # Every package installed here while the release ran, one a line.
        listed = depends.rstrip("\n").split(",\n")
        self.assertIn(listed, self.installed, "it differs from dpkg's list by "
                      f"{sorted(set(listed) ^ set(self.installed[-1]))}")
        self.assertIn(" dpkg:", depends)

    def test_the_source_is_the_commit(self):
        """Every file of the commit with its bytes and mode, and no other,
        in one folder named for the release (setup-test-<name>/)."""
        committed = {}
        for line in git("ls-tree", "-r", "-z", "HEAD", text=False).split(b"\0")[:-1]:
            info, path = line.split(b"\t", 1)
            mode, _, blob = info.split()
            committed[f"setup-test-{release_name()}/{path.decode()}"] = (
                int(mode, 8) & 0o111 != 0, git("cat-file", "blob", blob.decode(), text=False))
        with tarfile.open(os.path.join(self.signed, source_tarball())) as tar:
            archived = {member.name: (member.mode & 0o111 != 0,
                                      tar.extractfile(member).read())
                        for member in tar.getmembers() if member.isfile()}
        self.assertEqual(sorted(archived), sorted(committed))
        for name, (executable, data) in committed.items():
            with self.subTest(name):
                self.assertEqual(archived[name], (executable, data))

    def verify_provenance(self, dist):
        """What a user checks of a release's provenance: its signature by
        the key, and that its subjects are the files there, each with its
        SHA-256. Returns what is wrong, or None."""
        name = provenance()
        if self.gpg("--verify", f"{name}.asc", name, cwd=dist).returncode != 0:
            return "bad signature"
        with open(os.path.join(dist, name)) as file:
            statement = json.load(file)
        subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
        if len(subjects) != len(statement["subject"]):
            return "a subject named twice"
        files = {path: hashlib.sha256(data).hexdigest() for path, data in contents(dist).items()
                 if path not in {name, f"{name}.asc", sums(), f"{sums()}.asc"}}
        if subjects != files:
            return f"subjects differ: {sorted(set(subjects.items()) ^ set(files.items()))}"
        return None

    def test_the_provenance_names_every_file_and_what_made_them(self):
        with open(os.path.join(self.signed, provenance())) as file:
            statement = json.load(file)
        self.assertEqual((statement["_type"], statement["predicateType"]),
                         ("https://in-toto.io/Statement/v1", "https://slsa.dev/provenance/v1"))
        commit = git("rev-parse", "HEAD")
        dependencies = statement["predicate"]["buildDefinition"]["resolvedDependencies"]
        self.assertEqual(dependencies[0]["digest"], {"gitCommit": commit})
        # Absolute URIs, from publisher.txt.
        self.assertRegex(dependencies[0]["uri"], r"^git\+https://")
        self.assertRegex(statement["predicate"]["buildDefinition"]["buildType"], r"^https://")
        # The build record is what the build made besides the release's
        # files: a byproduct, not something it was made from.
        with open(os.path.join(self.signed, build_record()), "rb") as file:
            self.assertEqual(statement["predicate"]["runDetails"]["byproducts"], [
                {"name": build_record(), "digest": {
                    "sha256": hashlib.sha256(file.read()).hexdigest()}}])
        self.assertTrue(all("uri" in d for d in dependencies[1:]))
        self.assertTrue(any(d["name"].startswith("dpkg:") for d in dependencies[1:]))
        self.assertTrue(statement["predicate"]["runDetails"]["builder"]["id"])
        # Each package installed by the SHA-256 of its .deb, as apt's index
        # of the archive lists that version; none where it lists none.
        installed = {d["name"]: (d["annotations"]["version"], d.get("digest", {}).get("sha256"))
                     for d in dependencies[1:] if "busybox-static@" not in d["uri"]}
        shown = subprocess.run(["apt-cache", "show", "--no-all-versions",
                                *(f"{name}={v}" for name, (v, _) in installed.items())],
                               capture_output=True, text=True, check=True).stdout
        indexed = {}
        for stanza in shown.split("\n\n"):
            fields = dict(re.findall(r"^([A-Za-z0-9-]+): (.*)$", stanza, re.M))
            if "SHA256" in fields:
                indexed[f"{fields['Package']}:{fields['Architecture']}"] = (
                    fields["Version"], fields["SHA256"])
        self.assertTrue(indexed)
        self.assertEqual({name: digest for name, (v, digest) in installed.items() if digest},
                         {name: digest for name, (v, digest) in indexed.items()
                          if installed.get(name, (None,))[0] == v})
        # Debian's where Debian's archive lists that version; of no vendor
        # where no index does (the machine's own Node.js, say).
        for d in dependencies[1:]:
            if "busybox-static@" not in d["uri"]:
                self.assertRegex(d["uri"], r"^pkg:deb/debian/" if "digest" in d
                                 else r"^pkg:generic/", d["name"])
        # The busybox-static that each Linux architecture's image is made
        # of, taken from the archive, not installed: by its digest.
        busybox = {d["name"]: d["digest"]["sha256"] for d in dependencies[1:]
                   if d["uri"].startswith("pkg:deb/debian/busybox-static@") and "digest" in d}
        self.assertEqual(set(busybox), {f"busybox-static:{a}" for a in linux_targets()})
        for digest in busybox.values():
            self.assertRegex(digest, r"^[0-9a-f]{64}$")
        cases = {  # what changed: whether the provenance still holds
            "nothing": True,
            "a package changed": lambda dist: edit(
                os.path.join(dist, rpm(NATIVE)), flip_last_byte),
            "a repository file changed": lambda dist: edit(
                os.path.join(dist, f"dists/trial/main/binary-{NATIVE['debian']}/Packages"),
                flip_last_byte),
            "a file added": lambda dist: shutil.copy(os.path.join(dist, notes()),
                                                     os.path.join(dist, "README")),
            "the source removed": lambda dist: os.remove(os.path.join(dist, source_tarball())),
            "the statement changed": lambda dist: edit(
                os.path.join(dist, provenance()), lambda data: data.replace(
                    b'"https://slsa.dev/provenance/v1"', b'"https://slsa.dev/provenance/v0.2"')),
        }
        for case, change in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                dist = self.changed_copy(folder, *([] if change is True else [change]))
                problem = self.verify_provenance(dist)
                if change is True:
                    self.assertIsNone(problem)
                else:
                    self.assertIsNotNone(problem)

    def test_signature_verifies_until_a_byte_changes(self):
        def verify(dist):
            """README's check of a download, run in it: gpgv with the
            release's keyring, then sha256sum."""
            check = filled_in(doc_block("gpg --show-keys"), {
                f"setup-test-{setting('VERSION')}-1.": f"setup-test-{release_name()}."})
            return subprocess.run(["sh", "-e", "-c", check], cwd=dist,
                                  capture_output=True,
                                  env=dict(os.environ, GNUPGHOME=self.gnupg)).returncode
        self.assertEqual(verify(self.signed), 0)
        with tempfile.TemporaryDirectory() as folder:
            tampered = self.changed_copy(folder, lambda dist: edit(
                os.path.join(dist, sums()), lambda data: bytes([data[0] ^ 1]) + data[1:]))
            self.assertNotEqual(verify(tampered), 0)

    def test_the_release_keys_life_as_documented(self):
        """doc/releasing.md's procedure for the release key, block by block,
        as written, each in a new shell, without a terminal: on the offline
        machine (a GnuPG home of its own) the keys made and backed up, the
        primary taken off and the subkeys exported; on the machine that
        releases (another), the export imported, and a release signed by
        the subkey alone; offline, the primary brought back from the backup,
        the subkey extended (by three years, not two, so that the extension
        shows), backed up again, the primary taken off again and the subkeys
        exported; where it releases, imported; a release whose keyring holds
        the later expiry, which both keyrings verify. The primary's secret
        never reaches the machine that releases. (tests/test_release_key.py
        tries the steps that can't be taken.)"""
        with tempfile.TemporaryDirectory() as folder:
            homes = {machine: os.path.join(folder, machine) for machine in ("offline", "releases")}
            envs = {}
            for machine, home in homes.items():
                os.mkdir(home, 0o700)
                envs[machine] = dict(os.environ, GNUPGHOME=home)
            os.symlink(os.path.join(setting("SOURCE_DIR"), "scripts"),
                       os.path.join(folder, "scripts"))

            def run_block(first_line, machine="offline", values=()):
                block = filled_in(doc_block(first_line, "doc/releasing.md"), dict(values))
                result = subprocess.run(["sh", "-e", "-c", block], cwd=folder, env=envs[machine],
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

            def secret_records(machine):
                listed = subprocess.run(["gpg", "--with-colons", "--list-secret-keys"],
                                        env=envs[machine], capture_output=True, text=True,
                                        check=True).stdout
                # The 15th field is "#" where only a stub of the secret is
                # here, "+" where the secret is.
                return [(fields[0], fields[14]) for fields in
                        (line.split(":") for line in listed.splitlines())
                        if fields[0] in ("sec", "ssb")], \
                    [line.split(":")[9] for line in listed.splitlines() if line.startswith("fpr:")]

            def subkey_expiry(dist):
                shown = subprocess.run(["gpg", "--with-colons", "--show-keys",
                                        os.path.join(dist, f"{KEYRING}.asc")], env=envs["offline"],
                                       capture_output=True, text=True, check=True).stdout
                [expiry] = [line.split(":")[6] for line in shown.splitlines()
                            if line.startswith("sub:")]
                return int(expiry)

            def verifies(dist, keyring):
                return subprocess.run(["gpgv", "--keyring", keyring, f"{sums()}.asc", sums()],
                                      cwd=dist, capture_output=True).returncode == 0

            run_block("scripts/release-key make")
            run_block("scripts/release-key take-away key-backup-1")
            run_block("gpg --import signing-1.asc", "releases")
            for machine in homes:
                self.assertEqual(secret_records(machine)[0], [("sec", "#"), ("ssb", "+")])
            _, [primary, _] = secret_records("releases")
            released = dict(envs["releases"], SETUP_TEST_GPG_KEY=primary)
            first, _ = release(self.folder.name, "key-first", released, presets=["linux-x64"],
                               earlier="signed")
            self.assertTrue(verifies(first, os.path.join(first, f"{KEYRING}.gpg")))

            run_block("scripts/release-key bring-back key-backup-1", values={"extend 2y": "extend 3y"})
            run_block("scripts/release-key take-away key-backup-2")
            run_block("gpg --import signing-1.asc", "releases", {"signing-1.asc": "signing-2.asc"})
            for machine in homes:
                self.assertEqual(secret_records(machine)[0], [("sec", "#"), ("ssb", "+")])
            second, _ = release(self.folder.name, "key-second", released,
                                presets=["linux-x64"], earlier="signed")
            year = 365 * DAY
            self.assertGreater(subkey_expiry(second), subkey_expiry(first) + year - 2 * DAY)
            for keyring in (os.path.join(first, f"{KEYRING}.gpg"),
                            os.path.join(second, f"{KEYRING}.gpg")):
                self.assertTrue(verifies(second, keyring), keyring)
            for env in envs.values():
                subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, capture_output=True)

    def test_every_rpm_is_signed_by_the_key(self):
        with tempfile.TemporaryDirectory() as database:
            rpm_db = ["rpm", "--dbpath", database]
            subprocess.run(rpm_db + ["--import", os.path.join(self.signed, f"{KEYRING}.asc")],
                           check=True, capture_output=True)
            for name in sorted(packages()):
                if name.endswith(".rpm"):
                    with self.subTest(name):
                        result = subprocess.run(rpm_db + ["--checksig", name], cwd=self.signed,
                                                capture_output=True, text=True)
                        self.assertEqual(result.stdout, f"{name}: digests signatures OK\n")

    def test_an_rsa_key_signs_the_sums_the_rpm_and_both_repositories(self):
        packets = self.gpg("--list-packets", os.path.join(self.rsa, f"{sums()}.asc"),
                           text=True, check=True).stdout
        self.assertIn("algo 1,", packets)  # RFC 4880: RSA
        self.assertEqual(self.gpg("--verify", f"{sums()}.asc", sums(),
                                  cwd=self.rsa).returncode, 0)
        rpm_name = rpm(NATIVE)
        with tempfile.TemporaryDirectory() as folder:
            rpm_db = ["rpm", "--dbpath", folder]
            subprocess.run(rpm_db + ["--import", os.path.join(self.rsa, f"{KEYRING}.asc")],
                           check=True, capture_output=True)
            result = subprocess.run(rpm_db + ["--checksig", rpm_name], cwd=self.rsa,
                                    capture_output=True, text=True)
            self.assertEqual(result.stdout, f"{rpm_name}: digests signatures OK\n")
        with tempfile.TemporaryDirectory() as root:
            apt = Apt(root)
            apt.add_repository(self.rsa, os.path.join(self.rsa, f"{KEYRING}.gpg"), "trial")
            for command in (["update"], ["install", "setup-test"]):
                self.assertEqual(apt.get(*command).returncode, 0, command)
            self.assertEqual(apt.installed(), f"{version()}-1")
        with tempfile.TemporaryDirectory() as root, Dnf(root) as dnf:
            dnf.add_repository(self.rsa, os.path.join(self.rsa, f"{KEYRING}.asc"))
            result = dnf.run("install", "setup-test")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(dnf.installed(), f"{version()}-1")

    def test_an_unsigned_release_has_no_repository_and_says_so(self):
        target = f"setup-test-{release_name()}-{NATIVE['archive']}"
        names = {f"{target}.tar.gz", deb(NATIVE), rpm(NATIVE), arch(NATIVE),
                 f"{target}.cdx.json"}
        files = contents(self.unsigned)
        self.assertEqual(set(files), names | source_files(self.unsigned) |
                         image_files(self.unsigned) | {build_record(), source_tarball(),
                                                       sums(), notes(), provenance()})
        [notice] = [line for line in self.unsigned_output.splitlines()
                    if line.startswith("release: unsigned")]
        self.assertIn(f"no {sums()}.asc, apt, dnf or Arch Linux repository", notice)
        signed = contents(self.signed)
        for file in names - {rpm(NATIVE)}:
            self.assertEqual(files[file], signed[file], file)
        signature = subprocess.run(["rpm", "--query", "--package", "--queryformat",
                                    "%{RSAHEADER:pgpsig}", rpm(NATIVE)],
                                   cwd=self.unsigned, capture_output=True, text=True, check=True)
        self.assertEqual(signature.stdout, "(none)")

    def image_blob(self, digest, dist=None):
        with open(os.path.join(dist or self.signed, image(), "blobs", *digest.split(":")),
                  "rb") as file:
            return file.read()

    def test_the_image_holds_each_linux_architectures_program_and_says_what_it_is(self):
        """One index, tagged setup-test:<name>, of an image for each Linux
        architecture, FROM scratch: the .deb's files, busybox for the
        pause, the program as the entry point, run as nobody; every owner
        root, every time the commit's; the annotations that registries
        read, also as labels; a PURL for every component of its SBOM. The
        tar file holds the same image."""
        layout = os.path.join(self.signed, image())
        raw = subprocess.run(["skopeo", "inspect", "--raw",
                              f"oci:{layout}:setup-test:{release_name()}"],
                             capture_output=True, text=True, check=True).stdout
        archived = subprocess.run(["skopeo", "inspect", "--raw",
                                   f"oci-archive:{layout}.tar:setup-test:{release_name()}"],
                                  capture_output=True, text=True, check=True).stdout
        self.assertEqual(archived, raw)
        index = json.loads(raw)
        commit, epoch = git("log", "-1", "--format=%H %ct").split()
        self.assertEqual(index["annotations"], {
            "org.opencontainers.image.title": "setup-test",
            "org.opencontainers.image.version": version(),
            "org.opencontainers.image.revision": commit,
            "org.opencontainers.image.source":
                f"{publisher('homepage')}/{source_tarball()}",
            # The program's, then what it and busybox hold.
            "org.opencontainers.image.licenses": "MIT AND GPL-2.0-only AND "
                "GPL-3.0-or-later WITH GCC-exception-3.1 AND LGPL-2.1-or-later",
            "org.opencontainers.image.created":
                time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch)))})
        manifests = {(m["platform"]["architecture"], m["platform"].get("variant")): m
                     for m in index["manifests"]}
        expected = {oci_platform(row): a for a, row in linux_targets().items()}
        self.assertEqual(set(manifests), set(expected))
        for platform, architecture in expected.items():
            with self.subTest(architecture):
                manifest = json.loads(self.image_blob(manifests[platform]["digest"]))
                self.assertEqual(manifest["annotations"], index["annotations"])
                config = json.loads(self.image_blob(manifest["config"]["digest"]))
                self.assertEqual((config["os"], config["architecture"], config.get("variant"),
                                  config["config"]["Entrypoint"]),
                                 ("linux", *platform, ["/usr/bin/setup-test"]))
                # What docker-archive: and docker load keep: the labels; and
                # a user that Kubernetes' runAsNonRoot takes.
                self.assertEqual(config["config"]["Labels"], index["annotations"])
                self.assertEqual(config["config"]["User"], "65534:65534")
                [layer] = manifest["layers"]
                with tarfile.open(fileobj=io.BytesIO(self.image_blob(layer["digest"]))) as tar:
                    entries = {entry.name: entry for entry in tar}
                    program = tar.extractfile(entries["usr/bin/setup-test"]).read()
                    sbom = json.load(tar.extractfile(entries[
                        "usr/share/setup-test/image.cdx.json"]))
                self.assertEqual({(e.uid, e.gid, e.mtime) for e in entries.values()},
                                 {(0, 0, int(epoch))})
                # The pause's tools beside busybox, in /bin: there, or in
                # /usr/bin with /bin a link to it (a merged /usr).
                folder = "bin" if "bin/busybox" in entries else "usr/bin"
                if folder == "usr/bin":
                    self.assertEqual(entries["bin"].linkname, "usr/bin")
                tools = ("sh", *pause_tools())
                self.assertEqual({tool: entries[f"{folder}/{tool}"].linkname for tool in tools},
                                 dict.fromkeys(tools, "busybox"))
                for name in (f"{folder}/busybox", "usr/share/doc/busybox-static/copyright",
                             "usr/share/doc/setup-test/copyright"):
                    self.assertTrue(entries[name].isfile(), name)
                # The image's SBOM: the program's, with busybox and the C
                # library inside busybox, whose source the release holds.
                self.assertEqual(sbom["metadata"]["component"]["type"], "container")
                self.assertEqual(sorted(c["name"] for c in sbom["components"]), [
                    "busybox", "glibc", "glibc", "libgcc", "libstdc++", "setup-test"])
                # Every component by its PURL, as scanners look them up.
                self.assertEqual([c["name"] for c in sbom["components"] if "purl" not in c], [])
                for component in sbom["components"][-2:]:
                    [source] = [p["value"] for p in component["properties"]
                                if p["name"] == "debian:source"]
                    self.assertTrue(source in debian_sources(self.signed) or
                                    f"release: a trial, without {source}'s source"
                                    in " ".join(self.signed_output.split()), source)
                with tempfile.NamedTemporaryFile("w", suffix=".cdx.json") as file:
                    json.dump(sbom, file)
                    file.flush()
                    result = validate_sbom(file.name)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                archive = linux_targets()[architecture]["archive"]
                tarball = f"setup-test-{release_name()}-{archive}.tar.gz"
                self.assertEqual(program, members(os.path.join(self.signed, tarball))[
                    "bin/setup-test"])

    def push(self, registry, folder):
        """Pushes the signed release's image to registry, with skopeo as a
        user sets it up to take only images that the release key signed,
        with the signatures that the release holds; returns that skopeo."""
        skopeo = Skopeo(os.path.join(folder, "skopeo"), registry,
                        os.path.join(self.signed, f"{KEYRING}.gpg"),
                        os.path.join(self.signed, f"{image()}.sigstore"))
        # doc/container.md's copy, to a registry here without TLS.
        this = f"{setting('VERSION')}-1"
        copy = filled_in(doc_block("skopeo copy --all", "doc/container.md"), {
            "skopeo copy --all": shlex.join(skopeo.command()) + " copy --all --dest-tls-verify=false",
            f"setup-test-{this}-oci.tar": shlex.quote(os.path.join(self.signed, f"{image()}.tar")),
            f":{this}": f":{release_name()}", "docker://registry.example/":
                f"docker://{registry.host}/"})
        pushed = subprocess.run(["sh", "-e", "-c", copy], capture_output=True, text=True)
        self.assertEqual(pushed.returncode, 0, pushed.stderr)
        return skopeo

    def test_the_registry_gives_the_image_back_only_as_the_key_signed_it(self):
        raw = subprocess.run(["skopeo", "inspect", "--raw",
                              f"oci:{self.signed}/{image()}:setup-test:{release_name()}"],
                             capture_output=True, check=True).stdout
        index, digest = json.loads(raw), "sha256:" + hashlib.sha256(raw).hexdigest()
        fingerprint = self.gpg("--with-colons", "--list-keys", OTHER_KEY,
                               text=True).stdout.split("\nfpr:")[1].split(":")[8]
        with tempfile.TemporaryDirectory() as folder, \
                Registry(os.path.join(folder, "registry")) as registry:
            # The other key's signatures, as skopeo makes them, in place of
            # the release's.
            other = os.path.join(folder, "other")
            for path in signatures(self.signed):
                signature = path.split("/", 1)[1]  # below the lookaside folder
                manifest = os.path.join(folder, "manifest")
                with open(manifest, "wb") as file:
                    file.write(self.image_blob(signature.split("@", 1)[1].split("/")[0]
                                               .replace("=", ":", 1)))
                os.makedirs(os.path.dirname(os.path.join(other, signature)))
                subprocess.run(["skopeo", "standalone-sign", "--output",
                                os.path.join(other, signature), manifest,
                                f"{publisher('image')}:{release_name()}", fingerprint],
                               check=True, capture_output=True,
                               env=dict(os.environ, GNUPGHOME=self.gnupg))
            self.assertEqual(len(signatures(self.signed)), len(index["manifests"]) + 1)
            self.push(registry, folder)
            cases = {  # signatures: whether skopeo takes the image
                "the release's": (os.path.join(self.signed, f"{image()}.sigstore"), True),
                "another key's": (other, False),
                "none": (os.path.join(folder, "none"), False),
            }
            for number, (case, (lookaside, taken)) in enumerate(cases.items()):
                user = Skopeo(os.path.join(folder, f"user {number}"), registry,
                              os.path.join(self.signed, f"{KEYRING}.gpg"), lookaside)
                for by, reference in (("tag", f"setup-test:{release_name()}"),
                                      ("digest", f"setup-test@{digest}")):
                    with self.subTest(signatures=case, reference=reference):
                        pulled = os.path.join(folder, f"pulled {number} by {by}")
                        result = user("copy", "--all", "--remove-signatures",
                                      "--src-tls-verify=false",
                                      f"docker://{registry.host}/{reference}",
                                      f"oci:{pulled}:{release_name()}")
                        self.assertEqual(result.returncode == 0, taken, result.stderr)
                        if taken:
                            with open(os.path.join(pulled, "index.json")) as file:
                                [top] = json.load(file)["manifests"]
                            self.assertEqual(top["digest"], digest)

    def test_every_architectures_image_runs_in_a_container(self):
        """Each image from the registry, started by runc through qemu-user
        (binfmt_misc) where the machine can't run it: without a terminal,
        the banner and the prompt, and exit 0 at once; on one, the prompt
        waits for a key, and one key ends it with 0."""
        if os.geteuid() != 0:
            self.skipTest("runc starts a container as root only")
        expected = {oci_platform(row): a for a, row in linux_targets().items()}
        with tempfile.TemporaryDirectory() as folder, \
                Registry(os.path.join(folder, "registry")) as registry:
            skopeo = self.push(registry, folder)
            for (architecture, variant), debian in expected.items():
                with self.subTest(debian):
                    layout = os.path.join(folder, debian)
                    pulled = skopeo("--override-arch", architecture,
                                    *(["--override-variant", variant] if variant else []),
                                    "copy", "--remove-signatures", "--src-tls-verify=false",
                                    f"docker://{registry.host}/setup-test:{release_name()}",
                                    f"oci:{layout}:run")
                    self.assertEqual(pulled.returncode, 0, pulled.stderr)
                    bundle = os.path.join(folder, f"bundle-{debian}")
                    unpack(f"{layout}:run", bundle)
                    set_terminal(bundle, False)
                    name = f"setup-test-{os.getpid()}-{debian}"
                    result = runc(bundle, name, stdin=subprocess.DEVNULL)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, BANNER + b"\n" + POSIX_PAUSE, b""),
                                     "exec format error: is qemu-user registered with "
                                     "binfmt_misc (scripts/install-deps.sh)?")
                    set_terminal(bundle, True)
                    with RuncOnTerminal(bundle, name) as run:
                        shown = [BANNER.decode(), POSIX_PROMPT]
                        self.assertTrue(run.read_until(lambda: run.lines() == shown, 60),
                                        run.lines())
                        time.sleep(1)
                        self.assertIsNone(run.process.poll())
                        os.write(run.master, b"q")
                        self.assertEqual(run.process.wait(60), 0)
                        run.read_until(lambda: False, 0.2)
                        self.assertEqual(run.lines(), shown)

    def test_podman_loads_and_runs_the_image_as_documented(self):
        """README's load and run, on a terminal: the prompt waits for a key,
        which ends it with 0; doc/container.md's run of another
        architecture's image, without one: the banner and the prompt, and 0
        at once. Podman keeps its images in a folder of the test's."""
        if os.geteuid() != 0:
            self.skipTest("Podman runs containers here as root only")
        with tempfile.TemporaryDirectory() as folder:
            podman = shlex.join(["podman", "--root", os.path.join(folder, "storage"),
                                 "--runroot", os.path.join(folder, "run"),
                                 "--storage-driver", "vfs"]) + " "
            names = {f"{setting('VERSION')}-1": release_name(), "podman ": podman}
            load, run = filled_in(doc_block("podman load"), names).splitlines()
            loaded = subprocess.run(["sh", "-e", "-c", load], cwd=self.signed,
                                    capture_output=True, text=True)
            self.assertEqual(loaded.returncode, 0, loaded.stderr)
            terminal = PseudoTerminal()
            terminal.open()
            process = terminal.popen(["sh", "-e", "-c", run], cwd=self.signed,
                                     stdout=terminal.terminal, stderr=terminal.terminal)
            os.close(terminal.terminal)
            try:
                shown = [BANNER.decode(), POSIX_PROMPT]
                self.assertTrue(terminal.read_until(lambda: terminal.lines()[-2:] == shown, 60),
                                terminal.lines())
                time.sleep(1)
                self.assertIsNone(process.poll())
                os.write(terminal.master, b"q")
                self.assertEqual(process.wait(60), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                os.close(terminal.master)
            other = filled_in(doc_block("podman run --rm --network none --platform", "doc/container.md"), names)
            ran = subprocess.run(["sh", "-e", "-c", other], cwd=self.signed, capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=300)
            # --rm leaves the removal to podman's cleanup process, which may
            # still be at it: podman rm takes each container's lock, so the
            # folder is removed only once no container is left in it.
            subprocess.run(["sh", "-c", podman + "rm --all --force --time 0"],
                           capture_output=True, timeout=120)
            self.assertEqual((ran.returncode, ran.stdout), (0, BANNER + b"\n" + POSIX_PAUSE),
                             ran.stderr)

    def test_apt_installs_and_upgrades_through_the_repository(self):
        """Each release published in one folder, copied over the last, as
        README says to publish them: apt keeps what it has when a Release
        file older than the one it read arrives, so each reaches it only as
        the later publication that it is, dated when it is published."""
        keyring = os.path.join(self.signed, f"{KEYRING}.gpg")
        with tempfile.TemporaryDirectory() as root:
            published = os.path.join(root, "published")
            shutil.copytree(self.signed, published)
            apt = Apt(os.path.join(root, "machine"))
            apt.add_repository(published, keyring, "trial")
            # As root, as doc/repositories.md gives it.
            install = filled_in(doc_block("sudo apt update", "doc/repositories.md"),
                                {"sudo ": ""})
            result = apt.shell(install)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(apt.installed(), f"{version()}-1")
            # The same version rebuilt, then the next release, where the
            # user's key still holds.
            for dist, expected in self.upgrades:
                shutil.copytree(dist, published, dirs_exist_ok=True)
                for command in (["update"], ["upgrade"]):
                    result = apt.get(*command)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(apt.installed(), expected)

    def test_the_apt_release_file_lists_what_is_there(self):
        """Each index file of the suite, with its true size and sum, and
        neither itself nor its signatures; each also by its sum, as
        Acquire-By-Hash says; dated when the release was published."""
        suite = os.path.join(self.signed, "dists/trial")
        with open(os.path.join(suite, "Release")) as file:
            release_file = file.read()
        listed = listed_files(release_file, "SHA256")
        fields = dict(re.findall(r"^([A-Za-z-]+): (.+)$", release_file, re.M))
        self.assertEqual(fields["Acquire-By-Hash"], "yes")
        # A trial's suite, which no machine that takes the releases reads.
        self.assertEqual((fields["Suite"], fields["Codename"], fields["Label"]),
                         ("trial", "trial", "setup-test trial"))
        self.assertEqual(email.utils.parsedate_to_datetime(fields["Date"]).timestamp(),
                         PUBLISHED_EPOCH)
        files = {os.path.relpath(os.path.join(folder, name), suite)
                 for folder, _, names in os.walk(suite) for name in names}
        by_hash = {os.path.join(os.path.dirname(name), "by-hash", "SHA256", digest)
                   for name, (digest, _) in listed.items()}
        self.assertEqual(set(listed) | by_hash, files - {"Release", "InRelease", "Release.gpg"})
        for name, (digest, size) in listed.items():
            for path in name, os.path.join(os.path.dirname(name), "by-hash", "SHA256", digest):
                with self.subTest(path), open(os.path.join(suite, path), "rb") as file:
                    data = file.read()
                    self.assertEqual((hashlib.sha256(data).hexdigest(), len(data)),
                                     (digest, size))

    def test_apt_takes_only_what_the_key_signed(self):
        suite = "dists/trial"
        def remove(*names):
            return lambda dist: [os.remove(os.path.join(dist, suite, name)) for name in names]

        def change_packages(dist):
            folder = os.path.join(dist, suite, f"main/binary-{NATIVE['debian']}")
            for path in [os.path.join(folder, "Packages"),
                         *glob.glob(os.path.join(folder, "by-hash", "SHA256", "*"))]:
                edit(path, lambda data: data.replace(b"known-good", b"known-bad"))
        cases = {  # what changed: whether apt installs from it
            "InRelease removed: Release.gpg signs Release": (True, remove("InRelease")),
            "Packages removed: apt takes it by its hash": (True, remove(
                f"main/binary-{NATIVE['debian']}/Packages")),
            "Packages changed, by name and by its hash": (False, change_packages),
            "Release signed by another key": (False, lambda dist: (
                self.sign_as_other(dist, f"{suite}/Release", f"{suite}/InRelease", "--clearsign"),
                self.sign_as_other(dist, f"{suite}/Release", f"{suite}/Release.gpg",
                                   "--armor", "--detach-sign"))),
            "Release not signed": (False, remove("InRelease", "Release.gpg")),
        }
        keyring = os.path.join(self.signed, f"{KEYRING}.gpg")
        for case, (accepted, change) in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                apt = Apt(os.path.join(folder, "root"))
                apt.add_repository(self.changed_copy(folder, change), keyring, "trial")
                update = apt.get("update")
                install = apt.get("install", "setup-test")
                self.assertEqual((update.returncode, install.returncode) == (0, 0), accepted,
                                 update.stderr + install.stderr)
                self.assertEqual(apt.installed(), f"{version()}-1" if accepted else None)

    def test_dnf_installs_and_upgrades_through_the_repository(self):
        key = os.path.join(self.signed, f"{KEYRING}.asc")
        with tempfile.TemporaryDirectory() as root, Dnf(root) as dnf:
            dnf.add_repository(self.signed, key)
            result = dnf.shell(filled_in(doc_block("sudo dnf install", "doc/repositories.md"),
                                         {"sudo dnf": shlex.join(dnf.command())}))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(dnf.installed(), f"{version()}-1")
            for dist, expected in self.upgrades:
                dnf.add_repository(dist, key)
                result = dnf.run("--refresh", "upgrade")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(dnf.installed(), expected)

    def test_dnf_takes_only_what_the_key_signed(self):
        rpm_name = rpm(NATIVE)
        cases = {  # what changed: the change
            "rpm changed": lambda dist: edit(os.path.join(dist, rpm_name), flip_last_byte),
            "repomd.xml signed by another key": lambda dist: self.sign_as_other(
                dist, "repodata/repomd.xml", "repodata/repomd.xml.asc", "--armor",
                "--detach-sign"),
            "repomd.xml not signed": lambda dist: os.remove(
                os.path.join(dist, "repodata/repomd.xml.asc")),
        }
        key = os.path.join(self.signed, f"{KEYRING}.asc")
        for case, change in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder, \
                    Dnf(os.path.join(folder, "root")) as dnf:
                dnf.add_repository(self.changed_copy(folder, change), key)
                self.assertNotEqual(dnf.run("install", "setup-test").returncode, 0)
                self.assertIsNone(dnf.installed())

    def trust_and_add(self, pacman, folder):
        """pacman's keyring trusts the release key, as doc/repositories.md
        says, and pacman.conf names the repository in folder."""
        key = os.path.join(self.signed, f"{KEYRING}.asc")
        fingerprint = self.gpg("--with-colons", "--show-keys", key, text=True,
                               check=True).stdout.split("\nfpr:")[1].split(":")[8]
        result = pacman.trust(key, fingerprint)
        self.assertEqual(result.returncode, 0, result.stderr)
        pacman.add_repository(folder)

    def test_pacman_installs_upgrades_and_removes_through_the_repository(self):
        """Each release published in one folder, copied over the last; once
        removed, nothing of it is left."""
        with tempfile.TemporaryDirectory() as folder, \
                Pacman(os.path.join(folder, "machine")) as pacman:
            published = shutil.copytree(self.signed, os.path.join(folder, "published"))
            self.trust_and_add(pacman, published)
            result = pacman.shell(filled_in(doc_block("sudo pacman -Syu", "doc/repositories.md"),
                                            {"sudo pacman": shlex.join(pacman.command())}))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(pacman.installed(), f"{arch_version()}-1")
            # The program that pacman installed runs.
            ran = subprocess.run([os.path.join(pacman.root, "usr/bin/setup-test")], input=b"\n",
                                 capture_output=True, timeout=60)
            self.assertEqual((ran.returncode, ran.stdout), (0, BANNER + b"\n" + POSIX_PAUSE))
            for dist, expected in self.upgrades:
                shutil.copytree(dist, published, dirs_exist_ok=True)
                result = pacman.run("--sync", "--refresh", "--sysupgrade")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(pacman.installed(), expected.replace("~", ""))
            # Every file as the package's .MTREE has it.
            result = pacman.run("--query", "--check", "--check", "setup-test")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            result = pacman.run("--remove", "setup-test")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIsNone(pacman.installed())
            self.assertFalse(os.path.exists(os.path.join(pacman.root, "usr")))

    def test_each_arch_package_names_its_architecture_as_arch_linux_does(self):
        """Each Arch Linux package's .PKGINFO names the architecture that
        platforms.txt gives its target, the one in its name: pacman
        refuses a package of another (pacman --arch armv7h refuses one
        that says armv7l, uname -m's)."""
        rows = [row for row in linux_targets().values() if arch(row)]
        self.assertIn(NATIVE, rows)
        for row in rows:
            with self.subTest(row["preset"]):
                info = subprocess.run(["bsdtar", "-xOf", os.path.join(self.signed, arch(row)),
                                       ".PKGINFO"], capture_output=True, text=True, check=True)
                fields = [line.split(" = ", 1) for line in info.stdout.splitlines()
                          if " = " in line]
                self.assertIn(["arch", row["archlinux"]], fields)
                self.assertEqual([value for field, value in fields if field == "arch"],
                                 [row["archlinux"]])

    def test_pacman_takes_only_what_the_key_signed(self):
        """From the repository, and a package downloaded on its own
        (pacman -U, as README gives it) with its signature beside it."""
        folder = f"archlinux/{NATIVE['archlinux']}"
        package = arch(NATIVE)
        cases = {  # what changed: whether pacman installs, from the repository or the file
            "nothing": (True, True, lambda dist: None),
            "the package changed": (False, False, lambda dist: [
                edit(os.path.join(dist, path), flip_last_byte)
                for path in (package, f"{folder}/{package}")]),
            "the package signed by another key": (True, False, lambda dist: self.sign_as_other(
                dist, package, f"{package}.sig", "--detach-sign")),
            "the database signed by another key": (False, True, lambda dist: self.sign_as_other(
                dist, f"{folder}/setup-test.db", f"{folder}/setup-test.db.sig",
                "--detach-sign")),
            "the database not signed": (False, True, lambda dist: os.remove(
                os.path.join(dist, folder, "setup-test.db.sig"))),
        }
        for case, (from_repository, from_file, change) in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as temporary:
                dist = self.changed_copy(temporary, change)
                for accepted, install in ((from_repository, ["--sync", "--refresh", "setup-test"]),
                                          (from_file, ["--upgrade", os.path.join(dist, package)])):
                    with Pacman(os.path.join(temporary, "root", install[0])) as pacman:
                        self.trust_and_add(pacman, dist)
                        result = pacman.run(*install)
                        self.assertEqual(result.returncode == 0, accepted,
                                         f"{install[0]}: {result.stdout}{result.stderr}")
                        self.assertEqual(pacman.installed(),
                                         f"{arch_version()}-1" if accepted else None)

    def test_only_the_same_source_takes_an_earlier_releases_targets(self):
        """The rebuilt tree is the same commit with CHANGELOG.md changed."""
        rebuilt = os.path.join(self.folder.name, "rebuilt")
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(subprocess.CalledProcessError) as raised:
                subprocess.run([os.path.join(rebuilt, "scripts/release.sh"), "-t", "-o",
                                os.path.join(folder, "dist"), "-b", os.path.join(folder, "build"),
                                "-r", os.path.join(self.folder.name, "build-signed")],
                               check=True, capture_output=True, text=True)
            self.assertIn("holds no other release of this source", raised.exception.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "dist")))

    def test_a_key_that_cannot_sign_the_same_way_twice_stops_the_release(self):
        ecdsa = "ecdsa key <ecdsa@example.org>"
        self.gpg("--passphrase", "", "--quick-generate-key", ecdsa, "nistp256", "sign", "never",
                 check=True)
        cases = {  # SETUP_TEST_GPG_KEY: what the release says
            "nobody@example.org": "no secret key 'nobody@example.org'",
            ecdsa: "use an Ed25519 or RSA key",
        }
        for key, message in cases.items():
            with self.subTest(key), tempfile.TemporaryDirectory() as folder:
                env = dict(os.environ, GNUPGHOME=self.gnupg, SETUP_TEST_GPG_KEY=key)
                with self.assertRaises(subprocess.CalledProcessError) as raised:
                    release(folder, "dist", env)
                self.assertIn(message, raised.exception.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "dist")))
                self.assertFalse(os.path.exists(os.path.join(folder, "build-dist")))


class DebianSource(unittest.TestCase):
    """scripts/fetch-debian-source.sh, which fetches the C library's source
    for a release, tried on busybox, which the tests install: the source
    package of the installed version, whole as its .dsc lists it, each file
    that it placed named with the source and version; a version that the
    archive doesn't serve fails, naming it, and leaves nothing."""

    def fetch(self, *pairs_and_folder):
        return subprocess.run([os.path.join(setting("SOURCE_DIR"),
                                            "scripts/fetch-debian-source.sh"),
                               *pairs_and_folder], capture_output=True, text=True)

    def test_the_installed_versions_source_whole(self):
        source, version = subprocess.run(
            ["dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", "busybox"],
            capture_output=True, text=True, check=True).stdout.split()
        with tempfile.TemporaryDirectory() as folder:
            result = self.fetch(source, version, folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            dsc = f"{source}_{version.split(':', 1)[-1]}.dsc"
            with open(os.path.join(folder, dsc)) as file:
                text = file.read()
            self.assertIn(f"\nVersion: {version}\n", text)
            listed = listed_files(text, "Checksums-Sha256")
            self.assertEqual(result.stdout.splitlines(),
                             [f"{source}\t{version}\t{name}" for name in [dsc, *listed]])
            self.assertEqual(set(os.listdir(folder)), {dsc, *listed})
            for name, expected in listed.items():
                with open(os.path.join(folder, name), "rb") as file:
                    data = file.read()
                self.assertEqual((hashlib.sha256(data).hexdigest(), len(data)), expected, name)

    def test_a_version_not_served_fails_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            result = self.fetch("busybox", "0.0-0", folder)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("doesn't serve busybox 0.0-0", " ".join(result.stderr.split()))
            self.assertEqual(os.listdir(folder), [])

    def test_of_several_the_ones_served(self):
        """One that is served and one that isn't: the first whole, the
        second named, and a failure."""
        source, version = subprocess.run(
            ["dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", "busybox"],
            capture_output=True, text=True, check=True).stdout.split()
        with tempfile.TemporaryDirectory() as folder:
            result = self.fetch("busybox", "0.0-0", source, version, folder)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("doesn't serve busybox 0.0-0", " ".join(result.stderr.split()))
            dsc = f"{source}_{version.split(':', 1)[-1]}.dsc"
            self.assertEqual(result.stdout.splitlines()[0], f"{source}\t{version}\t{dsc}")
            self.assertEqual({line.split("\t")[:2] == [source, version]
                              for line in result.stdout.splitlines()}, {True})
            self.assertIn(dsc, os.listdir(folder))


def unreleased_entry(source):
    """Puts an entry under CHANGELOG's [Unreleased], as a change does."""
    edit(os.path.join(source, "CHANGELOG.md"), lambda data: data.replace(
        b"## [Unreleased]\n", b"## [Unreleased]\n\n### Fixed\n\n- Something.\n", 1))


def revision_in_readme(source):
    """README names the .deb without its packaging revision."""
    named = f"setup-test_{setting('VERSION')}-1_{NATIVE['debian']}"
    edit(os.path.join(source, "README.md"), lambda data: data.replace(
        named.encode(), named.replace("-1_", "_").encode()))


class ChecksFirst(unittest.TestCase):
    def test_documents_without_the_version_stop_it_before_any_build(self):
        newer, this = newer_version(), setting("VERSION")
        cases = {  # what changed: what the release names
            "project() raised, no CHANGELOG section": (
                lambda source: raise_version(source, changelog=False),
                f"CHANGELOG.md has no section '## [{newer}] - <date>'"),
            "project() and CHANGELOG raised, the regions not": (
                lambda source: raise_version(source, regions=False),
                f"README.md names setup-test-{this}-1, not {newer}-1"),
            "one page left with the old version": (
                lambda source: (raise_version(source), shutil.copy(
                    os.path.join(setting("SOURCE_DIR"), "doc/container.md"),
                    os.path.join(source, "doc/container.md"))),
                f"doc/container.md names setup-test-{this}-1, not {newer}-1"),
            "a version named outside a region": (
                lambda source: edit(os.path.join(source, "doc/platforms.md"),
                                    lambda data: data + f"\nsetup-test {this}.\n".encode()),
                f"doc/platforms.md names {this} outside a release region"),
            "CHANGELOG raised, project() not": (
                lambda source: edit(os.path.join(source, "CHANGELOG.md"), lambda data: data.replace(
                    b"## [Unreleased]\n", f"## [Unreleased]\n\n## [{newer}] - 2027-01-01\n\n"
                    "- Newer.\n".encode(), 1)),
                f"CHANGELOG.md's newest section is {newer}, not project()'s {this}"),
            "an entry under [Unreleased]": (
                unreleased_entry, "CHANGELOG.md's [Unreleased] holds entries: release them"
                " under a new version first"),
            "README's .deb without its revision": (
                revision_in_readme, f"README.md names setup-test_{this} without its"
                " revision, 1"),
            "README's zip without its revision": (
                lambda source: edit(os.path.join(source, "README.md"), lambda data: data.replace(
                    f"setup-test-{this}-1-win32".encode(), f"setup-test-{this}-win32".encode())),
                f"README.md names setup-test-{this} without its revision, 1"),
            "README's .rpm of revision 2": (
                lambda source: edit(os.path.join(source, "README.md"), lambda data: data.replace(
                    f"setup-test-{this}-1.".encode(), f"setup-test-{this}-2.".encode())),
                f"README.md names setup-test-{this}-2, not {this}-1"),
        }
        for case, (change, named) in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                source = copy_tree(os.path.join(folder, "source"))
                change(source)
                result = subprocess.run(
                    [os.path.join(source, "scripts/release.sh"), "-o", os.path.join(folder, "dist"),
                     "-b", os.path.join(folder, "build")], capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, " ".join(result.stderr.split()))
                self.assertFalse(os.path.exists(os.path.join(folder, "build")))
                self.assertFalse(os.path.exists(os.path.join(folder, "dist")))

    def test_a_release_is_the_publishers_signed_with_their_key(self):
        """A release, not a trial, starts only once publisher.txt holds the
        publisher's own names, not the placeholders that it is shipped
        with, and is signed with the key that it names, whose signing
        subkey doesn't expire within 30 days, of a commit tagged for it with
        that key; then it goes on to build (here a preset that doesn't
        exist, which stops it). It names every problem at once, within two
        seconds."""
        with tempfile.TemporaryDirectory() as folder:
            gnupg = os.path.join(folder, "gnupg")
            os.mkdir(gnupg, 0o700)
            env = dict(os.environ, GNUPGHOME=gnupg)
            soon = "expires soon <soon@setup-test.test>"
            here = "primary here <here@setup-test.test>"

            def gpg(*args):
                return subprocess.run(["gpg", "--batch", "--passphrase", "", *args],
                                      check=True, capture_output=True, text=True, env=env)

            def fingerprint_of(key):
                return gpg("--with-colons", "--list-keys", key).stdout.split(
                    "\nfpr:")[1].split(":")[8]
            # The release key as doc/releasing.md leaves it where a release
            # is made: a signing subkey, and the primary's secret away. The
            # others sign with their primary.
            gpg("--quick-generate-key", KEY, "ed25519", "cert", "never")
            fingerprint = fingerprint_of(KEY)
            gpg("--quick-add-key", fingerprint, "ed25519", "sign", "never")
            gpg("--yes", "--delete-secret-keys", fingerprint + "!")
            for key, expiry in (OTHER_KEY, "never"), (soon, "10d"), (here, "never"):
                gpg("--quick-generate-key", key, "ed25519", "sign", expiry)
            own = {"homepage": "https://setup-test.test",
                   "downloads": "https://downloads.setup-test.test/setup-test",
                   "contact": "Ann <ann@setup-test.test>",
                   "repository": "https://git.setup-test.test/setup-test.git",
                   "image": "registry.setup-test.test/setup-test", "release-key": fingerprint}
            tag = f"v{newer_version()}"
            every_placeholder = [f"publisher.txt's {field} is a placeholder" for field in
                                 ("homepage", "downloads", "contact", "repository", "image",
                                  "release-key")]
            cases = {  # publisher.txt's fields changed, the key: what the release says
                "as shipped": ({}, KEY, every_placeholder),
                "as shipped, unsigned": ({}, None, every_placeholder),
                "the downloads' address a placeholder": (
                    dict(own, downloads="https://downloads.example.org/setup-test"), KEY,
                    "publisher.txt's downloads is a placeholder"),
                "the image's name a placeholder": (
                    dict(own, image="setup-test.example.org/setup-test"), KEY,
                    "publisher.txt's image is a placeholder"),
                "no release key": (dict(own, **{"release-key": "none"}), KEY,
                                   "publisher.txt's release-key is a placeholder, 'none'"),
                "an empty release key, unsigned": (dict(own, **{"release-key": ""}), None,
                                                   "publisher.txt's release-key is a placeholder"),
                "signed by another key": (own, OTHER_KEY, "a release is signed with the key"
                                          f" that publisher.txt names, {fingerprint};"),
                "unsigned": (own, None, "SETUP_TEST_GPG_KEY names none"),
                "with the primary's secret here": (
                    dict(own, **{"release-key": fingerprint_of(here)}), here,
                    f"the primary's secret of {fingerprint_of(here)} is in this keyring",
                    fingerprint_of(here)),
                "its signing key expiring within 30 days": (
                    dict(own, **{"release-key": fingerprint_of(soon)}), soon,
                    "expires on", fingerprint_of(soon)),
                "the publisher's, with their key": (own, KEY, "release: no-such-preset failed"),
                "untagged": (own, KEY, f"this commit has no tag {tag}: tag it with the release"
                             f" key (git tag -s -u {fingerprint} -m 'setup-test {tag[1:]}-1'"
                             f" {tag})", None),
                "tagged with another key": (own, KEY, f"tag {tag} is not signed with the"
                                            " release key", OTHER_KEY),
                "its tag on another commit": (own, KEY, f"tag {tag} is of commit", "HEAD~1"),
                "a name that only ends like a placeholder's": (
                    dict(own, homepage="https://counterexample.org"), KEY,
                    "release: no-such-preset failed"),
            }
            source = copy_tree(os.path.join(folder, "source"))
            raise_version(source)
            tagger = dict(env, GIT_COMMITTER_NAME="Ann", GIT_COMMITTER_EMAIL="ann@setup-test.test")
            with open(os.path.join(source, "publisher.txt")) as file:
                shipped = file.read()
            for case, (fields, key, named, *tagged) in cases.items():
                with self.subTest(case):
                    # The release's commit tagged as doc/releasing.md says,
                    # with the release key unless the case says otherwise.
                    subprocess.run(["git", "-C", source, "tag", "-d", tag], capture_output=True)
                    [signer] = tagged or [fingerprint]
                    commit = ["HEAD~1"] if signer == "HEAD~1" else []
                    if signer:
                        subprocess.run(["git", "-C", source, "tag", "-s", "-u",
                                        fingerprint if commit else signer, "-m",
                                        f"setup-test {tag[1:]}-1", tag, *commit], check=True,
                                       capture_output=True, env=tagger)
                    text = shipped
                    for field, value in fields.items():
                        text = re.sub(rf"^{field} .*$", f"{field} {value}", text, flags=re.M)
                    write(os.path.join(source, "publisher.txt"), text)
                    dist, build = os.path.join(folder, "dist"), os.path.join(folder, "build")
                    started = time.monotonic()
                    result = subprocess.run(
                        [os.path.join(source, "scripts/release.sh"), "-o", dist, "-b", build,
                         "no-such-preset"], capture_output=True, text=True,
                        env=dict(env, SETUP_TEST_GPG_KEY=key) if key else env)
                    took = time.monotonic() - started
                    self.assertNotEqual(result.returncode, 0)
                    for problem in [named] if isinstance(named, str) else named:
                        self.assertIn(problem, " ".join(result.stderr.split()))
                    built = isinstance(named, str) and named.endswith("failed")
                    self.assertEqual(os.path.exists(build), built)
                    if not built:
                        self.assertLess(took, 2)
                    shutil.rmtree(build, ignore_errors=True)
                    shutil.rmtree(dist, ignore_errors=True)
            subprocess.run(["gpgconf", "--kill", "gpg-agent"], capture_output=True, env=env)

    def test_a_folder_that_is_not_a_release_is_kept_and_refused(self):
        cases = {  # what the folder holds: file name and its text, each
            "someone's file": {"notes.txt": "mine"},
            "sums that don't name every file": {
                "setup-test-1.0.0-1.SHA256SUMS": f"{'0' * 64}  setup-test.deb\n",
                "setup-test.deb": "",
                "thesis.pdf": "mine"},
        }
        for script in "release.sh", "fresh-debian.sh":
            for case, files in cases.items():
                with self.subTest(script=script, case=case), \
                        tempfile.TemporaryDirectory() as folder:
                    for name, text in files.items():
                        write(os.path.join(folder, name), text)
                    command = [os.path.join(setting("SOURCE_DIR"), "scripts", script),
                               "-t" if script == "release.sh" else "--trial", "-o", folder]
                    result = subprocess.run(command, capture_output=True, text=True,
                                            stdin=subprocess.DEVNULL, timeout=60)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(f"{folder} holds files and is not a release",
                                  " ".join(result.stderr.split()))
                    self.assertEqual(sorted(os.listdir(folder)), sorted(files))

    def test_two_targets_that_make_one_name_stop_it_before_the_second_copy(self):
        """Two targets of an earlier release (-r) whose packages have one
        name and other bytes: the release stops at the second, naming the
        file, and the first target's file stays as it was."""
        source, name = setting("SOURCE_DIR"), "setup-test-same-name.tar.gz"
        commit, epoch = git("rev-parse", "HEAD"), git("log", "-1", "--format=%ct")
        changes = hashlib.sha256(git("--no-optional-locks", "diff", "HEAD", text=False))
        with tempfile.TemporaryDirectory() as folder:
            earlier, dist = os.path.join(folder, "earlier"), os.path.join(folder, "dist")
            subprocess.run([setting("CMAKE_COMMAND"), f"-DSOURCE_DIR={source}",
                            f"-DTRIAL={commit}", f"-DOUTPUT={earlier}/release.names", "-P",
                            os.path.join(source, "cmake", "release-version.cmake")],
                           check=True, capture_output=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=epoch))
            write(os.path.join(earlier, "release.source"),
                  f"{commit} {epoch} {changes.hexdigest()}\n")
            targets = ("first", "second")
            for target in targets:
                write(os.path.join(earlier, target, "packages", name), f"made by {target}")
                write(os.path.join(earlier, target, "release-files", "files.list"),
                      f"homepage\thttps://setup-test.test\ntarball\tpackages/{name}\n")
            write(os.path.join(earlier, "release.list"),
                  "".join(f"sbom\t{target}\t{target}.cdx.json\t{'0' * 64}\n"
                          for target in targets))
            result = subprocess.run(
                [os.path.join(source, "scripts/release.sh"), "-t", "-o", dist,
                 "-b", os.path.join(folder, "build"), "-r", earlier],
                capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(f"{name} is listed already as another file",
                          " ".join(result.stderr.split()))
            with open(os.path.join(dist, name)) as file:
                self.assertEqual(file.read(), "made by first")


if __name__ == "__main__":
    main()
