"""scripts/release-key, run as the maintainer runs it, without a terminal,
in a GnuPG home of its own: doc/releasing.md's steps for a stolen signing
subkey and a stolen primary, as written, and every way a step can go wrong
that once lost the primary's only backup. Each of those stops with a
message that says what to do, and leaves the keyring and every backup as
they were. (The key's made, backed-up and extended life, signing
releases, is tests/test_release.py's.)

Called as  test_release_key.py --  (the settings: SOURCE_DIR)."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from support import doc_block, filled_in, main, setting

TOOL = os.path.join(setting("SOURCE_DIR"), "scripts", "release-key")
USER_ID = "setup-test releases <releases@example.org>"
EXAMPLE_SUBKEY = "0123456789ABCDEF0123456789ABCDEF01234567"


class KeyFolder:
    """A folder where the maintainer works: a keyring (GNUPGHOME) and the
    backups beside it, with scripts/ as in the source."""

    def __init__(self, folder):
        self.folder = folder
        self.home = os.path.join(folder, "gnupg")
        os.makedirs(self.home, 0o700)
        os.symlink(os.path.dirname(TOOL), os.path.join(folder, "scripts"))
        self.env = dict(os.environ, GNUPGHOME=self.home)

    def tool(self, *args):
        return subprocess.run([TOOL, *args], cwd=self.folder, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def steps(self, *commands):
        for command in commands:
            result = self.tool(*command)
            assert result.returncode == 0, result.stdout + result.stderr

    def sh(self, block):
        """A document's block, in a new shell: nothing carried over."""
        return subprocess.run(["sh", "-e", "-c", block], cwd=self.folder, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def gpg(self, *args, home=None):
        return subprocess.run(["gpg", "--batch", "--with-colons", *args],
                              env=dict(self.env, GNUPGHOME=home or self.home),
                              capture_output=True, text=True)

    def keys(self, home=None):
        """(record, fingerprint, validity, secret) of each key in the
        keyring, secret or public."""
        listed = []
        for option in "--list-secret-keys", "--list-keys":
            record = None
            for fields in (line.split(":") for line in
                           self.gpg(option, home=home).stdout.splitlines()):
                if fields[0] in ("sec", "ssb", "pub", "sub"):
                    record = fields
                elif fields[0] == "fpr" and record:
                    listed.append((record[0], fields[9], record[1], record[14]))
                    record = None
        return listed

    def subkeys(self):
        return [fingerprint for record, fingerprint, *_ in self.keys() if record == "sub"]

    def state(self):
        """The keyring's keys, and every file of every backup, by digest."""
        files = {}
        for name in sorted(os.listdir(self.folder)):
            path = os.path.join(self.folder, name)
            if name.startswith("key-backup") or name == "stub":
                for file in sorted(os.listdir(path)):
                    with open(os.path.join(path, file), "rb") as opened:
                        files[f"{name}/{file}"] = hashlib.sha256(opened.read()).hexdigest()
            elif name.startswith("signing"):
                with open(path, "rb") as opened:
                    files[name] = hashlib.sha256(opened.read()).hexdigest()
        return self.keys(), files

    def close(self):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=self.env, capture_output=True)


class ReleaseKey(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.key = KeyFolder(self.temporary.name)
        self.addCleanup(self.temporary.cleanup)
        self.addCleanup(self.key.close)
        # The key as the documented life leaves it: made, backed up, taken
        # away; brought back, extended, backed up again and taken away.
        self.key.steps(("make", USER_ID), ("backup", "key-backup-1"),
                       ("take-away", "key-backup-1"), ("bring-back", "key-backup-1"),
                       ("extend", "3y"), ("backup", "key-backup-2"),
                       ("take-away", "key-backup-2"))

    def test_a_stolen_subkey_and_primary_as_documented(self):
        key = self.key
        [stolen] = key.subkeys()
        for first_line, values in (("scripts/release-key bring-back key-backup-2",
                                    {EXAMPLE_SUBKEY: stolen}),
                                   ("scripts/release-key take-away key-backup-3", {})):
            result = key.sh(filled_in(doc_block(first_line, "doc/releasing.md"), values))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(key.folder, "signing-3.asc")))
        [(_, primary, *_)] = [entry for entry in key.keys() if entry[0] == "sec"]
        secrets = {fingerprint: (validity, secret) for record, fingerprint, validity, secret
                   in key.keys() if record in ("sec", "ssb")}
        self.assertEqual(secrets[primary][1], "#")
        self.assertEqual(secrets[stolen][0], "r")
        [new] = set(secrets) - {primary, stolen}
        self.assertEqual(secrets[new], ("u", "+"))
        # The new backup holds the revocation, the new subkey, and the
        # primary's secret.
        with tempfile.TemporaryDirectory(dir=key.folder) as empty:
            key.gpg("--import", os.path.join(key.folder, "key-backup-3", "secret.asc"), home=empty)
            held = {fingerprint: (validity, secret) for record, fingerprint, validity, secret
                    in key.keys(home=empty) if record in ("sec", "ssb")}
            self.assertEqual(held[primary][1], "+")
            self.assertEqual(held[stolen][0], "r")
            self.assertIn(new, held)
            subprocess.run(["gpgconf", "--kill", "gpg-agent"],
                           env=dict(key.env, GNUPGHOME=empty), capture_output=True)

        result = key.sh(filled_in(doc_block("gpg --import key-backup-3/revocation.asc",
                                            "doc/releasing.md"), {EXAMPLE_SUBKEY: primary}))
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = key.gpg("--show-keys", os.path.join(key.folder, "setup-test-revoked.asc")).stdout
        self.assertTrue(shown.startswith("pub:r:"), shown)

    def test_a_step_that_cant_be_taken_changes_nothing(self):
        key = self.key
        # A second key in the keyring, made by hand: a new shell has no
        # variable that names the release key.
        other = KeyFolder(os.path.join(key.folder, "other"))
        self.addCleanup(other.close)
        other.steps(("make", "someone else <else@example.org>"))
        exported = other.gpg("--armor", "--export-secret-keys").stdout

        def second_key():
            with open(os.path.join(key.folder, "other.asc"), "w") as file:
                file.write(exported)
            key.gpg("--import", os.path.join(key.folder, "other.asc"))

        def stub_backup():
            # What the old procedure wrote over the backup when the
            # primary wasn't here: an export of the stubs.
            os.mkdir(os.path.join(key.folder, "stub"))
            for name, option in (("secret.asc", "--export-secret-keys"),
                                 ("public.asc", "--export")):
                with open(os.path.join(key.folder, "stub", name), "w") as file:
                    file.write(key.gpg("--armor", option).stdout)
            shutil.copy(os.path.join(key.folder, "key-backup-2", "revocation.asc"),
                        os.path.join(key.folder, "stub"))

        def damaged(name):
            def change():
                path = os.path.join(key.folder, name, "secret.asc")
                with open(path) as file:
                    text = file.read()
                with open(path, "w") as file:
                    file.write(text[:len(text) // 2])
            return change

        def brought_back():
            key.steps(("bring-back", "key-backup-2"))

        def extended():
            key.steps(("bring-back", "key-backup-2"), ("extend", "4y"))

        def nothing():
            pass

        cases = {  # before, the command, what it says
            "the backup isn't here to bring back": (
                nothing, ("bring-back", "key-backup-9"), "key-backup-9 is not here"),
            "the backup is damaged": (
                damaged("key-backup-2"), ("bring-back", "key-backup-2"),
                "is damaged"),
            "a backup without the primary": (
                nothing, ("backup", "key-backup-3"), "the primary's secret is not in this keyring"),
            "a backup folder that is there already": (
                brought_back, ("backup", "key-backup-2"), "key-backup-2 is there already"),
            "taken away with a backup from before the extension": (
                extended, ("take-away", "key-backup-2"), "as it was before it last changed"),
            "taken away with the stubs for a backup": (
                lambda: (stub_backup(), brought_back()), ("take-away", "stub"),
                "doesn't hold every secret"),
            "extended without the primary": (
                nothing, ("extend", "2y"), "bring it back first"),
            "the subkeys exported with the primary here": (
                brought_back, ("export-signing", "signing.asc"), "take it away first"),
            "the subkeys exported over a file that is there": (
                lambda: key.steps(("export-signing", "signing.asc")),
                ("export-signing", "signing.asc"), "signing.asc is there already"),
            "two keys, neither named": (
                second_key, ("show",), "holds 2 secret keys: name the release key with --key"),
        }
        for case, (before, command, says) in cases.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                key = self.key = KeyFolder(folder)
                self.addCleanup(key.close)
                shutil.copytree(self.temporary.name + "/gnupg", key.home, dirs_exist_ok=True,
                                ignore=shutil.ignore_patterns("S.*"))
                for name in "key-backup-1", "key-backup-2":
                    shutil.copytree(os.path.join(self.temporary.name, name),
                                    os.path.join(folder, name))
                before()
                was = key.state()
                result = key.tool(*command)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(says, " ".join(result.stderr.split()))
                self.assertEqual(key.state(), was)

    def test_an_old_tag_checks_with_the_published_key_alone(self):
        """doc/releasing.md's check of a tag, as written, in an empty
        keyring, of a tag made by a subkey that has since expired: git
        exits with 1, and gpg's VALIDSIG still names the primary; once the
        subkey is revoked as stolen, gpg says REVKEYSIG."""
        version = setting("VERSION")  # the tag that the block names
        for case, revoked in ("expired", False), ("revoked", True):
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                signer = KeyFolder(os.path.join(folder, "signer"))
                self.addCleanup(signer.close)
                then = ["--faked-system-time", "20260101T000000"]
                subprocess.run(["gpg", "--batch", "--passphrase", "", *then,
                                "--quick-generate-key", USER_ID, "ed25519", "cert", "never"],
                               env=signer.env, check=True, capture_output=True)
                [(_, primary, *_)] = [entry for entry in signer.keys() if entry[0] == "pub"]
                subprocess.run(["gpg", "--batch", "--passphrase", "", *then, "--quick-add-key",
                                primary, "ed25519", "sign", "10d"],
                               env=signer.env, check=True, capture_output=True)
                # gpg for git, on the day after the key was made.
                program = os.path.join(folder, "gpg-then")
                with open(program, "w") as file:
                    file.write('#!/bin/sh\nexec gpg --faked-system-time 20260102T000000 "$@"\n')
                os.chmod(program, 0o755)
                repository = os.path.join(folder, "repository")
                identity = dict(signer.env, GIT_AUTHOR_NAME="Ann", GIT_COMMITTER_NAME="Ann",
                                GIT_AUTHOR_EMAIL="ann@example.org",
                                GIT_COMMITTER_EMAIL="ann@example.org")
                for command in (["init", "-q", repository],
                                ["-C", repository, "commit", "-q", "--allow-empty", "-m", "1.0.0"],
                                ["-C", repository, "-c", f"gpg.program={program}", "tag", "-s",
                                 "-u", primary, "-m", f"setup-test {version}-1", f"v{version}"]):
                    subprocess.run(["git", *command], env=identity, check=True,
                                   capture_output=True)
                if revoked:
                    signer.steps(("revoke-subkey", signer.subkeys()[0], "compromised"))
                with open(os.path.join(repository, "setup-test-archive-keyring.asc"), "w") as file:
                    file.write(signer.gpg("--armor", "--export").stdout)
                checker = KeyFolder(os.path.join(folder, "checker"))
                self.addCleanup(checker.close)
                result = subprocess.run(
                    ["sh", "-c", doc_block("gpg --import setup-test-archive-keyring.asc",
                                           "doc/releasing.md")],
                    cwd=repository, env=checker.env, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                status = {line.split()[1]: line.split()[2:] for line in
                          result.stderr.splitlines() if line.startswith("[GNUPG:] ")}
                self.assertEqual(status["VALIDSIG"][-1], primary)
                self.assertIn("EXPKEYSIG", status)
                # gpg says KEYREVOKED for a revoked key that has expired,
                # REVKEYSIG for one that hasn't.
                self.assertEqual(bool({"KEYREVOKED", "REVKEYSIG"} & set(status)), revoked)


if __name__ == "__main__":
    main()
