"""Optional Authenticode signing, with a throw-away certificate made here:
the build signs the executable and the installer, both verify against the
certificate, the executable still carries its manifest and runs; a key that
doesn't match fails the build and leaves no executable; a missing file stops
the configure; no key material lands in the build folder or a package.

Called as  test_signing.py -- WINE64 setup-test.exe  with Wine's settings in
the environment."""
import glob
import os
import shlex
import subprocess
import tempfile
import unittest

from support import BANNER, doc_block, filled_in, main, program, readobj, setting

SOURCE_DATE_EPOCH = "1700000000"


def openssl(*args):
    subprocess.run([setting("OPENSSL"), *args], check=True, capture_output=True)


def throw_away_certificate(folder, name):
    """A self-signed code-signing certificate and its key, as PEM files."""
    key, cert = os.path.join(folder, f"{name}.key"), os.path.join(folder, f"{name}.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            f"/CN=setup-test {name}", "-addext", "extendedKeyUsage=codeSigning",
            "-keyout", key, "-out", cert)
    return cert, key


def configure(build, cert, key):
    return subprocess.run(
        [setting("CMAKE_COMMAND"), "-S", setting("SOURCE_DIR"), "-B", build, "-G", "Ninja",
         f"-DCMAKE_TOOLCHAIN_FILE={setting('TOOLCHAIN_FILE')}",
         f"-DSETUP_TEST_SIGN_CERT={cert}", f"-DSETUP_TEST_SIGN_KEY={key}"],
        capture_output=True, text=True)


def build(folder, *args):
    return subprocess.run([setting("CMAKE_COMMAND"), "--build", folder, *args],
                          capture_output=True, text=True,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH))


def verified(path, cert):
    """README's check of a signature, of path, trusting the certificate."""
    check = filled_in(doc_block("osslsigncode verify"), {
        "osslsigncode": shlex.quote(setting("OSSLSIGNCODE")),
        f"-in setup-test-{setting('VERSION')}-1-win32.msi":
            f"-CAfile {shlex.quote(cert)} -in {shlex.quote(path)}"})
    return subprocess.run(["sh", "-e", "-c", check], capture_output=True, text=True)


def key_body(key):
    """The base64 lines of a PEM key: what must never be copied anywhere."""
    with open(key) as file:
        return [line.strip() for line in file if line.strip() and "-----" not in line]


class Signing(unittest.TestCase):
    def assert_no_key_material(self, folder, key):
        secret = key_body(key)[3]  # one line of the key is enough to find a copy
        for path in glob.glob(os.path.join(folder, "**"), recursive=True):
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    self.assertNotIn(secret.encode(), file.read(), path)

    def test_signed_executable_and_installer_verify_and_run(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = throw_away_certificate(folder, "signer")
            out = os.path.join(folder, "build")
            self.assertEqual(configure(out, cert, key).returncode, 0)
            result = build(out, "--target", "package")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertNotIn(key_body(key)[3], result.stdout + result.stderr)
            exe = os.path.join(out, "setup-test.exe")
            [msi] = glob.glob(os.path.join(out, "packages", "*.msi"))
            for path in (exe, msi):
                with self.subTest(file=os.path.basename(path)):
                    check = verified(path, cert)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            resources = readobj("--coff-resources", executable=exe)
            self.assertIn("Type: MANIFEST (ID 24)", resources)
            ran = subprocess.run(program.emulator + [exe], input=b"", capture_output=True,
                                 timeout=600)
            self.assertEqual(ran.returncode, 0)
            self.assertTrue(ran.stdout.startswith(BANNER + b"\r\n"), ran.stdout)
            self.assert_no_key_material(out, key)

    def test_a_key_that_does_not_match_fails_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, _ = throw_away_certificate(folder, "signer")
            _, other_key = throw_away_certificate(folder, "someone-else")
            out = os.path.join(folder, "build")
            self.assertEqual(configure(out, cert, other_key).returncode, 0)
            result = build(out)
            self.assertNotEqual(result.returncode, 0)
            words = " ".join((result.stdout + result.stderr).split())  # as CMake wraps it
            self.assertIn("does the key match the certificate?", words)
            self.assertFalse(os.path.exists(os.path.join(out, "setup-test.exe")),
                             "an unsigned executable is left where a signed one belongs")
            self.assertNotEqual(build(out).returncode, 0, "a second build passes unsigned")

    def test_a_missing_certificate_or_key_stops_the_configure(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = throw_away_certificate(folder, "signer")
            missing = os.path.join(folder, "missing.pem")
            for name, (cert_file, key_file) in {"certificate": (missing, key),
                                                "key": (cert, missing),
                                                "key not given": (cert, "")}.items():
                with self.subTest(missing=name):
                    out = os.path.join(folder, f"build-{name}")
                    result = configure(out, cert_file, key_file)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("SETUP_TEST_SIGN_CERT and SETUP_TEST_SIGN_KEY", result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(out, "build.ninja")))


if __name__ == "__main__":
    main()
