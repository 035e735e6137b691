#!/usr/bin/env bash
# Fetches Debian's source package SOURCE of exactly VERSION, for each pair
# given, into DEST (the current folder): its .dsc and the files that the
# .dsc lists, from the Debian archive that this machine's apt uses (deb-src
# lines made from its deb ones, read once, in a place of their own: nothing
# of apt's state changes). apt checks each file against the archive's
# signed index; the files are then checked against the .dsc too. Prints
# each file that it placed, "SOURCE VERSION name" a line, separated by
# tabs: the .dsc, then the files that it lists, in its order. Where the
# archive doesn't serve a version (superseded versions are dropped from
# it), says so, leaves that one out of DEST, goes on with the others, and
# fails at the end.
#
# Usage: scripts/fetch-debian-source.sh SOURCE VERSION [SOURCE VERSION...] [DEST]
set -euo pipefail
if [ "$#" -lt 2 ]; then
  sed -n 's/^# Usage: /usage: /p' "$0" >&2
  exit 2
fi
dest=.
if [ $(($# % 2)) = 1 ]; then
  dest=${!#}
  set -- "${@:1:$#-1}"
fi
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
"${apt[@]}" update >"$work/log" 2>&1 || {
  grep -E '^(E|Err):' "$work/log" >&2 || cat "$work/log" >&2
  echo "fetch-debian-source: apt could not read the archive's source lists" >&2
  exit 1
}
# fetch SOURCE VERSION: into DEST, or says why not and fails.
fetch() {
  local source=$1 version=$2 dsc=${1}_${2#*:}.dsc
  if ! (cd "$work/files" && "${apt[@]}" source --download-only "$source=$version") \
      >"$work/log" 2>&1; then
    grep -E '^(E|Err):' "$work/log" >&2 || cat "$work/log" >&2
    echo "fetch-debian-source: Debian's archive, as this machine reaches it, doesn't serve" \
      "$source $version" >&2
    return 1
  fi
  # The .dsc's Checksums-Sha256: "sum size name" a line.
  listed() {
    awk '/^Checksums-Sha256:/ { listed = 1; next } /^[^ ]/ { listed = 0 }
         listed && NF == 3 { print $1 "  " $3 }' "$work/files/$dsc"
  }
  if [ ! -e "$work/files/$dsc" ] || [ -z "$(listed)" ]; then
    echo "fetch-debian-source: no $dsc listing its files" >&2
    return 1
  fi
  (cd "$work/files" && listed | sha256sum --check --strict --quiet) ||
    { echo "fetch-debian-source: $dsc does not match its files" >&2; return 1; }
  listed | while read -r _ file; do cp -- "$work/files/$file" "$dest/"; done
  cp -- "$work/files/$dsc" "$dest/"
  printf '%s\t%s\t%s\n' "$source" "$version" "$dsc"
  listed | while read -r _ file; do printf '%s\t%s\t%s\n' "$source" "$version" "$file"; done
}
failed=0
while [ "$#" -gt 0 ]; do
  fetch "$1" "$2" || failed=1
  shift 2
done
exit "$failed"
