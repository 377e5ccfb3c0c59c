#!/usr/bin/env bash
# make bench's ARM figure: guest instructions per data packet of asfkit and
# of libavformat (at its leanest) on 32-bit ARM, counted under qemu by a
# plugin (bench/arm/insn_count.c), on the three demux files, beside the
# x86-64 time ratio of the same sides from the table just printed:
#   bash bench/arm_bench.sh INPUTS [BENCH_JSON]
# A count repeats to a few instructions per packet (no rounds): those of reading
# every object less those of the open and header alone, over the file's
# data packets. The ARM build is build/arm (scripts/test-arm.sh configures
# it over the armhf root of scripts/armhf-root.sh). SKIPPED without qemu-arm
# or the cross compiler. With valgrind, the last column is the same asfkit
# run's count on x86-64 (callgrind, build/release) and ARM's over it.
#   ASFKIT_COUNT_ONLY=FILE  counts one file only (any ASF file)
set -euo pipefail
cd "$(dirname "$0")/.."
inputs=${1:?usage: arm_bench.sh INPUTS [BENCH_JSON]}
json=${2:-}

skip() { echo "SKIPPED: ARM instruction count ($1)"; exit 0; }
command -v qemu-arm >/dev/null 2>&1 || skip "qemu-arm missing"
command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || skip "arm-linux-gnueabihf-g++ missing"
command -v cc >/dev/null 2>&1 || skip "cc missing"

build=build/arm
bash scripts/test-arm.sh --configure-only >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log"; echo "FAILED: the ARM build could not be configured"; exit 1; }
[ -f "$build/CMakeCache.txt" ] || { cat "$build.configure.log"; skip "the ARM stage's tools are missing"; }
root=$(sed -n 's/^ASFKIT_ARMHF_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$root" ] || skip "the ARM build has no armhf root (no host JDK?)"
cmake --build "$build" --target asfkit_count -j "${ARM_JOBS:-4}" >"$build.count-build.log" 2>&1 || {
  cat "$build.count-build.log"; echo "FAILED: asfkit_count did not build for ARM"; exit 1; }
grep -q 'ASFKIT_BENCH_LIBAV' "$build/bench/CMakeFiles/asfkit_bench_sides.dir/flags.make" ||
  echo "NOTE: the ARM build found no libavformat in the armhf root; only asfkit is counted"
plugin=$build/guest/libasfkit_insn_count.so
mkdir -p "$build/guest"
cc -O2 -shared -fPIC -Wall -Werror -fvisibility=hidden -o "$plugin" bench/arm/insn_count.c
tool=build/release/cli/asfkit
[ -x "$tool" ] || tool=$build/guest/asfkit

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# count SIDE FILE [OBJECTS]: the guest instructions of one run.
count() {
  qemu-arm -L "$root" -plugin "$PWD/$plugin,out=$out" "$build/bench/asfkit_count" "$@" >/dev/null || return 1
  cat "$out"
}
packets() { "$tool" info "$1" | sed -n 's/^packets *\([0-9]*\).*/\1/p'; }

x86_ratio() {  # the demux buffered / libavformat lean target of the x86-64 table
  [ -n "$json" ] && [ -f "$json" ] || { echo "-"; return; }
  python3 - "$json" "$1" <<'PY'
import json, sys
for t in json.load(open(sys.argv[1]))["targets"]:
    if t["target"] == "demux buffered / libavformat lean, " + sys.argv[2] and t["value"] is not None:
        print("%.2fx" % t["value"]); break
else:
    print("-")
PY
}

# x86_count FILE [OBJECTS]: the same run's instructions on this machine
# (callgrind counts them exactly), for the ARM / x86-64 column.
x86_count() {
  local log
  log=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null build/release/bench/asfkit_count asfkit "$@" 2>&1 >/dev/null) ||
    return 1
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p; s/.*I *refs: *\([0-9,]*\).*/\1/p' <<<"$log" | tr -d , | tail -1
}
have_x86=0
command -v valgrind >/dev/null 2>&1 && [ -x build/release/bench/asfkit_count ] && have_x86=1

if [ -n "${ASFKIT_COUNT_ONLY:-}" ]; then files=("$ASFKIT_COUNT_ONLY"); else
  files=("$inputs/v3200.wmv" "$inputs/a512.wma" "$inputs/p100.wmv"); fi
echo
echo "ARM (armhf under qemu): guest instructions per data packet, less the open and header"
printf '%-12s %9s %13s %13s %9s %12s %14s  %s\n' file packets asfkit libavformat "ARM ratio" "x86-64 time" \
  "asfkit x86-64" target
missed=0
for f in "${files[@]}"; do
  name=$(basename "${f%.*}")
  n=$(packets "$f")
  [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "FAILED: no packet count for $f"; exit 1; }
  a=$(( ($(count asfkit "$f") - $(count asfkit "$f" 0)) ))
  per_a=$(( a / n ))
  if l_all=$(count libav "$f" 2>/dev/null) && l_base=$(count libav "$f" 0 2>/dev/null); then
    per_l=$(( (l_all - l_base) / n ))
    ratio=$(python3 -c "print('%.2fx' % ($a / ($l_all - $l_base)))")
    verdict=$(python3 -c "print('ok' if $a / ($l_all - $l_base) <= 0.5 else 'MISS')")
    [ "$verdict" = ok ] || missed=$((missed + 1))
  else
    per_l=-; ratio=-; verdict="not measured (no libavformat)"
  fi
  x86=-
  if [ $have_x86 = 1 ] && x_all=$(x86_count "$f") && x_base=$(x86_count "$f" 0) && [ -n "$x_all" ] && [ -n "$x_base" ]; then
    x86=$(python3 -c "print('%d (%.2fx)' % (($x_all - $x_base) / $n, $a / ($x_all - $x_base)))")
  fi
  printf '%-12s %9d %13s %13s %9s %12s %14s  %s\n' "$name" "$n" "$per_a" "$per_l" "$ratio" "$(x86_ratio "$name")" \
    "$x86" "<= 0.5x: $verdict"
done
[ $missed = 0 ] || echo "ARM: $missed of the files over 0.5x"
