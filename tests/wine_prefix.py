"""Fixture: makes the Wine prefix that the Windows tests share, or brings it
up to date, and keeps its wineserver running until the tests are done. A
prefix made by another Wine, or with other settings (WINEDEBUG,
WINEDLLOVERRIDES, QEMU_RESERVED_VA), is made again from nothing; the stamp
file in it says what made it. So is one that another user owns, which Wine
refuses: scripts/test-all.sh, run through sudo, gives the build folders
back to its caller.

The server is started here, not by the first test that runs Wine: the
program that starts the server also starts Wine's services (services.exe
and the drivers it loads), which inherit its standard output and error and
live as long as the server. A test's pipe would then stay open after its
program ended, until every other test's Wine had ended, and would get what
those services write, such as a crash report of one of them. Here they
write to wine.log in the prefix.

Called as  wine_prefix.py WinePrefix -- WINE-LOADER setup-test.exe
to make the prefix and start the server, and as
           wine_prefix.py StopServer -- WINE-LOADER setup-test.exe
to stop it, and every Wine process of the prefix, when the tests are done."""
import os
import shutil
import subprocess
import unittest

from support import main, program

STAMP = "setup-test-stamp"
LOG = "wine.log"


def made_by():
    """What the prefix depends on: Wine's version and the settings that the
    tests run it with."""
    version = subprocess.run(program.emulator + ["--version"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stdout.strip()
    settings = " ".join(f"{name}={os.environ.get(name, '')}"
                        for name in ("WINEDEBUG", "WINEDLLOVERRIDES", "QEMU_RESERVED_VA"))
    return f"{version}\n{settings}\n"


def wineserver(*options, output=subprocess.PIPE):
    """Runs the wineserver that goes with the loader (Debian's script beside
    it picks the 64-bit or the 32-bit server) for WINEPREFIX."""
    server = os.path.join(os.path.dirname(program.emulator[0]), "wineserver")
    return subprocess.run([server, *options], stdin=subprocess.DEVNULL, stdout=output,
                          stderr=output, timeout=120)


def stop_server():
    """Ends the prefix's server, if one runs, and every process of it, and
    waits until the server has gone."""
    wineserver("-k")  # status 1 when none runs
    return wineserver("-w")


class WinePrefix(unittest.TestCase):
    def test_boots_and_server_runs(self):
        prefix = os.environ["WINEPREFIX"]
        stamp, log_path = os.path.join(prefix, STAMP), os.path.join(prefix, LOG)
        # A server left by a run that was interrupted holds the old prefix.
        stop_server()
        expected = made_by()
        try:
            with open(stamp) as file:
                current = (file.read() == expected
                           and os.stat(prefix).st_uid == os.geteuid())
        except OSError:
            current = False
        if not current:
            shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(prefix, exist_ok=True)
        with open(log_path, "wb") as log:
            # -p: the server stays when no Wine process is left, until
            # StopServer; it goes to the background once it is ready.
            server = wineserver("-p", output=log)
            self.assertEqual(server.returncode, 0, "the wineserver didn't start: see " + LOG)
            # Half a minute where Wine's 32-bit half runs emulated; seconds
            # when the prefix is up to date. It starts the services.
            boot = subprocess.run(program.emulator + ["wineboot", "--init"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  timeout=1500)
        with open(log_path, "rb") as log:
            self.assertEqual(boot.returncode, 0, log.read())
        with open(stamp, "w") as file:
            file.write(expected)


class StopServer(unittest.TestCase):
    def test_server_ends(self):
        waited = stop_server()
        self.assertEqual(waited.returncode, 0, waited.stderr)


if __name__ == "__main__":
    main()
