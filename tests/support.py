"""What the test scripts here share, so that none imports another: the
program under test and a runner whose exit status CTest understands; the
build's settings; what the program prints; the packages and the source
tree; a pseudo-terminal drawn by pyte; and the real clients that a user's
machine runs (apt and dnf in temporary roots, a registry, skopeo and
runc). Importing it does nothing; main() reads the command line.

A test script is called as  SCRIPT [TEST NAMES...] -- COMMAND...
where COMMAND is what tests/CMakeLists.txt gives the test: mostly the
build's CMAKE_CROSSCOMPILING_EMULATOR (a Wine loader, qemu-aarch64, ...)
and the program, 64-bit Wine for the wine64.* tests of either Windows
build, and the bare executable for the tests that only read it. With SETUP_TEST_SH
naming a shell in the environment, the program runs with that shell in
place of /bin/sh.

The build's settings (its source and build folders, version, compiler,
link, and every tool that configure found) are in the JSON file that
SETUP_TEST_SETTINGS names, which tests/CMakeLists.txt writes: setting()
reads one.
"""
import fcntl
import functools
import glob
import json
import os
import platform
import pty
import re
import select
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import termios
import textwrap
import time
import unittest
import zipfile

import pyte

SKIPPED = 77  # SKIP_RETURN_CODE of every test here


@functools.lru_cache(maxsize=None)
def _settings():
    with open(os.environ["SETUP_TEST_SETTINGS"]) as file:
        return json.load(file)


def setting(name):
    """One of the build's settings, a string: a tool by the variable that
    found it (NODE, RPM, ...), or SOURCE_DIR, BUILD_DIR, VERSION, CXX,
    CXX_FLAGS, LINK, ... (tests/CMakeLists.txt)."""
    return _settings()[name]


def platforms():
    """The release's targets, platforms.txt's rows: each a dict of its
    columns (preset, system, debian, triple, ..., archive), None for "-"."""
    with open(os.path.join(setting("SOURCE_DIR"), "platforms.txt")) as file:
        lines = [line.split() for line in file if line.strip() and not line.startswith("#")]
    return [{name: None if value == "-" else value for name, value in zip(lines[0], row)}
            for row in lines[1:]]


def platform_row(column, value):
    """The row of platforms() whose column holds value."""
    [row] = [row for row in platforms() if row[column] == value]
    return row


def pause_tools():
    """The tools that the POSIX pause runs, as the build lists them
    (cmake/pause-tools.cmake, which the build holds the script to)."""
    return setting("PAUSE_TOOLS").split()


# What the program prints

# cmd.exe (Wine's: "continue...") and the POSIX pause script both start so.
# What the program writes, without its line end.
BANNER = b"Setup Test"
PROMPT = "Press any key to continue"
WINE_PROMPT = PROMPT + "..."
# The POSIX pause script's whole output at end of input, and on a screen.
POSIX_PAUSE = b"Press any key to continue . . . \n"
POSIX_PROMPT = "Press any key to continue . . ."
WAIT_ENDS_WITHIN = 10  # seconds: "at once" and "promptly", once started


class Program:
    """The command that runs the program under test, and what follows from
    it; filled in by main() before any test runs."""

    command = []  # the Wine loader, if any, and the executable
    wrapper = []  # what runs it with another /bin/sh, if any

    @property
    def full_command(self):
        return self.wrapper + self.command

    @property
    def executable(self):
        return self.command[-1]

    @property
    def emulator(self):
        return self.command[:-1]

    @property
    def windows(self):
        return self.executable.lower().endswith(".exe")

    @property
    def line_end(self):
        return b"\r\n" if self.windows else b"\n"

    @property
    def banner(self):
        return BANNER + self.line_end


program = Program()


def run(args=(), input=b"", stdout=subprocess.PIPE, timeout=600, **popen):
    """Runs the program to its end; input=None leaves standard input to popen.
    The default time-out only guards against a hang: a run under emulated
    32-bit Wine takes seconds, and on a busy machine much longer."""
    return subprocess.run(program.full_command + list(args), input=input, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout, **popen)


def emulator_unusable():
    """Why the emulator (Wine, or qemu-user for another machine's Linux
    build) can't run here, or None when it can."""
    loader = program.emulator[0]
    if program.windows and (platform.system() != "Linux" or platform.machine() != "x86_64"):
        return f"Wine runs here only on Linux x86_64, not {platform.system()} {platform.machine()}"
    if not os.access(loader, os.X_OK):
        return f"{loader} is not installed (scripts/install-deps.sh installs it)"
    try:
        subprocess.run([loader, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=120, check=True)
    except (OSError, subprocess.SubprocessError) as error:
        # What the loader said last: where a registered interpreter can't
        # start (a dynamic qemu-i386 registered from another system's root
        # misses its libraries), that says why.
        said = (getattr(error, "stderr", None) or b"").decode(errors="replace").strip()
        error = f"{error} {said.splitlines()[-1]}" if said else error
        if not program.windows:
            return f"{loader} does not start ({error})"
        return (f"{loader} does not start ({error}); 32-bit Wine needs a working qemu-i386 "
                "registered with binfmt_misc, which needs root (scripts/install-deps.sh)")
    return None


def mounted_over(binds, read_only=()):
    """A command prefix that runs a command with each (source, target) of
    binds bind-mounted, in a private mount namespace, those targets that
    read_only names read-only, or the reason it can't."""
    unshare = shutil.which("unshare")
    if os.geteuid() != 0 or not unshare:
        return None, "mounting over system files needs root and unshare(1)"
    for source, _ in binds:
        if not os.path.exists(source):
            return None, f"{source} is not installed (scripts/install-deps.sh installs it)"
    # Python, not a shell, mounts and then runs the command: a shell would
    # drop variables whose names it can't hold (BASH_FUNC_name%%) on the
    # way. The system's own mount, whatever PATH a test sets.
    mount = shutil.which("mount", path=os.defpath)
    mounts = [[mount, "--bind", source, target] for source, target in binds]
    mounts += [[mount, "-o", "remount,bind,ro", target] for target in read_only]
    wrapper = [unshare, "--mount", "--propagation", "private", "--", sys.executable, "-c",
               "import json, os, subprocess, sys; "
               "[subprocess.run(m, check=True) for m in json.loads(sys.argv[1])]; "
               "os.execvp(sys.argv[2], sys.argv[2:])", json.dumps(mounts)]
    for source, target in binds:
        probe = subprocess.run(wrapper + (["cmp", target, source] if not os.path.isdir(source)
                                          else ["test", "-d", target]), capture_output=True)
        if probe.returncode != 0:
            return None, f"can't mount over {target} here: {probe.stderr.decode(errors='replace')}"
    return wrapper, None


def sh_binds():
    """The bind of SETUP_TEST_SH over /bin/sh, if it names a shell."""
    shell = os.environ.get("SETUP_TEST_SH")
    return [(shell, os.path.realpath("/bin/sh"))] if shell else []


def sh_replaced_by(path):
    """A command prefix that runs a command with path bind-mounted over
    /bin/sh (another shell, or /dev/null for none), or the reason it
    can't."""
    return mounted_over([(path, os.path.realpath("/bin/sh"))])


def main():
    """Runs the named tests; all skipped exits SKIPPED, and with
    SETUP_TEST_NO_SKIPS=1 (scripts/test-all.sh) any skip fails, so that a
    run that tested less than it says can't pass."""
    split = sys.argv.index("--")
    test_names, program.command = sys.argv[1:split], sys.argv[split + 1:]
    strict = os.environ.get("SETUP_TEST_NO_SKIPS") == "1"
    reason = None
    if program.emulator:
        reason = emulator_unusable()
    if not reason and sh_binds():
        program.wrapper, reason = mounted_over(sh_binds())
    if reason:
        print(f"{'failed (SETUP_TEST_NO_SKIPS=1)' if strict else 'skipped'}: {reason}")
        sys.exit(1 if strict else SKIPPED)
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(test_names, module) if test_names
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if not test_names and untaken_blocks():
        print("failed: blocks marked as run by this test, which it didn't run:",
              ", ".join(untaken_blocks()))
        sys.exit(1)
    if result.skipped:
        if strict:
            print("failed: tests were skipped, under SETUP_TEST_NO_SKIPS=1 (above: which, and why)")
            sys.exit(1)
        if len(result.skipped) == result.testsRun:
            sys.exit(SKIPPED)


# Files, packages and what the executable holds

def write(path, text):
    """Writes text to path, making its folder first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


# Beside the program in every package: the README, the licence, and the
# notices of the libraries inside it, the last two as .txt files on Windows;
# and what the program holds, its SBOM, beside the program on Windows and in
# share/setup-test on Linux, where no documentation filter removes it.
SBOM = "setup-test.cdx.json"


def documents():
    """The README, the licence and the notices, as this build names them."""
    if program.windows:
        return ("README.md", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")
    return ("README.md", "LICENSE", "THIRD-PARTY-NOTICES")


def sbom_path():
    """Where the SBOM lands below the package's top folder or the prefix."""
    return SBOM if program.windows else f"share/setup-test/{SBOM}"


def package(suffixes=(".zip", ".tar.gz"), folder=None):
    """The one package in folder (the cpack fixture's, PACKAGES_DIR) whose
    name ends in one of suffixes."""
    folder = folder or setting("PACKAGES_DIR")
    [name] = [f for f in os.listdir(folder) if f.endswith(suffixes)]
    return os.path.join(folder, name)


def make_packages(build, folder, generator=None, **run):
    """Runs CPack, as the fixture does, on the build folder build into
    folder: every generator, or the one named. run: subprocess.run's
    options, to check and capture by default."""
    return subprocess.run([setting("CPACK_COMMAND"), "--config", f"{build}/CPackConfig.cmake",
                           *(["-G", generator] if generator else []), "-B", folder],
                          **{"check": True, "capture_output": True, **run})


def members(archive):
    """The files of a .zip or .tar.gz package: file name below the top
    folder -> contents."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as opened:
            return {name.split("/", 1)[1]: opened.read(name)
                    for name in opened.namelist() if not name.endswith("/")}
    with tarfile.open(archive) as opened:
        return {entry.name.split("/", 1)[1]: opened.extractfile(entry).read()
                for entry in opened if entry.isfile()}


def readobj(*options, executable=None):
    """What llvm-readobj says of the executable (the program's, unless
    given) with options."""
    return subprocess.run([setting("LLVM_READOBJ"), *options, executable or program.executable],
                          capture_output=True, text=True, check=True).stdout


VALIDATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sbom", "validate.js")


def validate_sbom(path):
    """CycloneDX's reference validator run on the SBOM in path (what it
    says, and its exit status)."""
    return subprocess.run([setting("NODE"), VALIDATE, path], capture_output=True, text=True,
                          env=dict(os.environ, NODE_PATH=setting("SBOM_VALIDATOR")))


def linked_from(archive):
    """(Debian package, its version, source, source version, architecture)
    of the file that the compiler (CXX, CXX_FLAGS) links, from dpkg."""
    flags = shlex.split(setting("CXX_FLAGS"))
    path = subprocess.run([setting("CXX"), *flags, f"-print-file-name={archive}"],
                          check=True, capture_output=True, text=True).stdout.strip()
    path = os.path.realpath(path)
    # dpkg knows a file by the path its package ships: /lib is a link to
    # /usr/lib, and packages ship either.
    found = subprocess.run(["dpkg-query", "--search", path], capture_output=True, text=True)
    if found.returncode != 0:
        found = subprocess.run(["dpkg-query", "--search", path.replace("/usr/lib/", "/lib/", 1)],
                               check=True, capture_output=True, text=True)
    owner = found.stdout.split(": ")[0]
    fields = subprocess.run(["dpkg-query", "--show", "--showformat=${Version}\t${source:Package}"
                             "\t${source:Version}\t${Architecture}", owner],
                            check=True, capture_output=True, text=True).stdout.split("\t")
    return (owner, *fields)


def control_fields(text):
    """The one-line fields of a Debian control file (a .dsc): name -> value."""
    return dict(line.split(": ", 1) for line in text.splitlines()
                if ": " in line and not line.startswith(" "))


def listed_files(text, field):
    """The files that a Debian control file lists under field
    (Checksums-Sha256 in a .dsc, SHA256 in apt's Release), in order:
    name -> (SHA-256, size)."""
    listed = {}
    for line in text.split(f"\n{field}:\n", 1)[1].splitlines():
        if not line.startswith(" "):
            break
        digest, size, name = line.split()
        listed[name] = (digest, int(size))
    return listed


# The source tree

def git(*args, check=True, text=True):
    """What git prints for args in the source tree (SOURCE_DIR): as text
    without the white space around it, or as bytes, whole."""
    output = subprocess.run(["git", "-C", setting("SOURCE_DIR"), *args], capture_output=True,
                            text=text, check=check).stdout
    return output.strip() if text else output


def newer_version():
    """The version after this one: its minor number raised, as what
    [Unreleased] adds asks, and so above a trial of this tree too, whose
    version is the next patch's."""
    major, minor, _ = setting("VERSION").split(".")
    return f"{major}.{int(minor) + 1}.0"


def raise_version(source, changelog=True, regions=True):
    """Raises the version of the tree in source as doc/releasing.md does:
    in project(), with its CHANGELOG section unless changelog is False,
    and the documents' regions written afresh unless regions is False."""
    def edit(name, pattern, replacement):
        path = os.path.join(source, name)
        with open(path) as file:
            text, found = re.subn(pattern, replacement, file.read(), count=1, flags=re.M)
        assert found, f"{name}: {pattern} not found"
        with open(path, "w") as file:
            file.write(text)

    newer = newer_version()
    edit("CMakeLists.txt", r"^(project\(setup-test VERSION )[0-9.]+", rf"\g<1>{newer}")
    if changelog:
        # What [Unreleased] holds goes with it, as a release takes it.
        edit("CHANGELOG.md", r"^## \[Unreleased\]\n", f"## [Unreleased]\n\n"
             f"## [{newer}] - 2027-01-01\n\n### Fixed\n\n"
             "- A newer version, for the upgrade test.\n")
    if regions:
        write_regions(source)


def write_regions(source):
    """The documents' regions of the tree in source, written afresh as
    doc/releasing.md says."""
    subprocess.run([setting("CMAKE_COMMAND"), "-D", "SOURCE_DIR=.", "-P", "cmake/docs.cmake"],
                   cwd=source, check=True, capture_output=True)


@functools.lru_cache(maxsize=None)
def newer_build():
    """A build folder of this tree with the version raised, as a release
    raises it (project() and a CHANGELOG section), built with this build's
    compiler, toolchain and link; made once, removed at exit."""
    folder = tempfile.mkdtemp()
    unittest.addModuleCleanup(shutil.rmtree, folder)
    source = os.path.join(folder, "source")
    shutil.copytree(setting("SOURCE_DIR"), source,
                    ignore=shutil.ignore_patterns("build", "dist", ".git", "__pycache__"))
    raise_version(source)
    build = os.path.join(folder, "build")
    configure = [setting("CMAKE_COMMAND"), "-S", source, "-B", build, "-G", "Ninja",
                 "-D", "CMAKE_BUILD_TYPE=Release", "-D", f"CMAKE_CXX_COMPILER={setting('CXX')}",
                 "-D", f"SETUP_TEST_STATIC={setting('SETUP_TEST_STATIC')}"]
    if setting("TOOLCHAIN_FILE"):
        configure += ["-D", f"CMAKE_TOOLCHAIN_FILE={setting('TOOLCHAIN_FILE')}"]
    for command in (configure, [setting("CMAKE_COMMAND"), "--build", build]):
        subprocess.run(command, check=True, capture_output=True)
    return build


# A pseudo-terminal

COLUMNS, ROWS = 80, 24


class PseudoTerminal:
    """A new COLUMNS x ROWS pseudo-terminal, made by open(): what runs on
    it, started by popen(), writes to terminal, and a test types on
    master. What the terminal receives is drawn by a terminal emulator
    (pyte), so tests read the screen as a person sees it: Wine's console
    draws with cursor movements, so its bytes don't say that."""

    def open(self):
        self.master, self.terminal = pty.openpty()
        fcntl.ioctl(self.terminal, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)

    def popen(self, command, **popen):
        """Starts command with the terminal as its standard input and its
        controlling terminal, in a session of its own, as a shell starts
        it; popen: the rest of Popen's arguments."""
        return subprocess.Popen(command, stdin=self.terminal, start_new_session=True,
                                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0), **popen)

    def lines(self):
        """The screen's lines, without trailing blanks, down to the last
        that holds anything."""
        lines = [line.rstrip() for line in self.screen.display]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def read_until(self, done, seconds=WAIT_ENDS_WITHIN):
        """Draws what the terminal receives until done() or the time is up,
        or until the terminal's other side is closed."""
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    self.stream.feed(os.read(self.master, 4096))
                except OSError:  # the terminal's other side is closed
                    break
        return done()


# apt and dnf, each in a temporary root of its own, installing from one
# repository given by a folder and the public key that it must be signed
# with: what a user's machine does once the repository is added as
# doc/repositories.md says, at the address that publisher.txt gives
# (publisher("downloads")), which its blocks must name.
# says. Nothing of this machine's own package lists, keys or databases is
# read or changed.

# Where doc/repositories.md puts the key.
APT_KEYRING = "/etc/apt/keyrings/setup-test-archive-keyring.gpg"


# The documents' fenced blocks. Each follows a mark of its own, on the
# line before it (blank lines between): <!-- run: FILE -->, the test or
# script (by its path in the source) that runs it as written, or
# <!-- not run: WHY -->. The docs test fails on a block without one. A
# Python test takes a block with doc_block(), which refuses one marked for
# another runner; once its whole module has passed, main() fails if it
# left one of its own untaken, so a mark can't promise a run that none
# makes.
DOCUMENTS_WITH_BLOCKS = ("README.md", "HACKING.md", "doc/*.md")
_MARK = re.compile(r"<!-- (?:run: (?P<runner>\S+)|not run: (?P<why>\S.*?)) -->")
_taken = set()


class Block:
    """A fenced block: its document, the line of its fence, its mark's
    runner (None where it is not run), its reason, and its text without its indent;
    heres are the here-documents in it, <<'END' to END."""

    def __init__(self, document, line, mark, text):
        self.document, self.line, self.text = document, line, text
        self.marked = mark is not None
        self.runner = mark and mark["runner"]
        self.why = mark and mark["why"]
        self.heres = re.findall(r"<<'END'\n(.*?\n)END\n", text, re.S)

    def __str__(self):
        return f"{self.document}:{self.line}"


def doc_blocks():
    """Every fenced block of the documents, in order."""
    source = setting("SOURCE_DIR")
    blocks = []
    for pattern in DOCUMENTS_WITH_BLOCKS:
        for path in sorted(glob.glob(os.path.join(source, pattern))):
            with open(path, encoding="utf-8") as file:
                lines = file.read().split("\n")
            document = os.path.relpath(path, source)
            at = 0
            while at < len(lines):
                if not re.fullmatch(r" *```\S*", lines[at]):
                    at += 1
                    continue
                end = next(end for end in range(at + 1, len(lines))
                           if re.fullmatch(r" *```", lines[end]))
                above = next((line.strip() for line in reversed(lines[:at]) if line.strip()), "")
                blocks.append(Block(document, at + 1, _MARK.fullmatch(above),
                                    textwrap.dedent("\n".join(lines[at + 1:end]) + "\n")))
                at = end + 1
    return blocks


def _runner():
    return os.path.relpath(os.path.abspath(sys.modules["__main__"].__file__),
                           setting("SOURCE_DIR"))


def doc_block(first_line, document="README.md"):
    """The text of the document's fenced block (or of the here-document in
    one) that starts with first_line: what a user copies from it. Its mark
    must name this test as its runner."""
    found = [(block, text) for block in doc_blocks() if block.document == document
             for text in [block.text, *block.heres] if text.startswith(first_line)]
    if len(found) != 1:
        raise AssertionError(f"{document} has {len(found)} blocks that start {first_line!r}")
    [(block, text)] = found
    if block.runner != _runner():
        raise AssertionError(f"{block}, the block that starts {first_line!r}, is marked as run"
                             f" by {block.runner or 'nothing'}, not {_runner()}")
    _taken.add(str(block))
    return text


def untaken_blocks():
    """The blocks marked as run by this test that it hasn't taken."""
    return [str(block) for block in doc_blocks()
            if block.runner == _runner() and str(block) not in _taken]


def filled_in(text, values):
    """text with each key of values replaced by its value, each of which
    it must hold: a README block that no longer names what a test fills in
    fails, rather than going untested."""
    for name, value in values.items():
        if name not in text:
            raise AssertionError(f"the block no longer holds {name}:\n{text}")
        text = text.replace(name, value)
    return text


class Apt:
    """apt-get with its lists, cache and dpkg database in root, for amd64."""

    def __init__(self, root):
        self.root = root
        for folder in ("var/lib/apt/lists/partial", "var/cache/apt/archives/partial",
                       "var/lib/dpkg/updates", "var/lib/dpkg/info", "var/log",
                       "etc/apt/sources.list.d", "etc/apt/apt.conf.d", "etc/apt/preferences.d"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        write(os.path.join(root, "var/lib/dpkg/status"), "")
        self.config = os.path.join(root, "apt.conf")
        # Everything under root but the programs; dpkg installs into root.
        # Downloads as root: the temporary folders are closed to _apt.
        write(self.config, f"""\
Dir "{root}/";
Dir::State::status "{root}/var/lib/dpkg/status";
Dir::Bin::Methods "/usr/lib/apt/methods/";
Dir::Bin::dpkg "/usr/bin/dpkg";
APT::Architecture "amd64";
APT::Architectures {{ "amd64"; }};
APT::Sandbox::User "root";
APT::Get::Assume-Yes "true";
DPkg::Options {{ "--root={root}"; "--force-script-chrootless"; "--log={root}/var/log/dpkg.log"; }};
""")

    def add_repository(self, folder, keyring, suite="stable"):
        """The deb822 source that doc/repositories.md gives, for a
        repository in folder, of its suite (a trial's is "trial")."""
        write(os.path.join(self.root, "etc/apt/sources.list.d/setup-test.sources"), filled_in(
            doc_block("Types: deb", "doc/repositories.md"), {
                publisher("downloads"): f"file://{folder}", APT_KEYRING: keyring,
                "Suites: stable": f"Suites: {suite}"}))

    def get(self, *args):
        return self.shell(shlex.join(["apt-get", *args]))

    def shell(self, command):
        """A command line that runs apt or apt-get on this root, as root."""
        return subprocess.run(["sh", "-e", "-c", command], capture_output=True, text=True,
                              env=dict(os.environ, APT_CONFIG=self.config, LC_ALL="C.UTF-8"))

    def installed(self):
        """The version-revision of setup-test installed, or None."""
        result = subprocess.run(["dpkg-query", f"--admindir={self.root}/var/lib/dpkg", "--show",
                                 "--showformat=${Version}", "setup-test"],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None


class Dnf:
    """dnf with every setting and its rpm database in root; a context
    manager, as the keyrings in which it checks repository signatures
    start gpg agents, which end with it."""

    def __init__(self, root):
        self.root = root
        self.config = os.path.join(root, "etc/dnf/dnf.conf")
        write(self.config, "[main]\n")
        os.makedirs(os.path.join(root, "var/log"))

    def add_repository(self, folder, key):
        """The .repo file that doc/repositories.md gives, for a repository
        in folder."""
        write(os.path.join(self.root, "etc/yum.repos.d/setup-test.repo"), filled_in(
            doc_block("[setup-test]\nname=", "doc/repositories.md"), {
                f"{publisher('downloads')}/setup-test-archive-keyring.asc": f"file://{key}",
                publisher("downloads"): f"file://{folder}"}))

    def __enter__(self):
        return self

    def __exit__(self, *error):
        for keyring in glob.glob(os.path.join(self.root, "var/cache/dnf/*/pubring")):
            subprocess.run(["gpgconf", "--homedir", keyring, "--kill", "gpg-agent"],
                           capture_output=True)

    def command(self):
        """dnf on this root. releasever: the root has no system-release
        package to take it from."""
        return ["dnf", "--assumeyes", f"--installroot={self.root}", f"--config={self.config}",
                "--releasever=1", f"--setopt=reposdir={self.root}/etc/yum.repos.d",
                f"--setopt=cachedir={self.root}/var/cache/dnf",
                f"--setopt=logdir={self.root}/var/log"]

    def run(self, *args):
        return self.shell(shlex.join([*self.command(), *args]))

    def shell(self, command):
        return subprocess.run(["sh", "-e", "-c", command], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))

    def installed(self):
        """The version-revision of setup-test installed, or None."""
        result = subprocess.run(["rpm", f"--root={self.root}", "--query",
                                 "--queryformat=%{VERSION}-%{RELEASE}", "setup-test"],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None


class Pacman:
    """pacman with its database, cache, log, hooks and keyring in root, and
    a pacman.conf of its own there, for x86_64: nothing of this machine's
    pacman is read or changed. The keyring (pacman-key --init) is made
    once and copied for each root. Where pacman would fetch a signer's
    unknown key, it looks it up nowhere but on a closed port of 127.0.0.1:
    no key server, web key directory or Tor.
    A context manager, as pacman-key starts a gpg agent for the keyring,
    which ends with it."""

    _keyrings = None

    def __init__(self, root):
        self.root = root
        self.config = os.path.join(root, "etc/pacman.conf")
        self.gnupg = os.path.join(root, "etc/pacman.d/gnupg")
        for folder in ("var/lib/pacman", "var/cache/pacman/pkg", "var/log", "etc/pacman.d/hooks"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        write(self.config, f"""\
[options]
RootDir = {root}
DBPath = {root}/var/lib/pacman/
CacheDir = {root}/var/cache/pacman/pkg/
LogFile = {root}/var/log/pacman.log
GPGDir = {self.gnupg}/
HookDir = {root}/etc/pacman.d/hooks/
Architecture = x86_64
""")
        if Pacman._keyrings is None:
            Pacman._keyrings = tempfile.mkdtemp()
            unittest.addModuleCleanup(shutil.rmtree, Pacman._keyrings)
            keyring = os.path.join(Pacman._keyrings, "gnupg")
            subprocess.run(["pacman-key", "--gpgdir", keyring, "--init"], check=True,
                           capture_output=True)
            subprocess.run(["gpgconf", "--homedir", keyring, "--kill", "all"],
                           capture_output=True)
            with open(os.path.join(keyring, "gpg.conf"), "a") as file:
                file.write("keyserver hkp://127.0.0.1:9\nauto-key-locate clear,nodefault\n")
            write(os.path.join(keyring, "dirmngr.conf"), "disable-http\ndisable-ldap\nno-use-tor\n")
        shutil.copytree(os.path.join(Pacman._keyrings, "gnupg"), self.gnupg)

    def __enter__(self):
        return self

    def __exit__(self, *error):
        subprocess.run(["gpgconf", "--homedir", self.gnupg, "--kill", "all"],
                       capture_output=True)

    def add_repository(self, folder):
        """The section of pacman.conf that doc/repositories.md gives, for
        the repository in folder."""
        with open(self.config, "a") as file:
            file.write("\n" + filled_in(doc_block("[setup-test]\nSigLevel", "doc/repositories.md"),
                                        {publisher("downloads"): f"file://{folder}"}))

    def command(self):
        return ["pacman", f"--config={self.config}", "--noconfirm"]

    def run(self, *args):
        return self.shell(shlex.join([*self.command(), *args]))

    def shell(self, command):
        """A command line that runs pacman or pacman-key on this root."""
        return subprocess.run(["sh", "-e", "-c", command], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))

    def trust(self, key, fingerprint):
        """doc/repositories.md's pacman-key commands, for the key file key,
        whose fingerprint is fingerprint."""
        return self.shell(filled_in(doc_block("sudo pacman-key", "doc/repositories.md"), {
            "sudo pacman-key": shlex.join(["pacman-key", f"--config={self.config}"]),
            "setup-test-archive-keyring.asc": shlex.quote(key), "FINGERPRINT": fingerprint}))

    def installed(self):
        """The version-revision of setup-test installed, or None."""
        result = subprocess.run([*self.command(), "--query", "setup-test"],
                                capture_output=True, text=True)
        return result.stdout.split()[1] if result.returncode == 0 else None


# The container image's real counterparts, on this machine only: Debian's
# docker-registry listening on 127.0.0.1, skopeo copying to and from it
# under a policy that a user writes, and runc starting an image's bundle
# (umoci unpacks it), with and without a terminal. The registry, skopeo's
# policy and its registries.d are files in folders of their own: nothing of
# this machine's container configuration is changed. runc keeps its state
# in /run/runc, as it does for any container, and each container is deleted
# after its run.

def publisher(field):
    """A field of publisher.txt, who publishes the releases."""
    with open(os.path.join(setting("SOURCE_DIR"), "publisher.txt")) as file:
        [value] = re.findall(rf"^{field}\s+(.*?)\s*$", file.read(), re.M)
    return value



class Registry:
    """docker-registry on 127.0.0.1, on a port of its own, storing in
    folder; stopped on leaving the with-block."""

    def __init__(self, folder):
        self.folder = folder
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.host = f"127.0.0.1:{self.port}"

    def __enter__(self):
        config = os.path.join(self.folder, "config.yml")
        write(config, f"""\
version: 0.1
log:
  level: warn
storage:
  filesystem:
    rootdirectory: {self.folder}/storage
http:
  addr: {self.host}
""")
        self.log = open(os.path.join(self.folder, "log"), "wb")
        self.process = subprocess.Popen(["docker-registry", "serve", config],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("docker-registry did not start: " + self.output())
                time.sleep(0.1)

    def __exit__(self, *error):
        self.process.terminate()
        self.process.wait()
        self.log.close()

    def output(self):
        with open(os.path.join(self.folder, "log"), errors="replace") as file:
            return file.read()


class Skopeo:
    """skopeo with the policy.json and registries.d that doc/container.md
    gives, in folder of its own, for a registry: images from its
    setup-test repository must be signed by the key in keyring, under the
    published name, with the signatures in lookaside (a folder, as the
    release holds them)."""

    def __init__(self, folder, registry, keyring, lookaside):
        self.policy = os.path.join(folder, "policy.json")
        self.registries = os.path.join(folder, "registries.d")
        policy = doc_block('{"default"', "doc/container.md")
        # Where the release says that its image is published (publisher.txt's
        # image, its registry): its signature names this, and the registry
        # here is mapped to it (remapIdentity).
        published = publisher("image").split("/")[0]
        if f'"signedPrefix": "{published}"' not in policy:
            raise AssertionError(f"README's policy.json doesn't name {published}:\n{policy}")
        write(self.policy, filled_in(policy, {"registry.example": registry.host,
                                              APT_KEYRING: keyring}))
        os.makedirs(self.registries)
        lookaside_set_up = filled_in(doc_block("sudo tee", "doc/container.md"), {
            "sudo tee /etc/containers/registries.d/setup-test.yaml":
                "tee " + shlex.quote(os.path.join(self.registries, "setup-test.yaml")),
            "https://registry.example/sigstore": f"file://{lookaside}",
            "registry.example": registry.host})
        subprocess.run(["sh", "-e", "-c", lookaside_set_up], check=True)

    def command(self):
        return ["skopeo", "--policy", self.policy, "--registries.d", self.registries]

    def __call__(self, *args):
        return subprocess.run([*self.command(), *args], capture_output=True, text=True)


def unpack(image, bundle):
    """The bundle of an image (layout:tag), as runc runs it."""
    subprocess.run(["umoci", "unpack", "--image", image, bundle], check=True,
                   capture_output=True)


def set_terminal(bundle, terminal):
    path = os.path.join(bundle, "config.json")
    with open(path) as file:
        config = json.load(file)
    config["process"]["terminal"] = terminal
    with open(path, "w") as file:
        json.dump(config, file)


def runc(bundle, name, **run):
    """runc run, in the foreground: the container's exit status is runc's."""
    return subprocess.run(["runc", "run", "--bundle", bundle, name], capture_output=True,
                          timeout=120, **run)


class RuncOnTerminal(PseudoTerminal):
    """runc run of bundle, whose process has a terminal, itself started on
    a new pseudo-terminal as a shell starts it."""

    def __init__(self, bundle, name):
        self.bundle, self.name = bundle, name

    def __enter__(self):
        self.open()
        self.process = self.popen(["runc", "run", "--bundle", self.bundle, self.name],
                                  stdout=self.terminal, stderr=self.terminal)
        os.close(self.terminal)
        return self

    def __exit__(self, *error):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        subprocess.run(["runc", "delete", "--force", self.name], capture_output=True)
        os.close(self.master)
