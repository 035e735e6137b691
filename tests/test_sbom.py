"""What the installed program says it holds: its SBOM (setup-test.cdx.json)
and the notices beside it, as cmake --install and every package write
them.

- The SBOM is valid CycloneDX 1.6 for CycloneDX's reference validator.
- Its program is this one: name, version, MIT, and the SHA-256 of the
  executable as built and as installed.
- Its libraries are the ones the compiler links (asked with
  -print-file-name), each at the version that dpkg gives for the package
  that owns it, with that package's source; nothing more, nothing less.
- Nothing of the machine is in it: no path, no host name.
- Without dpkg, it still lists what was linked, with each file's hash,
  and gives no version.
- The notices name each library, its version and source package, and hold
  the licences' texts, the GCC Runtime Library Exception among them.

Called as  test_sbom.py -- EXECUTABLE  with CMAKE_COMMAND, BUILD_DIR, CXX,
CXX_FLAGS, NODE, SBOM_VALIDATOR (the validator's node_modules) and VERSION
in the environment."""
import hashlib
import json
import os
import shlex
import socket
import subprocess
import tempfile
import unittest
import urllib.parse

from harness import main, mounted_over, program

SOURCE_DATE_EPOCH = 1700000000
VALIDATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sbom", "validate.js")

# The libraries each kind of build holds, and a file that each is made of.
LINUX = {"glibc": "libc.a", "libstdc++": "libstdc++.a", "libgcc": "libgcc.a"}
WINDOWS = {"mingw-w64-runtime": "libmingwex.a", "libstdc++": "libstdc++.a",
           "libgcc": "libgcc.a"}


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def install(prefix, wrapper=()):
    """cmake --install of this build into prefix; returns the documents'
    folder."""
    subprocess.run([*wrapper, os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"],
                    "--prefix", prefix], check=True, capture_output=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(SOURCE_DATE_EPOCH)))
    return prefix if program.windows else os.path.join(prefix, "share/doc/setup-test")


def dpkg(*arguments):
    return subprocess.run(["dpkg-query", *arguments], check=True, capture_output=True,
                          text=True).stdout


def linked_from(archive):
    """(Debian package, its version, source, source version, architecture)
    of the archive that the compiler (CXX, CXX_FLAGS) links, from dpkg."""
    flags = shlex.split(os.environ.get("CXX_FLAGS", ""))
    path = subprocess.run([os.environ["CXX"], *flags, f"-print-file-name={archive}"],
                          check=True, capture_output=True, text=True).stdout.strip()
    owner = dpkg("--search", os.path.realpath(path)).split(": ")[0]
    fields = dpkg("--show", "--showformat=${Version}\t${source:Package}\t${source:Version}"
                  "\t${Architecture}", owner).split("\t")
    return (owner, *fields)


def expected_libraries():
    """Library name -> linked_from() of a file it is made of."""
    return {name: linked_from(archive)
            for name, archive in (WINDOWS if program.windows else LINUX).items()}


def properties(component, name):
    return [p["value"] for p in component.get("properties", []) if p["name"] == name]


class Sbom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.docs = install(os.path.join(cls.folder.name, "prefix"))
        with open(os.path.join(cls.docs, "setup-test.cdx.json")) as file:
            cls.text = file.read()
        cls.bom = json.loads(cls.text)
        cls.components = {c["name"]: c for c in cls.bom["components"]}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def validate(self, path):
        result = subprocess.run([os.environ["NODE"], VALIDATE, path], capture_output=True,
                                text=True, env=dict(os.environ,
                                                    NODE_PATH=os.environ["SBOM_VALIDATOR"]))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_valid_cyclonedx_1_6(self):
        self.assertEqual((self.bom["bomFormat"], self.bom["specVersion"]), ("CycloneDX", "1.6"))
        self.validate(os.path.join(self.docs, "setup-test.cdx.json"))

    def test_the_program_and_its_hash(self):
        component = self.bom["metadata"]["component"]
        self.assertEqual((component["name"], component["version"]),
                         ("setup-test", os.environ["VERSION"]))
        self.assertEqual(component["licenses"], [{"license": {"id": "MIT"}}])
        installed = os.path.join(self.folder.name, "prefix", "bin",
                                 os.path.basename(program.executable))
        hashes = [h["content"] for h in component["hashes"] if h["alg"] == "SHA-256"]
        self.assertEqual(hashes, [sha256(program.executable)])
        self.assertEqual(sha256(installed), sha256(program.executable))
        self.assertTrue(component["purl"].startswith(f"pkg:generic/setup-test@{component['version']}"))

    def test_the_libraries_the_link_used_at_dpkgs_versions(self):
        expected = expected_libraries()
        self.assertEqual(set(self.components), set(expected))
        for name, (package, version, source, source_version, arch) in expected.items():
            with self.subTest(library=name):
                component = self.components[name]
                self.assertEqual(component["version"], version.split("-")[0].split("+")[0])
                self.assertEqual(properties(component, "debian:package"), [f"{package} {version}"])
                self.assertEqual(properties(component, "debian:source"),
                                 [f"{source} {source_version}"])
                purl = urllib.parse.urlsplit(component["purl"])
                self.assertEqual((purl.scheme, urllib.parse.unquote(purl.path)),
                                 ("pkg", f"deb/debian/{package.split(':')[0]}@{version}"))
                self.assertEqual(urllib.parse.parse_qs(purl.query)["arch"], [arch])
                self.assertTrue(component["licenses"])
                if name != "mingw-w64-runtime":
                    self.assertTrue(component["cpe"].startswith("cpe:2.3:a:gnu:"))
        dependencies = {d["ref"]: set(d.get("dependsOn", [])) for d in self.bom["dependencies"]}
        self.assertEqual(dependencies["setup-test"],
                         {c["bom-ref"] for c in self.bom["components"]})

    def test_nothing_of_the_machine(self):
        host = socket.gethostname()
        for text in (os.environ["BUILD_DIR"], os.path.dirname(os.path.abspath(__file__)),
                     "/usr/", os.path.expanduser("~") + "/",
                     *([] if host in ("debian", "localhost") else [host])):
            self.assertNotIn(text, self.text)
        self.assertEqual(self.bom["metadata"]["timestamp"], "2023-11-14T22:13:20Z")
        self.assertRegex(self.bom["serialNumber"], r"^urn:uuid:[0-9a-f-]{36}$")

    def test_the_notices_and_licence_texts(self):
        with open(os.path.join(self.docs, "THIRD-PARTY-NOTICES")) as file:
            notices = file.read()
        for name, (package, version, source, source_version, _) in expected_libraries().items():
            with self.subTest(library=name):
                self.assertIn(f"{name} {self.components[name]['version']}", notices)
                self.assertIn(f"source package {source} {source_version}", notices)
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", notices)
        self.assertIn("GNU GENERAL PUBLIC LICENSE", notices)
        if not program.windows:
            self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE", notices)
            self.assertIn("LGPL-2.1\nsection 6", notices)

    def test_without_dpkg_no_version_is_invented(self):
        wrapper, reason = mounted_over([("/dev/null", "/usr/bin/dpkg-query")])
        if reason:
            self.skipTest(reason)
        with tempfile.TemporaryDirectory() as folder:
            docs = install(folder, wrapper)
            path = os.path.join(docs, "setup-test.cdx.json")
            self.validate(path)
            with open(path) as file:
                bom = json.load(file)
        names = {c["name"] for c in bom["components"]}
        self.assertEqual(names, set(WINDOWS if program.windows else LINUX))
        for component in bom["components"]:
            with self.subTest(library=component["name"]):
                self.assertNotIn("version", component)
                self.assertNotIn("purl", component)
                self.assertIn("version unknown", component["description"])
                files = properties(component, "setup-test:linked-file")
                self.assertTrue(files and all(" sha256:" in f for f in files))


if __name__ == "__main__":
    main()
