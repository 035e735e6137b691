#!/usr/bin/env bash
# Builds the program and its package twice from a copy of the source, with
# reprotest varying what differs between users' machines (build path, the
# clock 400 days apart, time zone, locale, umask, environment, home, PATH
# order, CPUs, ASLR, kernel name, host and domain name, user and group, file
# order through disorderfs), and fails unless every artifact is bit-identical;
# diffoscope's report then says where they differ.
#   tests/reproducible.sh SOURCE_DIR EXECUTABLE_NAME [TOOLCHAIN_FILE]
# with the toolchain file's path relative to SOURCE_DIR.
set -euo pipefail
source_dir=$1
executable=$2
toolchain=${3:-}
builder=setup-test-builder  # a user of its own, made by scripts/install-deps.sh

missing=()
command -v reprotest >/dev/null || missing+=("reprotest")
command -v diffoscope >/dev/null || missing+=("diffoscope")
command -v faketime >/dev/null || missing+=("faketime")
command -v disorderfs >/dev/null || missing+=("disorderfs")
[ -x /usr/bin/sudo ] || missing+=("sudo")
id -u "$builder" >/dev/null 2>&1 || missing+=("the user $builder")
# disorderfs runs as that user, so it is the one that needs /dev/fuse.
/usr/bin/sudo -u "$builder" test -r /dev/fuse -a -w /dev/fuse 2>/dev/null ||
  missing+=("read and write access to /dev/fuse for $builder")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "reproducible: missing ${missing[*]}: run scripts/install-deps.sh (as root)" >&2
  exit 1
fi

configure="cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release"
if [ -n "$toolchain" ]; then
  configure+=" -DCMAKE_TOOLCHAIN_FILE=$toolchain"
fi
# SOURCE_DATE_EPOCH dates the files in the package only: the executables are
# built without it, so anything that dates them shows as a difference.
build="$configure >/dev/null && cmake --build build >/dev/null &&
  SOURCE_DATE_EPOCH=1700000000 cmake --build build --target package >/dev/null"

cd "$source_dir"
PATH="$source_dir/tests/reprotest:$PATH" exec reprotest \
  --vary=+all \
  --vary=user_group.available+="$builder:$builder",domain_host.use_sudo=1 \
  --vary=time.faketimes+='+400 days' \
  --source-pattern 'CMakeLists.txt CHANGELOG.md LICENSE README.md cmake description.txt doc packaging platforms.txt publisher.txt resources src' \
  --build-command "$build" \
  . "build/$executable build/packages/setup-test*"
