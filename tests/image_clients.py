"""The container image's real counterparts, on this machine only: Debian's
docker-registry listening on 127.0.0.1, skopeo copying to and from it
under a policy that a user writes, and runc starting an image's bundle
(umoci unpacks it), with and without a terminal. The registry, skopeo's
policy and its registries.d are files in folders of their own: nothing of
this machine's container configuration is changed. runc keeps its state
in /run/runc, as it does for any container, and each container is deleted
after its run."""
import fcntl
import json
import os
import pty
import select
import socket
import subprocess
import termios
import time

import pyte

# Where the release says that its image is published: its signature names
# this, and a registry elsewhere is mapped to it (remapIdentity).
PUBLISHED = "setup-test.example.org"


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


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
        _write(config, f"""\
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
    """skopeo with a policy and a registries.d of its own, in folder: images
    from the registry must be signed by the key in keyring, under the
    published name, with the signatures in lookaside (a folder, as the
    release holds them)."""

    def __init__(self, folder, registry, keyring, lookaside):
        self.policy = os.path.join(folder, "policy.json")
        self.registries = os.path.join(folder, "registries.d")
        _write(self.policy, json.dumps({
            "default": [{"type": "reject"}],
            "transports": {
                "docker": {registry.host: [{
                    "type": "signedBy", "keyType": "GPGKeys", "keyPath": keyring,
                    "signedIdentity": {"type": "remapIdentity", "prefix": registry.host,
                                       "signedPrefix": PUBLISHED}}]},
                "oci": {"": [{"type": "insecureAcceptAnything"}]},
                "oci-archive": {"": [{"type": "insecureAcceptAnything"}]}}}))
        _write(os.path.join(self.registries, "setup-test.yaml"),
               f"docker:\n  {registry.host}:\n    lookaside: file://{lookaside}\n")

    def __call__(self, *args):
        return subprocess.run(["skopeo", "--policy", self.policy, "--registries.d",
                               self.registries, *args], capture_output=True, text=True)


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


class OnTerminal:
    """runc run of bundle, whose process has a terminal, itself started on
    a new 80x24 pseudo-terminal as a shell starts it: what reaches that
    terminal is drawn by pyte."""

    def __init__(self, bundle, name):
        self.bundle, self.name = bundle, name

    def __enter__(self):
        self.master, terminal = pty.openpty()
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)
        self.process = subprocess.Popen(
            ["runc", "run", "--bundle", self.bundle, self.name], stdin=terminal,
            stdout=terminal, stderr=terminal, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(terminal)
        return self

    def __exit__(self, *error):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        subprocess.run(["runc", "delete", "--force", self.name], capture_output=True)
        os.close(self.master)

    def lines(self):
        lines = [line.rstrip() for line in self.screen.display]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def read_until(self, done, seconds):
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    self.stream.feed(os.read(self.master, 4096))
                except OSError:  # the terminal's other side is closed
                    break
        return done()
