#!/usr/bin/env bash
# A machine without the static C and C++ libraries (Fedora, RHEL and
# openSUSE ship them in packages of their own): the compiler's libc.a, libm.a
# and libstdc++.a are hidden in a private mount namespace, behind overlays of
# their folders, so that they are as absent as on such a machine. There:
#   - a build without presets links a dynamic PIE with full RELRO and NX, which passes
#     the behaviour tests;
#   - SETUP_TEST_STATIC=ON fails at configure and names what is missing;
#   - a build folder configured while they were there (a static PIE),
#     configured again, gives a dynamic PIE that links, as for a user who
#     removes them;
#   - once they are back, configuring the same build folders again, without
#     --fresh, gives a static PIE, as for a user who installs them.
# The C++ library is the one that the build's flags choose: libstdc++, or
# libc++ (libc++.a and libc++abi.a hidden) with -stdlib=libc++.
#   tests/without-static-libraries.sh SOURCE_DIR CXX PYTHON [CXXFLAGS]
# with SETUP_TEST_SETTINGS naming the build's settings (tests/support.py)
# in the environment. Exits 77 (skipped) where it can't hide them, which
# needs root and unshare; with SETUP_TEST_NO_SKIPS=1, 1 (failed).
set -euo pipefail
source_dir=$1
cxx=$2
python=$3
cxxflags=${4:-}
archives=(libc.a libm.a libstdc++.a)
case " $cxxflags " in
  *" -stdlib=libc++ "*) archives=(libc.a libm.a libc++.a libc++abi.a) ;;
esac
# Configure as the build was: its compiler and flags.
export CXX=$cxx CXXFLAGS=$cxxflags
# shellcheck disable=SC2086 # the flags, one word each
print_file_name() { "$cxx" $cxxflags -print-file-name="$1"; }

if [ -z "${SETUP_TEST_WORK:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    if [ "${SETUP_TEST_NO_SKIPS:-}" = 1 ]; then
      echo "failed (SETUP_TEST_NO_SKIPS=1): hiding the static libraries needs root and unshare"
      exit 1
    fi
    echo "skipped: hiding the static libraries needs root and unshare"
    exit 77
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  SETUP_TEST_WORK=$work unshare --mount --propagation private -- "$0" "$@"
  exit
fi
# In the namespace: what it mounts, and the builds, end with it.
work=$SETUP_TEST_WORK
mount -t tmpfs tmpfs "$work"
# Configured while the static libraries are there.
cmake -S "$source_dir" -B "$work/before" -G Ninja >"$work/before.log"
if ! grep -q "setup-test link: static PIE" "$work/before.log"; then
  echo "failed: with the static libraries there, configure chose no static PIE" >&2
  exit 1
fi

# Each folder that holds any of them gets one overlay, in which they are
# deleted.
declare -A hidden  # folder -> file names
for archive in "${archives[@]}"; do
  path=$(print_file_name "$archive")
  [ -e "$path" ] || continue
  path=$(readlink -f "$path")
  hidden[$(dirname "$path")]+=" $(basename "$path")"
done
layers=0
bound=()
for folder in "${!hidden[@]}"; do
  layer=$work/layer$((++layers))
  mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
  mount -t overlay overlay \
    -o "lowerdir=$folder,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged"
  for name in ${hidden[$folder]}; do
    rm "$layer/merged/$name"
  done
  mount --bind "$layer/merged" "$folder"
  bound+=("$folder")
done
for archive in "${archives[@]}"; do
  if [ -e "$(print_file_name "$archive")" ]; then
    echo "failed: $archive is still found" >&2
    exit 1
  fi
done

failed=0
check() {  # what, then the command that must succeed
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}

# SETUP_TEST_STATIC=ON: a configure error that names the missing libraries.
if cmake -S "$source_dir" -B "$work/static" -G Ninja -D SETUP_TEST_STATIC=ON \
  >"$work/static.log" 2>&1; then
  echo "FAILED: SETUP_TEST_STATIC=ON configured without static libraries"
  failed=1
else
  tr -s ' \n' ' ' <"$work/static.log" >"$work/static.flat"
  missing=$(printf '%s, ' "${archives[@]}")
  check "SETUP_TEST_STATIC=ON fails, naming ${missing%, } and their packages" \
    grep -q "${missing%, } not found.*glibc-static" "$work/static.flat"
fi

# A build without presets, as README's "From source": the compiler and
# flags chosen, nothing else.
cmake -S "$source_dir" -B "$work/default" -G Ninja >"$work/default.log"
check "a build without presets says it links a dynamic PIE" \
  grep -q "setup-test link: dynamic PIE" "$work/default.log"
cmake --build "$work/default" >/dev/null
program=$work/default/setup-test
tests=$source_dir/tests
# For test_hardening.py on it: the build's settings (the same compiler,
# flags and machine), with each link.
for link in dynamic static; do
  "$python" -c 'import json, sys; s = json.load(sys.stdin); s["LINK"] = sys.argv[1]
json.dump(s, sys.stdout)' "$link" <"$SETUP_TEST_SETTINGS" >"$work/settings-$link.json"
done
check "it is a dynamic PIE with full RELRO and NX" env SETUP_TEST_SETTINGS="$work/settings-dynamic.json" \
  "$python" "$tests/test_hardening.py" -- "$program"
check "it passes the behaviour tests" \
  "$python" "$tests/test_behaviour.py" Output Arguments Waiting NoInterpreter Terminal \
  -- "$program"

# The folder configured while they were there, configured again.
cmake "$work/before" >"$work/before-again.log"
check "a folder configured with them, configured again, says it links a dynamic PIE" \
  grep -q "setup-test link: dynamic PIE" "$work/before-again.log"
check "and it builds" cmake --build "$work/before"

# The libraries installed again: the same folders, configured again.
for folder in "${bound[@]}"; do
  umount --lazy "$folder"  # busy: this script runs on libraries from it
done
cmake "$work/static" >"$work/static-again.log" 2>&1 || true
check "SETUP_TEST_STATIC=ON configures once they are back, naming a static PIE" \
  grep -q "setup-test link: static PIE" "$work/static-again.log"
cmake "$work/default" >"$work/default-again.log"
check "the build without presets, configured again, says it links a static PIE" \
  grep -q "setup-test link: static PIE" "$work/default-again.log"
cmake --build "$work/default" >/dev/null
check "it is a static PIE" env SETUP_TEST_SETTINGS="$work/settings-static.json" \
  "$python" "$tests/test_hardening.py" -- "$program"
exit "$failed"
