#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds a small consumer
# against it both ways a C library is found, pkg-config and find_package;
# each must run and read the sample.
#   install_test.sh BUILD_DIR SAMPLE LIBDIR INCLUDEDIR DATADIR VERSION WITH_JAR(0|1)
set -euo pipefail
build=$1 sample=$2 libdir=$3 includedir=$4 datadir=$5 version=$6 with_jar=$7
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/asfkit "$libdir/libasfkit.so" "$includedir/asfkit/asfkit.h" "$includedir/asfkit/asf.h" \
         "$includedir/asfkit/xmedia.h" "$includedir/asfkit/export.h" "$libdir/pkgconfig/asfkit.pc" \
         "$libdir/cmake/asfkit/asfkitConfig.cmake" "$libdir/cmake/asfkit/asfkitConfigVersion.cmake"; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
if [ "$with_jar" = 1 ]; then
  [ -f "$prefix/$datadir/java/asfkit.jar" ] || fail "$datadir/java/asfkit.jar not installed"
fi
# The desktop SONAME carries the ABI version; the development link points at it.
soname=$(objdump -p "$prefix/$libdir/libasfkit.so" | awk '$1 == "SONAME" {print $2}')
[ -n "$soname" ] && [ -e "$prefix/$libdir/$soname" ] || fail "SONAME '$soname' not installed beside the library"

expected=$("$build/tests/install_reference" "$sample")
# The installed tool runs from the prefix alone.
"$prefix/bin/asfkit" info "$sample" --json >/dev/null || fail "the installed tool does not run"

# pkg-config
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion asfkit)" = "$version" ] || fail "pkg-config version is not $version"
cc=${CC:-cc}
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$here/consumer.c" -o "$prefix/pc_consumer" \
  $(pkg-config --cflags --libs asfkit)
got=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir asfkit)" "$prefix/pc_consumer" "$sample") ||
  fail "the pkg-config consumer failed"
[ "$got" = "$expected" ] || fail "pkg-config consumer printed '$got', not '$expected'"

# find_package
cmake -S "$here" -B "$prefix/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$prefix/consumer-build" >/dev/null
got=$("$prefix/consumer-build/consumer" "$sample") || fail "the find_package consumer failed"
[ "$got" = "$expected" ] || fail "find_package consumer printed '$got', not '$expected'"

echo "installed asfkit $version ($soname) found by pkg-config and find_package: $got"
