#!/usr/bin/env bash
# Makes a self-contained 32-bit ARM (armhf) Debian root for running the ARM
# build's Java side and the libavformat peer under qemu user-mode emulation:
#   scripts/armhf-root.sh [DIR]
# DIR defaults to $ASFKIT_ARMHF_ROOT, else ~/.cache/asfkit/armhf-root (under
# $XDG_CACHE_HOME when set). The host's package configuration is left as it
# is: apt-get runs with state and cache folders of its own, an empty status
# file and APT::Architecture=armhf, reading the host's sources lists where they
# lie; the packages are only downloaded, and each .deb is unpacked into DIR
# (no maintainer scripts run). Needs no root. A second run with the same
# package set costs a moment: it finds DIR's stamp and stops; ASFKIT_ARMHF_REFRESH=1
# asks the mirror again and remakes DIR when the set of packages changed.
#
# Under emulation, not on devices, two things fail that DIR mends:
# - the armhf JVM reads folders with the 32-bit readdir, which fails with
#   EOVERFLOW on the host's 64-bit directory offsets (File.list() then returns
#   nothing): a guest-only preload (DIR/etc/ld.so.preload) answers readdir from
#   readdir64;
# - the JVM starts children through its spawn helper, an ARM program the host
#   kernel cannot run without binfmt_misc: scripts/armhf-run.sh passes
#   -Djdk.lang.Process.launchMechanism=VFORK, and guest programs that a test
#   starts as children are named through small static host launchers
#   (scripts/armhf/launcher.c) that start them under qemu.
# Absolute symlinks inside DIR are rewritten as relative ones: qemu resolves
# an absolute link target on the host, where the guest JVM would silently
# read the host JDK's files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Without a home (some CI set-ups), the build folder holds the cache.
cache_home=${XDG_CACHE_HOME:-${HOME:-$(cd "$(dirname "$0")/.." && pwd)/build}/.cache}
root=${1:-${ASFKIT_ARMHF_ROOT:-$cache_home/asfkit/armhf-root}}
mkdir -p "$(dirname "$root")"
root=$(cd "$(dirname "$root")" && pwd)/$(basename "$root")
apt_dir=$root.apt

# What the ARM stage and the ARM bench need: the JVM, libavformat/libavcodec
# (the tests' decoding helper and the peer link against them, hence -dev).
packages=(openjdk-17-jre-headless libavformat59 libavcodec59 libc6 libstdc++6
          libavformat-dev libavcodec-dev libavutil-dev)
# Bump when the way DIR is laid out changes, so old roots are remade.
layout=3
want_stamp="layout $layout; ${packages[*]}"

for tool in apt-get dpkg-deb tar python3 arm-linux-gnueabihf-gcc; do
  command -v "$tool" >/dev/null 2>&1 || { echo "armhf-root: $tool not found" >&2; exit 3; }
done

if [ -z "${ASFKIT_ARMHF_REFRESH:-}" ] && [ -f "$root/.asfkit-root" ] &&
   [ "$(head -n 1 "$root/.asfkit-root")" = "$want_stamp" ]; then
  exit 0
fi

mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
: >"$apt_dir/status"
apt_opts=(-o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/status"
          -o Dir::Cache="$apt_dir/cache" -o APT::Architecture=armhf
          -o APT::Architectures::=armhf -o Debug::NoLocking=1
          -o APT::Get::AllowUnauthenticated=false -o Acquire::Languages=none
          -o APT::Install-Recommends=false -o APT::Sandbox::User="$(id -un)")
echo "armhf-root: package lists (armhf) into $apt_dir"
apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2; echo "armhf-root: apt-get update failed" >&2; exit 1; }
echo "armhf-root: downloading ${packages[*]} and what they depend on"
apt-get "${apt_opts[@]}" -q -y --download-only install "${packages[@]}" >"$apt_dir/install.log" 2>&1 || {
  cat "$apt_dir/install.log" >&2; echo "armhf-root: apt-get install --download-only failed" >&2; exit 1; }

# The exact set of .debs this run resolved (the archive folder may hold older
# versions from earlier runs), named as apt stores them (an epoch's colon
# as %3a).
debs=$(apt-get "${apt_opts[@]}" -q -s install "${packages[@]}" 2>/dev/null |
       sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*\[\([a-z0-9]*\)\]).*/\1_\2_\3.deb/p' |
       sed 's/:/%3a/' | sort)
[ -n "$debs" ] || { echo "armhf-root: no packages resolved" >&2; exit 1; }
stamp_body="$want_stamp
$debs"
if [ -f "$root/.asfkit-root" ] && [ "$(cat "$root/.asfkit-root")" = "$stamp_body" ]; then
  echo "armhf-root: $root is up to date"
  exit 0
fi

new=$root.new
rm -rf "$new"
# The merged /usr layout of current Debian: /lib and /bin are links into
# /usr, which tar keeps (--keep-directory-symlink) as it unpacks.
mkdir -p "$new/usr/lib" "$new/usr/bin" "$new/usr/sbin" "$new/etc" "$new/tmp"
ln -s usr/lib "$new/lib"
ln -s usr/bin "$new/bin"
ln -s usr/sbin "$new/sbin"
count=0
while read -r deb; do
  dpkg-deb --fsys-tarfile "$apt_dir/cache/archives/$deb" |
    tar -x --keep-directory-symlink --no-same-owner -C "$new"
  count=$((count + 1))
done <<<"$debs"

python3 - "$new" <<'EOF'
# Absolute links inside the root become relative ones, so that they resolve
# inside it under qemu (which looks an absolute target up on the host).
import os, sys
root = sys.argv[1]
for folder, dirs, files in os.walk(root):
    for name in dirs + files:
        path = os.path.join(folder, name)
        if not os.path.islink(path):
            continue
        target = os.readlink(path)
        if not target.startswith('/'):
            continue
        rel = os.path.relpath(root + target, folder)
        os.unlink(path)
        os.symlink(rel, path)
EOF

# The JVM's folder under its Debian name, whatever the release.
jvm=$(ls -d "$new"/usr/lib/jvm/java-17-openjdk-armhf 2>/dev/null || true)
[ -x "$jvm/bin/java" ] || { echo "armhf-root: no armhf JVM in the packages" >&2; exit 1; }

# The guest-only readdir preload, loaded by the guest's dynamic loader.
arm-linux-gnueabihf-gcc -O2 -shared -fPIC -Wall -Werror -o "$new/usr/lib/asfkit-readdir.so" \
  "$here/armhf/readdir_preload.c"
echo /usr/lib/asfkit-readdir.so >"$new/etc/ld.so.preload"

printf '%s\n' "$stamp_body" >"$new/.asfkit-root"
rm -rf "$root.old"
[ -e "$root" ] && mv "$root" "$root.old"
mv "$new" "$root"
rm -rf "$root.old"
echo "armhf-root: $root made from $count packages ($(du -sm "$root" | cut -f1) MB)"
