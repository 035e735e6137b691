#!/usr/bin/env bash
# Installs what the tests need, then builds every preset from scratch and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in linux-x64 clang-libcxx dynamic linux-arm64 mingw-x64 mingw-x86; do
  cmake --workflow --preset "$preset"
done
