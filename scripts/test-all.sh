#!/usr/bin/env bash
# Installs what the tests need, then builds every preset that has tests
# (all but plain) from scratch and runs every test, as root: some tests
# mount over system files (each shell over /bin/sh, the static libraries
# hidden) or start containers. Run by another user, it runs itself again
# through sudo, which may ask for a password, and gives the build folders
# back to that user at the end; without sudo it stops before testing, and
# says so. No test skips: one that can't run here fails, and says why
# (SETUP_TEST_NO_SKIPS).
#
# The presets run in four lanes side by side, each one preset at a time:
# most tests wait on a terminal, a pipe, Wine or qemu-user rather than
# compute, so two cores take four lanes. linux-x64, the longest preset,
# has a lane of its own, and linux-arm64, the next, shares one with
# dynamic, the shortest. The two Windows presets share one Wine prefix, so
# they share a lane, with clang-libcxx after them. The other Linux
# architectures take the fourth lane; one whose libraries install-deps.sh
# left out (it said why) is left out here too, in one line. Each preset
# prints one line when it ends, with its wall time and the CPU time of the
# processes it waited for (not Wine's server, which detaches), and its
# whole output if it failed; a lane goes on after a failed preset, and
# the run fails at the end. install-deps.sh's time and CPU time come
# first, and the lanes' together last, apart from it.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -v; then
    exec sudo --preserve-env=CI,http_proxy,https_proxy,ftp_proxy,no_proxy,HTTP_PROXY,HTTPS_PROXY,FTP_PROXY,NO_PROXY \
      -- "$0" "$@"
  fi
  echo "test-all: needs root, or sudo, which is missing or refused: install-deps.sh" \
    "installs packages and registers qemu-user, and the tests that mount each shell" \
    "over /bin/sh, hide the static libraries or start containers need root; nothing" \
    "was tested" >&2
  exit 1
fi
cd "$(dirname "$0")/.."
# The CPU time, in clock ticks, of every process that this script has
# waited for (cutime and cstime); seconds() makes whole seconds of a
# difference of two.
waited_cpu() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
hz=$(getconf CLK_TCK)
seconds() { echo $((($1 + hz / 2) / hz)); }
started=$(date +%s) cpu_before=$(waited_cpu)
scripts/install-deps.sh
echo "test-all: install-deps.sh in $(($(date +%s) - started)) s," \
  "$(seconds $(($(waited_cpu) - cpu_before))) CPU-s"
export SETUP_TEST_NO_SKIPS=1

logs=$(mktemp -d)
# A run through sudo gives the build folders back to whoever asked for it.
# shellcheck disable=SC2317 # run by the trap
give_back() {
  rm -rf "$logs"
  [ -z "${SUDO_UID:-}" ] || [ ! -d build ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" build
}
trap give_back EXIT
lane() {
  local preset times failed=0
  for preset in "$@"; do
    # GNU time: the wall time, and the CPU time of every process it waited for.
    if command time -f '%e %U %S' -o "$logs/$preset.time" \
        cmake --workflow --preset "$preset" >"$logs/$preset.log" 2>&1; then
      times=$(awk '{ printf "%.0f s, %.0f CPU-s", $1, $2 + $3 }' "$logs/$preset.time")
      echo "test-all: $preset passed in $times"
    else
      times=$(awk 'END { printf "%.0f s, %.0f CPU-s", $1, $2 + $3 }' "$logs/$preset.time")
      echo "test-all: $preset FAILED after $times; its output:"
      cat "$logs/$preset.log"
      failed=1
    fi
  done
  return "$failed"
}

# The Linux cross presets (platforms.txt) whose libraries are here:
# linux-arm64 in the second lane, the others in the fourth.
# shellcheck source=scripts/platforms.sh
. scripts/platforms.sh
arm64=()
cross=()
while read -r preset system architecture emulator; do
  case $system:$emulator in Linux:- | Windows:*) continue ;; esac
  if ! platform_libraries_here "$architecture"; then
    echo "test-all: $preset left out: no libc6-dev:$architecture (install-deps.sh said why)"
  elif [ "$preset" = linux-arm64 ]; then
    arm64=("$preset")
  else
    cross+=("$preset")
  fi
done < <(platforms preset system debian emulator)

started=$(date +%s) cpu_before=$(waited_cpu)
lanes=()
lane linux-x64 &
lanes+=($!)
lane "${arm64[@]}" dynamic &
lanes+=($!)
lane mingw-x86 mingw-x64 clang-libcxx &
lanes+=($!)
lane "${cross[@]}" &
lanes+=($!)
failed=0
for pid in "${lanes[@]}"; do
  wait "$pid" || failed=1
done
cpu=$(seconds $(($(waited_cpu) - cpu_before)))  # the lanes', not install-deps.sh's
echo "test-all: every preset in $(($(date +%s) - started)) s, $cpu CPU-s:" \
  "$([ "$failed" = 0 ] && echo passed || echo FAILED)"
exit "$failed"
