# shellcheck shell=bash disable=SC2154 # dist and list: the caller's
# Sourced by scripts/release.sh and the stages it runs: the list of what a
# release has made so far, which each stage reads and adds to. A line a
# file, its fields separated by tabs, "-" where one has none:
#   kind     what it is: package, sbom, image, image-signature, source-package,
#            source, build-record, keyring, repository, notes, provenance,
#            sums, signature
#   file     its path in the release folder
#   target   the preset that built it (platforms.txt), for a target's files
#   sha256   its SHA-256
#   origin   where it was copied from: a build's own file
#   sources  the Debian source packages inside, "name=version" each,
#            separated by spaces (a target's SBOM, the container image)
# The release folder is $dist, the list $list: the caller sets both.

# list_add KIND FILE [TARGET [ORIGIN [SOURCES]]]: adds a file of the release.
list_add() {
  local digest
  digest=$(sha256sum -- "$dist/$2" | cut -d ' ' -f 1)
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "${3:--}" "$digest" "${4:--}" "${5:--}" >>"$list"
}

# list_changed FILE: the file was changed in place; its sum again.
list_changed() {
  local digest
  digest=$(sha256sum -- "$dist/$1" | cut -d ' ' -f 1)
  awk -F '\t' -v OFS='\t' -v file="$1" -v digest="$digest" \
    '$2 == file { $4 = digest } { print }' "$list" >"$list.new"
  mv -- "$list.new" "$list"
}

# list_of FIELD... [-- KIND...]: those fields of each line (of those kinds
# only), in the order they were added, separated by tabs.
list_of() {
  local fields=() kinds=
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    fields+=("$1")
    shift
  done
  [ "$#" -eq 0 ] || { shift; kinds=" $* "; }
  awk -F '\t' -v OFS='\t' -v fields="${fields[*]}" -v kinds="$kinds" '
    BEGIN {
      split("kind file target sha256 origin sources", names, " ")
      for (i in names) column[names[i]] = i
      count = split(fields, wanted, " ")
    }
    kinds == "" || index(kinds, " " $1 " ") {
      line = $column[wanted[1]]
      for (i = 2; i <= count; i++) line = line OFS $column[wanted[i]]
      print line
    }' "$list"
}

# The folder a release fills is emptied first, so it must be one that a
# release made: release.sh and fresh-debian.sh refuse any other that holds
# files (-o ~ would lose a home folder). While a release is being made, its
# folder holds this mark; once made, its one setup-test-<name>.SHA256SUMS
# names every file at its top but itself and its signature (its
# subfolders, the repositories and the image, are not looked into).
release_mark=.setup-test-release-unfinished
# release_folder_reusable DIR: whether DIR is missing, empty, or a release.
release_folder_reusable() {
  local entry found sums
  [ -e "$1" ] || return 0
  [ -d "$1" ] || return 1
  [ -n "$(ls -A -- "$1")" ] || return 0
  [ ! -e "$1/$release_mark" ] || return 0
  found=("$1"/setup-test-*.SHA256SUMS)
  [ "${#found[@]}" = 1 ] && [ -f "${found[0]}" ] || return 1
  sums=${found[0]##*/}
  while IFS= read -r entry; do
    [ -d "$1/$entry" ] || [ "$entry" = "$sums" ] || [ "$entry" = "$sums.asc" ] ||
      awk -v name="$entry" '$2 == name { found = 1 } END { exit !found }' "$1/$sums" ||
      return 1
  done < <(ls -A -- "$1")
}
