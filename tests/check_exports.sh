#!/usr/bin/env bash
# The shared library must export exactly the names of the allowlist: no
# internal symbol leaks out, no API name goes missing.
set -euo pipefail
# A line "SET: name" belongs to an optional part of the library and is
# expected exactly when SET is among the further arguments.
lib=$1
allow=$2
shift 2
sets=" $* "
NM=${NM:-nm}
# AddressSanitizer adds ODR indicator symbols next to exported data.
actual=$("$NM" -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | grep -v '^__odr_asan' | sort -u)
expected=$(awk -v sets="$sets" '/^#/ || NF == 0 { next }
  NF == 1 { print $1; next }
  index(sets, " " substr($1, 1, length($1) - 1) " ") { print $2 }' "$allow" | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from $allow (< unexpected export, > missing):"
  diff <(echo "$actual") <(echo "$expected") || true
  exit 1
fi
echo "exports match the allowlist ($(echo "$expected" | wc -l) names)"
