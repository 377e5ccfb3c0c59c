#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets of fuzz/ with clang, writes their
# seed corpora, and runs each target for FUZZ_SECONDS (default 30) over its
# seeds, side by side. Each input is held to a cost: the library's live
# allocation at most FUZZ_ALLOC_MB (default 64) MiB (counted by its
# allocation function), no single allocation of FUZZ_MALLOC_MB (default 64)
# MiB or more (libFuzzer's own check, which sees the targets' blocks too), at
# most FUZZ_TIMEOUT (default 10) seconds, three times that for the sparse
# target (each input makes six seeks over a file of up to a terabyte, each
# allowed its full probe or walk budget). A crash, a leak, a broken
# invariant, a slow input or an allocation beyond a cap fails the stage; the
# input that did it is kept in build/fuzz/artifacts.
#
# FUZZ_TARGETS picks the targets (default: header demux editor index tags repair).
# sparse, the target that blows a short file up into a large sparse one
# (fuzz/sparse_file.h), runs when FUZZ_SPARSE=1 (as `make fuzz` sets it) or
# when named in FUZZ_TARGETS.
#
# Without clang or libFuzzer's runtime the stage prints SKIPPED and passes,
# unless FUZZ_REQUIRED=1 (as `make fuzz` sets it). The corpus each target
# grows in build/fuzz/corpus starts afresh every run unless
# FUZZ_KEEP_CORPUS=1 (make fuzz), so that the short stage always spends its
# time fuzzing, not replaying a large corpus of earlier runs. FUZZ_FORKS=N
# runs N worker processes per target (libFuzzer's -fork). FUZZ_SEED (default
# 1) fixes libFuzzer's random seed, so that the short stage of `make test`
# walks the same inputs on every run and a red run can be repeated; 0 lets
# libFuzzer pick one (`make fuzz`, for campaigns that explore afresh).
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${FUZZ_SECONDS:-30}
TIMEOUT=${FUZZ_TIMEOUT:-10}
SEED=${FUZZ_SEED:-1}
MALLOC_MB=${FUZZ_MALLOC_MB:-64}
export ASFKIT_FUZZ_ALLOC_MB=${FUZZ_ALLOC_MB:-64}
JOBS=${FUZZ_BUILD_JOBS:-4}
default_targets="header demux editor index tags repair"
[ "${FUZZ_SPARSE:-0}" = 1 ] && default_targets="$default_targets sparse"
TARGETS=${FUZZ_TARGETS:-$default_targets}
BUILD=build/fuzz
CXX_FUZZ=${CXX_FUZZ:-clang++}

skip() {
  if [ "${FUZZ_REQUIRED:-0}" = 1 ]; then
    echo "fuzz stage cannot run: $1" >&2
    exit 1
  fi
  echo "=================================================================="
  echo "SKIPPED: fuzz stage ($1)"
  echo "=================================================================="
  exit 0
}

command -v "$CXX_FUZZ" >/dev/null 2>&1 || skip "$CXX_FUZZ not found"
command -v cmake >/dev/null 2>&1 || skip "cmake not found"
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n' \
  >"$probe_dir/probe.cpp"
"$CXX_FUZZ" -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1 ||
  skip "$CXX_FUZZ cannot link libFuzzer with the sanitizers (runtime missing)"

set -e
cmake -S fuzz -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
rm -rf "$BUILD/seeds"
"$BUILD/make_seeds" "$BUILD/seeds"
mkdir -p "$BUILD/artifacts" "$BUILD/logs"
set +e

# Inputs are capped so that one run stays around a millisecond; make_seeds
# shortens the demux seeds to the same 64 KiB.
max_len() { case $1 in demux | index | repair) echo 65536 ;; *) echo 32768 ;; esac; }
timeout_for() { case $1 in sparse) echo $((TIMEOUT * 3)) ;; *) echo "$TIMEOUT" ;; esac; }

fork_flag=()
if [ "${FUZZ_FORKS:-1}" -gt 1 ]; then fork_flag=(-fork="$FUZZ_FORKS"); fi

pids=()
for t in $TARGETS; do
  [ "${FUZZ_KEEP_CORPUS:-0}" = 1 ] || rm -rf "$BUILD/corpus/$t"
  mkdir -p "$BUILD/corpus/$t"
  # close_fd_mask=3: the library's own output (the object_size lines, the
  # index count) would flood the log; libFuzzer and the sanitizers keep a
  # duplicate of stderr for their reports.
  # Inputs that once failed a target (fuzz/regressions/TARGET) run first with
  # the seeds, so that every past finding is replayed each run.
  extra=()
  [ -d "fuzz/regressions/$t" ] && extra=("fuzz/regressions/$t")
  "$BUILD/${t}_fuzzer" "$BUILD/corpus/$t" "$BUILD/seeds/$t" "${extra[@]}" \
    -dict="$BUILD/seeds/asf.dict" -max_total_time="$SECONDS_EACH" -timeout="$(timeout_for "$t")" -seed="$SEED" \
    -rss_limit_mb=2048 -malloc_limit_mb="$MALLOC_MB" -max_len="$(max_len "$t")" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" "${fork_flag[@]}" \
    >"$BUILD/logs/$t.log" 2>&1 &
  pids+=("$!:$t")
done

failed=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  t=${entry#*:}
  if wait "$pid"; then
    # The last status line: executions, coverage (edges), features, corpus.
    echo "fuzz $t: ok, $(grep -E '^#[0-9]+' "$BUILD/logs/$t.log" | tail -1 | cut -c1-110)"
  else
    failed=1
    echo "fuzz $t: FAILED (log $BUILD/logs/$t.log, input kept in $BUILD/artifacts):"
    grep -E -A12 'ERROR: |runtime error|fuzz invariant|allocation cap|ALARM|out-of-memory' "$BUILD/logs/$t.log" | head -n 40
    grep -E 'Test unit written' "$BUILD/logs/$t.log"
  fi
done
exit $failed
