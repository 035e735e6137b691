"""What every test script here shares: the command that runs the program
under test, and a runner whose exit status CTest understands.

A test script is called as  SCRIPT [TEST NAMES...] -- COMMAND...
where COMMAND runs the program: build/default/setup-test, or a Wine
loader followed by setup-test.exe. The Wine loader is the build's
CMAKE_CROSSCOMPILING_EMULATOR.
"""
import os
import platform
import subprocess
import sys
import unittest

SKIPPED = 77  # SKIP_RETURN_CODE of every test here

split = sys.argv.index("--")
TEST_NAMES, PROGRAM = sys.argv[1:split], sys.argv[split + 1:]
WINDOWS = PROGRAM[-1].lower().endswith(".exe")
EMULATOR = PROGRAM[:-1]
LINE_END = b"\r\n" if WINDOWS else b"\n"
BANNER = b"Setup Test" + LINE_END


def run(args=(), input=b"", stdout=subprocess.PIPE, timeout=600, **popen):
    """Runs the program to its end; input=None leaves standard input to popen.
    The default time-out only guards against a hang: a run under emulated
    32-bit Wine takes 1.5 minutes and, right after the prefix is made, more."""
    return subprocess.run(PROGRAM + list(args), input=input, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout, **popen)


def wine_unusable():
    """Why the Wine loader can't run here, or None when it can."""
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        return f"Wine runs here only on Linux x86_64, not {platform.system()} {platform.machine()}"
    loader = EMULATOR[0]
    if not os.access(loader, os.X_OK):
        return f"{loader} is not installed (scripts/install-deps.sh installs it)"
    try:
        subprocess.run([loader, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=120, check=True)
    except (OSError, subprocess.SubprocessError) as error:
        return (f"{loader} does not start ({error}); 32-bit Wine needs qemu-i386 "
                "registered with binfmt_misc, which needs root (scripts/install-deps.sh)")
    return None


def main():
    """Runs the named tests; all skipped exits SKIPPED, and under CI=true
    any skip fails, so that CI can't pass on a machine that tested nothing."""
    ci = os.environ.get("CI") == "true"
    if EMULATOR and (reason := wine_unusable()):
        print(f"{'failed (no skips under CI=true)' if ci else 'skipped'}: {reason}")
        sys.exit(1 if ci else SKIPPED)
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(TEST_NAMES, module) if TEST_NAMES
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
