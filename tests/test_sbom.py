"""What the installed program says it holds: its SBOM (setup-test.cdx.json)
and the notices beside it, which the build writes and cmake --install and
every package install.

- The SBOM is valid CycloneDX 1.6 for CycloneDX's reference validator.
- Its program is this one: name, version, MIT, the SHA-256 of the
  executable as built and as installed, and the git commit of the source,
  saying whether the tree had changes.
- Its libraries are the ones the compiler links (asked with
  -print-file-name), each at the version that dpkg gives for the package
  that owns it, with that package's source; nothing more, nothing less.
  A dynamic program's shared libraries (its DT_NEEDED, read with readelf)
  are there too, marked as needed at run time and not inside it.
- Nothing of the machine is in it: no path, no host name; its time is
  SOURCE_DATE_EPOCH's, as configure saw it, or none.
- Without dpkg, it still lists what was linked, with each file's hash,
  and gives no version.
- The install writes nothing into the build (CMake's own
  install_manifest.txt aside): it installs from a build that it can't
  write.
- The notices name each library, its version and source package, and hold
  the licences' texts, the GCC Runtime Library Exception among them.
- OtherLinkers: the program linked by gold or by lld has the same
  libraries in its SBOM as the one linked by GNU ld.
- Unreadable: a map that names no file from outside the build stops the
  SBOM script.

Called as  test_sbom.py [CASES] -- EXECUTABLE"""
import hashlib
import json
import os
import re
import socket
import subprocess
import tempfile
import unittest
import urllib.parse

from support import (SBOM, documents, git, linked_from, main, mounted_over, program, sbom_path,
                     setting, validate_sbom)

SOURCE_DATE_EPOCH = 1700000000

# The libraries each kind of build holds, and a file that each is made of.
LINUX = {"glibc": "libc.a", "libstdc++": "libstdc++.a", "libgcc": "libgcc.a"}
LINUX_LIBCXX = {"glibc": "libc.a", "libc++": "libc++.a", "libgcc": "libgcc.a"}
WINDOWS = {"mingw-w64-runtime": "libmingwex.a", "libstdc++": "libstdc++.a",
           "libgcc": "libgcc.a"}
# A dynamic program holds start files only; the shared libraries that it
# needs (by soname) are each a library's run-time part.
DYNAMIC = {"glibc": "crti.o", "libgcc": "crtbeginS.o"}
SHARED = {"libc.so.6": "glibc", "libm.so.6": "glibc", "libstdc++.so.6": "libstdc++",
          "libgcc_s.so.1": "libgcc"}


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def install(prefix, wrapper=()):
    """cmake --install of this build into prefix; returns the documents'
    folder and the SBOM's path."""
    subprocess.run([*wrapper, setting("CMAKE_COMMAND"), "--install", setting("BUILD_DIR"),
                    "--prefix", prefix], check=True, capture_output=True)
    docs = prefix if program.windows else os.path.join(prefix, "share/doc/setup-test")
    return docs, os.path.join(prefix, sbom_path())


def write_sbom(folder, wrapper=(), **inputs):
    """The build's own SBOM step, written into folder with those of its
    inputs changed (NAME=value); returns the SBOM's path."""
    with open(os.path.join(setting("BUILD_DIR"), "sbom", "inputs.cmake")) as file:
        text = file.read()
    text += "".join(f"set({name} [==[{value}]==])\n" for name, value in inputs.items())
    with open(os.path.join(folder, "inputs.cmake"), "w") as file:
        file.write(text)
    subprocess.run([*wrapper, setting("CMAKE_COMMAND"), f"-DINPUTS={folder}/inputs.cmake",
                    f"-DOUTPUT_DIR={folder}", "-P",
                    os.path.join(setting("SOURCE_DIR"), "cmake", "write-sbom.cmake")],
                   check=True, capture_output=True)
    return os.path.join(folder, SBOM)


def needed():
    """The sonames in the program's DT_NEEDED entries."""
    dynamic = subprocess.run([setting("READELF"), "-d", program.executable], check=True,
                             capture_output=True, text=True).stdout
    return re.findall(r"Shared library: \[([^]]+)\]", dynamic)


def expected_libraries():
    """Each library's bom-ref -> linked_from() of a file it is made of:
    what is inside the program, then what it needs at run time."""
    if program.windows:
        inside = WINDOWS
    elif setting("LINK") == "dynamic":
        inside = DYNAMIC
    elif "-stdlib=libc++" in setting("CXX_FLAGS"):
        inside = LINUX_LIBCXX
    else:
        inside = LINUX
    expected = {name: linked_from(file) for name, file in inside.items()}
    for soname in ([] if program.windows else needed()):
        expected[f"{SHARED[soname]} (run time)"] = linked_from(soname)
    return expected


def purl_encoded(text):
    """Package-url's percent-encoding: all but letters, digits,
    '.', '-', '_', '~' and ':'."""
    return urllib.parse.quote(text, safe=":")


def properties(component, name):
    return [p["value"] for p in component.get("properties", []) if p["name"] == name]


class Sbom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.docs, cls.sbom = install(os.path.join(cls.folder.name, "prefix"))
        with open(cls.sbom) as file:
            cls.text = file.read()
        cls.bom = json.loads(cls.text)
        cls.components = {c["bom-ref"]: c for c in cls.bom["components"]}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def validate(self, path):
        result = validate_sbom(path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_valid_cyclonedx_1_6(self):
        self.assertEqual((self.bom["bomFormat"], self.bom["specVersion"]), ("CycloneDX", "1.6"))
        self.validate(self.sbom)

    def test_the_program_and_its_hash(self):
        component = self.bom["metadata"]["component"]
        self.assertEqual((component["name"], component["version"]),
                         ("setup-test", setting("VERSION")))
        self.assertEqual(component["licenses"], [{"license": {"id": "MIT"}}])
        installed = os.path.join(self.folder.name, "prefix", "bin",
                                 os.path.basename(program.executable))
        hashes = [h["content"] for h in component["hashes"] if h["alg"] == "SHA-256"]
        self.assertEqual(hashes, [sha256(program.executable)])
        self.assertEqual(sha256(installed), sha256(program.executable))
        self.assertTrue(component["purl"].startswith(f"pkg:generic/setup-test@{component['version']}"))
        # The commit that the source is, and whether the tree had changes;
        # nothing from a source that is no git checkout of its own.
        expected = ([], [])
        if os.path.realpath(git("rev-parse", "--show-toplevel", check=False) or "/nowhere") == \
                os.path.realpath(setting("SOURCE_DIR")):
            changes = git("--no-optional-locks", "status", "--porcelain", "--untracked-files=no")
            tree = "modified" if changes else "clean"
            expected = ([git("rev-parse", "HEAD")], [tree])
        self.assertEqual((properties(component, "setup-test:git-commit"),
                          properties(component, "setup-test:git-tree")), expected)

    def test_the_libraries_the_link_used_at_dpkgs_versions(self):
        expected = expected_libraries()
        if setting("LINK") == "dynamic":
            self.assertIn("glibc (run time)", expected)
        self.assertEqual(set(self.components), set(expected))
        for ref, (package, version, source, source_version, arch) in expected.items():
            with self.subTest(library=ref):
                component = self.components[ref]
                [linkage] = properties(component, "setup-test:linkage")
                self.assertTrue(linkage.startswith("dynamic: needed at run time, not inside"
                                                   if ref.endswith("(run time)") else "static"))
                # Debian's version without its epoch and revision.
                upstream = re.sub(r"^[0-9]+:", "", version).split("-")[0].split("+")[0]
                self.assertEqual(component["version"], upstream)
                self.assertEqual(properties(component, "debian:package"), [f"{package} {version}"])
                self.assertEqual(properties(component, "debian:source"),
                                 [f"{source} {source_version}"])
                # Percent-encoded as package-url's rules ask: ':' never.
                purl = urllib.parse.urlsplit(component["purl"])
                self.assertEqual((purl.scheme, purl.path), (
                    "pkg", f"deb/debian/{purl_encoded(package.split(':')[0])}@"
                           f"{purl_encoded(version)}"))
                qualifiers = dict(q.split("=", 1) for q in purl.query.split("&"))
                self.assertEqual(qualifiers["arch"], arch)
                # The source package, with its version where it isn't the binary's.
                upstream = source if source_version == version else f"{source}@{source_version}"
                self.assertEqual(qualifiers["upstream"], purl_encoded(upstream))
                self.assertTrue(component["licenses"])
                if component["name"] in ("glibc", "libstdc++", "libgcc"):
                    self.assertTrue(component["cpe"].startswith("cpe:2.3:a:gnu:"))
        # The program depends on every library, and every library, as
        # CycloneDX asks, is in the graph too, depending on nothing.
        dependencies = {d["ref"]: d["dependsOn"] for d in self.bom["dependencies"]}
        refs = [c["bom-ref"] for c in self.bom["components"]]
        self.assertEqual(sorted(dependencies.pop("setup-test")), sorted(refs))
        self.assertEqual(dependencies, {ref: [] for ref in refs})

    def test_nothing_of_the_machine(self):
        host = socket.gethostname()
        for text in (setting("BUILD_DIR"), os.path.dirname(os.path.abspath(__file__)),
                     "/usr/", os.path.expanduser("~") + "/"):
            self.assertNotIn(text, self.text)
        # The host name as a word: "vm" is in "llvm-toolchain-19".
        if host not in ("debian", "localhost"):
            self.assertNotRegex(self.text, rf"\b{re.escape(host)}\b")
        self.assertNotIn("timestamp", self.bom["metadata"])  # configured without a date
        self.assertRegex(self.bom["serialNumber"], r"^urn:uuid:[0-9a-f-]{36}$")
        with tempfile.TemporaryDirectory() as folder:
            with open(write_sbom(folder, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)) as file:
                dated = json.load(file)
        self.assertEqual(dated["metadata"]["timestamp"], "2023-11-14T22:13:20Z")
        self.assertNotEqual(dated["serialNumber"], self.bom["serialNumber"])

    def test_installs_from_a_build_that_it_cant_write(self):
        build = setting("BUILD_DIR")
        manifest = os.path.join(build, "install_manifest.txt")
        with tempfile.TemporaryDirectory() as folder:
            # The build read-only, but for the manifest that CMake writes
            # into it at every install.
            kept = os.path.join(folder, "install_manifest.txt")
            open(kept, "w").close()
            if not os.path.exists(manifest):
                open(manifest, "w").close()
            wrapper, reason = mounted_over([(build, build), (kept, manifest)], read_only=[build])
            if reason:
                self.skipTest(reason)
            _, path = install(os.path.join(folder, "prefix"), wrapper)
            with open(path) as file:
                self.assertEqual(file.read(), self.text)

    def test_the_notices_and_licence_texts(self):
        with open(os.path.join(self.docs, documents()[2])) as file:
            notices = file.read()
        for ref, (package, version, source, source_version, _) in expected_libraries().items():
            with self.subTest(library=ref):
                component = self.components[ref]
                self.assertIn(f"{component['name']} {component['version']}", notices)
                self.assertIn(f"from Debian's {package} {version}, source package {source} "
                              f"{source_version}", notices)
        if setting("LINK") == "dynamic":
            self.assertIn("needed at run time, not inside it: libc.so.6", notices)
            self.assertNotIn("linked statically with the libraries below", notices)
        where = ("setup-test.cdx.json, beside this file," if program.windows else
                 "share/setup-test/setup-test.cdx.json, below the folder that holds bin/ "
                 "(/usr for the .deb and the .rpm),")
        self.assertIn(f"{where} says the same as a CycloneDX SBOM", " ".join(notices.split()))
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", notices)
        self.assertIn("GNU GENERAL PUBLIC LICENSE", notices)
        if not program.windows:
            self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE", notices)
            # What LGPL-2.1 asks of a program that holds the C library.
            self.assertEqual("LGPL-2.1\nsection 6" in notices, setting("LINK") == "static")

    def test_without_dpkg_no_version_is_invented(self):
        wrapper, reason = mounted_over([("/dev/null", "/usr/bin/dpkg-query")])
        if reason:
            self.skipTest(reason)
        with tempfile.TemporaryDirectory() as folder:
            path = write_sbom(folder, wrapper)
            self.validate(path)
            with open(path) as file:
                bom = json.load(file)
        self.assertEqual({c["bom-ref"] for c in bom["components"]}, set(expected_libraries()))
        for component in bom["components"]:
            with self.subTest(library=component["bom-ref"]):
                self.assertNotIn("version", component)
                self.assertNotIn("purl", component)
                self.assertIn("version unknown", component["description"])
                files = (properties(component, "setup-test:linked-file")
                         + properties(component, "setup-test:needed-file"))
                self.assertTrue(files and all(" sha256:" in f for f in files))


def summary(bom):
    """Each library of an SBOM: its version and Debian packages."""
    return {c["bom-ref"]: (c.get("version"), sorted(properties(c, "debian:package")))
            for c in bom["components"]}


class OtherLinkers(unittest.TestCase):
    # How each linker's map begins, to be sure that it made the map.
    MAPS = {"gold": "Archive member included because of file", "lld": "VMA"}

    def test_gold_and_lld_give_the_same_libraries(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(install(os.path.join(folder, "default"))[1]) as file:
                expected = summary(json.load(file))
        self.assertEqual(set(expected), set(LINUX))
        for linker, map_start in self.MAPS.items():
            with self.subTest(linker=linker), tempfile.TemporaryDirectory() as folder:
                build = os.path.join(folder, "build")
                cmake = setting("CMAKE_COMMAND")
                for command in ([cmake, "-S", setting("SOURCE_DIR"), "-B", build, "-G", "Ninja",
                                 "-D", f"CMAKE_CXX_COMPILER={setting('CXX')}"],
                                [cmake, "--build", build],
                                [cmake, "--install", build, "--prefix", os.path.join(folder, "p")]):
                    subprocess.run(command, check=True, capture_output=True,
                                   env=dict(os.environ, LDFLAGS=f"-fuse-ld={linker}"))
                with open(os.path.join(build, "setup-test.map")) as file:
                    self.assertIn(map_start, file.readline())
                with open(os.path.join(folder, "p", sbom_path())) as file:
                    self.assertEqual(summary(json.load(file)), expected)


class Unreadable(unittest.TestCase):
    def test_a_map_that_names_no_file_stops_the_sbom(self):
        with tempfile.TemporaryDirectory() as folder:
            link_map = os.path.join(folder, "setup-test.map")
            with open(link_map, "w") as file:
                file.write("Memory map of a linker never seen\n.text 0x1000 0x20 main.o\n")
            result = subprocess.run(
                [setting("CMAKE_COMMAND"), f"-DMAP={link_map}",
                 f"-DEXECUTABLE={program.executable}", f"-DOUTPUT_DIR={folder}",
                 f"-DSBOM_DIR={folder}", "-DSBOM_PATH=setup-test.cdx.json",
                 "-DNAME=setup-test", "-DVERSION=1", "-DMACHINE=x", "-DPROJECT_LICENSE=MIT",
                 "-P", os.path.join(setting("SOURCE_DIR"), "cmake/write-sbom.cmake")],
                capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("names no archive member and no object from outside the build",
                          " ".join(result.stderr.split()))
            self.assertFalse(os.path.exists(os.path.join(folder, "setup-test.cdx.json")))


if __name__ == "__main__":
    main()
