#!/usr/bin/env bash
# A short clip for the demo: a synthetic flare that drifts over black, laid
# over a plate by FFmpeg twice, on the left as it is (its black covers the
# plate) and on the right keyed by the denoir frei0r filter.
#   demo_clip.sh FILTER_DIR OUT_DIR     (FILTER_DIR holds denoir.so)
set -euo pipefail
filter_dir="$1" out="$2"
mkdir -p "$out"
size=480x270 rate=25 seconds=3
d2="(pow(X-W*(0.2+0.6*T/$seconds),2)+pow(Y-H*0.45,2))"
streak="exp(-pow(Y-H*0.45,2)/6)*exp(-abs(X-W*(0.2+0.6*T/$seconds))/90)"
flare="nullsrc=s=$size:r=$rate:d=$seconds,format=rgba,geq=\
r='min(255,255*exp(-$d2/200)+120*exp(-$d2/3000)+200*$streak)':\
g='min(255,235*exp(-$d2/260)+70*exp(-$d2/3000)+170*$streak)':\
b='min(255,200*exp(-$d2/400)+40*exp(-$d2/5000)+255*$streak)':a=255"
plate="gradients=s=$size:r=$rate:d=$seconds:c0=0x23405e:c1=0x8c6a3e:speed=0.02:seed=1,format=rgba"
FREI0R_PATH="$filter_dir" ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "$plate" -f lavfi -i "$flare" -filter_complex \
  "[1]split[f1][f2];[f2]frei0r=filter_name=denoir[keyed];[0]split[p1][p2];\
[p1][f1]overlay=format=rgb[plain];[p2][keyed]overlay=format=rgb[over];[plain][over]hstack,split[v][still]" \
  -map "[v]" -c:v libvpx-vp9 -b:v 0 -crf 32 -pix_fmt yuv420p "$out/flare_over_plate.webm" \
  -map "[still]" -frames:v 1 -ss 1.5 -update 1 "$out/flare_over_plate.png"
