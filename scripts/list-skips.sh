#!/usr/bin/env bash
# The end of `make test`: every skip the suites and stages printed, counted
# and listed (a skip is a check that did not run). Reads the test logs that
# make test leaves in build/stages (each build's ctest log, each stage's
# output). With ASFKIT_ALLOWED_SKIPS=FILE (.ci/run sets it) a skip that
# matches none of FILE's patterns fails the run: on that machine nothing
# should have been missing.
#   scripts/list-skips.sh [STAGES_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/stages}
[ -d "$dir" ] || { echo "list-skips: no $dir (run make test)" >&2; exit 2; }

# One line per skip: "LOG TEST: TEXT". In a ctest log the test's name comes
# from its "N/M Test: NAME" header. A skip is a line that starts with
# SKIPPED, a Python unittest case's "... skipped 'WHY'", or a GoogleTest case
# skipped with GTEST_SKIP(), listed once by its "[  SKIPPED ] Suite.Case
# (N ms)" line (CMake's warnings and ctest's progress lines, indented or
# naming a *_SKIPPED placeholder test, are not counted twice).
skips=$(for log in "$dir"/*.log; do
  [ -e "$log" ] || continue
  awk -v log_name="$(basename "$log" .log)" '
    /^[0-9]+\/[0-9]+ Test: / { test = $3; next }
    /^\[  SKIPPED \] [0-9]+ tests?, listed below/ { next }
    why_next { why = $0; why_next = 0; next }
    /: Skipped$/ { why_next = 1; next }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { sub(/ \([0-9]+ ms\)$/, "")
      print log_name " " (test == "" ? "-" : test) ": GTEST_SKIP() " substr($0, 14) (why == "" ? "" : " (" why ")"); why = ""; next }
    /^SKIPPED/ || / skipped '"'"'/ { line = $0; sub(/^.* skipped '"'"'/, "", line); sub(/'"'"'$/, "", line)
      print log_name " " (test == "" ? "-" : test) ": " line }
  ' "$log"
done | awk '!seen[$0]++')

count=0
[ -z "$skips" ] || count=$(printf '%s\n' "$skips" | wc -l)
echo
echo "================================================================"
echo "make test: $count skipped"
[ -z "$skips" ] || sed 's/^/  /' <<<"$skips"
echo "================================================================"

allowed=${ASFKIT_ALLOWED_SKIPS:-}
[ -n "$allowed" ] || exit 0
bad=0
while IFS= read -r s; do
  [ -n "$s" ] || continue
  if ! grep -q -E -f <(grep -v '^[[:space:]]*\(#\|$\)' "$allowed") <<<"$s"; then
    echo "FAILED: skipped here although this machine should run it: $s"
    bad=$((bad + 1))
  fi
done <<<"$skips"
[ $bad = 0 ] || { echo "$bad skips not allowed by $allowed"; exit 1; }
