#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 13 or 12 (x86_64), from
# the release's own archive under the names it has (but npm and the SBOM
# validator, from the npm registry at pinned versions), registers qemu-user
# for the architectures that the kernel can't run, and
# prepares what the reproducibility test varies (a second user, FUSE).
# Safe to run again: it installs and changes only what is missing. Each
# change to the machine beyond its packages is marked "Changes the
# machine:", with the names that HACKING's account of it must use
# (cmake/check-install-deps.cmake checks both).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- "$0" "$@"
fi
cd "$(dirname "$0")/.."

# The release's default versions, by their unversioned names.
packages=(
  cmake ninja-build make g++ python3 llvm          # native build (README: make), tests, PE reader
  clang libc++-dev libc++abi-dev                   # Clang with libc++
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32  # cross compilers (the win32 threads)
  tar gzip zip wixl msitools                       # packages, the Windows installer
  dpkg-dev fakeroot lintian rpm rpmlint            # .deb and .rpm, and their linters
  mandoc groff-base man-db gnupg gpgv              # the man page; release signatures
  umoci jq skopeo docker-registry runc podman      # the container image; its registry, runtimes
  apt-utils createrepo-c dnf                       # release repositories, their clients
  libarchive-tools zstd                            # the Arch Linux package (bsdtar, zstd)
  pacman-package-manager makepkg                   # its repository (repo-add), client, vercmp
  python3-apt                                      # the packages that made a release
  osslsigncode openssl                             # optional signing and its test
  wine wine64 wine32:i386 qemu-user qemu-user-static  # Windows runtime; emulation
  python3-pyte util-linux strace                   # screens; mounts over /bin/sh; held writes
  dash bash busybox mksh posh zsh ksh              # the shells for /bin/sh (and yash below)
  reprotest diffoscope-minimal faketime disorderfs fuse3 sudo  # reproducibility
  checksec lld                                     # hardening; the SBOM from lld's map
  shellcheck clang-format codespell                # lint
  hyperfine time                                   # benchmark
)
# Node.js for the SBOM test's validator: Debian's, or one from elsewhere
# that is already here (NodeSource's conflicts with Debian's); and curl, which
# fetches npm (below).
command -v node >/dev/null || packages+=(nodejs)
packages+=(curl)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
# A package that the archive holds; not one that is only provided by
# others (Debian 12's binutils-gold, which binutils provides). grep reads
# it all: with -q it would stop early, and pipefail take apt-cache's SIGPIPE
# for a failure.
offered() { apt-cache show --no-all-versions "$1" 2>/dev/null | grep '^Package:' >/dev/null; }
# The archive's lists, read once a run, and only when needed: for a package
# to install, or to know what the archive offers on a machine whose lists
# were never read (or were removed, as container images do).
lists_read=no
read_lists() {
  [ "$lists_read" = yes ] || apt-get update -q
  lists_read=yes
}
# shellcheck disable=SC2016 # apt's field, not the shell's
for list in $(apt-get indextargets --format '$(FILENAME)' 'Created-By: Packages') none; do
  [ -e "$list" ] && break
done
[ "$list" != none ] || read_lists

# The Linux builds for other architectures (platforms.txt: those that an
# emulator runs): each links Debian's own libraries of that architecture
# (multiarch), with its binutils, and runs through its qemu-user. i386 also
# runs 32-bit Wine. An architecture that this release's archive doesn't
# release (riscv64 before Debian 13) is left out.
# shellcheck source=scripts/platforms.sh
. scripts/platforms.sh
linux_targets=()  # "architecture triple qemu"
while read -r system architecture triple emulator; do
  if [ "$system" = Linux ] && [ "$emulator" != - ]; then
    linux_targets+=("$architecture $triple $emulator")
  fi
done < <(platforms system debian triple emulator)
targets=()  # those of them that this release has
released=" $(released_architectures) "
# Changes the machine: dpkg --add-architecture
for target in "${linux_targets[@]}"; do
  read -r architecture _ _ <<<"$target"
  if [ "$released" != "  " ] && [[ $released != *" $architecture "* ]]; then
    echo "install-deps: this Debian release has no $architecture; its build is left out"
    continue
  fi
  targets+=("$target")
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    dpkg --add-architecture "$architecture"
    lists_read=stale
  fi
done
[ "$lists_read" != stale ] || { lists_read=no; read_lists; }
# install_missing PACKAGE...: those of them that are not installed yet.
install_missing() {
  local p missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  read_lists
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Where the release has them. Gold is a package of its own from Debian 13
# on (Debian 12's binutils holds it). yash is a shell that Debian 13 doesn't
# offer: the tests leave out a shell that the release lacks.
offered binutils-gold && packages+=(binutils-gold)
if offered yash; then
  packages+=(yash)
elif ! installed yash; then
  echo "install-deps: this Debian release offers no yash; the tests run the other shells"
fi
install_missing "${packages[@]}"

# Each architecture's C and C++ libraries, of the GCC version that Clang
# links native programs with, so that Clang selects the same version there.
# Multiarch installs a library only at the same version for every
# architecture: where the archive holds another version of the C library
# for an architecture than for this machine's (a security update not yet
# built there), its build is left out, with the reason.
native_libgcc=$(realpath "$(clang++ -print-libgcc-file-name)")
gcc_version=$(basename "$(dirname "$native_libgcc")")
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p'; }
native_libc=$(candidate libc6)
libraries=()
downloads=()  # "architecture package..." of those that apt must fetch
fetched=()    # their packages, all together
for target in "${targets[@]}"; do
  read -r architecture triple _ <<<"$target"
  wanted=("binutils-$triple" "libc6-dev:$architecture"
    "libstdc++-$gcc_version-dev:$architecture")
  libc=$(candidate "libc6:$architecture")
  if installed "libc6-dev:$architecture"; then
    libraries+=("${wanted[@]}")
  elif [ "$libc" != "$native_libc" ]; then
    echo "install-deps: the archive's libc6:$architecture is ${libc:-missing}, not this" \
      "machine's $native_libc, and multiarch installs only one version; the" \
      "$architecture build is left out"
  else
    downloads+=("$architecture ${wanted[*]}")
    fetched+=("${wanted[@]}")
  fi
done
# download_only PACKAGE...: whether apt can fetch them all.
download_only() {
  read_lists && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends --download-only "$@" >/dev/null 2>&1
}
# A mirror that lists an architecture's packages but serves no files for it
# (a partial mirror) is an archive without it: one download for all, and
# one an architecture only where that fails.
if [ "${#fetched[@]}" -gt 0 ] && download_only "${fetched[@]}"; then
  libraries+=("${fetched[@]}")
else
  for download in "${downloads[@]}"; do
    read -r architecture packages_of <<<"$download"
    read -r -a packages_of <<<"$packages_of"
    if download_only "${packages_of[@]}"; then
      libraries+=("${packages_of[@]}")
    else
      echo "install-deps: the archive lists but doesn't serve the $architecture" \
        "libraries (apt-get could not download them); the $architecture build is left out"
    fi
  done
fi
install_missing "${libraries[@]}"

# CycloneDX's reference library and the schema packages that its validator
# needs, for the SBOM test, at the versions tests/sbom/package-lock.json
# pins, which Debian 12's Node.js 18 runs: a package whose engines refuse
# this Node.js fails the install. The library's XML support (a native
# module) is optional, and not wanted: the SBOM is JSON.
# Changes the machine: /usr/local/lib/setup-test
# They are installed by npm's own release, from the registry, at the
# version and SHA-512 that package.json's packageManager field names (as
# Corepack reads it): Debian's npm package would bring some 300 (Debian 13)
# to 630 (Debian 12) packages of its own. curl honours the proxy variables.
validator=/usr/local/lib/setup-test/sbom-validator
npm_release=$(jq -r '.packageManager' tests/sbom/package.json)
if ! [[ $npm_release =~ ^npm@([0-9][0-9.]*)\+sha512\.([0-9a-f]{128})$ ]]; then
  echo "install-deps: tests/sbom/package.json names no npm@VERSION+sha512.HEX" \
    "as its packageManager" >&2
  exit 1
fi
npm_version=${BASH_REMATCH[1]} npm_sha512=${BASH_REMATCH[2]}
npm=/usr/local/lib/setup-test/npm-$npm_version
if ! [ -e "$npm/bin/npm-cli.js" ]; then
  rm -rf /usr/local/lib/setup-test/npm-*  # another version's, and any half-made one
  mkdir -p "$npm.new"
  curl --fail --silent --show-error --location --proto '=https' --tlsv1.2 --retry 3 \
    --output "$npm.tgz" "https://registry.npmjs.org/npm/-/npm-$npm_version.tgz"
  if ! sha512sum --check --quiet <<<"$npm_sha512  $npm.tgz"; then
    echo "install-deps: npm-$npm_version.tgz from the registry is not the one that" \
      "tests/sbom/package.json names (SHA-512)" >&2
    rm -f "$npm.tgz"
    exit 1
  fi
  tar --extract --gzip --file "$npm.tgz" --directory "$npm.new" --strip-components=1 \
    --no-same-owner
  mv "$npm.new" "$npm"
  rm -f "$npm.tgz"
fi
if ! cmp -s tests/sbom/package-lock.json "$validator/package-lock.json" ||
   ! [ -d "$validator/node_modules/@cyclonedx/cyclonedx-library" ]; then
  rm -rf "$validator"
  mkdir -p "$validator"
  cp tests/sbom/package.json tests/sbom/package-lock.json "$validator/"
  (cd "$validator" && node "$npm/bin/npm-cli.js" ci --no-audit --no-fund --omit=optional \
    --engine-strict --loglevel=warn)
fi

# Each architecture that a build here targets runs through Debian's static
# qemu-user (binfmt_misc): 32-bit Wine, an i386 program, and the container
# image test, which starts each architecture's image in a container that
# holds no emulator. F: the kernel opens the interpreter now, so it works
# in any mount namespace; a static one needs no libraries there. The lines
# are Debian's (/usr/lib/binfmt.d), which leaves out the machine's own
# family: i386 ELF executables and shared objects (e_type 2 or 3) are
# registered here. An entry already there is left as it is (armel's and
# armhf's are one). Where this is
# refused (a container without the rights), the tests that need it say why
# they fail or skip.
# Changes the machine: qemu-user binfmt_misc
binfmt=/proc/sys/fs/binfmt_misc
qemu_i386=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
register_qemu_user() {  # qemu's names for the architectures; prints those it couldn't
  local name line
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || {
    echo "$*"
    return
  }
  for name in "$@"; do
    [ ! -e "$binfmt/qemu-$name" ] || continue
    if [ "$name" = i386 ]; then
      line=$qemu_i386
    else
      line=$(grep '^:' "/usr/lib/binfmt.d/qemu-$name.conf" 2>/dev/null) || { echo "$name"; continue; }
    fi
    printf '%s' "$line" 2>/dev/null >"$binfmt/register" || echo "$name"
  done
}
qemu_names=(i386)  # 32-bit Wine's
for target in "${targets[@]}"; do
  read -r _ _ emulator <<<"$target"
  [[ " ${qemu_names[*]} " == *" ${emulator#qemu-} "* ]] || qemu_names+=("${emulator#qemu-}")
done
unregistered=$(register_qemu_user "${qemu_names[@]}" | paste -s -d ' ')
[ -z "$unregistered" ] ||
  echo "warning: could not register qemu-user with binfmt_misc for: $unregistered" >&2

# reprotest builds a second time as another user, with disorderfs (FUSE)
# shuffling the order in which folders list their files.
# Changes the machine: setup-test-builder
builder=setup-test-builder
id -u "$builder" >/dev/null 2>&1 ||
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$builder"
# Debian's udev gives /dev/fuse mode 0666; a container without udev may not.
# Changes the machine: /dev/fuse 0666
if [ -c /dev/fuse ] && ! [ "$(stat -c %a /dev/fuse)" = 666 ]; then
  chmod 0666 /dev/fuse
fi
