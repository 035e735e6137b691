#!/usr/bin/env bash
# Installs what the tests need, then builds every preset from scratch and
# runs every test. The Linux presets and the Windows presets run in two
# lanes side by side, each one preset at a time: the Windows lane waits on
# Wine most of the time, and its two presets share one Wine prefix, so they
# must not run at once. Each preset prints one line when it ends, and its
# whole output if it failed.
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
lane linux-x64 clang-libcxx dynamic linux-arm64 &
linux=$!
lane mingw-x64 mingw-x86 &
windows=$!
failed=0
wait "$linux" || failed=1
wait "$windows" || failed=1
echo "test-all: every preset in $(($(date +%s) - started)) s: $([ "$failed" = 0 ] && echo passed || echo FAILED)"
exit "$failed"
