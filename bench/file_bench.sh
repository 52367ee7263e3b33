#!/usr/bin/env bash
# File time of the denoir tool against OpenImageIO's own tool: one 3840x2160
# frame as a half-float EXR (zip), an 8-bit PNG and a 16-bit PNG, each made
# here, rendered with `denoir render IN OUT` and copied with
# `oiiotool IN -o OUT` (same format, same compression). The runs alternate
# (denoir, oiiotool, oiiotool, denoir, ...) so that a busy machine slows both
# alike; each line gives the median of the per-pair ratios, their range and
# the median times:
#
#   file KIND: denoir/oiiotool X (pairs LO..HI; denoir S s, oiiotool S s)
#
# Then what making each result durable costs a frame: the tool flushes a
# result to the disk (fsync) before it takes its name and flushes the folder
# after. The bytes of denoir's result are written, closed and renamed into
# place, alternately with and without the two flushes, in a folder on the
# disk the build tree is on (a temporary folder may be in memory, where a
# flush costs nothing):
#
#   durable KIND: the flushes add X ms a frame (write and rename A ms, with them B ms)
#
# Usage: bench/file_bench.sh [PAIRS] (default 7). DENOIR names the tool
# (default build/native/bin/denoir); the files go to a temporary folder, the
# durable ones to SYNC_DIR (default build/file-bench-sync).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pairs="${1:-7}"
denoir="${DENOIR:-$root/build/native/bin/denoir}"
[ -x "$denoir" ] || { echo "file_bench: no tool at $denoir (cmake --build --preset native)" >&2; exit 1; }
command -v oiiotool >/dev/null || { echo "file_bench: oiiotool is missing (openimageio-tools)" >&2; exit 1; }

work="$(mktemp -d)"
sync_dir="${SYNC_DIR:-$root/build/file-bench-sync}"
mkdir -p "$sync_dir"
trap 'rm -rf "$work" "$sync_dir"' EXIT

# A light effect over black: a glow falling off from the middle in warm
# colours, with grain, as footage to key holds.
oiiotool --pattern fill:topleft=0.02,0.01,0,1:topright=0.9,0.5,0.2,1:bottomleft=0.1,0.3,0.9,1:bottomright=0,0,0,1 3840x2160 4 \
  --pattern noise:type=gaussian:mean=0:stddev=0.03 3840x2160 4 --add \
  --ch R,G,B,A=1.0 -d half -o "$work/frame.exr"
oiiotool "$work/frame.exr" -d uint8 -o "$work/frame8.png"
oiiotool "$work/frame.exr" -d uint16 -o "$work/frame16.png"

python3 - "$denoir" "$work" "$pairs" "$sync_dir" <<'EOF'
import os, statistics, subprocess, sys, time

denoir, work, pairs, sync_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
kinds = [("exr-half", "frame.exr", "exr"), ("png-8", "frame8.png", "png"),
         ("png-16", "frame16.png", "png")]

def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

for kind, name, ext in kinds:
    src = f"{work}/{name}"
    ours = [denoir, "render", "--force", "--quiet", src, f"{work}/out_denoir.{ext}"]
    theirs = ["oiiotool", src, "-o", f"{work}/out_oiio.{ext}"]
    run(ours), run(theirs)  # warm the cache and the libraries
    ratios, a, b = [], [], []
    for i in range(pairs):
        if i % 2 == 0:
            t_ours, t_theirs = run(ours), run(theirs)
        else:
            t_theirs, t_ours = run(theirs), run(ours)
        a.append(t_ours)
        b.append(t_theirs)
        ratios.append(t_ours / t_theirs)
    print(f"file {kind}: denoir/oiiotool {statistics.median(ratios):.2f} "
          f"(pairs {min(ratios):.2f}..{max(ratios):.2f}; denoir {statistics.median(a):.2f} s, "
          f"oiiotool {statistics.median(b):.2f} s)", flush=True)

def place(data, durable):
    start = time.perf_counter()
    temporary, final = f"{sync_dir}/.out.partial", f"{sync_dir}/out"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    os.write(fd, data)
    if durable:
        os.fsync(fd)
    os.close(fd)
    os.rename(temporary, final)
    if durable:
        folder = os.open(sync_dir, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(folder)
        os.close(folder)
    return time.perf_counter() - start

for kind, name, ext in kinds:
    subprocess.run([denoir, "render", "--force", "--quiet", f"{work}/{name}",
                    f"{work}/out_denoir.{ext}"], check=True)
    with open(f"{work}/out_denoir.{ext}", "rb") as f:
        data = f.read()
    plain, durable = [], []
    for i in range(max(pairs, 5)):
        for flushed in ((False, True) if i % 2 == 0 else (True, False)):
            (durable if flushed else plain).append(place(data, flushed))
    p, d = statistics.median(plain), statistics.median(durable)
    print(f"durable {kind}: the flushes add {1000 * (d - p):.1f} ms a frame "
          f"(write and rename {1000 * p:.1f} ms, with them {1000 * d:.1f} ms; "
          f"{len(data) / 1e6:.1f} MB)", flush=True)
EOF
