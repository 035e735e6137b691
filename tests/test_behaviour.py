"""The program run from outside as a user runs it: through pipes, files, a
pseudo-terminal and without a command interpreter. Native builds and
Windows builds under Wine share these tests where they apply."""
import fcntl
import glob
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from harness import BANNER, PROGRAM, WINDOWS, main, run

# cmd.exe (Wine's: "continue...") and the POSIX wait script both start so.
PROMPT = b"Press any key to continue"
# The POSIX wait script's whole output at end of input.
POSIX_PAUSE = b"Press any key to continue . . . \n"
WAIT_ENDS_WITHIN = 10  # seconds: "at once" and "promptly", with room for Wine


def start(stdin=subprocess.PIPE, stdout=subprocess.PIPE, **popen):
    return subprocess.Popen(PROGRAM, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, **popen)


class Output(unittest.TestCase):
    """The banner and one line end come first; what follows is the
    interpreter's. Natively that is the wait script's prompt, exactly."""

    def assert_banner_then_interpreter(self, result, stdout):
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        if WINDOWS:
            self.assertTrue(stdout.startswith(BANNER + PROMPT), stdout)
        else:
            self.assertEqual(stdout, BANNER + POSIX_PAUSE)

    def test_to_a_pipe(self):
        result = run()
        self.assert_banner_then_interpreter(result, result.stdout)

    def test_to_a_file(self):
        with tempfile.TemporaryFile() as file:
            result = run(stdout=file)
            file.seek(0)
            self.assert_banner_then_interpreter(result, file.read())


class Arguments(unittest.TestCase):
    CASES = [
        ("none", []),
        ("empty", [""]),
        ("spaces", [" ", "a b", "  two  spaces  "]),
        ("non-ASCII", ["Grüße", "日本語", "😀", "\u202e"]),
        ("metacharacters", ["$(touch pwned)", "`touch pwned`", "; touch pwned", "&& touch pwned",
                            "| > pwned", "<", "'", '"', "\\", "%PATH%", "^", "*", "!"]),
        ("thousands", ["arg"] * 5000),
    ]
    if not WINDOWS:  # a Windows command line holds at most 32,767 characters
        CASES.append(("one of 100 kB", ["x" * 100_000]))

    def test_ignored_whatever_they_hold(self):
        expected = run().stdout
        for name, args in self.CASES:
            with self.subTest(args=name), tempfile.TemporaryDirectory() as folder:
                result = run(args, cwd=folder)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(os.listdir(folder), [])


class Waiting(unittest.TestCase):
    def assert_waits_for_a_key(self, **popen):
        """The program still runs after a second, and one byte on standard
        input ends it promptly with status 0 and nothing on standard error."""
        program = start(**popen)
        with program:
            time.sleep(1)
            self.assertIsNone(program.poll(), "ended without waiting for a key")
            _, stderr = program.communicate(b"k", timeout=WAIT_ENDS_WITHIN)
        self.assertEqual(program.returncode, 0)
        self.assertEqual(stderr, b"")

    def test_a_key_ends_the_wait(self):
        self.assert_waits_for_a_key()

    def test_end_of_input_ends_the_wait_at_once(self):
        result = run(input=b"", timeout=WAIT_ENDS_WITHIN)
        self.assertEqual(result.returncode, 0)

    def test_unwritable_output_still_waits_and_exits_0(self):
        reader, no_reader = os.pipe()
        os.close(reader)
        with open("/dev/full", "wb") as full:
            cases = [
                ("/dev/full", {"stdout": full}),
                ("closed", {"stdout": None, "preexec_fn": lambda: os.close(1)}),
                ("pipe with no reader", {"stdout": no_reader}),
            ]
            for name, popen in cases:
                with self.subTest(stdout=name):
                    self.assert_waits_for_a_key(**popen)
        os.close(no_reader)


class InputConsumed(unittest.TestCase):
    """Natively the wait takes one byte of standard input and leaves the rest;
    on Windows how much it reads is cmd.exe's own business."""

    def test_exactly_one_byte_is_consumed(self):
        for kind in ("pipe", "file"):
            with self.subTest(stdin=kind), tempfile.TemporaryFile() as file:
                if kind == "pipe":
                    stdin, writer = os.pipe()
                    os.write(writer, b"abc")
                    os.close(writer)
                else:
                    file.write(b"abc")
                    file.seek(0)
                    stdin = file.fileno()
                result = run(input=None, stdin=stdin, timeout=WAIT_ENDS_WITHIN)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(os.read(stdin, 16), b"bc")
                if kind == "pipe":
                    os.close(stdin)


class NoInterpreter(unittest.TestCase):
    """Without a usable interpreter: the banner, then exit 0 at once."""

    def masked(self):
        if WINDOWS:  # Wine's built-in cmd.exe disabled: system() can't start it
            env = dict(os.environ)
            env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";cmd.exe=d"
            return PROGRAM, env
        # /bin/sh hidden under /dev/null in a private mount namespace.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("hiding /bin/sh needs root and unshare(1)")
        mask = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                'mount --bind /dev/null "$(readlink -f /bin/sh)" && exec "$@"', "mask"]
        probe = subprocess.run(mask + ["true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest(f"can't hide /bin/sh here: {probe.stderr.decode(errors='replace')}")
        return mask + PROGRAM, None

    def test_banner_and_exit_0_at_once(self):
        command, env = self.masked()
        # Standard input stays open: only a missing interpreter ends this at once.
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env) as program:
            stdout, stderr = program.communicate(timeout=WAIT_ENDS_WITHIN)
        self.assertEqual(program.returncode, 0)
        self.assertEqual(stdout, BANNER)
        self.assertEqual(stderr, b"")


class OnTerminal:
    """The program started on a new pseudo-terminal, its controlling terminal,
    as a shell starts it; ended and closed on leaving the with-block."""

    def __enter__(self):
        self.master, self.terminal = pty.openpty()
        self.settings = termios.tcgetattr(self.terminal)
        self.output = b""
        self.program = start(stdin=self.terminal, stdout=self.terminal, start_new_session=True,
                             preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.read_until(lambda: self.output.endswith(b". . . "))
        return self

    def __exit__(self, *error):
        self.program.kill()
        self.program.__exit__(*error)
        os.close(self.master)
        os.close(self.terminal)

    def read_until(self, done, seconds=WAIT_ENDS_WITHIN):
        """Collects what the terminal shows until done() or the time is up."""
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                self.output += os.read(self.master, 4096)
        return done()

    def queued_input(self):
        raw = fcntl.ioctl(self.terminal, termios.FIONREAD, b"\0" * 4)
        return struct.unpack("i", raw)[0]

    def restored(self):
        return termios.tcgetattr(self.terminal) == self.settings

    def all_ended(self):
        """No process of the program's group is left, to read a later key."""
        for stat in glob.glob("/proc/[0-9]*/stat"):
            try:
                with open(stat) as file:
                    state, _, group = file.read().rpartition(")")[2].split()[:3]
            except OSError:
                continue
            if int(group) == self.program.pid and state != "Z":
                return False
        return True


class Terminal(unittest.TestCase):
    """Natively only: Wine gives a pseudo-terminal no console."""

    def test_waits_with_no_time_out(self):
        with OnTerminal() as run:
            time.sleep(3)
            self.assertIsNone(run.program.poll())
            os.write(run.master, b"q")
            self.assertEqual(run.program.wait(WAIT_ENDS_WITHIN), 0)

    def test_one_key_ends_the_wait_unechoed_and_whole(self):
        keys = [("letter", b"q"), ("Enter", b"\r"), ("arrow", b"\x1b[A"),
                ("F5", b"\x1b[15~"), ("Ctrl+Up", b"\x1b[1;5A"), ("Ctrl+C", b"\x03")]
        for name, key in keys:
            with self.subTest(key=name), OnTerminal() as run:
                os.write(run.master, key)
                self.assertEqual(run.program.wait(2), 0)
                run.read_until(lambda: False, seconds=0.2)
                self.assertEqual(run.output, (BANNER + POSIX_PAUSE).replace(b"\n", b"\r\n"))
                self.assertEqual(run.program.stderr.read(), b"")
                self.assertEqual(run.queued_input(), 0)
                self.assertTrue(run.restored())
                self.assertTrue(run.read_until(run.all_ended, seconds=2))

    def test_signals_end_the_wait_and_restore_the_terminal(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name), OnTerminal() as run:
                os.killpg(run.program.pid, number)
                run.program.wait(2)
                # The interpreter may outlive the program by a moment.
                self.assertTrue(run.read_until(run.restored, seconds=2))
                self.assertTrue(run.read_until(run.all_ended, seconds=2))
                self.assertEqual(run.program.stderr.read(), b"")


if __name__ == "__main__":
    main()
