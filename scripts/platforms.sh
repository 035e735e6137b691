# shellcheck shell=bash
# Sourced by the scripts that need the release's targets: reads
# platforms.txt, their one home (its header says what each column means).
#
# platforms COLUMN...: prints those columns of every row, in the file's
# order, a row a line, separated by spaces ("-" where a row has none).
# Fails, naming it, on a column that the file doesn't have.
platforms() {
  awk -v columns="$*" '
    /^#/ || NF == 0 { next }
    !named {
      for (i = 1; i <= NF; i++) column[$i] = i
      count = split(columns, wanted, " ")
      for (i = 1; i <= count; i++)
        if (!(wanted[i] in column)) {
          print "platforms.txt has no column " wanted[i] > "/dev/stderr"
          exit 1
        }
      named = 1
      next
    }
    {
      line = $column[wanted[1]]
      for (i = 2; i <= count; i++) line = line " " $column[wanted[i]]
      print line
    }' "$(dirname "${BASH_SOURCE[0]}")/../platforms.txt"
}

# released_architectures: the architectures that this machine's Debian
# release releases, as its main suite's Release file (not -security's or
# -updates', which a mirror may serve in part) gives them, separated by
# spaces; nothing where apt has read no list of it. Read by
# install-deps.sh, and by cmake/docs.cmake, which holds
# debian-releases.txt's lacks to it.
released_architectures() {
  local codename list
  # shellcheck disable=SC2016 # apt's fields, not the shell's
  while read -r codename list; do
    case $codename in *-*) continue ;; esac
    # .../dists/<suite>/<component>/binary-<arch>/Packages, as apt names it
    # in its folder, beside .../dists/<suite>/InRelease.
    sed -n 's/^Architectures: //p' "${list%_*_binary-*}_InRelease" 2>/dev/null | head -n 1
    return 0
  done < <(apt-get indextargets --format '$(CODENAME) $(FILENAME)' 'Created-By: Packages' \
             2>/dev/null)
}

# platform_libraries_here ARCHITECTURE: whether this machine has Debian's C
# library of that architecture (libc6-dev:ARCHITECTURE), which a Linux
# cross build links and install-deps.sh installs where the archive has it.
platform_libraries_here() {
  [[ $(dpkg-query -W -f='${Status}' "libc6-dev:$1" 2>/dev/null) == *" ok installed" ]]
}
