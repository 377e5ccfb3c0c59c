#!/usr/bin/env bash
# The shipped target is 32-bit ARM: cross-build the library and the whole
# unit-test suite for armhf into build/arm and run it with ctest under qemu
# user-mode emulation. Without the cross compiler, qemu-arm or the GoogleTest
# sources the stage is skipped, loudly, and does not fail `make test`.
#   scripts/test-arm.sh [--configure-only]
# --configure-only stops once build/arm is configured (make bench's ARM
# instruction count builds its own target there).
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=0
[ "${1:-}" = --configure-only ] && configure_only=1

skip() {
  echo "****************************************************************"
  echo "SKIPPED: ARM stage ($1 missing)"
  echo "****************************************************************"
  exit 0
}

command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || skip "arm-linux-gnueabihf-g++"
command -v arm-linux-gnueabihf-gcc >/dev/null 2>&1 || skip "arm-linux-gnueabihf-gcc"
command -v qemu-arm >/dev/null 2>&1 || skip "qemu-arm"
[ -d /usr/arm-linux-gnueabihf/lib ] || skip "armhf cross sysroot"
[ -f /usr/src/googletest/CMakeLists.txt ] || skip "GoogleTest sources (googletest package)"

jobs=${ARM_JOBS:-4}
build=build/arm
start=$(date +%s)

# The Java entry is part of the shipped library, so it is cross-compiled too.
# JNI headers are the same for every Linux target (jni_md.h picks jlong by
# _LP64); the sysroot has none, so the host JDK's are named.
jni_args=()
if javac=$(command -v javac 2>/dev/null); then
  jdk_include=$(dirname "$(dirname "$(readlink -f "$javac")")")/include
  if [ -f "$jdk_include/jni.h" ] && [ -f "$jdk_include/linux/jni_md.h" ]; then
    jni_args=(-DJAVA_INCLUDE_PATH="$jdk_include" -DJAVA_INCLUDE_PATH2="$jdk_include/linux"
              -DJAVA_AWT_INCLUDE_PATH="$jdk_include")
  fi
fi
[ ${#jni_args[@]} -gt 0 ] || echo "NOTE: no host JDK headers; the ARM library is built without the Java entry"

# The Java suites run on an armhf JVM in the project's own armhf root, made
# (or found in the cache) by armhf-root.sh; the tests start the target's JVM
# and tool through static host launchers. Without a JDK on the host (its
# javac compiles the classes, its headers serve the build) they are skipped.
java_args=()
if [ ${#jni_args[@]} -gt 0 ]; then
  root=${ASFKIT_ARMHF_ROOT:-${XDG_CACHE_HOME:-${HOME:-$PWD/build}/.cache}/asfkit/armhf-root}
  t0=$(date +%s)
  bash scripts/armhf-root.sh "$root" || { echo "FAILED: the armhf root could not be made"; exit 1; }
  echo "armhf root ready in $(( $(date +%s) - t0 )) s"
  qemu=$(command -v qemu-arm)
  guest=$PWD/$build/guest
  mkdir -p "$guest"
  launcher() {  # NAME PROGRAM [extra cc flags]
    local name=$1 program=$2; shift 2
    cc -static -O2 -Wall -Werror -DQEMU="\"$qemu\"" -DGUEST_ROOT="\"$root\"" -DGUEST_PROGRAM="\"$program\"" "$@" \
      -o "$guest/$name" scripts/armhf/launcher.c || { echo "FAILED: no static launcher ($name)"; exit 1; }
  }
  launcher java "$root/usr/lib/jvm/java-17-openjdk-armhf/bin/java" -DGUEST_JVM
  launcher asfkit "$PWD/$build/cli/asfkit"
  java_args=(-DASFKIT_ARMHF_ROOT="$root" -DASFKIT_TARGET_JAVA="$guest/java" -DASFKIT_TARGET_TOOL="$guest/asfkit")
  # The decoding helper links against the root's libavcodec.
  export PKG_CONFIG_LIBDIR=$root/usr/lib/arm-linux-gnueabihf/pkgconfig:$root/usr/share/pkgconfig
  export PKG_CONFIG_SYSROOT_DIR=$root
fi

# The library is built as for Android, with the plain SONAME
# (a desktop build's is versioned).
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm-linux-gnueabihf.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DASFKIT_VERSIONED_SONAME=OFF "${jni_args[@]}" "${java_args[@]}"
[ $configure_only = 0 ] || exit 0
cmake --build "$build" -j "$jobs"

# The binaries really are 32-bit ARM, or the stage proves nothing; and the
# library keeps the plain SONAME that Android's loader and the JNI side use.
header=$(arm-linux-gnueabihf-readelf -h "$build/libasfkit.so")
grep -q 'ELF32' <<<"$header" && grep -q 'Machine: *ARM' <<<"$header" || {
  echo "FAILED: $build/libasfkit.so is not a 32-bit ARM library"; exit 1; }
soname=$(arm-linux-gnueabihf-readelf -d "$build/libasfkit.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libasfkit.so ] || { echo "FAILED: SONAME is '$soname', not libasfkit.so"; exit 1; }

ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The suites' own output, for the list of skips at the end of make test.
[ ! -d build/stages ] || cp "$build/Testing/Temporary/LastTest.log" build/stages/arm-ctest.log

# The NDK compiles with clang: the library must also build warning-free with
# clang, for 32-bit ARM (over the same sysroot; bionic itself is not here)
# and for the 64-bit host, whose size_t and long differ the other way.
if clangxx=$(command -v clang++) && clang=$(command -v clang); then
  cmake -S . -B build/arm-clang \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm-linux-gnueabihf.cmake" \
    -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${jni_args[@]}" >/dev/null
  cmake --build build/arm-clang --target asfkit -j "$jobs"
  grep -qs 'CMAKE_CXX_COMPILER_ID "Clang"' build/arm-clang/CMakeFiles/*/CMakeCXXCompiler.cmake &&
    arm-linux-gnueabihf-readelf -h build/arm-clang/libasfkit.so | grep -q 'Machine: *ARM' || {
    echo "FAILED: build/arm-clang is not a clang build for 32-bit ARM"; exit 1; }
  cmake -S . -B build/host-clang \
    -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/host-clang --target asfkit -j "$jobs"
else
  echo "NOTE: clang missing; the clang builds of the library are not checked"
fi

# The GoogleTest count of the ARM run, for the record.
grep -h -E '^\[(==========|  PASSED  )\]' "$build/Testing/Temporary/LastTest.log" | tail -n 2 || true
echo "ARM stage passed in $(( $(date +%s) - start )) s"
