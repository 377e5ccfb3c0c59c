#!/usr/bin/env bash
# Runs a program of the armhf root (scripts/armhf-root.sh) under qemu:
#   scripts/armhf-run.sh [--root DIR] java ARGS...   the guest JVM
#   scripts/armhf-run.sh [--root DIR] PROGRAM ARGS...  an ARM program
# The root defaults to the one armhf-root.sh makes by default. LD_PRELOAD is
# given to the guest alone. The JVM starts its children with vfork (its
# spawn helper is an ARM program the host cannot start without binfmt_misc).
set -euo pipefail
# Without a home (some CI set-ups), the build folder holds the cache.
cache_home=${XDG_CACHE_HOME:-${HOME:-$(cd "$(dirname "$0")/.." && pwd)/build}/.cache}
root=${ASFKIT_ARMHF_ROOT:-$cache_home/asfkit/armhf-root}
if [ "${1:-}" = --root ]; then root=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--root DIR] java|PROGRAM ARGS..." >&2; exit 2; }
[ -f "$root/.asfkit-root" ] || { echo "armhf-run: no armhf root at $root (make it with scripts/armhf-root.sh)" >&2; exit 2; }
qemu=$(command -v qemu-arm) || { echo "armhf-run: qemu-arm not found" >&2; exit 3; }
guest_env=()
if [ -n "${LD_PRELOAD:-}" ]; then guest_env=(-E "LD_PRELOAD=$LD_PRELOAD"); unset LD_PRELOAD; fi
if [ "$1" = java ]; then
  shift
  exec "$qemu" -L "$root" "${guest_env[@]}" "$root/usr/lib/jvm/java-17-openjdk-armhf/bin/java" \
    -Djdk.lang.Process.launchMechanism=VFORK "$@"
fi
exec "$qemu" -L "$root" "${guest_env[@]}" "$@"
