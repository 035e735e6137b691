#!/usr/bin/env bash
# Makes a release: builds every target's packages from scratch, without the
# tests, dated by the last commit (SOURCE_DATE_EPOCH), and fills one folder:
#   Windows x86, x64   setup-test-<version>-win32.zip/.msi, -win64.zip/.msi
#   Linux, each architecture  the tarball, the .deb and the .rpm
#   setup-test-<version>.tar.gz  the source: the commit, as git archive
#                      writes it (dated by the commit), compressed with
#                      gzip -n
#   *.cdx.json         each target's SBOM (CycloneDX), named as its archive:
#                      setup-test-<version>-win32.cdx.json, ...-Linux-x86_64...
#   setup-test-<version>.buildinfo  what built it, in the spirit of Debian's
#                      .buildinfo: the commit, SOURCE_DATE_EPOCH, the Debian
#                      release, and every package installed, with its
#                      version and architecture
#   glibc_<version>.dsc and the files it lists  the source of the C library
#                      inside the Linux executables: Debian's source package
#   setup-test-<version>-oci/, -oci.tar  the container image: an OCI image
#                      layout, and the same as one tar file, with an image
#                      for each Linux architecture (scripts/write-image.sh);
#                      busybox_<version>.dsc and its files, and the glibc
#                      that busybox holds: the source of its shell
#   setup-test-<version>.provenance.json  an in-toto Statement with a SLSA
#                      provenance v1 predicate: every file of the release,
#                      subfolders too, with its SHA-256, and the commit, the
#                      build record and each package it lists, and the builder
#   RELEASE-NOTES.md   this version's section of CHANGELOG.md, with the commit
#   SHA256SUMS         the sum of every file at the top, as sha256sum -c reads it
# and, when it is signed (SETUP_TEST_GPG_KEY), with that key:
#   SHA256SUMS.asc     a detached, armoured signature of SHA256SUMS
#   *.provenance.json.asc  one of the provenance (an OpenPGP signature: no
#                      Debian tool signs an in-toto Statement as DSSE with an
#                      OpenPGP key and verifies it)
#   *.rpm              signed (rpmsign)
#   dists/stable/      an apt repository of the .deb files: suite stable,
#                      component main, Release signed as InRelease and
#                      Release.gpg
#   repodata/          a dnf repository of the .rpm files (createrepo_c),
#                      repomd.xml signed as repomd.xml.asc
#   setup-test-archive-keyring.gpg, .asc  the public key, for apt's
#                      Signed-By and for rpm and dnf
#   setup-test-<version>-oci.sigstore/  the image's signatures, for
#                      podman's and skopeo's signedBy policy, as a lookaside
#                      store holds them (sign_image below)
# The same commit gives the same bytes wherever the same packages build it;
# scripts/fresh-debian.sh --release makes it in a pristine Debian. It stops
# before building when CHANGELOG.md has no section for project()'s version,
# or README names another, or [Unreleased] holds entries, which are released
# under a new version first (cmake/check-version.cmake).
#
# Usage: scripts/release.sh [-t] [-o DIST] [-b BUILD_ROOT] [PRESET...]
#   -t          a trial, as the tests and CI make one of any commit: it
#               releases even when [Unreleased] holds entries, or when
#               the archive doesn't serve glibc's source, and says so;
#               never publish one
#   DIST        the folder to fill, emptied first (dist)
#   BUILD_ROOT  where each preset is built (build/release)
#   PRESET      the configure presets to build (all four release targets)
# Optional signing, from the environment:
#   SETUP_TEST_SIGN_CERT, SETUP_TEST_SIGN_KEY  PEM files: Authenticode
#       signatures of the Windows executables and installers (osslsigncode)
#   SETUP_TEST_GPG_KEY  a secret key in the caller's keyring (GNUPGHOME as
#       usual), Ed25519 or RSA: see "The release key" below
set -euo pipefail
# CPack names files through the locale (libarchive): in the POSIX locale,
# which a new machine starts in, it can't package below a folder whose name
# isn't ASCII. Where order or format matters, the commands below say
# LC_ALL=C.
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
# Who makes a release, as its provenance names the builder: this script, in
# a Debian release that the provenance's id ends with.
builder=https://setup-test.example.org/release.sh
# The name that the container image is published under, as its signature
# names it; and where its source is, as its annotations say.
image_name=setup-test.example.org/setup-test
image_source=https://setup-test.example.org
# Prints a variable of a build's CPack settings: what CMake made of project().
cpack_setting() {  # build folder, variable
  cmake -D "config=$1/CPackConfig.cmake" -D "name=$2" -P "$root/cmake/print-setting.cmake"
}
dist=$root/dist
build_root=$root/build/release
trial=OFF
while getopts to:b: option; do
  case $option in
    t) trial=ON ;;
    o) dist=$(realpath -m -- "$OPTARG") ;;
    b) build_root=$(realpath -m -- "$OPTARG") ;;
    *) sed -n '/^# Usage/,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
presets=("$@")
cd "$root"

# Before anything is built: the documents name the version being released.
if [ "$trial" = ON ]; then
  echo "release: a trial, not to publish: CHANGELOG.md's [Unreleased] is not checked"
fi
cmake -D SOURCE_DIR="$root" -D RELEASE="$([ "$trial" = ON ] && echo OFF || echo ON)" \
  -P cmake/check-version.cmake ||
  { echo "release: the version check above failed; nothing was built" >&2; exit 1; }
# Every target by default: both Windows ones, x86_64, and each other Linux
# architecture that CMakePresets.json has a linux-<architecture> preset
# for. A release needs each architecture's libraries; a trial goes on
# without those that install-deps.sh left out, and says so.
if [ "${#presets[@]}" -eq 0 ]; then
  presets=(mingw-x86 mingw-x64 linux-x64)
  for preset in $(cmake --list-presets | sed -n 's/^ *"\(linux-[a-z0-9]*\)".*/\1/p'); do
    [ "$preset" != linux-x64 ] || continue
    if dpkg-query -W -f='${Status}' "libc6-dev:${preset#linux-}" 2>/dev/null |
        grep -q 'ok installed'; then
      presets+=("$preset")
    elif [ "$trial" = ON ]; then
      echo "release: a trial without $preset: no libc6-dev:${preset#linux-} here"
    else
      echo "release: $preset needs libc6-dev:${preset#linux-} (scripts/install-deps.sh)" >&2
      exit 1
    fi
  done
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
  { echo "release: needs a git checkout, to date the release by its last commit" >&2; exit 1; }
export SOURCE_DATE_EPOCH
# The commit released, which the build record, the notes and the
# provenance name.
commit=$(git rev-parse HEAD)

# The release key: one secret key, which gpg signs with through its newest
# usable signing (sub)key. That must be Ed25519 or RSA, whose signatures of
# the same bytes at the same time are the same bytes; DSA and ECDSA ones
# hold a random number, so two releases of one commit would differ. Every
# signature is dated at the commit, or when the signing key was made if
# that is later (a signature can't predate its key).
fingerprint=
if [ -n "${SETUP_TEST_GPG_KEY:-}" ]; then
  keys=$(gpg --batch --with-colons --list-secret-keys -- "$SETUP_TEST_GPG_KEY" 2>/dev/null) ||
    { echo "release: no secret key '$SETUP_TEST_GPG_KEY' in the keyring" >&2; exit 1; }
  [ "$(grep -c '^sec:' <<<"$keys")" = 1 ] ||
    { echo "release: '$SETUP_TEST_GPG_KEY' names more than one key; give a fingerprint" >&2
      exit 1; }
  fingerprint=$(awk -F: '$1 == "fpr" { print $10; exit }' <<<"$keys")
  # Each key that can sign and is neither expired, revoked nor disabled:
  # its creation time and algorithm (RFC 4880: 1 RSA, 22 EdDSA).
  read -r created algorithm < <(awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s/ &&
      $2 !~ /[erdi]/ { print $6, $4 }' <<<"$keys" | sort -n | tail -n 1) ||
    { echo "release: key $fingerprint has no usable signing key" >&2; exit 1; }
  case $algorithm in
    1 | 22) ;;
    *) echo "release: key $fingerprint signs with algorithm $algorithm, whose signatures" \
         "differ on every run; use an Ed25519 or RSA key" >&2
       exit 1 ;;
  esac
  signing_time=$((created > SOURCE_DATE_EPOCH ? created : SOURCE_DATE_EPOCH))
fi
# Signs with the release key at the release's signing time: gpg's options.
gpg_sign() {
  local output
  output=$(gpg --batch --yes --local-user "$fingerprint" --digest-algo SHA512 \
             --faked-system-time "$signing_time!" "$@" 2>&1) ||
    { echo "$output" >&2; echo "release: signing failed" >&2; exit 1; }
}
windows_signing=()
if [ -n "${SETUP_TEST_SIGN_CERT:-}${SETUP_TEST_SIGN_KEY:-}" ]; then
  windows_signing=(-D "SETUP_TEST_SIGN_CERT=${SETUP_TEST_SIGN_CERT:-}"
                   -D "SETUP_TEST_SIGN_KEY=${SETUP_TEST_SIGN_KEY:-}")
fi

# In the current folder, dist: the public key, the .rpm files signed, and
# apt and dnf repositories of the packages there, with the folder as the
# root of both. Every file and time in them comes from the packages and
# SOURCE_DATE_EPOCH.
write_repositories() {
  local suite=dists/stable architectures output
  local debs=(*.deb) rpms=(*.rpm)
  gpg --batch --export --export-options export-minimal "$fingerprint" \
    >setup-test-archive-keyring.gpg
  gpg --batch --armor --export --export-options export-minimal "$fingerprint" \
    >setup-test-archive-keyring.asc
  if [ -e "${rpms[0]}" ]; then
    output=$(rpmsign --addsign --define "__gpg $(command -v gpg)" \
               --define "_gpg_name $fingerprint" \
               --define "_gpg_sign_cmd_extra_args --batch --faked-system-time=$signing_time!" \
               "${rpms[@]}" 2>&1 </dev/null) ||
      { echo "$output" >&2; echo "release: rpmsign failed" >&2; exit 1; }
    touch --no-create --date="@$SOURCE_DATE_EPOCH" "${rpms[@]}"  # the metadata holds the times
    createrepo_c --quiet --no-database --revision "$SOURCE_DATE_EPOCH" \
      --set-timestamp-to-revision .
    gpg_sign --armor --output repodata/repomd.xml.asc --detach-sign repodata/repomd.xml
  fi
  if [ -e "${debs[0]}" ]; then
    architectures=$(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Architecture; done |
                      LC_ALL=C sort -u | paste -s -d ' ')
    for architecture in $architectures; do
      mkdir -p "$suite/main/binary-$architecture"
      apt-ftparchive --arch "$architecture" packages . >"$suite/main/binary-$architecture/Packages"
    done
    # Written outside the suite's folder, which apt-ftparchive lists: a
    # Release there would list itself, half written.
    (cd "$suite" && apt-ftparchive -o APT::FTPArchive::Release::Origin=setup-test \
       -o APT::FTPArchive::Release::Label=setup-test -o APT::FTPArchive::Release::Suite=stable \
       -o APT::FTPArchive::Release::Codename=stable -o APT::FTPArchive::Release::Components=main \
       -o APT::FTPArchive::Release::Architectures="$architectures" \
       -o APT::FTPArchive::Release::Date="$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")" \
       release .) >Release.new
    mv Release.new "$suite/Release"
    gpg_sign --clearsign --output "$suite/InRelease" "$suite/Release"
    gpg_sign --armor --output "$suite/Release.gpg" --detach-sign "$suite/Release"
  fi
}

# The container image's signatures, as podman and skopeo verify them with a
# signedBy policy ("simple signing"): for the image index and for each
# architecture's image, which they check one by one, an OpenPGP message
# holding what is signed, the manifest's digest under the name that the
# image is published with, in the folder and file that their lookaside
# store reads (registries.d), beside the layout.
sign_image() {  # the layout's folder
  local index digest folder
  index=$(jq -r '.manifests[0].digest' "$1/index.json")
  for digest in "$index" $(jq -r '.manifests[].digest' "$1/blobs/sha256/${index#sha256:}"); do
    folder=$1.sigstore/setup-test@${digest/:/=}
    mkdir -p "$folder"
    jq -n -c --arg reference "$image_name:$version" --arg digest "$digest" \
      --argjson timestamp "$signing_time" '
      {critical: {identity: {"docker-reference": $reference},
                  image: {"docker-manifest-digest": $digest},
                  type: "atomic container signature"},
       optional: {creator: "setup-test release.sh", timestamp: $timestamp}}' >"$folder.payload"
    gpg_sign --output "$folder/signature-1" --sign "$folder.payload"
    rm "$folder.payload"
  done
}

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

# The build record: nothing in it depends on the folder, the clock or the
# user, so two releases of one commit made with the same packages match. In
# a subshell, which os-release's variables don't leave.
write_build_record() (
  local tree=clean
  [ -z "$(git -C "$root" --no-optional-locks status --porcelain --untracked-files=no)" ] || tree=modified
  # shellcheck source=/dev/null # this machine's
  . /etc/os-release
  echo "Format: 1.0"
  echo "Source: setup-test"
  echo "Version: $version"
  echo "Git-Commit: $commit"
  echo "Git-Tree: $tree"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Build-Origin: $(dpkg-vendor --query Vendor)"
  echo "Build-Distribution: ${PRETTY_NAME:-unknown}"
  [ ! -e /etc/debian_version ] || echo "Build-Debian-Version: $(cat /etc/debian_version)"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Installed-Build-Depends:"
  dpkg-query -W -f '${db:Status-Abbrev} ${Package}:${Architecture} (= ${Version})\n' |
    awk '$1 == "ii" { $1 = ""; print }' | LC_ALL=C sort | sed '$! s/$/,/'
)

# The corresponding source of what the release holds under the LGPL or
# the GPL, in the current folder: Debian's source packages of exactly the
# versions inside, which Debian's archive drops once superseded. The C
# library inside the Linux executables (LGPL-2.1 section 6), as their SBOMs
# name it, and what write-image.sh lists for the container image. One
# fetch, which reads the archive's source lists once.
fetch_sources() {  # the file of "package version" lines that the image needs
  local glibc sources pairs=()
  # Each Linux SBOM names it as debian:source, "glibc <version>".
  glibc=$(cat ./*-Linux-*.cdx.json 2>/dev/null | grep -o '"glibc [^" ]*"' | tr -d '"' |
            sort -u) || true
  [ "$(wc -l <<<"$glibc")" -le 1 ] ||
    { echo "release: the Linux executables hold different glibc versions:" \
        "$(paste -s -d ' ' <<<"$glibc")" >&2
      exit 1; }
  sources=$(cat - "$1" <<<"$glibc" 2>/dev/null | sed '/^$/d' | LC_ALL=C sort -u)
  [ -n "$sources" ] || return 0  # no static C library inside, no image
  while read -r package package_version; do
    pairs+=("$package" "$package_version")
  done <<<"$sources"
  echo "release: fetching the source of $(paste -s -d ',' <<<"$sources" | sed 's/,/, /g')"
  "$root/scripts/fetch-debian-source.sh" "${pairs[@]}" . >/dev/null || true
  while read -r package package_version; do
    [ ! -e "${package}_${package_version#*:}.dsc" ] || continue
    if [ "$trial" = ON ]; then
      echo "release: a trial, without $package $package_version's source; a release would" \
        "stop here" >&2
    else
      echo "release: a release must carry $package $package_version's source (LGPL-2.1" \
        "section 6, GPL-2.0 section 3)" >&2
      exit 1
    fi
  done <<<"$sources"
}

cd "$dist"
image_sources=$(mktemp)
trap 'rm -f "$image_sources"' EXIT
if compgen -G '*.deb' >/dev/null; then
  "$root/scripts/write-image.sh" "$version" "$commit" \
    "$image_source/setup-test-$version.tar.gz" "$image_sources"
  [ -z "$fingerprint" ] || sign_image "setup-test-$version-oci"
fi
fetch_sources "$image_sources"
# The commit's own files, whatever else is in the tree.
git -C "$root" archive --format=tar --prefix="setup-test-$version/" HEAD |
  gzip -9 -n >"setup-test-$version.tar.gz"
write_build_record >"setup-test-$version.buildinfo"
if [ -n "$fingerprint" ]; then
  write_repositories
fi
cmake -D CHANGELOG="$root/CHANGELOG.md" -D FORMAT=notes -D VERSION="$version" \
  -D COMMIT="$commit" -D PACKAGE=setup-test \
  -D OUTPUT="$dist/RELEASE-NOTES.md" -P "$root/cmake/changelog.cmake"
# The provenance: every file made so far, and what made them.
# shellcheck source=/dev/null # this machine's
cmake -D DIST=. -D OUTPUT="setup-test-$version.provenance.json" \
  -D BUILD_RECORD="setup-test-$version.buildinfo" -D COMMIT="$commit" \
  -D VERSION="$version" \
  -D BUILDER="$builder/debian-$(. /etc/os-release && echo "${VERSION_ID:-unknown}")" \
  -P "$root/cmake/write-provenance.cmake"
if [ -n "$fingerprint" ]; then
  gpg_sign --armor --output "setup-test-$version.provenance.json.asc" \
    --detach-sign "setup-test-$version.provenance.json"
fi
mapfile -t packages < <(find . -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | LC_ALL=C sort)
sha256sum -- "${packages[@]}" >SHA256SUMS
if [ -n "$fingerprint" ]; then
  gpg_sign --armor --output SHA256SUMS.asc --detach-sign SHA256SUMS
else
  echo "release: unsigned (no SETUP_TEST_GPG_KEY): no SHA256SUMS.asc, apt or dnf repository"
fi
echo "release: setup-test $version in $dist:"
ls -l
