#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12 (x86_64), registers
# qemu-i386 so that 32-bit Wine runs where the kernel can't run 32-bit code,
# and prepares what the reproducibility test varies (a second user, FUSE).
# Safe to run again: it installs and changes only what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- "$0" "$@"
fi
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ python3 llvm-14            # native build, tests, PE reader
  clang libc++-14-dev libc++abi-14-dev             # Clang with libc++
  binutils-aarch64-linux-gnu                       # Linux arm64: Clang, its linker,
  libc6-dev:arm64 libstdc++-12-dev:arm64           #   Debian's own arm64 libraries
  g++-mingw-w64-i686 g++-mingw-w64-x86-64          # cross compilers
  tar gzip zip wixl msitools                       # packages, the Windows installer
  dpkg-dev fakeroot lintian rpm rpmlint            # .deb and .rpm, and their linters
  mandoc groff-base man-db gnupg                   # the man page; release signatures
  apt-utils createrepo-c dnf                       # release repositories, their clients
  osslsigncode openssl                             # optional signing and its test
  wine wine64 wine32:i386 qemu-user                # Windows runtime; 32-bit under emulation
  python3-pyte util-linux strace                   # screens; mounts over /bin/sh; held writes
  dash bash busybox mksh posh yash zsh ksh         # every shell Debian offers as /bin/sh
  reprotest diffoscope-minimal faketime disorderfs fuse3 sudo  # reproducibility
  checksec lld                                     # hardening; the SBOM from lld's map
  shellcheck clang-format codespell                # lint
  hyperfine time                                   # benchmark
)
# Node.js for the SBOM test's validator: Debian's, with Debian's npm. A
# Node.js from elsewhere that brings its own npm (NodeSource's conflicts with
# Debian's) is left as it is.
command -v npm >/dev/null || packages+=(nodejs npm)

# i386 for 32-bit Wine, arm64 for the arm64 build's libraries.
for architecture in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    dpkg --add-architecture "$architecture"
  fi
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# CycloneDX's reference library and the schema packages that its validator
# needs, for the SBOM test, at the versions tests/sbom/package-lock.json
# pins, which Debian 12's Node.js 18 runs: a package whose engines refuse
# this Node.js fails the install. The library's XML support (a native
# module) is optional, and not wanted: the SBOM is JSON.
validator=/usr/local/lib/setup-test/sbom-validator
if ! cmp -s tests/sbom/package-lock.json "$validator/package-lock.json" ||
   ! [ -d "$validator/node_modules/@cyclonedx/cyclonedx-library" ]; then
  rm -rf "$validator"
  mkdir -p "$validator"
  cp tests/sbom/package.json tests/sbom/package-lock.json "$validator/"
  (cd "$validator" && npm ci --no-audit --no-fund --omit=optional --engine-strict --loglevel=warn)
fi

# i386 ELF executables and shared objects (e_type 2 or 3) go to qemu-i386.
# F: the kernel opens the interpreter now, so it works in any mount namespace.
# Where this is refused (a container without the rights), the 32-bit Wine
# tests say why they skip.
binfmt=/proc/sys/fs/binfmt_misc
register_qemu_i386() {
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" || return
  [ -e "$binfmt/qemu-i386" ] ||
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
      > "$binfmt/register"
}
register_qemu_i386 || echo "warning: could not register qemu-i386 with binfmt_misc" >&2

# reprotest builds a second time as another user, with disorderfs (FUSE)
# shuffling the order in which folders list their files.
builder=setup-test-builder
id -u "$builder" >/dev/null 2>&1 ||
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$builder"
# Debian's udev gives /dev/fuse mode 0666; a container without udev may not.
if [ -c /dev/fuse ] && ! [ "$(stat -c %a /dev/fuse)" = 666 ]; then
  chmod 0666 /dev/fuse
fi
