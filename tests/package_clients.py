"""apt and dnf, each in a temporary root of its own, installing from one
repository given by a folder and the public key that it must be signed
with: what a user's machine does once the repository is added as README
says. Nothing of this machine's own package lists, keys or databases is
read or changed."""
import glob
import os
import subprocess


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


class Apt:
    """apt-get with its lists, cache and dpkg database in root, for amd64."""

    def __init__(self, root):
        self.root = root
        for folder in ("var/lib/apt/lists/partial", "var/cache/apt/archives/partial",
                       "var/lib/dpkg/updates", "var/lib/dpkg/info", "var/log",
                       "etc/apt/sources.list.d", "etc/apt/apt.conf.d", "etc/apt/preferences.d"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        _write(os.path.join(root, "var/lib/dpkg/status"), "")
        self.config = os.path.join(root, "apt.conf")
        # Everything under root but the programs; dpkg installs into root.
        # Downloads as root: the temporary folders are closed to _apt.
        _write(self.config, f"""\
Dir "{root}/";
Dir::State::status "{root}/var/lib/dpkg/status";
Dir::Bin::Methods "/usr/lib/apt/methods/";
Dir::Bin::dpkg "/usr/bin/dpkg";
APT::Architecture "amd64";
APT::Architectures {{ "amd64"; }};
APT::Sandbox::User "root";
DPkg::Options {{ "--root={root}"; "--force-script-chrootless"; "--log={root}/var/log/dpkg.log"; }};
""")

    def add_repository(self, folder, keyring):
        """The deb822 source that README gives, for a repository in folder."""
        _write(os.path.join(self.root, "etc/apt/sources.list.d/setup-test.sources"), f"""\
Types: deb
URIs: file://{folder}
Suites: stable
Components: main
Signed-By: {keyring}
""")

    def get(self, *args):
        return subprocess.run(["apt-get", "--yes", *args], capture_output=True, text=True,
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
        _write(self.config, "[main]\n")
        os.makedirs(os.path.join(root, "var/log"))

    def add_repository(self, folder, key):
        """The .repo file that README gives, for a repository in folder."""
        _write(os.path.join(self.root, "etc/yum.repos.d/setup-test.repo"), f"""\
[setup-test]
name=setup-test
baseurl=file://{folder}
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file://{key}
""")

    def __enter__(self):
        return self

    def __exit__(self, *error):
        for keyring in glob.glob(os.path.join(self.root, "var/cache/dnf/*/pubring")):
            subprocess.run(["gpgconf", "--homedir", keyring, "--kill", "gpg-agent"],
                           capture_output=True)

    def run(self, *args):
        # releasever: the root has no system-release package to take it from.
        return subprocess.run(
            ["dnf", "--assumeyes", f"--installroot={self.root}", f"--config={self.config}",
             "--releasever=1", f"--setopt=reposdir={self.root}/etc/yum.repos.d",
             f"--setopt=cachedir={self.root}/var/cache/dnf",
             f"--setopt=logdir={self.root}/var/log", *args],
            capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))

    def installed(self):
        """The version-revision of setup-test installed, or None."""
        result = subprocess.run(["rpm", f"--root={self.root}", "--query",
                                 "--queryformat=%{VERSION}-%{RELEASE}", "setup-test"],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None
