#!/usr/bin/env bash
# The filter in hosts nobody on this project wrote: FFmpeg and MLT's melt load
# it from FREI0R_PATH, and their pictures are held against the denoir tool's
# result of the same pixels through DeNoir_64 (8 bits) and through DENOIR with
# its blend slider, byte for byte.
#   frei0r_real_hosts.sh ffmpeg|ffmpeg-blend|ffmpeg-overlay|installed|melt WORKDIR
# with FFMPEG, MELT, DENOIR (the tool), CHECK (denoir-frei0r-check),
# FREI0R_PATH (the folder holding denoir.so), and for installed CMAKE and
# BUILD (the build tree) in the environment.
set -euo pipefail
mode="$1" work="$2"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

ff() { "$FFMPEG" -nostdin -hide_banner -loglevel error -y "$@"; }

# A check that must fail by a difference (status 1), not by a bad file.
fails() {
  local rc=0
  "$CHECK" "$@" >/dev/null || rc=$?
  [ "$rc" -eq 1 ] || { echo "expected the check to fail: $*" >&2; exit 1; }
}

# A flare over black, with noise in every channel and straight alpha that
# varies, at width x height (FFmpeg's own source, so no file is needed).
make_flare() {
  local size="$1" out="$2"
  ff -f lavfi -i "nullsrc=s=$size,format=rgba,geq=\
r='min(255,255*exp(-(pow(X-W*0.4,2)+pow(Y-H*0.4,2))/(W*H*0.02))+random(1)*6)':\
g='210*exp(-(pow(X-W*0.4,2)+pow(Y-H*0.4,2))/(W*H*0.05))+random(2)*3':\
b='120*exp(-(pow(X-W*0.7,2)+pow(Y-H*0.6,2))/(W*H*0.03))':\
a='if(lt(X,W/2),255,255-random(3)*200)'" -frames:v 1 "$out"
}

# The pictures every mode works on: the demo's flare (RGB, as flares are
# usually delivered) and a synthetic one with alpha. Widths are multiples of
# 16: Debian 12's FFmpeg 5.1 hands frei0r filters frames whose rows are padded
# otherwise, and converts only the first width x height pixels of them.
"$DENOIR" demo demo >/dev/null
cp demo/flare.png demo_flare.png
make_flare 320x176 synthetic.png

case "$mode" in
  ffmpeg)
    # Every pair of a largest channel and a channel below it: the larger of
    # row and column in red, the smaller in green, under alpha that varies.
    ff -f lavfi -i "nullsrc=s=256x256,format=rgba,geq=\
r='if(lt(X,Y),Y,X)':g='if(lt(X,Y),X,Y)':b='mod(X*7,256)*min(X,Y)/255':a='mod(X*5+Y*3,256)'" \
      -frames:v 1 pairs.png
    for pic in demo_flare synthetic pairs; do
      "$DENOIR" render -q "$pic.png" "$pic.expected.png"
      ff -i "$pic.png" -vf frei0r=filter_name=denoir -pix_fmt rgba "$pic.ffmpeg.png"
      "$CHECK" same "$pic.expected.png" "$pic.ffmpeg.png"
    done
    # An odd width goes through padded to a multiple of 16 and cropped back,
    # the way round the padded rows that frei0r/README.md gives.
    make_flare 333x187 odd.png
    "$DENOIR" render -q odd.png odd.expected.png
    ff -i odd.png -vf "pad=w=ceil(iw/16)*16,frei0r=filter_name=denoir,crop=w=333:x=0" \
      -pix_fmt rgba odd.ffmpeg.png
    "$CHECK" same odd.expected.png odd.ffmpeg.png
    ;;
  ffmpeg-blend)
    for blend in 0.25 0.5 1; do
      "$DENOIR" render -q --module classic --blend "$blend" synthetic.png "expected_$blend.png"
      ff -i synthetic.png -vf "frei0r=filter_name=denoir:filter_params=$blend" -pix_fmt rgba \
        "ffmpeg_$blend.png"
      "$CHECK" same "expected_$blend.png" "ffmpeg_$blend.png"
    done
    # Values out of range are clamped, NaN taken as 0.
    "$DENOIR" render -q synthetic.png effect.png
    for bad in -3 nan; do
      ff -i synthetic.png -vf "frei0r=filter_name=denoir:filter_params=$bad" -pix_fmt rgba "bad_$bad.png"
      "$CHECK" same effect.png "bad_$bad.png"
    done
    ff -i synthetic.png -vf "frei0r=filter_name=denoir:filter_params=7" -pix_fmt rgba bad_7.png
    "$CHECK" same synthetic.png bad_7.png
    # The blend did something: 0.25 is neither the effect nor the original.
    fails same effect.png ffmpeg_0.25.png
    fails same synthetic.png ffmpeg_0.25.png
    ;;
  ffmpeg-overlay)
    # A short synthetic clip: a flare that moves over black, keyed by the
    # filter and laid over a plate. Where the flare is black the plate shows.
    flare="nullsrc=s=320x176:r=25:d=0.4,format=rgba,geq=\
r='255*exp(-(pow(X-40-N*20,2)+pow(Y-88,2))/300)':g='230*exp(-(pow(X-40-N*20,2)+pow(Y-88,2))/500)':\
b='160*exp(-(pow(X-40-N*20,2)+pow(Y-88,2))/900)':a=255"
    plate="testsrc2=s=320x176:r=25:d=0.4,format=rgba"
    ff -f lavfi -i "$flare" flare_%02d.png
    ff -f lavfi -i "$plate" plate_%02d.png
    ff -f lavfi -i "$plate" -f lavfi -i "$flare" \
      -filter_complex "[1]frei0r=filter_name=denoir[keyed];[0][keyed]overlay=format=rgb" \
      -pix_fmt rgba comp_%02d.png
    frames=0
    for f in flare_*.png; do
      n="${f#flare_}"
      "$CHECK" overlay "$f" "plate_$n" "comp_$n"
      frames=$((frames + 1))
    done
    [ "$frames" -ge 10 ] || { echo "only $frames frames"; exit 1; }
    # Without the filter the black of the flare covers the plate.
    ff -f lavfi -i "$plate" -f lavfi -i "$flare" -filter_complex "[0][1]overlay=format=rgb" \
      -pix_fmt rgba -frames:v 1 unkeyed.png
    fails overlay flare_01.png plate_01.png unkeyed.png
    ;;
  installed)
    # cmake --install puts the filter where the hosts look, and FFmpeg loads
    # it from there.
    "$CMAKE" --install "$BUILD" --prefix "$work/prefix" >/dev/null
    [ -f prefix/lib/frei0r-1/denoir.so ] || { echo "not installed as lib/frei0r-1/denoir.so"; exit 1; }
    "$DENOIR" render -q synthetic.png expected.png
    FREI0R_PATH="$work/prefix/lib/frei0r-1" ff -i synthetic.png -vf frei0r=filter_name=denoir \
      -pix_fmt rgba installed.png
    "$CHECK" same expected.png installed.png
    ;;
  melt)
    # melt 7.12's file consumer can lose the race with its own thread's
    # start, more often the busier the machine: then melt ends at once with
    # status 0 and no frame, or waits for ever. Only that is run again, up
    # to three times; a frame written and wrong, or none in three runs,
    # fails.
    melt_still() {
      local pic="$1" blend="$2" try rc
      for try in 1 2 3; do
        rc=0
        timeout -k 5 60 "$MELT" -quiet -profile "$pic.profile" "pixbuf:$pic.png" out=0 \
          -filter frei0r.denoir "blend=$blend" \
          -consumer "avformat:$pic.melt_$blend.%d.png" vcodec=png pix_fmt=rgba </dev/null || rc=$?
        if [ -e "$pic.melt_$blend.1.png" ]; then
          [ "$rc" -eq 0 ] || { echo "melt ended with status $rc on $pic.png" >&2; exit 1; }
          return 0
        fi
        [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ] || { echo "melt failed (status $rc) on $pic.png" >&2; exit 1; }
        echo "melt ($pic.png, blend $blend) wrote no frame and $([ "$rc" -eq 124 ] && echo "hung" ||
          echo "ended"), run $try of 3" >&2
      done
      echo "melt wrote no frame of $pic.png in 3 runs" >&2
      exit 1
    }
    # Odd sizes too: MLT hands the filter frames without row padding. (A 1x1
    # frame is tested through dlopen only: melt 7.12 turns pictures smaller
    # than 8 pixels either way white before any filter sees them.)
    make_flare 333x187 odd.png
    make_flare 11x9 small.png
    for pic in demo_flare synthetic odd small; do
      for blend in 0 0.25; do
        if [ "$blend" = 0 ]; then
          "$DENOIR" render -q "$pic.png" "$pic.expected_$blend.png"
        else
          "$DENOIR" render -q --module classic --blend "$blend" "$pic.png" "$pic.expected_$blend.png"
        fi
        read -r w h < <("$CHECK" size "$pic.png")
        cat >"$pic.profile" <<PROFILE
description=$pic
frame_rate_num=25
frame_rate_den=1
width=$w
height=$h
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$w
display_aspect_den=$h
colorspace=709
PROFILE
        melt_still "$pic" "$blend"
        "$CHECK" same "$pic.expected_$blend.png" "$pic.melt_$blend.1.png"
      done
    done
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
echo "$mode: the host's pictures hold"
