#!/usr/bin/env bash
# The bundle in ofxrun, the reference host built on the standard's own
# host-support library: it loads and describes itself, and renders at 8, 16
# and float bits, for each premultiplication state of the source, with
# bottom-up and padded rows, partial windows inside larger output bounds,
# several render threads, the multithread suite, the General context and the
# blend; every output equals the reference pixel by pixel, and ofxrun's own
# checks (protocol, images released, writes outside the window) pass. At
# blend 1 the host passes a premultiplied source on, and has any other
# rendered. OFXRUN is the Linux host, or the Windows one's wrapper (the same
# command line, under Wine); RAW_RUNNER, where set, the command that runs RAW
# (Wine, for the Windows build's RAW).
#   OFXRUN=... RAW=... [RAW_RUNNER=...] BUNDLE=... ofx_reference_host.sh WORKDIR
set -euo pipefail
work="$1"
rm -rf "$work" && mkdir -p "$work"
W=97 H=61

raw() {  # raw ARGS...: denoir-ofx-raw, through RAW_RUNNER where there is one
  # shellcheck disable=SC2086
  ${RAW_RUNNER:-} "$RAW" "$@"
}

run() {  # run NAME ARGS...: ofxrun, its output kept in NAME.log
  local name="$1"
  shift
  if ! "$OFXRUN" "$BUNDLE" --strict "$@" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log" >&2
    echo "ofxrun failed: $name" >&2
    exit 1
  fi
}

run list --list
for want in 'label="DeNoir" grouping="Dralo"' 'render thread safety: OfxImageEffectRenderFullySafe' \
  'host frame threading: 0' 'depths: OfxBitDepthByte,OfxBitDepthShort,OfxBitDepthFloat' \
  'contexts: OfxImageEffectContextFilter,OfxImageEffectContextGeneral' \
  'param blend        type=OfxParamTypeDouble label="Blend With Original" default=0 min=0 max=1'; do
  grep -qF "$want" "$work/list.log" || { cat "$work/list.log" >&2; echo "not declared: $want" >&2; exit 1; }
done

cases=0
for depth in 8 16 32; do
  in="$work/in$depth.raw"
  raw make "$depth" $W $H "$depth" "$in"
  bytes=$((depth / 8 * 4))
  for premult in premultiplied unpremultiplied opaque; do
    # name | window | blend | ofxrun options
    while IFS='|' read -r name window blend options; do
      out="$work/$depth-$premult-$name.raw"
      # shellcheck disable=SC2086
      run "$depth-$premult-$name" --in "$in" --out "$out" --size ${W}x$H --depth "$depth" \
        --premult "$premult" --window "$window" --param "blend=$blend" $options
      grep -q "output premult: OfxImageAlphaPremultiplied" "$work/$depth-$premult-$name.log" ||
        { echo "$name: the output is not declared premultiplied" >&2; exit 1; }
      raw check "$depth" $W $H "$premult" "$blend" "$window" "$in" "$out" >/dev/null ||
        { echo "ofxrun case $depth $premult $name differs from the reference" >&2; exit 1; }
      if [ "$name" = identity ]; then
        if [ "$premult" = premultiplied ]; then said='isIdentity -> kOfxStatOK'; else said='isIdentity -> kOfxStatReplyDefault'; fi
        grep -qF "$said" "$work/$depth-$premult-$name.log" ||
          { cat "$work/$depth-$premult-$name.log" >&2; echo "$name: not $said" >&2; exit 1; }
      fi
      cases=$((cases + 1))
    done <<CASES
whole|0,0,$W,$H|0|
bottom_up_part|5,7,90,60|0|--negative-rowbytes --outbounds window
padded_part|3,0,97,44|0|--rowbytes $((W * bytes + 24)) --outbounds full
threads|0,0,$W,$H|0|--threads 8 --force --cpus 8
suite_threads|0,0,$W,$H|0|--cpus 8
general_blend|2,3,95,58|0.4|--context general --negative-rowbytes --cpus 3
identity|0,0,$W,$H|1|
CASES
  done
done
echo "ofxrun: $cases renders, every one as the reference"
