# shellcheck shell=bash disable=SC2154 # dist and list: the caller's
# Sourced by scripts/release.sh and the stages it runs: the list of what a
# release has made so far, which each stage reads and adds to, and which
# says all that a later stage needs to know of an earlier one's files: a
# stage takes what it works on from here, by kind and target, never by a
# file's name or by looking into the folder or the file. An entry a line,
# its fields separated by tabs:
#   kind     what the file is (below)
#   target   the preset that built it (platforms.txt's row), "-" for a file
#            of the whole release
#   file     its path in the release folder: one entry a file, however
#            many stages make or take it
#   sha256   its SHA-256, as it is now
# then any of these, each NAME=VALUE, the ones that a kind has:
#   architecture  a .deb's Debian architecture (platforms.txt's debian);
#                 an Arch Linux package's (platforms.txt's archlinux)
#   platform      the container image's platform for a .deb's program,
#                 OCI's architecture[/variant] (platforms.txt's oci)
#   tool          a tool that a .deb's program runs for its pause, which
#                 the container image links to busybox
#                 (cmake/pause-tools.cmake): one field each
#   source        a Debian source package, "name version": one inside
#                 (an SBOM's, the image's), or the one that a file of a
#                 source package is of (each, where several share it); one
#                 field each, where there are several
# The kinds, by the stage that adds them (scripts/release.sh):
#   targets       zip, msi (Windows); tarball, deb (architecture,
#                 platform, tool), rpm, arch (an Arch Linux package;
#                 architecture) (Linux); sbom (source: the Debian sources
#                 of the libraries inside)
#   image         image (the layout as one tar; source: the image's
#                 busybox and the glibc inside it), image-index (the
#                 layout's index of the architectures' images),
#                 image-manifest (an architecture's image), image-file
#                 (the layout's other files), image-signature
#   sources       source-package (a .dsc or a file that it lists; source)
#   tarball       source (the commit's files)
#   record        build-record
#   repositories  keyring, repository (the apt, dnf and Arch Linux
#                 repositories' files), signature (an Arch Linux package's);
#                 each rpm replaced once signed
#   notes         notes
#   provenance    provenance, signature
#   sums          sums, signature
# The release folder is $dist, the list $list: the caller sets both.

# The entries' fields, for awk: entry() reads the line into has[NAME] (how
# many values it has of NAME) and value[NAME, N], for each of its fields.
# shellcheck disable=SC2016 # awk's fields
list_entry='
  function entry(   i, at, name, column) {
    split("", has)
    split("", value)
    split("kind target file sha256", column, " ")
    for (i = 1; i <= 4; i++) { has[column[i]] = 1; value[column[i], 1] = $i }
    for (i = 5; i <= NF; i++) {
      at = index($i, "=")
      name = substr($i, 1, at - 1)
      value[name, ++has[name]] = substr($i, at + 1)
    }
  }'

# list_of FIELD... [-- NAME=VALUE...]: those fields of each entry (of those
# only that have each NAME=VALUE), in the order the entries were added,
# separated by tabs; an entry without one of the fields gives no line, and
# one with several values of a field (the first such asked for) a line
# each.
list_of() {
  LIST_ARGUMENTS=$(printf '%s\n' "$@") awk -F '\t' -v OFS='\t' "$list_entry"'
    BEGIN {
      count = split(ENVIRON["LIST_ARGUMENTS"], argument, "\n")
      while (++fields <= count && argument[fields] != "--") wanted[fields] = argument[fields]
      fields--
      for (i = fields + 2; i <= count; i++) {
        at = index(argument[i], "=")
        selector[substr(argument[i], 1, at - 1)] = substr(argument[i], at + 1)
      }
    }
    {
      entry()
      for (name in selector) {
        for (n = 1; n <= has[name]; n++) if (value[name, n] == selector[name]) break
        if (n > has[name]) next
      }
      lines = 1
      several = 0
      for (i = 1; i <= fields; i++) {
        if (!has[wanted[i]]) next
        if (!several && has[wanted[i]] > 1) { several = i; lines = has[wanted[i]] }
      }
      for (n = 1; n <= lines; n++) {
        line = value[wanted[1], several == 1 ? n : 1]
        for (i = 2; i <= fields; i++) line = line OFS value[wanted[i], several == i ? n : 1]
        print line
      }
    }' "$list"
}

# list_fields_valid NAME=VALUE...: whether each is a field that an entry
# can hold.
list_fields_valid() {
  local field
  for field in "$@"; do
    case $field in
      *$'\t'* | *$'\n'* | =*) ;;
      *=*) continue ;;
    esac
    echo "release: '$field' is no field of the list: NAME=VALUE, on one line" >&2
    return 1
  done
}

# list_check KIND FILE DIGEST: whether FILE may be listed as KIND with
# that SHA-256: it is not listed yet, or listed as the same kind with the
# same bytes; otherwise the release stops: a name is one file.
list_check() {
  local listed
  listed=$(list_of kind sha256 -- "file=$2")
  [ -z "$listed" ] || [ "$listed" = "$1"$'\t'"$3" ] ||
    { echo "release: $2 is listed already as another file (${listed/$'\t'/ })" >&2; exit 1; }
  [ -n "$listed" ]
}

# list_add KIND TARGET FILE [NAME=VALUE...]: adds a file of the release,
# with its SHA-256 and those fields (TARGET "-" for none). A file that is
# listed already, as the same kind with the same bytes, stays the one entry
# that it is, with those fields that it lacks added (two source packages
# can share a file: it is of both); as another kind, or with other bytes,
# the release stops (list_check).
list_add() {
  local digest
  list_fields_valid "${@:4}" || exit 1
  digest=$(sha256sum -- "$dist/$3" | cut -d ' ' -f 1)
  if list_check "$1" "$3" "$digest"; then
    LIST_FILE=$3 LIST_FIELDS=$(printf '%s\n' "${@:4}") awk -F '\t' -v OFS='\t' '
      BEGIN { count = split(ENVIRON["LIST_FIELDS"], field, "\n") }
      $3 == ENVIRON["LIST_FILE"] {
        for (i = 5; i <= NF; i++) held[$i]
        for (i = 1; i <= count; i++) if (!(field[i] in held)) $0 = $0 OFS field[i]
      }
      { print }' "$list" >"$list.new"
    mv -- "$list.new" "$list"
    return 0
  fi
  {
    printf '%s\t%s\t%s\t%s' "$1" "$2" "$3" "$digest"
    [ "$#" -le 3 ] || printf '\t%s' "${@:4}"
    printf '\n'
  } >>"$list"
}

# list_take KIND TARGET SOURCE [NAME=VALUE...]: copies SOURCE, a file made
# outside the release folder, to its top under its own name, and adds it
# (list_add); a name listed already as another file stops the release
# before the copy, so the listed file stays as it was.
list_take() {
  local name=${3##*/}
  list_fields_valid "${@:4}" || exit 1
  list_check "$1" "$name" "$(sha256sum -- "$3" | cut -d ' ' -f 1)" || cp -- "$3" "$dist/$name"
  list_add "$1" "$2" "$name" "${@:4}"
}

# list_replace FILE [NAME=VALUE...]: a stage changed the listed FILE (a
# signature put into it): its entry again, with its SHA-256 now and those
# fields in place of any of the same names.
list_replace() {
  local digest
  list_fields_valid "${@:2}" || exit 1
  [ -n "$(list_of file -- "file=$1")" ] || { echo "release: $1 is not in the list" >&2; exit 1; }
  digest=$(sha256sum -- "$dist/$1" | cut -d ' ' -f 1)
  LIST_FILE=$1 LIST_FIELDS=$(printf '%s\n' "${@:2}") awk -F '\t' -v OFS='\t' \
    -v digest="$digest" '
    BEGIN {
      count = split(ENVIRON["LIST_FIELDS"], field, "\n")
      for (i = 1; i <= count; i++) replaced[substr(field[i], 1, index(field[i], "=") - 1)]
    }
    $3 != ENVIRON["LIST_FILE"] { print; next }
    {
      line = $1 OFS $2 OFS $3 OFS digest
      for (i = 5; i <= NF; i++)
        if (!(substr($i, 1, index($i, "=") - 1) in replaced)) line = line OFS $i
      for (i = 1; i <= count; i++) line = line OFS field[i]
      print line
    }' "$list" >"$list.new"
  mv -- "$list.new" "$list"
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
