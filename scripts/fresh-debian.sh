#!/usr/bin/env bash
# Runs README's two commands as a newcomer would (as root), on a pristine Debian (13,
# the current stable, unless told 12): a minbase root made with mmdebstrap
# (plus git, ca-certificates and sudo) from the Debian archive that this
# machine's apt uses, given this machine's trust store and proxy settings and
# nothing else of it. The project is the commit checked out here (HEAD),
# cloned into a folder named with a space and a non-ASCII letter. Inside, it
# installs the packages that README says the first command needs, runs the
# first command, then the second, and says how long each step took and
# how much CPU time it used.
#
# With --release, it first checks what the release checks before it builds
# (release.sh -c), here where CMake is and in the root before the tests;
# then it makes the release there (scripts/release.sh) and
# copies it out to DIST (dist/ here: new, empty or an earlier release,
# which it replaces; any other folder it refuses before it starts): so
# every release is built by a known set of Debian's packages, which its
# build record lists, and not by whatever a maintainer's machine holds. A release key
# (SETUP_TEST_GPG_KEY, from GNUPGHOME or the caller's ~/.gnupg) and
# Authenticode files (SETUP_TEST_SIGN_CERT, SETUP_TEST_SIGN_KEY) are copied
# into the root for the release, and go with it. --trial makes a trial
# release instead (release.sh -t), of a commit whose CHANGELOG still holds
# unreleased entries, as CI does.
#
# The root lives in a private mount namespace and a PID namespace of its
# own: proc, sys and a container's /dev (its own nodes, or in a user
# namespace the machine's bound in, and pseudo-terminals of its own) are
# mounted there only, so no mount is ever left behind, and no process
# outlives the run. The root is removed afterwards, whatever
# happened. Where the kernel gives each user namespace a binfmt_misc of its
# own (Linux 6.7 and later), the root runs in one, its user and group IDs
# mapped to the same IDs outside, so the qemu-user registrations that its
# install-deps.sh makes are its own and go with it, and the machine's are
# never touched. Elsewhere the root shares the machine's binfmt_misc, and
# says what it holds: it keeps the registrations there (a static
# interpreter with flag F serves any root), and its install-deps.sh adds
# those that the machine lacks, which stay until the next boot. Needs root (or sudo). CI passes through, as do the proxy variables.
#
# Usage: scripts/fresh-debian.sh [--release | --trial] [-o DIST] [13 | 12]
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  # The caller's keyring, not root's, for the release key.
  GNUPGHOME=${GNUPGHOME:-$HOME/.gnupg}
  export GNUPGHOME
  exec sudo --preserve-env=CI,SETUP_TEST_GPG_KEY,GNUPGHOME,SETUP_TEST_SIGN_CERT,SETUP_TEST_SIGN_KEY,http_proxy,https_proxy,ftp_proxy,no_proxy,HTTP_PROXY,HTTPS_PROXY,FTP_PROXY,NO_PROXY \
    -- "$0" "$@"
fi
project=$(cd "$(dirname "$0")/.." && pwd)
clone="/srv/fresh clone é/setup-test"

usage() { sed -n 's/^# Usage: /usage: /p' "$0" >&2; exit 2; }
debian=13
release=no
dist=$project/dist
while [ "$#" -gt 0 ]; do
  case $1 in
    --release) release=yes ;;
    --trial) release=trial ;;
    -o) [ "$#" -ge 2 ] || usage; dist=$(realpath -m -- "$2"); shift ;;
    12 | 13) debian=$1 ;;
    *) usage ;;
  esac
  shift
done
[ "$release" != no ] || [ "$dist" = "$project/dist" ] || usage  # -o without a release
# shellcheck source=scripts/release-list.sh
. "$project/scripts/release-list.sh"
if [ "$release" != no ] && ! release_folder_reusable "$dist"; then
  echo "fresh-debian: $dist holds files and is not a release; name an empty or new" \
    "folder with -o (the release replaces the folder)" >&2
  exit 1
fi
# mmdebstrap and the archive know a release by its code name.
case $debian in
  13) codename=trixie ;;
  12) codename=bookworm ;;
esac

say() { echo "fresh-debian: $*"; }
# A release checks the source, publisher.txt and the key here first
# (release.sh -c), where CMake is, and again in the root before the tests.
if [ "$release" != no ] && command -v cmake >/dev/null; then
  checks=(-c -o "$dist")
  [ "$release" = yes ] || checks+=(-t)
  "$project/scripts/release.sh" "${checks[@]}" </dev/null ||
    { say "the release's checks failed; no root was made"; exit 1; }
elif [ "$release" != no ]; then
  say "no CMake here: the release's checks run in the root, before the tests"
fi
# The CPU time, in clock ticks, of every process that the shell whose PID
# it is given has waited for (cutime and cstime).
waited_cpu() { awk '{ print $16 + $17 }' "/proc/$1/stat"; }
# step NAME COMMAND...: runs the command and says how long it took, and
# the CPU time of the processes that it waited for.
step() {
  local name=$1 started cpu hz result=0 shell=$BASHPID
  shift
  started=$(date +%s) cpu=$(waited_cpu "$shell")
  "$@" || result=$?
  hz=$(getconf CLK_TCK) cpu=$((($(waited_cpu "$shell") - cpu + hz / 2) / hz))
  if [ "$result" = 0 ]; then
    say "$name: passed in $(($(date +%s) - started)) s, $cpu CPU-s"
  else
    say "$name: FAILED ($result) after $(($(date +%s) - started)) s, $cpu CPU-s"
  fi
  return "$result"
}

# The newcomer's session, inside the root, from the clone's folder.
first_needs() {
  update-ca-certificates >/dev/null
  apt-get update -q
  # shellcheck disable=SC2086 # README's package names, one word each
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $PACKAGES
}
first_command() {
  # Enter for the pause; the program's banner must be among what it shows.
  local result=0
  printf '\n' | sh -c "$FIRST_COMMAND" >/tmp/first-command.out 2>&1 || result=$?
  cat /tmp/first-command.out
  [ "$result" = 0 ] && grep -qx 'Setup Test' /tmp/first-command.out
}
# shellcheck disable=SC2153 # RELEASE and the rest come from enter's environment
newcomer() {
  local trial=()
  cd "$PROJECT_DIR"
  step "install the first command's packages ($PACKAGES)" first_needs
  if [ "$RELEASE" != no ]; then
    [ "$RELEASE" = yes ] || trial=(-t)
    if [ -n "$RELEASE_GPG_KEY" ]; then
      gpg --batch --quiet --import /root/release-key.gpg
    fi
    # What the release checks before it builds, before the tests' minutes.
    step "the release's checks (scripts/release.sh -c)" \
      env SETUP_TEST_GPG_KEY="$RELEASE_GPG_KEY" scripts/release.sh -c "${trial[@]}" </dev/null
  fi
  step "README's first command" first_command
  step "README's second command" sh -c "$SECOND_COMMAND" </dev/null
  if [ "$RELEASE" != no ]; then
    step "the release (scripts/release.sh)" env SETUP_TEST_GPG_KEY="$RELEASE_GPG_KEY" \
      SETUP_TEST_SIGN_CERT="$RELEASE_SIGN_CERT" SETUP_TEST_SIGN_KEY="$RELEASE_SIGN_KEY" \
      scripts/release.sh "${trial[@]}" </dev/null
  fi
}

# In the new namespaces: the root as a mount point of its own (so that
# `unshare -m` works inside), proc for the new PID namespace, sys
# read-only with the machine's cgroup hierarchy mounted where a booted
# machine has it (container runtimes need it), and a /dev of the root's
# own, as a container has. Then the
# newcomer's session with a clean environment.
# shellcheck disable=SC2153 # OWN_USER_NAMESPACE comes from the environment
enter() {
  local root=$1 node name major minor
  shift
  mount --bind "$root" "$root"
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  if [ "$OWN_USER_NAMESPACE" = yes ]; then
    # A user namespace may mount neither sysfs (it would need a network
    # namespace of its own, and so no network) nor device nodes of its own:
    # the machine's sys, read-only, and its nodes, bound one by one (so a
    # chmod inside, install-deps.sh's of a /dev/fuse that isn't 0666, would
    # be the machine's: Debian's udev makes it 0666).
    mount --rbind /sys "$root/sys"
    mount -o remount,bind,ro "$root/sys"
  else
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  fi
  mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$root/sys/fs/cgroup"
  mount -t tmpfs -o nosuid,mode=0755 dev "$root/dev"
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0 fuse:10:229; do
    IFS=: read -r name major minor <<<"$node"
    if [ "$OWN_USER_NAMESPACE" = yes ]; then
      [ -c "/dev/$name" ] || continue
      touch "$root/dev/$name"
      mount --bind "/dev/$name" "$root/dev/$name"
    else
      mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
    fi
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$root/dev/pts"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  # Node.js trusts only its own list of authorities unless told of the root's.
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@" \
    bash -euc "$(declare -f say waited_cpu step first_needs first_command newcomer); newcomer"
}

# binfmt_misc SCRIPT: runs SCRIPT in binfmt_misc's folder, mounted in a
# throw-away namespace.
binfmt_misc() {
  # shellcheck disable=SC2016 # expanded by that sh
  unshare --mount sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null
    cd /proc/sys/fs/binfmt_misc && eval "$1"' binfmt_misc "$1"
}

# README's first shell block holds the two commands, one a line; a line of
# its own names the packages that the first needs.
readme_command() {
  awk -v n="$1" '/^```sh$/ { on = 1; next } on && /^```$/ { exit } on && NF && ++i == n { print; exit }' \
    "$project/README.md"
}
first=$(readme_command 1)
second=$(readme_command 2)
needs=$(sed -n 's/^sudo apt-get install \([a-z0-9 +.-]*\)$/\1/p' "$project/README.md" | head -n 1)
if [ -z "$first" ] || [ -z "$second" ] || [ -z "$needs" ]; then
  echo "fresh-debian: README.md should start with the two commands and name the first one's packages" >&2
  exit 1
fi

install_mmdebstrap() {
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap
}
command -v mmdebstrap >/dev/null || step "install mmdebstrap here" install_mmdebstrap

# Debian's own repositories only, as this machine's apt reaches them, for
# the release asked for: this machine's own release's suites (main, updates,
# security) under that release's code name.
# shellcheck source=/dev/null # this machine's
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# shellcheck disable=SC2016 # apt's fields, not the shell's
sources=$(apt-get indextargets --format 'deb $(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Origin: Debian' 'Created-By: Packages' |
  sed -n "s/^\(deb [^ ]* \)$host\(-[a-z]*\)\{0,1\} main\$/\1$codename\2 main/p" | sort -u)
if [ -z "$host" ] || ! grep -q " $codename main\$" <<<"$sources"; then
  echo "fresh-debian: this machine's apt knows no Debian archive of its own release" \
    "to take Debian $debian ($codename) from; apt-get update?" >&2
  exit 1
fi
# A release holds the C library and C++ runtime it was built with: the
# current ones, with their security updates.
if [ "$release" != no ] && ! grep -q " $codename-security main\$" <<<"$sources"; then
  echo "fresh-debian: a release needs Debian's security suite ($codename-security)," \
    "which this machine's apt doesn't use" >&2
  exit 1
fi

root=$(mktemp -d "${TMPDIR:-/var/tmp}/setup-test-fresh.XXXXXX")
inside=
cleanup() {
  # unshare blocks SIGINT and SIGTERM while it waits for its child: SIGKILL
  # ends it, and --kill-child then the namespace's first process, and with
  # it every other.
  if [ -n "$inside" ]; then
    kill -KILL "$inside" 2>/dev/null || true
    wait "$inside" 2>/dev/null || true
  fi
  # Every mount was made in a namespace that is gone by now, so this machine
  # sees plain folders; --one-file-system keeps rm on the root's own.
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Whether a user namespace gets a binfmt_misc of its own here: then the
# root gets one, empty until its install-deps.sh registers qemu-user there.
# Otherwise it shares the machine's registrations, which stay as they are.
if unshare --user --map-root-user --mount \
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
  own_user_namespace=yes
  say "the root registers qemu-user in a binfmt_misc of its own (a user namespace)"
else
  own_user_namespace=no
  # shellcheck disable=SC2016 # expanded by binfmt_misc's sh
  shared=$(binfmt_misc 'for entry in qemu-*; do
    [ ! -e "$entry" ] || printf "%s (%s, flags %s) " "$entry" \
      "$(sed -n "s/^interpreter //p" "$entry")" "$(sed -n "s/^flags: //p" "$entry")"
  done')
  say "this kernel gives a root no binfmt_misc of its own: the root shares" \
    "this machine's qemu-user registrations, left as they are: ${shared:-none}" \
    "(one whose interpreter isn't static, with flag F, fails in the root)"
fi

# mmdebstrap mounts into the root while it works: in a namespace of its own.
step "make a Debian $debian ($codename) root (mmdebstrap, minbase)" \
  unshare --mount --propagation private -- mmdebstrap --quiet --variant=minbase \
  --include=git,ca-certificates,sudo "$codename" "$root" - <<<"$sources"

# What a booted machine has and mmdebstrap leaves out.
ln -sf ../proc/self/mounts "$root/etc/mtab"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
  "$(hostname)" >"$root/etc/hosts"
# This machine's trust store: the authorities it adds to Debian's, which
# update-ca-certificates adds inside. Its proxy settings: apt's, and the
# usual variables.
if [ -d /usr/local/share/ca-certificates ]; then
  find /usr/local/share/ca-certificates -name '*.crt' \
    -exec cp -L {} "$root/usr/local/share/ca-certificates/" \;
fi
apt-config dump | grep -i '^Acquire::[a-z]*::Proxy ' >"$root/etc/apt/apt.conf.d/90proxy" || true
passed=("CI=${CI:-}")
for name in http_proxy https_proxy ftp_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY; do
  [ -z "${!name:-}" ] || passed+=("$name=${!name}")
done

git -c safe.directory="$project" clone --quiet --no-hardlinks -- "$project" "$root$clone"
say "commit $(git -C "$root$clone" rev-parse --short HEAD), cloned into $clone"

# The release's keys, copied into the root, and removed with it.
secrets=(RELEASE_GPG_KEY= RELEASE_SIGN_CERT= RELEASE_SIGN_KEY=)
if [ "$release" != no ] && [ -n "${SETUP_TEST_GPG_KEY:-}" ]; then
  (umask 077 && gpg --batch --export-secret-keys -- "$SETUP_TEST_GPG_KEY" \
     >"$root/root/release-key.gpg")
  [ -s "$root/root/release-key.gpg" ] ||
    { echo "fresh-debian: no secret key '$SETUP_TEST_GPG_KEY' to export" >&2; exit 1; }
  secrets+=(RELEASE_GPG_KEY="$SETUP_TEST_GPG_KEY")
fi
if [ "$release" != no ] && [ -n "${SETUP_TEST_SIGN_CERT:-}${SETUP_TEST_SIGN_KEY:-}" ]; then
  install -m 0600 -- "$SETUP_TEST_SIGN_CERT" "$root/root/release-cert.pem"
  install -m 0600 -- "$SETUP_TEST_SIGN_KEY" "$root/root/release-cert-key.pem"
  secrets+=(RELEASE_SIGN_CERT=/root/release-cert.pem RELEASE_SIGN_KEY=/root/release-cert-key.pem)
fi

# In the background, so that a signal to this script ends the run at once.
# In a user namespace of its own, the root waits until this script has
# mapped the user and group IDs to themselves (unshare(1) of Debian 12
# maps them only through newuidmap): all but the last, 4294967294, which
# no one uses, as a map of every ID is the first namespace's own, and runc
# takes it for no user namespace (and then sets up what only there it may).
namespaces=(--mount --pid --fork --kill-child --propagation private)
[ "$own_user_namespace" = no ] || namespaces=(--user --cgroup "${namespaces[@]}")
# shellcheck disable=SC2016 # expanded by that bash
OWN_USER_NAMESPACE=$own_user_namespace unshare "${namespaces[@]}" -- bash -euc '
  until [ "$OWN_USER_NAMESPACE" = no ] || [ -n "$(cat /proc/self/uid_map)" ]; do sleep 0.05; done
  '"$(declare -f say waited_cpu step first_needs first_command newcomer enter)"'; enter "$@"' enter \
  "$root" "${passed[@]}" PROJECT_DIR="$clone" PACKAGES="$needs" \
  FIRST_COMMAND="$first" SECOND_COMMAND="$second" RELEASE="$release" \
  "${secrets[@]}" &
inside=$!
if [ "$own_user_namespace" = yes ]; then
  until [ "$(readlink "/proc/$inside/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
    kill -0 "$inside" 2>/dev/null || break
    sleep 0.05
  done
  echo "0 0 4294967294" >"/proc/$inside/uid_map"
  echo "0 0 4294967294" >"/proc/$inside/gid_map"
fi
wait "$inside"
inside=
if [ "$release" != no ]; then
  rm -rf -- "$dist"
  mkdir -p -- "$(dirname -- "$dist")"
  cp -R -- "$root$clone/dist" "$dist"
  say "the release, made in Debian $debian, is in $dist"
fi
