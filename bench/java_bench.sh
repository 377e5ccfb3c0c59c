#!/usr/bin/env bash
# make bench's Java side (bench/java/AsfReadBench.java): readSample over the
# 200 MB input against the C buffered demux, and a scanner's open of 500
# small files (copies of samples/sample.asf, made here once) against the C
# header-only open, in one JVM. SKIPPED without a JDK (the classes are then
# not built) or without the input.
#
#   java_bench.sh BUILD_DIR ROUNDS
set -euo pipefail
build=${1:?usage: java_bench.sh BUILD_DIR ROUNDS}
rounds=${2:-5}
bench=$build/bench
input=$bench/inputs/v3200.wmv
classes=$bench/java_classes
jar=$build/jni/asfkit.jar
if ! command -v java >/dev/null 2>&1 || [ ! -f "$classes/AsfReadBench.class" ] || [ ! -f "$jar" ]; then
  echo "SKIPPED: Java benchmark (no JDK, or the library was built without the Java entry)"
  exit 0
fi
if [ ! -s "$input" ]; then
  echo "SKIPPED: Java benchmark ($input not written)"
  exit 0
fi
small=$bench/inputs/scanner
if [ ! -f "$small/499.asf" ]; then
  mkdir -p "$small"
  for i in $(seq 0 499); do cp "$(dirname "$0")/../samples/sample.asf" "$small/$i.asf"; done
fi
exec java -Xmx256m -Djava.library.path="$build:$bench" -cp "$jar:$classes" \
  AsfReadBench "$input" "$rounds" "$bench/java_bench.json" "$small"
