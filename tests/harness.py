"""What every test script here shares: the program under test, and a runner
whose exit status CTest understands. Importing it does nothing; main() reads
the command line.

A test script is called as  SCRIPT [TEST NAMES...] -- COMMAND...
where COMMAND runs the program: build/linux-x64/setup-test, a Wine loader
followed by setup-test.exe, or qemu-aarch64 followed by the arm64 build.
The loader is the build's CMAKE_CROSSCOMPILING_EMULATOR. With SETUP_TEST_SH
naming a shell in the environment, the program runs with that shell in
place of /bin/sh.
"""
import os
import platform
import shutil
import subprocess
import sys
import unittest

SKIPPED = 77  # SKIP_RETURN_CODE of every test here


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
        return b"Setup Test" + self.line_end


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


def mounted_over(binds):
    """A command prefix that runs a command with each (source, target) of
    binds bind-mounted, in a private mount namespace, or the reason it
    can't."""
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
    pairs = [path for bind in binds for path in bind]
    wrapper = [unshare, "--mount", "--propagation", "private", "--", sys.executable, "-c",
               "import os, subprocess, sys; n = int(sys.argv[2]); "
               "[subprocess.run([sys.argv[1], '--bind', s, t], check=True) "
               "for s, t in zip(sys.argv[3:3 + 2 * n:2], sys.argv[4:3 + 2 * n:2])]; "
               "os.execvp(sys.argv[3 + 2 * n], sys.argv[3 + 2 * n:])",
               mount, str(len(binds)), *pairs]
    for source, target in binds:
        probe = subprocess.run(wrapper + ["cmp", target, source], capture_output=True)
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
    """Runs the named tests; all skipped exits SKIPPED, and under CI=true
    any skip fails, so that CI can't pass on a machine that tested nothing."""
    split = sys.argv.index("--")
    test_names, program.command = sys.argv[1:split], sys.argv[split + 1:]
    ci = os.environ.get("CI") == "true"
    reason = None
    if program.emulator:
        reason = emulator_unusable()
    if not reason and sh_binds():
        program.wrapper, reason = mounted_over(sh_binds())
    if reason:
        print(f"{'failed (no skips under CI=true)' if ci else 'skipped'}: {reason}")
        sys.exit(1 if ci else SKIPPED)
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(test_names, module) if test_names
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        if ci:
            print("failed: tests were skipped under CI=true")
            sys.exit(1)
        if len(result.skipped) == result.testsRun:
            sys.exit(SKIPPED)
