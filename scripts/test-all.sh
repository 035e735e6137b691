#!/usr/bin/env bash
# Installs what the tests need, then builds every preset that has tests
# (all but plain) from scratch and runs every test. The presets run in
# three lanes side by side, each one preset at a time: most tests wait on a
# terminal, a pipe or Wine rather than compute, so two cores take three
# lanes. The two Windows presets share one Wine prefix, so they share a
# lane. Each preset prints one line when it ends, and its whole output if it
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
lane() {
  local preset started
  for preset in "$@"; do
    started=$(date +%s)
    if cmake --workflow --preset "$preset" >"$logs/$preset.log" 2>&1; then
      echo "test-all: $preset passed in $(($(date +%s) - started)) s"
    else
      echo "test-all: $preset FAILED after $(($(date +%s) - started)) s; its output:"
      cat "$logs/$preset.log"
      return 1
    fi
  done
}

started=$(date +%s)
lanes=()
lane mingw-x64 mingw-x86 &
lanes+=($!)
lane linux-x64 dynamic &
lanes+=($!)
lane linux-arm64 clang-libcxx &
lanes+=($!)
failed=0
for pid in "${lanes[@]}"; do
  wait "$pid" || failed=1
done
echo "test-all: every preset in $(($(date +%s) - started)) s: $([ "$failed" = 0 ] && echo passed || echo FAILED)"
exit "$failed"
