#!/usr/bin/env bash
# Writes the benchmark's input files into DIR with ffmpeg, once: a file that
# is already there is kept (delete DIR to write them again). Exit 3 when a
# file is missing and ffmpeg is not there to write it, so that the caller can
# say the benchmark was skipped.
#
#   v3200.wmv       wmv2 + wmav2, 3200-byte packets, about 200 MB
#   v3200-short.wmv the same content and packets, a quarter of the length
#                   (peak memory must not grow with the length)
#   a512.wma        wmav2 alone, 512-byte packets, about 50 MB
#   p100.wmv        wmv2 + wmav2, 100-byte packets, about 100 MB
# Every file carries a title and an author, so that the editor benchmark has a
# Content Description Object to rewrite.
set -euo pipefail
dir=${1:?usage: make_inputs.sh DIR}
names="v3200.wmv v3200-short.wmv a512.wma p100.wmv"
missing=0
for n in $names; do [ -s "$dir/$n" ] || missing=1; done
[ $missing = 0 ] && exit 0
command -v ffmpeg >/dev/null 2>&1 || exit 3
mkdir -p "$dir"

video="testsrc2=s=640x360:r=25"
tone="sine=f=440:r=44100,aformat=channel_layouts=stereo"
noise="anoisesrc=r=44100:a=0.3,aformat=channel_layouts=stereo"

make() {
  local name=$1
  shift
  [ -s "$dir/$name" ] && return 0
  echo "writing $dir/$name"
  # Written under a temporary name and renamed, so that an interrupted run
  # leaves no half file that a later run would take as done.
  ffmpeg -hide_banner -loglevel error -nostdin -y "$@" \
    -metadata title="asfkit benchmark" -metadata author="asfkit" -f asf "$dir/$name.part"
  mv "$dir/$name.part" "$dir/$name"
}

av_in=(-f lavfi -i "$video" -f lavfi -i "$tone")
av_codecs=(-c:v wmv2 -b:v 8M -g 50 -c:a wmav2 -b:a 128k)
make v3200.wmv "${av_in[@]}" -t 395 "${av_codecs[@]}" -packet_size 3200 &
make v3200-short.wmv "${av_in[@]}" -t 100 "${av_codecs[@]}" -packet_size 3200 &
make a512.wma -f lavfi -i "$noise" -t 1520 -c:a wmav2 -b:a 192k -packet_size 512 &
make p100.wmv "${av_in[@]}" -t 150 "${av_codecs[@]}" -packet_size 100 &
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
exit $failed
