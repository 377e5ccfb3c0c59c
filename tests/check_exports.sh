#!/usr/bin/env bash
# The shared library must export exactly the names of the allowlist: no
# internal symbol leaks out, no API name goes missing.
set -euo pipefail
lib=$1
allow=$2
NM=${NM:-nm}
# AddressSanitizer adds ODR indicator symbols next to exported data.
actual=$("$NM" -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | grep -v '^__odr_asan' | sort -u)
expected=$(grep -v '^#' "$allow" | sed '/^$/d' | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from $allow (< unexpected export, > missing):"
  diff <(echo "$actual") <(echo "$expected") || true
  exit 1
fi
echo "exports match the allowlist ($(echo "$expected" | wc -l) names)"
