#!/usr/bin/env bash
# Start-up benchmark of the native build, measured from outside with
# hyperfine (standard input at end of input, standard output to /dev/null)
# against two references that this script builds:
#   reference-c   the same line and wait from C (puts, fflush, system)
#   reference.sh  the same line and wait as a plain sh script
# The C reference is linked as the program is (static PIE, or dynamic PIE
# for a dynamic build), with the options that configure chose, so that the
# ratio compares like with like.
# Prints medians, the ratios from one side-by-side run, peak memory
# (/usr/bin/time -v) and executable sizes, with the targets.
# Usage: bench/run.sh [RUNS] [BUILD_DIR]
#   after building the mingw-x86 preset and the native one to time
#   (BUILD_DIR, build/linux-x64 by default; build/dynamic for a dynamic PIE)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-500}
build=$(cd "${2:-$root/build/linux-x64}" && pwd)
native=$build/setup-test
windows=$root/build/mingw-x86/setup-test.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same pause script as the program's: the header that the build made of it.
# SETUP_TEST_LINK holds them as CMake writes them: a list, LINKER:-z,now.
link=$(sed -n 's/^SETUP_TEST_LINK:INTERNAL=//p' "$build/CMakeCache.txt")
IFS=';' read -r -a link_options <<<"${link//LINKER:/-Wl,}"
echo "C reference linked with: ${link_options[*]}"
cc -O2 -s "${link_options[@]}" -I"$build/generated" -o "$work/reference-c" "$root/bench/reference.c"
{ echo 'echo "Setup Test"'; cat "$root/src/posix_pause.sh"; } > "$work/reference.sh"

# hyperfine gives each run /dev/null as standard input and output.
hyperfine --shell=none --warmup 20 --runs "$runs" --style basic \
  --export-json "$work/times.json" \
  -n setup-test "$native" -n reference-c "$work/reference-c" -n reference.sh "sh $work/reference.sh"

peak_kib() { /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }

static=no
case " ${link_options[*]} " in *" -static"*) static=yes ;; esac

python3 - "$work/times.json" "$(nproc)" "$static" \
  "$(peak_kib "$native")" "$(peak_kib "$work/reference-c")" "$(peak_kib sh "$work/reference.sh")" \
  "$(stat -c %s "$native")" "$(stat -c %s "$windows" 2>/dev/null || echo 0)" <<'PY'
import json, sys
times, cores, static, peak_native, peak_c, peak_sh, size_native, size_exe = sys.argv[1:]
median = {r["command"]: r["median"] * 1000 for r in json.load(open(times))["results"]}
print(f"\n{cores} cores")
print(f"{'':14}{'median':>10}{'peak RSS':>12}")
for name, peak in (("setup-test", peak_native), ("reference-c", peak_c), ("reference.sh", peak_sh)):
    print(f"{name:14}{median[name]:8.2f} ms{int(peak):8d} KiB")
c_ratio = median["setup-test"] / median["reference-c"]
sh_ratio = median["setup-test"] / median["reference.sh"]
# A static program has a target; a dynamic one's ratio is for information.
target = (f"target <= 1.05: {'met' if c_ratio <= 1.05 else 'MISSED'}" if static == "yes"
          else "dynamic: no target")
print(f"\nsetup-test / reference-c   {c_ratio:.3f}  ({target})")
print(f"setup-test / reference.sh  {sh_ratio:.3f}  (for comparison)")
print(f"\nsetup-test      {int(size_native):>9,} bytes")
exe_ok = 0 < int(size_exe) <= 1_100_000
print(f"setup-test.exe  {int(size_exe):>9,} bytes  (target <= 1,100,000: {'met' if exe_ok else 'MISSED'})")
PY
