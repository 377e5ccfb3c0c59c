#!/usr/bin/env bash
# Line and region coverage of the library reached by fuzz corpora:
#   bash fuzz/coverage.sh CORPUS_ROOT
# CORPUS_ROOT holds a directory per target (header, demux, editor, index),
# as build/fuzz/corpus after `make fuzz`. Each input runs once in a coverage
# build (build/fuzz-coverage); the report covers asf/ and xmedia/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:?usage: fuzz/coverage.sh CORPUS_ROOT}
build=build/fuzz-coverage
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" -DASFKIT_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null
rm -f "$build"/*.profraw
objects=()
for t in header demux editor index; do
  [ -d "$root/$t" ] || continue
  LLVM_PROFILE_FILE="$build/$t.profraw" "$build/${t}_fuzzer" -runs=0 -close_fd_mask=3 "$root/$t" >/dev/null 2>&1
  objects+=(-object "$build/${t}_fuzzer")
done
llvm-profdata merge -sparse "$build"/*.profraw -o "$build/all.profdata"
llvm-cov report -instr-profile="$build/all.profdata" "${objects[@]:1}" "$PWD/asf" "$PWD/xmedia"
