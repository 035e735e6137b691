"""The Windows Installer package: its tables read with msiinfo (every GUID
upper case; a package code that changes with any file; a product code of
its own for each version, packaging revision, architecture and trial, and
components' codes for each architecture; Windows Installer 4.0, Vista's),
made again the same where a killed faketime left its state; then
installed, upgraded (from a trial to the release, to another revision,
then to a newer version),
refused, repaired and removed by 64-bit Wine's msiexec, silently, as
deployment tools do.

This version's package is the cpack fixture's (PACKAGES_DIR); a newer one
is made here.

Called as  test_installer.py [TEST NAMES...] -- WINE64 setup-test.exe
with SOURCE_DATE_EPOCH, the packages' date, and Wine's settings in the
environment."""
import glob
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from support import (SBOM, doc_block, documents, filled_in, main, package, program, publisher,
                     setting)

NEWER_VERSION = "99.0.0"
# A trial's mark, as scripts/release.sh -t makes one: its package has the
# version of the release that it comes before.
TRIAL = "trial.20270101000000.g0123456789ab"
# Windows Installer's exit statuses, as Wine's exit status (modulo 256).
SUCCESS, INSTALL_FAILURE = 0, 1603 % 256


def product_version(version, revision=None):
    """The MSI's ProductVersion: the version, and the packaging revision."""
    return f"{version}.{revision or setting('REVISION')}"


def make_msi(folder, version, *options):
    """Runs CPack into folder at another version, with more of its options;
    returns the MSI."""
    options = ["-D", f"CPACK_PACKAGE_VERSION={version}",
               "-D", f"CPACK_PACKAGE_FILE_NAME=setup-test-{version}", *options]
    config = os.path.join(setting("BUILD_DIR"), "CPackConfig.cmake")
    subprocess.run([setting("CPACK_COMMAND"), "--config", config, "-B", folder, *options],
                   check=True, capture_output=True)
    [msi] = glob.glob(os.path.join(folder, "*.msi"))
    return msi


def msiinfo(*args):
    return subprocess.run([setting("MSIINFO"), *args], check=True, capture_output=True,
                          text=True).stdout


def table(msi, name):
    """The rows of a table, each a list of its fields."""
    rows = msiinfo("export", msi, name).splitlines()[3:]  # after names, types and keys
    return [row.split("\t") for row in rows]


def package_code(msi):
    return re.search(r"^Revision number \(UUID\): (\S+)$", msiinfo("suminfo", msi),
                     re.MULTILINE).group(1)


def read_notices(folder):
    """The notices that msiextract wrote below folder/files."""
    [notices] = glob.glob(os.path.join(folder, "files", "**", documents()[2]),
                          recursive=True)
    with open(notices, "rb") as file:
        return file.read()


def msiexec(*args):
    """msiexec's exit status. Its output goes nowhere: a pipe would stay
    open as long as a process that it starts, which outlives it by a
    quarter of a minute in the fixture's lasting wineserver."""
    return subprocess.run(program.emulator + ["msiexec", *args, "/qn"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=300).returncode


def documented_msiexec(line, msi):
    """doc/inside.md's silent install (line 0) or removal (line 1), of
    msi: msiexec's exit status, as msiexec() gives it."""
    name = f"setup-test-{setting('VERSION')}-1-win32.msi"
    command = filled_in(doc_block("msiexec /i", "doc/inside.md").splitlines()[line],
                        {name: shlex.quote(msi)})
    return subprocess.run(program.emulator + shlex.split(command), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=300).returncode


def user_folder(*parts):
    """A path below the Wine user's profile (C:\\users\\NAME)."""
    [profile] = glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*",
                                       "AppData"))
    return os.path.join(profile, *parts)


INSTALL_FOLDER = ("Local", "Programs", "setup-test")
SHORTCUT = ("Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "setup-test.lnk")
UNINSTALL_KEYS = [rf"{root}\Software\{view}Microsoft\Windows\CurrentVersion\Uninstall"
                  for root in ("HKCU", "HKLM") for view in ("", "Wow6432Node\\")]


def reg_query(*keys):
    """What reg shows of the keys that exist, in one start of Wine."""
    command = " & ".join(f"reg query {key} /s" for key in keys)  # keys without spaces
    result = subprocess.run(program.emulator + ["cmd", "/c", command],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors="replace")
    return result.stdout


def entries():
    """Add/Remove Programs entries of setup-test, a trial's too: (name,
    version, publisher)."""
    found = []
    for block in re.split(r"\r?\n(?=HKEY_)", reg_query(*UNINSTALL_KEYS)):
        values = dict(re.findall(r"^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*(.*?)[ \t\r]*$", block,
                                 re.MULTILINE))
        if values.get("DisplayName", "").startswith("setup-test"):
            found.append((values["DisplayName"], values.get("DisplayVersion"),
                          values.get("Publisher")))
    return found


class Tables(unittest.TestCase):
    def test_per_user_without_elevation_at_the_project_version(self):
        msi = package((".msi",))
        properties = dict(row[:2] for row in table(msi, "Property"))
        self.assertEqual(properties["ProductVersion"], product_version(setting("VERSION")))
        # Windows Installer 4.0 (Vista's) runs it.
        self.assertRegex(msiinfo("suminfo", msi), r"(?m)^Version: 400 ")
        self.assertEqual(properties["UpgradeCode"], "{" + setting("UPGRADE_CODE") + "}")
        self.assertNotIn("ALLUSERS", properties)  # per user
        # Word count 2 (compressed) + 8: elevation not required.
        word_count = int(re.search(r"^Source: (\d+)", msiinfo("suminfo", msi),
                                   re.MULTILINE).group(1))
        self.assertEqual(word_count & 8, 8)
        files = {row[2].split("|")[-1] for row in table(msi, "File")}
        self.assertEqual(files, {os.path.basename(program.executable), *documents(), SBOM})
        directories = {row[0]: row for row in table(msi, "Directory")}
        self.assertEqual(directories["INSTALLFOLDER"][1:], ["UserProgramsFolder",
                                                            "setup-test"])
        self.assertEqual(directories["UserProgramsFolder"][1:], ["LocalAppDataFolder",
                                                                 "Programs"])
        conditions = dict(row[:2] for row in table(msi, "LaunchCondition"))
        self.assertIn("A newer version of setup-test is already installed",
                      conditions["NOT WIX_DOWNGRADE_DETECTED"])

    def test_every_guid_is_upper_case(self):
        """As Windows Installer's GUID columns want them."""
        msi = package((".msi",))
        properties = dict(row[:2] for row in table(msi, "Property"))
        guids = [properties["UpgradeCode"], properties["ProductCode"],
                 *(row[0] for row in table(msi, "Upgrade")),
                 *(row[1] for row in table(msi, "Component")), package_code(msi)]
        for guid in guids:
            self.assertRegex(guid, r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")

    def test_the_package_code_covers_every_file(self):
        """Two packages that differ only in a file, the notices here, have
        other package codes: Windows Installer takes two packages with one
        code for the same."""
        version = setting("VERSION")
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "edit-notices.cmake")
            with open(script, "w") as file:
                file.write('file(GLOB_RECURSE notices "${CPACK_TEMPORARY_DIRECTORY}/*NOTICES*")\n'
                           'file(APPEND "${notices}" "one more line\\n")\n')
            edited = make_msi(os.path.join(folder, "edited"), version,
                              "-D", f"CPACK_PRE_BUILD_SCRIPTS={script}")
            subprocess.run([setting("MSIEXTRACT"), "-C", os.path.join(folder, "files"), edited],
                           check=True, capture_output=True)
            self.assertTrue(read_notices(folder).endswith(b"\none more line\n"))
            self.assertNotEqual(package_code(edited), package_code(package((".msi",))))

    def test_made_again_where_a_killed_faketime_left_its_state(self):
        """The package is made again, the same bytes as the fixture's, where
        /dev/shm holds the semaphore and the shared memory that a killed
        faketime wrapper leaves, for every PID that the build could be
        given: in PID and mount namespaces of its own, with a /dev/shm of
        its own, so that the machine's is never touched."""
        count = 4096  # PIDs, from 1: more than the build starts
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(setting("BUILD_DIR"), "CPackConfig.cmake")
            result = subprocess.run(
                ["unshare", "--pid", "--fork", "--mount", "--propagation", "private", "--",
                 "sh", "-ec", 'mount -t tmpfs shm /dev/shm\n'
                 'i=1; while [ "$i" -le "$0" ]; do\n'
                 '  : >"/dev/shm/sem.faketime_sem_$i"; : >"/dev/shm/faketime_shm_$i"\n'
                 '  i=$((i + 1)); done\n'
                 'exec "$@"', str(count),
                 setting("CPACK_COMMAND"), "--config", config, "-G", "ZIP", "-B", folder],
                capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            [msi] = glob.glob(os.path.join(folder, "*.msi"))
            with open(msi, "rb") as made, open(package((".msi",)), "rb") as fixture:
                self.assertEqual(made.read(), fixture.read())

    def test_each_revision_architecture_and_trial_has_its_own_product_code(self):
        """Windows Installer refuses a package whose product code is an
        installed product's (1638): each revision, each architecture and a
        trial have their own; the components' codes stay the same from one
        revision to the next, and differ between the architectures."""
        other_arch = {"x86": ("x64", "x64;1033"), "x64": ("x86", "Intel;1033")}[setting("MSI_ARCH")]
        version = setting("VERSION")
        with tempfile.TemporaryDirectory() as folder:
            packages = {
                "this": package((".msi",)),
                "revision 2": make_msi(os.path.join(folder, "revision"), version,
                                       "-D", "CPACK_SETUP_TEST_REVISION=2"),
                "a trial": make_msi(os.path.join(folder, "trial"), version,
                                    "-D", f"CPACK_SETUP_TEST_TRIAL={TRIAL}"),
                "the other architecture": make_msi(
                    os.path.join(folder, "arch"), version,
                    "-D", f"CPACK_SETUP_TEST_MSI_ARCH={other_arch[0]}",
                    "-D", f"CPACK_SETUP_TEST_MSI_TEMPLATE={other_arch[1]}")}
            codes = {case: dict(row[:2] for row in table(msi, "Property"))["ProductCode"]
                     for case, msi in packages.items()}
            components = {case: {row[0]: row[1] for row in table(msi, "Component")}
                          for case, msi in packages.items()}
        self.assertEqual(len(set(codes.values())), len(codes), codes)
        self.assertEqual(components["revision 2"], components["this"])
        self.assertFalse(set(components["the other architecture"].values())
                         & set(components["this"].values()))


class Lifecycle(unittest.TestCase):
    """One package after another in the fixture's prefix, as a user would."""

    def assert_installed(self, version, exe, name="setup-test"):
        publisher_name = re.sub(r" *<[^>]*>$", "", publisher("contact"))
        self.assertEqual(entries(), [(name, version, publisher_name)])
        installed = user_folder(*INSTALL_FOLDER)
        self.assertEqual(set(os.listdir(installed)), {os.path.basename(exe), *documents(), SBOM})
        with open(os.path.join(installed, os.path.basename(exe)), "rb") as file, \
                open(exe, "rb") as built:
            self.assertEqual(file.read(), built.read())
        self.assertTrue(os.path.isfile(user_folder(*SHORTCUT)))

    def test_install_upgrade_refuse_repair_uninstall(self):
        version = setting("VERSION")
        with tempfile.TemporaryDirectory() as folder:
            msi = package((".msi",))
            rebuilt = make_msi(os.path.join(folder, "rebuilt"), version,
                               "-D", "CPACK_SETUP_TEST_REVISION=2")
            newer = make_msi(os.path.join(folder, "newer"), NEWER_VERSION)
            trial = make_msi(os.path.join(folder, "trial"), version,
                             "-D", f"CPACK_SETUP_TEST_TRIAL={TRIAL}")
            for leftover in (newer, rebuilt, trial, msi):  # from a run that stopped half-way
                msiexec("/x", leftover)

            # The release replaces a trial of it: one entry afterwards.
            self.assertEqual(msiexec("/i", trial), SUCCESS)
            self.assert_installed(product_version(version), program.executable,
                                  f"setup-test ({TRIAL})")
            self.assertEqual(documented_msiexec(0, msi), SUCCESS)
            self.assert_installed(product_version(version), program.executable)

            # Another packaging revision of this version replaces it, either
            # way (Windows Installer compares three parts of a version).
            self.assertEqual(msiexec("/i", rebuilt), SUCCESS)
            self.assert_installed(product_version(version, 2), program.executable)
            self.assertEqual(msiexec("/i", msi), SUCCESS)
            self.assert_installed(product_version(version), program.executable)

            # A newer version replaces this one: one entry afterwards.
            self.assertEqual(msiexec("/i", newer), SUCCESS)
            self.assert_installed(product_version(NEWER_VERSION), program.executable)

            # An older one over it is refused by its launch condition.
            log = os.path.join(folder, "refused.log")
            self.assertEqual(msiexec("/i", msi, "/l*v", log), INSTALL_FAILURE)
            with open(log, errors="replace") as file:
                self.assertIn("WIX_DOWNGRADE_DETECTED", file.read())
            self.assert_installed(product_version(NEWER_VERSION), program.executable)

            # Reinstalling the same version repairs a lost file.
            os.remove(user_folder(*INSTALL_FOLDER, "README.md"))
            self.assertEqual(msiexec("/i", newer, "REINSTALL=ALL", "REINSTALLMODE=amus"),
                             SUCCESS)
            self.assert_installed(product_version(NEWER_VERSION), program.executable)

            # Uninstalling leaves no file, folder, shortcut, entry or value.
            self.assertEqual(documented_msiexec(1, newer), SUCCESS)
            self.assertEqual(entries(), [])
            self.assertFalse(os.path.exists(user_folder(*INSTALL_FOLDER)))
            self.assertFalse(os.path.exists(user_folder(*INSTALL_FOLDER[:-1])),
                             "the Programs folder the install made is left")
            self.assertFalse(os.path.exists(user_folder(*SHORTCUT)))
            self.assertNotIn("setup-test", reg_query(r"HKCU\Software\setup-test"))


if __name__ == "__main__":
    main()
