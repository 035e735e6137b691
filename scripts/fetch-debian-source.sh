#!/usr/bin/env bash
# Fetches Debian's source package SOURCE of exactly VERSION into DEST (the
# current folder): its .dsc and the files that the .dsc lists, from the
# Debian archive that this machine's apt uses (deb-src lines made from its
# deb ones, in a place of their own: nothing of apt's state changes). apt
# checks each file against the archive's signed index; the files are then
# checked against the .dsc too. Prints the .dsc's name. Fails, saying why
# and leaving DEST as it was, where the archive doesn't serve that version
# (superseded versions are dropped from it).
#
# Usage: scripts/fetch-debian-source.sh SOURCE VERSION [DEST]
set -euo pipefail
if [ "$#" -lt 2 ] || [ "$#" -gt 3 ]; then
  sed -n 's/^# Usage: /usage: /p' "$0" >&2
  exit 2
fi
source=$1 version=$2 dest=${3:-.}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2016 # apt's fields, not the shell's
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
            'Origin: Debian' 'Created-By: Packages' | LC_ALL=C sort -u)
[ -n "$sources" ] ||
  { echo "fetch-debian-source: this machine's apt knows no Debian archive" >&2; exit 1; }
while read -r uri suite component; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite $component"
done <<<"$sources" >"$work/sources.list"
mkdir -p "$work/lists/partial" "$work/parts" "$work/files"
apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list"
     -o "Dir::Etc::SourceParts=$work/parts" -o "Dir::State::Lists=$work/lists"
     -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o "APT::Sandbox::User=$(id -un)")
if ! { "${apt[@]}" update && (cd "$work/files" && "${apt[@]}" source --download-only \
         "$source=$version"); } >"$work/log" 2>&1; then
  grep -E '^(E|Err):' "$work/log" >&2 || cat "$work/log" >&2
  echo "fetch-debian-source: Debian's archive, as this machine reaches it, doesn't serve" \
    "$source $version" >&2
  exit 1
fi
dsc=${source}_${version#*:}.dsc
# The .dsc's Checksums-Sha256: "sum size name" a line.
listed() {
  awk '/^Checksums-Sha256:/ { listed = 1; next } /^[^ ]/ { listed = 0 }
       listed && NF == 3 { print $1 "  " $3 }' "$work/files/$dsc"
}
if [ ! -e "$work/files/$dsc" ] || [ -z "$(listed)" ]; then
  echo "fetch-debian-source: no $dsc listing its files" >&2
  exit 1
fi
(cd "$work/files" && listed | sha256sum --check --strict --quiet) ||
  { echo "fetch-debian-source: $dsc does not match its files" >&2; exit 1; }
listed | while read -r _ file; do cp -- "$work/files/$file" "$dest/"; done
cp -- "$work/files/$dsc" "$dest/"
echo "$dsc"
