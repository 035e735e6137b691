"""The program run from outside as a user runs it: through pipes, files, a
pseudo-terminal, without a command interpreter and in odd environments.
Native builds and Windows builds under Wine share these tests where they
apply. With SETUP_TEST_SH naming a shell, the native program runs with that
shell in place of /bin/sh, which is what system() starts."""
import fcntl
import glob
import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from support import (BANNER, POSIX_PAUSE, POSIX_PROMPT, PROMPT, WAIT_ENDS_WITHIN, WINE_PROMPT,
                     PseudoTerminal, main, mounted_over, program, run, sh_binds,
                     sh_replaced_by)


def whole_run_within():
    """Seconds for a run from its start: Wine's start-up, emulated for
    32-bit, takes up to a minute on a busy machine; then the above."""
    return (600 if program.windows else 0) + WAIT_ENDS_WITHIN


def command(wrapper=None):
    """The command that starts the program; wrapper, if given, runs it in
    place of the one that SETUP_TEST_SH asks for."""
    return program.full_command if wrapper is None else wrapper + program.command


def start(stdin=subprocess.PIPE, stdout=subprocess.PIPE, wrapper=None, **popen):
    """Starts the program (see command)."""
    return subprocess.Popen(command(wrapper), stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, **popen)


class Output(unittest.TestCase):
    """The banner and one line end come first; what follows is the
    interpreter's. Natively that is the pause script's prompt, exactly."""

    def assert_banner_then_interpreter(self, result, stdout):
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        if program.windows:
            self.assertTrue(stdout.startswith(program.banner + PROMPT.encode()), stdout)
        else:
            self.assertEqual(stdout, program.banner + POSIX_PAUSE)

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
    # A Windows command line holds at most 32,767 characters.
    NATIVE_CASES = [("one of 100 kB", ["x" * 100_000])]

    def test_ignored_whatever_they_hold(self):
        expected = run().stdout
        for name, args in self.CASES + ([] if program.windows else self.NATIVE_CASES):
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
        started = start(**popen)
        with started:
            time.sleep(1)
            self.assertIsNone(started.poll(), "ended without waiting for a key")
            _, stderr = started.communicate(b"k", timeout=whole_run_within())
        self.assertEqual(started.returncode, 0)
        self.assertEqual(stderr, b"")

    def test_a_key_ends_the_wait(self):
        self.assert_waits_for_a_key()

    def test_end_of_input_ends_the_wait_at_once(self):
        result = run(input=b"", timeout=whole_run_within())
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
    """Natively the pause takes one byte of standard input and leaves the rest;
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
                result = run(input=None, stdin=stdin, timeout=whole_run_within())
                self.assertEqual(result.returncode, 0)
                self.assertEqual(os.read(stdin, 16), b"bc")
                if kind == "pipe":
                    os.close(stdin)


class NoInterpreter(unittest.TestCase):
    """Without a usable interpreter: the banner, then exit 0 at once."""

    def masked(self):
        if program.windows:  # Wine's built-in cmd.exe disabled: system() can't start it
            env = dict(os.environ)
            env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";cmd.exe=d"
            return program.command, env
        # /bin/sh hidden under /dev/null in a private mount namespace.
        mask, reason = sh_replaced_by("/dev/null")
        if reason:
            self.skipTest(reason)
        return mask + program.command, None

    def test_banner_and_exit_0_at_once(self):
        command, env = self.masked()
        # Standard input stays open (communicate() would close a PIPE): a
        # program that reads it, to wait some other way, never ends.
        reader, writer = os.pipe()
        with subprocess.Popen(command, stdin=reader, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env) as started:
            os.close(reader)
            try:
                stdout, stderr = started.communicate(timeout=whole_run_within())
            finally:
                os.close(writer)
        self.assertEqual(started.returncode, 0)
        self.assertEqual(stdout, program.banner)
        self.assertEqual(stderr, b"")


def processes():
    """(pid, state, parent, process group, name) of every process, from
    /proc."""
    for stat_file in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat_file) as file:
                head, _, tail = file.read().rpartition(")")
        except OSError:
            continue
        state, parent, group = tail.split()[:3]
        name = head.partition("(")[2]
        yield int(stat_file.split("/")[2]), state, int(parent), int(group), name


def children(pid):
    """The process IDs whose parent is pid."""
    return [child for child, _, parent, _, _ in processes() if parent == pid]


class OnTerminal(PseudoTerminal):
    """The program started on a new pseudo-terminal, its controlling
    terminal, as a shell starts it; ended and closed on leaving the
    with-block. With stdout given, only standard input is the terminal
    (setup-test | tee log). With wrapper given, it runs the program (see
    command)."""

    def __init__(self, env=None, stdout=None, wrapper=None):
        self.env = dict(os.environ if env is None else env, TERM="xterm")
        self.stdout = stdout
        self.wrapper = wrapper
        self.patience = whole_run_within()

    def __enter__(self):
        self.open()
        self.settings = termios.tcgetattr(self.terminal)
        self.program = self.popen(command(self.wrapper),
                                  stdout=self.terminal if self.stdout is None else self.stdout,
                                  stderr=subprocess.PIPE, env=self.env)
        if self.stdout is not None:
            # No prompt to see: the pause is ready once echo is off.
            self.read_until(lambda: not self.echoing(), self.patience)
            return self
        self.read_until(lambda: self.lines()[1:2] and self.lines()[1].startswith(PROMPT),
                        self.patience)
        if program.windows:
            # Wine's console turns echo off only once it reads, a moment after
            # the prompt shows; a key sent before that is echoed. The POSIX
            # wait must be ready when its prompt shows, so it gets no grace.
            self.read_until(lambda: not self.echoing(), self.patience)
        return self

    def __exit__(self, *error):
        self.program.kill()
        self.program.__exit__(*error)
        os.close(self.master)
        os.close(self.terminal)

    def echoing(self):
        return bool(termios.tcgetattr(self.terminal)[3] & termios.ECHO)

    def queued_input(self):
        raw = fcntl.ioctl(self.terminal, termios.FIONREAD, b"\0" * 4)
        return struct.unpack("i", raw)[0]

    def restored(self):
        return termios.tcgetattr(self.terminal) == self.settings

    def all_ended(self):
        """No process of the program's group is left, to read a later key."""
        return not any(group == self.program.pid and state != "Z"
                       for _, state, _, group, _ in processes())

    def reading(self):
        """dd, the reader, has started and waits in its read: the shell's
        child, or (wrongly) further down."""
        return any(group == self.program.pid and name == "dd" and state == "S"
                   for _, state, _, group, name in processes())


class OnTerminalChecks:
    """What a key on the terminal must leave: exit status 0, the banner and
    the prompt on the screen and nothing else (no echo), no input queued
    for the shell, the terminal's settings as before, no process left."""

    def expected_screen(self):
        return [BANNER.decode(), WINE_PROMPT if program.windows else POSIX_PROMPT]

    def assert_key_ends_the_wait(self, run, key, screen=None):
        """key: its bytes, or a list of pieces sent 40 ms apart, as a
        slow link (ssh) delivers an escape sequence."""
        self.send(run, key)
        self.assert_key_ended_the_wait(run, screen)

    @staticmethod
    def send(run, key):
        """Writes key, or its pieces 40 ms apart; returns the longest time
        that passed between two pieces, which a busy machine stretches."""
        longest = 0.0
        sent = None
        for piece in [key] if isinstance(key, bytes) else key:
            if sent is not None:
                time.sleep(0.04)
                longest = max(longest, time.monotonic() - sent)
            os.write(run.master, piece)
            sent = time.monotonic()
        return longest

    def assert_key_ended_the_wait(self, run, screen=None):
        self.assertEqual(run.program.wait(run.patience), 0)
        run.read_until(lambda: False, seconds=0.2)
        self.assertEqual(run.lines(), self.expected_screen() if screen is None else screen)
        self.assertEqual(run.program.stderr.read(), b"")
        self.assertEqual(run.queued_input(), 0)
        self.assertTrue(run.restored())
        self.assertTrue(run.read_until(run.all_ended, seconds=WAIT_ENDS_WITHIN))


class Terminal(OnTerminalChecks, unittest.TestCase):
    """On a terminal, as people run it: the banner, the prompt, and one key
    ends the pause. Arrow and function keys don't end Wine's cmd's pause
    (its own key handling), so Windows builds get the keys that do."""

    KEYS = [("letter", b"q"), ("Enter", b"\r"), ("Ctrl+C", b"\x03")]
    NATIVE_KEYS = [("arrow", b"\x1b[A"), ("F5", b"\x1b[15~"), ("Ctrl+Up", b"\x1b[1;5A"),
                   ("arrow in two pieces", [b"\x1b", b"[A"])]

    def test_waits_with_no_time_out(self):
        with OnTerminal() as run:
            self.assertEqual(run.lines(), self.expected_screen())
            time.sleep(3)
            self.assertIsNone(run.program.poll())
            self.assert_key_ends_the_wait(run, b"q")

    def test_one_key_ends_the_wait_unechoed_and_whole(self):
        for name, key in self.KEYS + ([] if program.windows else self.NATIVE_KEYS):
            with self.subTest(key=name):
                # The pause reads a key's pieces whole when they come within
                # its 100 ms of each other. A piece that a busy machine sent
                # later than 90 ms says nothing either way: that run is
                # tried again, a few times at most.
                for _ in range(5):
                    with OnTerminal() as run:
                        if self.send(run, key) < 0.09:
                            self.assert_key_ended_the_wait(run)
                            break
                else:
                    self.fail("the machine was too busy to send the pieces within 90 ms")


class TerminalSignals(unittest.TestCase):
    """Natively: signals end the pause too, and the terminal is restored."""

    def test_signals_end_the_wait_and_restore_the_terminal(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name), OnTerminal() as run:
                os.killpg(run.program.pid, number)
                run.program.wait(WAIT_ENDS_WITHIN)
                # The interpreter may outlive the program by a moment.
                self.assertTrue(run.read_until(run.restored))
                self.assertTrue(run.read_until(run.all_ended))
                self.assertEqual(run.program.stderr.read(), b"")

    def test_sigterm_to_the_shell_alone(self):
        """The reader gets no signal of its own then: the shell's trap must
        stop it, which it can only if the process it knows is dd itself.
        Under yash, `command -p dd &` runs dd in a child of that one, which
        the trap would leave reading the terminal: here the SIGHUP of the
        program's end would still stop it, but not where the program is
        started from a shell. So the signal comes once dd reads, and dd
        must be the shell's own child."""
        with OnTerminal() as run:
            self.assertTrue(run.read_until(run.reading), "no reader started")
            [shell] = children(run.program.pid)
            [reader] = [pid for pid, _, _, group, name in processes()
                        if group == run.program.pid and name == "dd"]
            self.assertIn(reader, children(shell), "dd is not the shell's own child")
            os.kill(shell, signal.SIGTERM)
            self.assertEqual(run.program.wait(WAIT_ENDS_WITHIN), 0)
            self.assertTrue(run.read_until(run.restored))
            self.assertTrue(run.read_until(run.all_ended))
            self.assertEqual(run.program.stderr.read(), b"")




class TerminalSignalsEarly(unittest.TestCase):
    """Natively, signals in the gaps that a machine under load opens before
    the read starts. The terminal is still restored, Ctrl+C still leaves the
    program to exit with 0, and the prompt shows once."""

    def slow_stty(self, folder, script):
        """The wrapper that runs the program with a slow stty in place of
        the system's: script, a shell script that runs "$real", a copy of
        the real one."""
        stty = os.path.realpath(shutil.which("stty", path=os.defpath))
        real = os.path.join(folder, "stty-real")
        shutil.copy(stty, real)
        slow = os.path.join(folder, "stty")
        with open(slow, "w") as file:
            file.write(f"#!/bin/sh\nreal='{real}'\n{script}")
        os.chmod(slow, stat.S_IRWXU)
        wrapper, reason = mounted_over(sh_binds() + [(slow, stty)])
        if reason:
            self.skipTest(reason)
        return wrapper

    def interrupt(self, run, name):
        """Ctrl+C on the terminal, after which the program exits with 0, or
        the signal named to the program's group; waits for the end."""
        if name == "Ctrl+C":
            os.write(run.master, b"\x03")
            self.assertEqual(run.program.wait(WAIT_ENDS_WITHIN), 0)
        else:
            os.killpg(run.program.pid, getattr(signal, name))
            run.program.wait(WAIT_ENDS_WITHIN)

    # A second's sleep once stty has turned echo off, before the read.
    SLOW_AFTER_ECHO_OFF = ('"$real" "$@"\nstatus=$?\n'
                           'case " $* " in *" -echo "*) sleep 1 ;; esac\nexit $status\n')

    def test_signals_before_the_read(self):
        for name in ("Ctrl+C", "SIGTERM", "SIGHUP"):
            with self.subTest(signal=name), tempfile.TemporaryDirectory() as folder, \
                    OnTerminal(stdout=subprocess.PIPE,
                               wrapper=self.slow_stty(folder, self.SLOW_AFTER_ECHO_OFF)) as run:
                self.interrupt(run, name)
                self.assertTrue(run.read_until(run.restored))
                self.assertTrue(run.read_until(run.all_ended))
                self.assertEqual(run.program.stderr.read(), b"")

    def test_signals_while_the_terminal_is_restored(self):
        """The stty that restores the settings (given them, as `stty -g`
        wrote them: with colons) says so in a file, then sleeps two
        seconds before it does; a signal to the group comes meanwhile. It
        must not stop the restore: the SIGHUP that the program's end sends
        the group, or a second Ctrl+C."""
        script = ('case $1 in *:*) : >"$real.restoring"; sleep 2 ;; esac\n'
                  'exec "$real" "$@"\n')
        for name in ("Ctrl+C", "SIGTERM", "SIGHUP"):
            with self.subTest(signal=name), tempfile.TemporaryDirectory() as folder, \
                    OnTerminal(wrapper=self.slow_stty(folder, script)) as run:
                os.write(run.master, b"\x03")  # ends the pause
                restoring = os.path.join(folder, "stty-real.restoring")
                self.assertTrue(run.read_until(lambda: os.path.exists(restoring)))
                self.interrupt(run, name)
                self.assertTrue(run.read_until(run.restored))
                self.assertTrue(run.read_until(run.all_ended))

    def test_ctrl_c_right_after_the_prompt(self):
        """strace holds every write for half a second once it is done, so the
        Ctrl+C comes while the shell is still in the prompt's write. (Its
        standard error is strace's too, so it isn't checked here.)"""
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("strace is not installed (scripts/install-deps.sh installs it)")
        held_writes = [strace, "-f", "-o", "/dev/null", "-e", "trace=write",
                       "-e", "inject=write:delay_exit=500000"]
        with OnTerminal(wrapper=program.wrapper + held_writes) as run:
            os.write(run.master, b"\x03")
            self.assertEqual(run.program.wait(WAIT_ENDS_WITHIN), 0)
            run.read_until(lambda: False, seconds=0.2)
            self.assertEqual(run.lines(), [BANNER.decode(), POSIX_PROMPT])
            self.assertTrue(run.read_until(run.restored))
            self.assertTrue(run.read_until(run.all_ended))


class TerminalInputOnly(OnTerminalChecks, unittest.TestCase):
    """Natively, typed at a terminal with the output elsewhere (a pipe to
    tee, a file): still one key without Enter, unechoed, and the terminal
    restored. The prompt goes with the output."""

    def test_one_key_ends_the_wait_unechoed(self):
        for kind in ("pipe", "file"):
            with self.subTest(stdout=kind), tempfile.TemporaryFile() as file:
                stdout = subprocess.PIPE if kind == "pipe" else file
                with OnTerminal(stdout=stdout) as run:
                    self.assert_key_ends_the_wait(run, b"q", screen=[])
                    if kind == "pipe":
                        output = run.program.stdout.read()
                    else:
                        file.seek(0)
                        output = file.read()
                self.assertEqual(output, program.banner + POSIX_PAUSE)


def planted_commands(folder, witness):
    """Fills folder with scripts named as the utilities a pause script may
    run; each leaves witness behind if it ever runs."""
    for name in ("dd", "stty", "printf", "echo", "kill", "[", "test", "sleep", "cat", "head",
                 "read", "sh"):
        path = os.path.join(folder, name)
        with open(path, "w") as file:
            file.write(f"#!/bin/sh\necho {name} >> '{witness}'\n")
        os.chmod(path, stat.S_IRWXU)


def forget(path):
    if os.path.exists(path):
        os.remove(path)


class Environment(OnTerminalChecks, unittest.TestCase):
    """The pause ignores the environment, as the program does: whatever the
    caller's variables, PATH, IFS, shell options or functions hold, it still
    waits, one key or one byte still ends it, and nothing planted runs."""

    def environments(self, folder):
        witness = os.path.join(folder, "witness")
        planted = os.path.join(folder, "bin")
        os.mkdir(planted)
        planted_commands(planted, witness)
        env_script = os.path.join(folder, "env.sh")
        with open(env_script, "w") as file:
            file.write(f"printf x >> '{witness}'\nalias echo=false\n")
        base = {key: value for key, value in os.environ.items() if key != "PATH"}
        cases = [
            ("the script's own variables set", dict(os.environ, saved="x", stopped="1")),
            ("PATH empty", dict(base, PATH="")),
            ("PATH unset", base),
            ("PATH nonexistent", dict(base, PATH="/nonexistent")),
            ("PATH with planted commands first", dict(base, PATH=f"{planted}:{os.defpath}")),
            ("odd IFS", dict(os.environ, IFS="0123456789/ -")),
            # What bash, as /bin/sh, takes from its environment at start-up.
            ("SHELLOPTS=noexec", dict(os.environ, SHELLOPTS="noexec")),
            ("SHELLOPTS=xtrace", dict(os.environ, SHELLOPTS="xtrace")),
            ("BASHOPTS=extdebug", dict(os.environ, BASHOPTS="extdebug")),
            ("a function named command", dict(os.environ, **{
                "BASH_FUNC_command%%": f"() {{ echo HIJACK; printf x >> '{witness}'; }}"})),
            ("functions named echo and [", dict(os.environ, **{
                "BASH_FUNC_echo%%": f"() {{ printf x >> '{witness}'; }}",
                "BASH_FUNC_[%%": f"() {{ printf x >> '{witness}'; }}"})),
            ("a locale that isn't installed", dict(os.environ, LC_ALL="tr_TR.UTF-8")),
            # The start-up file that shells source when interactive (and
            # some shells' sh modes at other times).
            ("ENV naming a script", dict(os.environ, ENV=env_script)),
        ]
        return cases, witness

    def test_on_a_terminal(self):
        with tempfile.TemporaryDirectory() as folder:
            cases, witness = self.environments(folder)
            for name, env in cases:
                with self.subTest(env=name), OnTerminal(env) as run:
                    forget(witness)  # each case on its own
                    self.assertEqual(run.lines(), self.expected_screen())
                    time.sleep(0.3)
                    self.assertIsNone(run.program.poll(), "ended without waiting for a key")
                    self.assert_key_ends_the_wait(run, b"q")
                    self.assertFalse(os.path.exists(witness), "a planted command ran")

    def test_from_any_working_folder(self):
        """The working folder is the caller's too: one that has been removed,
        or whose name is not ASCII, changes nothing either."""
        def removed(folder):
            path = os.path.join(folder, "removed")
            os.mkdir(path)
            return {"cwd": path, "preexec_fn": lambda: os.rmdir(path)}

        def named(folder, name):
            path = os.path.join(folder, name)
            os.mkdir(path)
            return {"cwd": path}

        cases = [("removed", removed),
                 ("Cyrillic, with spaces", lambda folder: named(folder, "Папка с пробелами")),
                 ("not UTF-8", lambda folder: named(folder, b"\xff\xfe".decode(errors="surrogateescape")))]
        for name, make in cases:
            with self.subTest(folder=name), tempfile.TemporaryDirectory() as folder:
                result = run(input=b"abc", timeout=WAIT_ENDS_WITHIN, **make(folder))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, program.banner + POSIX_PAUSE, b""))

    def test_on_a_pipe(self):
        with tempfile.TemporaryDirectory() as folder:
            cases, witness = self.environments(folder)
            for name, env in cases:
                with self.subTest(env=name):
                    forget(witness)  # each case on its own
                    reader, writer = os.pipe()
                    started = start(stdin=reader, env=env)
                    time.sleep(0.3)
                    self.assertIsNone(started.poll(), "ended without waiting for input")
                    os.write(writer, b"abc")
                    os.close(writer)
                    stdout, stderr = started.communicate(timeout=WAIT_ENDS_WITHIN)
                    self.assertEqual(started.returncode, 0)
                    self.assertEqual(stdout, program.banner + POSIX_PAUSE)
                    self.assertEqual(stderr, b"")
                    self.assertEqual(os.read(reader, 16), b"bc")
                    os.close(reader)
                    self.assertFalse(os.path.exists(witness), "a planted command ran")


if __name__ == "__main__":
    main()
