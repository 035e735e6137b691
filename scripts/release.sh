#!/usr/bin/env bash
# Makes a release: builds every target's packages from scratch, without the
# tests, dated by the last commit (SOURCE_DATE_EPOCH), and fills one folder:
#   Windows x86, x64   setup-test-<version>-win32.zip/.msi, -win64.zip/.msi
#   Linux x86_64, arm64  the tarball, the .deb and the .rpm
#   *.cdx.json         each target's SBOM (CycloneDX), named as its archive:
#                      setup-test-<version>-win32.cdx.json, ...-Linux-x86_64...
#   SHA256SUMS         every file's sum, as sha256sum -c reads it
#   RELEASE-NOTES.md   this version's section of CHANGELOG.md
# The same commit gives the same bytes, wherever it is built. It stops
# before building when CHANGELOG.md has no section for project()'s version,
# or README names another (cmake/check-version.cmake).
#
# Usage: scripts/release.sh [-o DIST] [-b BUILD_ROOT] [PRESET...]
#   DIST        the folder to fill, emptied first (dist)
#   BUILD_ROOT  where each preset is built (build/release)
#   PRESET      the configure presets to build (all four release targets)
# Optional signing, from the environment:
#   SETUP_TEST_SIGN_CERT, SETUP_TEST_SIGN_KEY  PEM files: Authenticode
#       signatures of the Windows executables and installers (osslsigncode)
#   SETUP_TEST_GPG_KEY  a key in the caller's keyring (GNUPGHOME as usual):
#       a detached, armoured signature of SHA256SUMS, SHA256SUMS.asc
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Prints a variable of a build's CPack settings: what CMake made of project().
cpack_setting() {  # build folder, variable
  cmake -D "config=$1/CPackConfig.cmake" -D "name=$2" -P "$root/cmake/print-setting.cmake"
}
dist=$root/dist
build_root=$root/build/release
while getopts o:b: option; do
  case $option in
    o) dist=$(realpath -m -- "$OPTARG") ;;
    b) build_root=$(realpath -m -- "$OPTARG") ;;
    *) sed -n '/^# Usage/,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(mingw-x86 mingw-x64 linux-x64 linux-arm64)
cd "$root"

# Before anything is built: the documents name the version being released.
cmake -D SOURCE_DIR="$root" -P cmake/check-version.cmake ||
  { echo "release: the version check above failed; nothing was built" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
  { echo "release: needs a git checkout, to date the release by its last commit" >&2; exit 1; }
export SOURCE_DATE_EPOCH
if [ -n "${SETUP_TEST_GPG_KEY:-}" ]; then
  gpg --batch --list-secret-keys -- "$SETUP_TEST_GPG_KEY" >/dev/null ||
    { echo "release: no secret key '$SETUP_TEST_GPG_KEY' in the keyring" >&2; exit 1; }
fi
windows_signing=()
if [ -n "${SETUP_TEST_SIGN_CERT:-}${SETUP_TEST_SIGN_KEY:-}" ]; then
  windows_signing=(-D "SETUP_TEST_SIGN_CERT=${SETUP_TEST_SIGN_CERT:-}"
                   -D "SETUP_TEST_SIGN_KEY=${SETUP_TEST_SIGN_KEY:-}")
fi

rm -rf "$dist"
mkdir -p "$dist"
for preset in "${presets[@]}"; do
  build=$build_root/$preset
  log=$build_root/$preset.log
  echo "release: $preset"
  rm -rf "$build"
  mkdir -p "$build_root"
  options=(-D SETUP_TEST_DEVELOPER_MODE=OFF)
  case $preset in mingw-*) options+=("${windows_signing[@]}") ;; esac
  if ! { cmake --preset "$preset" -B "$build" "${options[@]}" &&
         cmake --build "$build" --target package; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "release: $preset failed; its whole log is $log" >&2
    exit 1
  fi
  find "$build/packages" -maxdepth 1 -type f \
    \( -name '*.zip' -o -name '*.msi' -o -name '*.tar.gz' -o -name '*.deb' -o -name '*.rpm' \) \
    -exec cp -- {} "$dist/" \;
  # The SBOM that every package of this target holds, as an install writes it.
  cmake --install "$build" --prefix "$build/sbom" >>"$log"
  sbom=$(find "$build/sbom" -name setup-test.cdx.json)
  cp -- "$sbom" "$dist/$(cpack_setting "$build" CPACK_PACKAGE_FILE_NAME).cdx.json"
done
version=$(cpack_setting "$build" CPACK_PACKAGE_VERSION)

cd "$dist"
mapfile -t packages < <(find . -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | LC_ALL=C sort)
sha256sum -- "${packages[@]}" >SHA256SUMS
cmake -D CHANGELOG="$root/CHANGELOG.md" -D FORMAT=notes -D VERSION="$version" \
  -D PACKAGE=setup-test -D OUTPUT="$dist/RELEASE-NOTES.md" -P "$root/cmake/changelog.cmake"
if [ -n "${SETUP_TEST_GPG_KEY:-}" ]; then
  gpg --batch --yes --armor --local-user "$SETUP_TEST_GPG_KEY" \
    --output SHA256SUMS.asc --detach-sign SHA256SUMS
fi
echo "release: setup-test $version in $dist:"
ls -l
