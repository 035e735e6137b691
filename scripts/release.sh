#!/usr/bin/env bash
# Makes a release: builds every target's packages from scratch, without the
# tests, dated by the last commit (SOURCE_DATE_EPOCH), and fills one folder.
# Every file that the project makes is named by the release's name, <name>:
# the version and the packaging revision, 1.1.0-1
# (cmake/release-version.cmake); the .deb and the .rpm as Debian and rpm
# name them, by the same version and revision. The key's files, Debian's
# source packages and the repositories' keep their own names.
#   Windows x86, x64   setup-test-<name>-win32.zip/.msi, -win64.zip/.msi
#   Linux, each architecture  the tarball, the .deb and the .rpm; the Arch
#                      Linux package where platforms.txt names the
#                      architecture (cmake/pacman-package.cmake)
#   setup-test-<name>.tar.gz  the source: the commit, as git archive
#                      writes it (dated by the commit), compressed with
#                      gzip -n
#   *.cdx.json         each target's SBOM (CycloneDX), named as its archive:
#                      setup-test-<name>-win32.cdx.json, ...-Linux-x86_64...
#   setup-test-<name>.build-record  what built it, in fields as Debian's
#                      .buildinfo has them but a format of its own (not a
#                      deb-buildinfo(5) file): the commit, SOURCE_DATE_EPOCH,
#                      the publication time, the Debian release, and every
#                      package installed, with its version and architecture
#   glibc_<version>.dsc and the files it lists  the source of the C library
#                      inside the Linux executables: Debian's source package
#   setup-test-<name>-oci/, -oci.tar  the container image: an OCI image
#                      layout, and the same as one tar file, with an image
#                      for each Linux architecture (scripts/write-image.sh);
#                      busybox_<version>.dsc and its files, and the glibc
#                      that busybox holds: the source of its shell
#   setup-test-<name>.provenance.json  an in-toto Statement with a SLSA
#                      provenance v1 predicate: every file of the release,
#                      subfolders too, but the sums, their signature and the
#                      provenance's own, with its SHA-256, and the commit, each
#                      package that the build record lists and each
#                      busybox-static that the image is made of (with the
#                      SHA-256 of its .deb and the archive's vendor where an
#                      index lists that version, pkg:generic where none
#                      does), and the builder; the build record as a
#                      byproduct
#   setup-test-<name>.notes.md  the release notes: this version's section
#                      of CHANGELOG.md, with the commit, and each target's
#                      packages
#   setup-test-<name>.SHA256SUMS  the sum of every file at the top, as
#                      sha256sum -c reads it
# and, when it is signed (SETUP_TEST_GPG_KEY), with that key:
#   setup-test-<name>.SHA256SUMS.asc  a detached, armoured signature of the sums
#   *.provenance.json.asc  one of the provenance (an OpenPGP signature: no
#                      Debian tool signs an in-toto Statement as DSSE with an
#                      OpenPGP key and verifies it)
#   *.rpm              signed (rpmsign)
#   dists/stable/      an apt repository of the .deb files: suite stable
#                      (a trial's: dists/trial, suite trial), component
#                      main, Release signed as InRelease and Release.gpg
#   repodata/          a dnf repository of the .rpm files (createrepo_c),
#                      repomd.xml signed as repomd.xml.asc
#   *.pkg.tar.zst.sig  each Arch Linux package's detached signature
#   archlinux/<arch>/  an Arch Linux repository of that architecture's
#                      packages, with their signatures, and its database,
#                      setup-test.db (cmake/pacman-package.cmake), signed
#                      as setup-test.db.sig
#   setup-test-archive-keyring.gpg, .asc  the public key, for apt's
#                      Signed-By and for rpm and dnf
#   setup-test-<name>-oci.sigstore/  the image's signatures, for
#                      podman's and skopeo's signedBy policy, as a lookaside
#                      store holds them (sign_image below)
# The same commit gives the same bytes wherever the same packages build it;
# scripts/fresh-debian.sh --release makes it in a pristine Debian. Before it
# builds, it checks, and names every problem at once: CHANGELOG.md has a
# section for project()'s version, README names no other, [Unreleased]
# holds no entries, which are released under a new version first
# (cmake/check-version.cmake); publisher.txt holds no placeholder; the key
# is the one that it names, and its signing subkey doesn't expire soon; and
# the commit has its tag, signed with that key.
#
# The release is a list of stages, each a function below, run in order:
#   targets       each target's packages and SBOM, built from scratch
#   image         the container image, signed when the release is
#   sources       the Debian source packages of what the release holds
#   tarball       the source tarball
#   record        the build record
#   repositories  the apt, dnf and Arch Linux repositories, the .rpm and
#                 Arch Linux packages signed (signed only)
#   notes         the release notes
#   provenance    the provenance, signed when the release is
#   sums          the sums, signed when the release is
# Each stage reads what the earlier ones made from the release's list
# (BUILD_ROOT/release.list; scripts/release-list.sh says what it holds)
# and adds what it makes; where one fails, the release says which.
#
# Usage: scripts/release.sh [-t] [-c] [-o DIST] [-b BUILD_ROOT] [-r EARLIER] [-p PUBLISHED]
#                           [PRESET...]
#   -c          checks, and stops: the checks of the source, publisher.txt
#               and the key that a release makes before it builds anything,
#               each problem said at once, in a second, on any machine
#               (scripts/fresh-debian.sh --release runs it first)
#   -t          a trial, as the tests and CI make one of any commit: it
#               releases even when [Unreleased] holds entries, without
#               the targets whose libraries aren't here, or without a
#               Debian source package that the archive doesn't serve
#               (glibc's, busybox's), and says so. It never passes for a
#               release: its version sorts below the release that it comes
#               before and names the commit, in every file name, the
#               .deb's and .rpm's version and the image's tag
#               (1.1.1-trial.20261215101010.g124d44a1f6a2-1,
#               cmake/release-version.cmake; an MSI's version is numbers
#               only: it has the release's, and its own product code); its notes are [Unreleased]'s,
#               its apt suite and label and its provenance's builder a
#               trial's. Never publish one.
#   DIST        the folder to fill (dist): new, empty or an earlier
#               release (scripts/release-list.sh says how one is told),
#               which is emptied first; any other is refused
#   BUILD_ROOT  where each preset is built (build/release)
#   EARLIER     the BUILD_ROOT of an earlier release of the same commit,
#               whose targets this one takes instead of building them
#               again (a trial's: another key, or none)
#   PUBLISHED   when the release is published, in seconds since 1970 (now):
#               the apt and dnf repositories' date and the Arch Linux
#               database's file time, which the build record keeps. apt
#               and pacman ignore an index older than the one they have,
#               so a publisher's dates must never go back, whichever commit
#               each release is of; give the same to make the same bytes.
#   PRESET      the configure presets to build, or to take from EARLIER
#               (every target of platforms.txt; a trial, those whose
#               libraries are here; with EARLIER, every target it built)
# Signing, from the environment (a release is signed with the key that
# publisher.txt names; a trial with any, or none):
#   SETUP_TEST_SIGN_CERT, SETUP_TEST_SIGN_KEY  PEM files: Authenticode
#       signatures of the Windows executables and installers (osslsigncode)
#   SETUP_TEST_GPG_KEY  a secret key in the caller's keyring (GNUPGHOME as
#       usual), Ed25519 or RSA: doc/releasing.md, "The release key"
set -euo pipefail
# CPack names files through the locale (libarchive): in the POSIX locale,
# which a new machine starts in, it can't package below a folder whose name
# isn't ASCII. Where order or format matters, the commands below say
# LC_ALL=C.
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/platforms.sh
. "$root/scripts/platforms.sh"
# shellcheck source=scripts/release-list.sh
. "$root/scripts/release-list.sh"
# The publisher's names (publisher.txt): the name that the container image
# is published under, as its signatures name it, and the release key.
# Where the source is, as the image's annotations say, and who makes a
# release, as its provenance names the builder (this script, in a Debian
# release that the provenance's id ends with), come from the homepage, as
# the targets' files.list give it.
# Read as configure reads them: by cmake/publisher.cmake, which gives each
# field and its value, a tab between.
declare -A publisher_fields
publisher_text=$(cmake -D PUBLISHER="$root/publisher.txt" -P "$root/cmake/publisher.cmake")
while IFS=$'\t' read -r field value; do
  publisher_fields[$field]=$value
done <<<"$publisher_text"
publisher() {
  [ -n "${publisher_fields[$1]+set}" ] || { echo "release: publisher.txt names no $1" >&2; exit 1; }
  printf '%s\n' "${publisher_fields[$1]}"
}
image_name=$(publisher image)
# This machine's operating system (cmake/os-release.cmake, the one reader
# of /etc/os-release): the build record's, the provenance's builder's and
# the image's SBOM's.
declare -A os_fields
while IFS=$'\t' read -r field value; do
  os_fields[$field]=$value
done < <(cmake -P "$root/cmake/os-release.cmake")
homepage=
dist=$root/dist
build_root=$root/build/release
earlier=
trial=OFF
published=
check_only=no
while getopts tco:b:r:p: option; do
  case $option in
    p) published=$OPTARG ;;
    c) check_only=yes ;;
    t) trial=ON ;;
    o) dist=$(realpath -m -- "$OPTARG") ;;
    b) build_root=$(realpath -m -- "$OPTARG") ;;
    r) earlier=$(realpath -m -- "$OPTARG") ;;
    *) sed -n '/^# Usage/,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
presets=("$@")
cd "$root"
[ -n "$published" ] || published=$(date +%s)
[[ $published =~ ^[0-9]+$ ]] ||
  { echo "release: -p takes seconds since 1970, not '$published'" >&2; exit 2; }

# Before anything is built, every check, and every problem that they find,
# said at once below.
problems=()
if ! release_folder_reusable "$dist"; then
  problems+=("$dist holds files and is not a release; name an empty or new folder with -o
    (a release empties its folder first)")
fi
# The documents name the version being released.
if [ "$trial" = ON ]; then
  echo "release: a trial, not to publish: CHANGELOG.md's [Unreleased] is not checked"
fi
if ! version_check=$(cmake -D SOURCE_DIR="$root" \
    -D RELEASE="$([ "$trial" = ON ] && echo OFF || echo ON)" -P cmake/check-version.cmake 2>&1)
then
  problems+=("the version check failed: $version_check")
fi
# Every target of platforms.txt by default. A release needs each Linux
# architecture's libraries; a trial goes on without those that
# install-deps.sh left out, and says so.
left_out=()  # the targets that a trial goes without, and why: the notes say so
if [ "${#presets[@]}" -eq 0 ] && [ -z "$earlier" ] && [ "$check_only" = no ]; then
  while read -r preset system architecture emulator; do
    if [ "$system" != Linux ] || [ "$emulator" = - ] ||
        platform_libraries_here "$architecture"; then
      presets+=("$preset")
    elif [ "$trial" = ON ]; then
      echo "release: a trial without $preset: no libc6-dev:$architecture here"
      left_out+=("\`$preset\` (no libc6-dev:$architecture here)")
    else
      problems+=("$preset needs libc6-dev:$architecture (scripts/install-deps.sh)")
    fi
  done < <(platforms preset system debian emulator)
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
  echo "release: needs a git checkout, to date the release by its last commit" >&2; exit 1; }
export SOURCE_DATE_EPOCH
# The commit released, which the build record, the notes and the
# provenance name.
commit=$(git rev-parse HEAD)
# What the targets are built from: the commit, its time and any change to
# the files that it holds. Another release takes an earlier one's targets
# only where that is the same.
source_state="$commit $SOURCE_DATE_EPOCH $(git --no-optional-locks diff HEAD | sha256sum | cut -d ' ' -f 1)"
if [ -n "$earlier" ] && { [ "$earlier" = "$build_root" ] ||
    [ "$(cat "$earlier/release.source" 2>/dev/null)" != "$source_state" ]; }; then
  problems+=("$earlier holds no other release of this source (commit $commit)")
fi

# The release key: one secret key, which gpg signs with through its newest
# usable signing (sub)key. That must be Ed25519 or RSA, whose signatures of
# the same bytes at the same time are the same bytes; DSA and ECDSA ones
# hold a random number, so two releases of one commit would differ. Every
# signature is dated at the commit, or when the signing key was made if
# that is later (a signature can't predate its key).
# A release's signing subkey must not expire within this many days, so
# that users have its keyring long before it does.
expiry_margin=30
fingerprint='' signing_time=$SOURCE_DATE_EPOCH
if [ -n "${SETUP_TEST_GPG_KEY:-}" ]; then
  if ! keys=$(gpg --batch --with-colons --list-secret-keys -- "$SETUP_TEST_GPG_KEY" 2>/dev/null)
  then
    problems+=("no secret key '$SETUP_TEST_GPG_KEY' in the keyring")
  elif [ "$(grep -c '^sec:' <<<"$keys")" != 1 ]; then
    problems+=("'$SETUP_TEST_GPG_KEY' names more than one key; give a fingerprint")
  else
    fingerprint=$(awk -F: '$1 == "fpr" { print $10; exit }' <<<"$keys")
    # The primary's secret stays offline: a release that had it would take
    # it into the root (field 15: "+" where the secret is here).
    if [ "$trial" = OFF ] && awk -F: '$1 == "sec" && $15 == "+" { found = 1 }
        END { exit !found }' <<<"$keys"; then
      problems+=("the primary's secret of $fingerprint is in this keyring: take it away
        first (scripts/release-key take-away FOLDER, doc/releasing.md)")
    fi
    # Each key that can sign and is neither expired, revoked nor disabled:
    # its creation time, algorithm (RFC 4880: 1 RSA, 22 EdDSA) and expiry.
    if ! read -r created algorithm expires < <(awk -F: '($1 == "sec" || $1 == "ssb") &&
        $12 ~ /s/ && $2 !~ /[erdi]/ { print $6, $4, $7 }' <<<"$keys" | sort -n | tail -n 1)
    then
      problems+=("key $fingerprint has no usable signing key")
    else
      case $algorithm in
        1 | 22) ;;
        *) problems+=("key $fingerprint signs with algorithm $algorithm, whose signatures
             differ on every run; use an Ed25519 or RSA key") ;;
      esac
      if [ "$trial" = OFF ] && [ -n "$expires" ] &&
          [ "$expires" -lt $(($(date +%s) + expiry_margin * 86400)) ]; then
        problems+=("the signing key of $fingerprint expires on $(date -u -d "@$expires" +%F),
          within $expiry_margin days: extend it first (doc/releasing.md, 'The release key')")
      fi
      signing_time=$((created > SOURCE_DATE_EPOCH ? created : SOURCE_DATE_EPOCH))
    fi
  fi
fi
# A release is the publisher's: it starts only once publisher.txt holds no
# placeholder (a name under example.org, .com or .net, "none", or nothing),
# signed with the key that it names. A trial may be signed with any key.
if [ "$trial" = OFF ]; then
  placeholders=()
  for field in homepage downloads contact repository image release-key; do
    value=$(publisher "$field")
    if [[ $value =~ (^|[^a-zA-Z0-9-])example[.](org|com|net)([^a-zA-Z0-9.-]|$)|^none$|^$ ]]; then
      problems+=("publisher.txt's $field is a placeholder, '$value'")
      placeholders+=("$field")
    fi
  done
  [ "${#placeholders[@]}" = 0 ] || problems+=("a release names its publisher's own in
    publisher.txt, whose header says what each field is")
  release_key=$(publisher release-key | tr -d ' ' | tr a-f A-F)
  [[ " ${placeholders[*]} " != *" release-key "* ]] || release_key=''
  if [ -n "$release_key" ] && [ "$fingerprint" != "$release_key" ]; then
    problems+=("a release is signed with the key that publisher.txt names, $release_key;
      SETUP_TEST_GPG_KEY names ${fingerprint:-none}")
  fi
fi
# The release's names, and the tag that marks a release's commit:
# v<version>, or v<version>-<revision> for a rebuild, signed with the
# release key (gpg's status lines name the signing key's primary).
checked_names=$(mktemp)
trap 'rm -f -- "$checked_names"' EXIT
if ! named=$(cmake -D SOURCE_DIR="$root" -D TRIAL="$([ "$trial" = OFF ] || echo "$commit")" \
    -D OUTPUT="$checked_names" -P "$root/cmake/release-version.cmake" 2>&1); then
  problems+=("the release's names can't be worked out: $named")
fi
release_name='' version='' trial_mark='' revision=''
while IFS=$'\t' read -r field value; do
  case $field in
    name) release_name=$value ;;
    package) version=$value ;;
    trial) trial_mark=$value ;;
    revision) revision=$value ;;
  esac
done <"$checked_names"
if [ "$trial" = OFF ]; then
  tag=v$version
  [ "$revision" = 1 ] || tag=$tag-$revision
  signer=$release_key
  [ -n "$signer" ] || signer="<publisher.txt's release-key>"
  tag_command="git tag -s -u $signer -m 'setup-test $release_name' $tag"
  # git exits with 1 where the signing subkey has expired since; its
  # status lines say what it found.
  verified=$(git verify-tag --raw "$tag" 2>&1 || true)
  if ! git rev-parse -q --verify "refs/tags/$tag" >/dev/null; then
    problems+=("this commit has no tag $tag: tag it with the release key ($tag_command)")
  elif [ "$(git rev-parse "refs/tags/$tag^{commit}")" != "$commit" ]; then
    problems+=("tag $tag is of commit $(git rev-parse "refs/tags/$tag^{commit}"), not this one:
      a published tag never moves; release this commit as a new version or revision")
  elif [ "$(git cat-file -t "refs/tags/$tag")" != tag ] ||
      ! awk -v key="$release_key" '$1 != "[GNUPG:]" { next }
        $2 == "VALIDSIG" && $12 == key { found = 1 }
        $2 == "REVKEYSIG" || $2 == "KEYREVOKED" || $2 == "BADSIG" { refused = 1 }
        END { exit !(found && !refused) }' <<<"$verified"; then
    problems+=("tag $tag is not signed with the release key, $release_key, by a subkey that
      isn't revoked: a published tag never moves; one not yet published is made again with
      git tag -d $tag; $tag_command")
  fi
fi
if [ "${#problems[@]}" -gt 0 ]; then
  echo "release: nothing was built; what to mend first:" >&2
  for problem in "${problems[@]}"; do
    # shellcheck disable=SC2086 # each problem on one line, its spaces as one
    echo "  - "$problem >&2
  done
  exit 1
fi
if [ "$check_only" = yes ]; then
  echo "release: every check passed; nothing was built (-c)"
  exit 0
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
signed() { [ -n "$fingerprint" ]; }
# A trial's apt repository is of a suite of its own, which a machine that
# takes the releases never reads.
apt_suite=stable apt_label=setup-test
[ "$trial" = OFF ] || { apt_suite=trial apt_label="setup-test trial"; }

# Each target built from scratch, or taken from EARLIER: its packages and
# its SBOM, named as its archive, with the Debian source packages inside.
stage_targets() {
  local preset build log line
  for preset in "${presets[@]}"; do
    build=${earlier:-$build_root}/$preset
    log=$build_root/$preset.log
    if [ -n "$earlier" ] && [ ! -e "$build/release-files/files.list" ]; then
      echo "release: $earlier built no $preset" >&2
      exit 1
    elif [ -z "$earlier" ]; then
      echo "release: $preset"
      rm -rf "$build"
      options=(-D SETUP_TEST_DEVELOPER_MODE=OFF -D SETUP_TEST_RELEASE_NAMES="$names")
      [ "$trial" = OFF ] || options+=(-D SETUP_TEST_TRIAL="$commit")
      case $preset in mingw-*) options+=("${windows_signing[@]}") ;; esac
      if ! { cmake --preset "$preset" -B "$build" "${options[@]}" &&
             cmake --build "$build" --target package &&
             cmake --build "$build" --target release-files; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "release: $preset failed; its whole log is $log" >&2
        exit 1
      fi
    fi
    while IFS=$'\t' read -r -a line; do
      case ${line[0]} in
        homepage) homepage=${line[1]} ;;
        *) list_take "${line[0]}" "$preset" "$build/${line[1]}" "${line[@]:2}" ;;
      esac
    done <"$build/release-files/files.list"
  done
  [ -n "$homepage" ] || { echo "release: the targets' files.list names no homepage" >&2; exit 1; }
}

# The container image of the .deb files (scripts/write-image.sh), and its
# signatures, as podman and skopeo verify them with a signedBy policy
# ("simple signing"): for the image index and for each architecture's
# image, which they check one by one, an OpenPGP message holding what is
# signed, the manifest's digest under the name that the image is published
# with, in the folder and file that their lookaside store reads
# (registries.d), beside the layout.
stage_image() {
  local layout=setup-test-$release_name-oci digest folder
  [ -n "$(list_of file -- kind=deb)" ] || return 0
  (cd "$dist" && "$root/scripts/write-image.sh" "$release_name" "$version" "$commit" \
     "$homepage/setup-test-$release_name.tar.gz" "$list" "$inputs" "${os_fields[distro]}")
  signed || return 0
  for digest in $(list_of sha256 -- kind=image-index) $(list_of sha256 -- kind=image-manifest); do
    folder=$layout.sigstore/setup-test@sha256=$digest
    mkdir -p "$dist/$folder"
    jq -n -c --arg reference "$image_name:$release_name" --arg digest "sha256:$digest" \
      --argjson timestamp "$signing_time" '
      {critical: {identity: {"docker-reference": $reference},
                  image: {"docker-manifest-digest": $digest},
                  type: "atomic container signature"},
       optional: {creator: "setup-test release.sh", timestamp: $timestamp}}' >"$dist/$folder.payload"
    gpg_sign --output "$dist/$folder/signature-1" --sign "$dist/$folder.payload"
    rm "$dist/$folder.payload"
    list_add image-signature - "$folder/signature-1"
  done
}

# The corresponding source of what the release holds under the LGPL or
# the GPL: Debian's source packages of exactly the versions inside, which
# Debian's archive drops once superseded. The C library inside the Linux
# executables (LGPL-2.1 section 6), as their SBOMs name it, and what the
# container image holds. One fetch, which reads the archive's source lists
# once.
stage_sources() {
  local glibc sources held package package_version name pairs=() fetching
  mapfile -t glibc < <(list_of source -- kind=sbom | awk '$1 == "glibc"' | LC_ALL=C sort -u)
  [ "${#glibc[@]}" -le 1 ] ||
    { echo "release: the Linux executables hold different glibc versions: ${glibc[*]}" >&2
      exit 1; }
  mapfile -t sources < <( { [ "${#glibc[@]}" = 0 ] || printf '%s\n' "${glibc[@]}"
                            list_of source -- kind=image; } | LC_ALL=C sort -u)
  [ "${#sources[@]}" -gt 0 ] || return 0  # no static C library inside, no image
  for held in "${sources[@]}"; do
    read -r package package_version <<<"$held"
    pairs+=("$package" "$package_version")
  done
  printf -v fetching '%s, ' "${sources[@]}"
  echo "release: fetching the source of ${fetching%, }"
  # Each .dsc fetched, and the files that it lists.
  while IFS=$'\t' read -r package package_version name; do
    list_add source-package - "$name" "source=$package $package_version"
  done < <(cd "$dist" || exit; "$root/scripts/fetch-debian-source.sh" "${pairs[@]}" . || true)
  for held in "${sources[@]}"; do
    [ -z "$(list_of file -- kind=source-package "source=$held")" ] || continue
    if [ "$trial" = ON ]; then
      echo "release: a trial, without $held's source; a release would stop here" >&2
    else
      echo "release: a release must carry $held's source (LGPL-2.1 section 6, GPL-2.0" \
        "section 3)" >&2
      exit 1
    fi
  done
}

# The commit's own files, whatever else is in the tree.
stage_tarball() {
  git -C "$root" archive --format=tar --prefix="setup-test-$release_name/" HEAD |
    gzip -9 -n >"$dist/setup-test-$release_name.tar.gz"
  list_add source - "setup-test-$release_name.tar.gz"
}

# The Debian packages that made the release, "kind name architecture
# version sha256 vendor" a line, separated by tabs: each installed here
# (installed), in byte order, then each that the release took from the
# archive besides (taken: the image's busybox-static, as write-image.sh
# listed them in INPUTS). The SHA-256 of its .deb and the vendor (the
# Origin, lowercased, of the archive) are as an index that apt reads lists
# that version; "-" for both where none does (one installed from a file or
# from an archive since removed, or superseded), whose origin is then
# unknown. So the digests depend on apt's lists as well as on the
# packages: read again after an update, a superseded version loses its
# digest. The build record lists those installed; the provenance names
# them all.
write_packages() {
  {
    dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\n' |
      awk -F '\t' -v OFS='\t' '$1 ~ /^ii/ { print "installed", $2, $3, $4 }' | LC_ALL=C sort
    sed 's/^/taken\t/' "$inputs"
  } | /usr/bin/python3 -c '
import re, sys
import apt_pkg
apt_pkg.init()
cache = apt_pkg.Cache(None)
records = apt_pkg.PackageRecords(cache)
for line in sys.stdin:
    kind, name, architecture, version = line.rstrip("\n").split("\t")
    sha256 = vendor = "-"
    if (name, architecture) in cache:
        for candidate in cache[name, architecture].version_list:
            if candidate.ver_str != version:
                continue
            for index, at in candidate.file_list:
                if not index.not_source and index.origin and records.lookup((index, at)):
                    sha256 = records.hashes.find("SHA256").hashvalue
                    vendor = re.sub("[^a-z0-9.-]+", "-", index.origin.lower())
                    break
    print(kind, name, architecture, version, sha256, vendor, sep="\t")
'
}

# The build record: nothing in it depends on the folder, the clock or the
# user, so two releases of one commit made with the same packages match.
write_build_record() {
  local tree=clean
  [ -z "$(git -C "$root" --no-optional-locks status --porcelain --untracked-files=no)" ] || tree=modified
  echo "Source: setup-test"
  echo "Version: $version"
  echo "Release-Name: $release_name"
  echo "Git-Commit: $commit"
  echo "Git-Tree: $tree"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Publication-Epoch: $published"
  echo "Build-Origin: $(dpkg-vendor --query Vendor)"
  echo "Build-Distribution: ${os_fields[pretty_name]:-unknown}"
  [ ! -e /etc/debian_version ] || echo "Build-Debian-Version: $(cat /etc/debian_version)"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Installed-Build-Depends:"
  awk -F '\t' '$1 == "installed" { print " " $2 ":" $3 " (= " $4 ")" }' "$packages" |
    LC_ALL=C sort | sed '$! s/$/,/'
}
stage_record() {
  write_packages >"$packages"
  write_build_record >"$dist/setup-test-$release_name.build-record"
  list_add build-record - "setup-test-$release_name.build-record"
}

# The public key, the .rpm files signed, and apt and dnf repositories of
# the packages, with the release folder as the root of both; the Arch Linux
# packages signed, and a repository of them for each architecture, in
# archlinux/<architecture>/ (arch_repository, below). Every file and
# time in them comes from the packages, SOURCE_DATE_EPOCH and the
# publication time, which dates both repositories' indexes. apt takes each
# index by its SHA-256 (Acquire-By-Hash), so that a client that reads the
# Release file while a new one is copied over the old gets the index that
# it names, or none, never another.
stage_repositories() {
  local suite=dists/$apt_suite architectures=() arch_architectures=() rpms=() output name
  local architecture index by_hash
  signed || return 0
  mapfile -t rpms < <(list_of file -- kind=rpm)
  mapfile -t architectures < <(list_of architecture -- kind=deb | LC_ALL=C sort -u)
  mapfile -t arch_architectures < <(list_of architecture -- kind=arch | LC_ALL=C sort -u)
  gpg --batch --export --export-options export-minimal "$fingerprint" \
    >"$dist/setup-test-archive-keyring.gpg"
  gpg --batch --armor --export --export-options export-minimal "$fingerprint" \
    >"$dist/setup-test-archive-keyring.asc"
  list_add keyring - setup-test-archive-keyring.gpg
  list_add keyring - setup-test-archive-keyring.asc
  cd "$dist"
  if [ "${#rpms[@]}" -gt 0 ]; then
    output=$(rpmsign --addsign --define "__gpg $(command -v gpg)" \
               --define "_gpg_name $fingerprint" \
               --define "_gpg_sign_cmd_extra_args --batch --faked-system-time=$signing_time!" \
               "${rpms[@]}" 2>&1 </dev/null) ||
      { echo "$output" >&2; echo "release: rpmsign failed" >&2; exit 1; }
    touch --no-create --date="@$SOURCE_DATE_EPOCH" "${rpms[@]}"  # the metadata holds the times
    for name in "${rpms[@]}"; do
      list_replace "$name"
    done
    # The repository of the listed packages, in repodata/ (createrepo_c
    # writes it into the folder whose packages it lists), and the files
    # that its repomd.xml names.
    printf '%s\n' "${rpms[@]}" >"$build_root/release.rpms"
    createrepo_c --quiet --no-database --revision "$published" \
      --set-timestamp-to-revision --pkglist "$build_root/release.rpms" .
    gpg_sign --armor --output repodata/repomd.xml.asc --detach-sign repodata/repomd.xml
    list_add repository - repodata/repomd.xml
    list_add repository - repodata/repomd.xml.asc
    while read -r name; do
      list_add repository - "$name"
    done < <(/usr/bin/python3 -c '
import sys, xml.etree.ElementTree as tree
for data in tree.parse(sys.argv[1]).getroot().iter("{http://linux.duke.edu/metadata/repo}location"):
    print(data.get("href"))' repodata/repomd.xml)
  fi
  for architecture in "${architectures[@]}"; do
    mkdir -p "$suite/main/binary-$architecture"
    index=$suite/main/binary-$architecture/Packages
    # The architecture's packages, as apt-ftparchive lists a folder of them.
    while read -r name; do
      apt-ftparchive packages "./$name"
    done < <(list_of file -- kind=deb "architecture=$architecture") >"$index"
    list_add repository - "$index"
    by_hash=$suite/main/binary-$architecture/by-hash/SHA256/$(sha256sum <"$index" | cut -d ' ' -f 1)
    mkdir -p "$(dirname "$by_hash")"
    cp -- "$index" "$by_hash"
    list_add repository - "$by_hash"
  done
  if [ "${#architectures[@]}" -gt 0 ]; then
    # Written outside the suite's folder, whose indexes apt-ftparchive
    # lists: a Release there would list itself, half written.
    (cd "$suite" && apt-ftparchive -o APT::FTPArchive::Release::Origin=setup-test \
       -o APT::FTPArchive::Release::Label="$apt_label" \
       -o APT::FTPArchive::Release::Suite="$apt_suite" \
       -o APT::FTPArchive::Release::Codename="$apt_suite" \
       -o APT::FTPArchive::Release::Components=main \
       -o APT::FTPArchive::Release::Architectures="${architectures[*]}" \
       -o APT::FTPArchive::Release::Date="$(LC_ALL=C date -u -R -d "@$published")" \
       -o APT::FTPArchive::Release::Acquire-By-Hash=yes -o APT::FTPArchive::MD5=false \
       -o APT::FTPArchive::SHA1=false -o APT::FTPArchive::SHA512=false \
       release .) >Release.new
    mv Release.new "$suite/Release"
    gpg_sign --clearsign --output "$suite/InRelease" "$suite/Release"
    gpg_sign --armor --output "$suite/Release.gpg" --detach-sign "$suite/Release"
    for name in Release InRelease Release.gpg; do
      list_add repository - "$suite/$name"
    done
  fi
  for architecture in "${arch_architectures[@]}"; do
    arch_repository "archlinux/$architecture" "$architecture"
  done
  cd "$root"
}
# The Arch Linux packages of one architecture in FOLDER, with their
# signatures (made beside each package first, for pacman -U), and the
# database that pacman.conf's Server names, setup-test.db
# (cmake/pacman-package.cmake writes it), signed as setup-test.db.sig.
arch_repository() {
  local folder=$1 files=() name
  mapfile -t files < <(list_of file -- kind=arch "architecture=$2")
  mkdir -p "$folder"
  for name in "${files[@]}"; do
    gpg_sign --output "$name.sig" --detach-sign "$name"
    list_add signature - "$name.sig"
    cp -- "$name" "$name.sig" "$folder/"
    list_add repository - "$folder/$name"
    list_add repository - "$folder/$name.sig"
  done
  cmake -D REPOSITORY="$folder" -D DATABASE=setup-test.db -D WORK="$build_root/archlinux-$2" \
    -D PACKAGES="$(IFS=';' && echo "${files[*]}")" -P "$root/cmake/pacman-package.cmake"
  gpg_sign --output "$folder/setup-test.db.sig" --detach-sign "$folder/setup-test.db"
  # pacman takes a database and its signature only when each file is newer
  # than the one it read (over HTTP, by Last-Modified): both dated when the
  # release is published.
  touch --date="@$published" "$folder/setup-test.db" "$folder/setup-test.db.sig"
  list_add repository - "$folder/setup-test.db"
  list_add repository - "$folder/setup-test.db.sig"
}

# A release's notes are its version's section; a trial's, [Unreleased]'s;
# then the files that it holds, and the targets that a trial goes without.
# shellcheck disable=SC2016 # the notes' Markdown backquotes
stage_notes() {
  local name=setup-test-$release_name.notes.md trial_notes=()
  [ -z "$trial_mark" ] ||
    trial_notes=(-D TRIAL=ON -D DATE="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)")
  cmake -D CHANGELOG="$root/CHANGELOG.md" -D FORMAT=notes -D VERSION="$version" \
    -D COMMIT="$commit" -D PACKAGE=setup-test "${trial_notes[@]}" \
    -D OUTPUT="$dist/$name" -P "$root/cmake/changelog.cmake"
  # What it holds: each target's packages, from the list, and the image.
  local kind target file files without=
  for target in "${left_out[@]}"; do
    without+="${without:+, }$target"
  done
  {
    printf '\n## Files\n\n| target | files |\n|---|---|\n'
    while read -r target; do
      files=
      for kind in zip msi tarball deb rpm arch; do
        while IFS= read -r file; do
          files+="${files:+, }\`$file\`"
        done < <(list_of file -- "kind=$kind" "target=$target")
      done
      printf '| `%s` | %s |\n' "$target" "$files"
    done < <(list_of target -- kind=sbom)
    while IFS= read -r file; do
      printf '| every Linux target | `%s`, the container image |\n' "$file"
    done < <(list_of file -- kind=image)
    printf '\n`%s` lists every file with its SHA-256.\n' "setup-test-$release_name.SHA256SUMS"
    [ -z "$without" ] || printf 'This trial goes without %s.\n' "$without"
  } >>"$dist/$name"
  list_add notes - "$name"
}

# The provenance: every file made so far, and what made them.
stage_provenance() {
  local name=setup-test-$release_name.provenance.json mode=
  [ -z "$trial_mark" ] || mode=trial/
  cmake -D DIST="$dist" -D LIST="$list" -D OUTPUT="$name" \
    -D BUILD_RECORD="setup-test-$release_name.build-record" -D COMMIT="$commit" \
    -D VERSION="$version" \
    -D BUILDER="$homepage/release.sh/${mode}debian-${os_fields[version_id]:-unknown}" \
    -D HOMEPAGE="$homepage" -D REPOSITORY="$(publisher repository)" -D PACKAGES="$packages" \
    -P "$root/cmake/write-provenance.cmake"
  list_add provenance - "$name"
  signed || return 0
  gpg_sign --armor --output "$dist/$name.asc" --detach-sign "$dist/$name"
  list_add signature - "$name.asc"
}

# The sum of every file at the top of the folder, as sha256sum -c reads it:
# of every kind but those of the subfolders, the repositories' files and
# the image layout's and its signatures, which their own indexes and
# signatures name.
stage_sums() {
  local files=() sums=setup-test-$release_name.SHA256SUMS
  mapfile -t files < <(list_of kind file | awk -F '\t' '
    $1 !~ /^(repository|image-file|image-index|image-manifest|image-signature)$/ { print $2 }' |
    LC_ALL=C sort)
  (cd "$dist" && sha256sum -- "${files[@]}") >"$dist/$sums"
  list_add sums - "$sums"
  if signed; then
    gpg_sign --armor --output "$dist/$sums.asc" --detach-sign "$dist/$sums"
    list_add signature - "$sums.asc"
  else
    echo "release: unsigned (no SETUP_TEST_GPG_KEY): no $sums.asc, apt, dnf or Arch Linux repository"
  fi
}

# The release's names (cmake/release-version.cmake), worked out before
# the checks: for this script and for every target's configure. An earlier
# release's targets are taken only where they were named the same (a
# trial's never pass for a release's).
mkdir -p "$build_root"
names=$build_root/release.names
mv -- "$checked_names" "$names"
if [ -n "$earlier" ] && ! cmp -s -- "$earlier/release.names" "$names"; then
  echo "release: $earlier's targets are named otherwise than this release's" \
    "(a trial's, or a release's)" >&2
  exit 1
fi
rm -rf "$dist"
mkdir -p "$dist"
touch "$dist/$release_mark"
list=$build_root/release.list
: >"$list"
# What the release took from the archive besides what the build record
# lists as installed (the image's busybox-static), and all of them with
# their digests (write_packages), for the build record and the provenance.
inputs=$build_root/release.inputs
: >"$inputs"
packages=$build_root/release.packages
rm -f "$build_root/release.source"  # until this release has made everything
if [ -n "$earlier" ] && [ "${#presets[@]}" -eq 0 ]; then
  while read -r preset; do
    [[ " ${presets[*]} " == *" $preset "* ]] || presets+=("$preset")
  done < <(list="$earlier/release.list" list_of target -- kind=sbom)
fi
stage=
trap '[ "$?" = 0 ] || [ -z "$stage" ] || echo "release: the $stage stage failed" >&2' EXIT
for stage in targets image sources tarball record repositories notes provenance sums; do
  started=$(date +%s)
  "stage_$stage"
  echo "release: $stage done in $(($(date +%s) - started)) s"
done
stage=
rm -- "$dist/$release_mark"
echo "$source_state" >"$build_root/release.source"
echo "release: setup-test $release_name in $dist:"
ls -l "$dist"
