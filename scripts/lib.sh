# Shared shell code for the project's scripts. Source it; do not run it.
set -euo pipefail

DENOIR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DENOIR_ROOT
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# A workflow preset takes no -j: cmake --build and ctest read these instead.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$JOBS}"

log() { printf '\n== %s\n' "$*" >&2; }

# Installs the Debian packages named, skipping those already present. Foreign
# architectures (name:i386) are enabled first when asked for. Recommended
# packages come too (Wine is known to work here with them), unless
# APT_NO_RECOMMENDS is set. Another install holding the package manager's lock
# is waited for, up to ten minutes.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  local wait=(-o DPkg::Lock::Timeout=600) tries=60
  # The package lists have a lock of their own, which no option waits for.
  until $sudo apt-get "${wait[@]}" update -qq; do
    ((--tries)) || return 1
    sleep 10
  done
  local recommends=()
  [ -z "${APT_NO_RECOMMENDS:-}" ] || recommends=(--no-install-recommends)
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq "${recommends[@]}" "${missing[@]}"
}

# ensure_packages without the packages they recommend.
ensure_packages_only() {
  APT_NO_RECOMMENDS=1 ensure_packages "$@"
}

# What every native build needs.
NATIVE_PACKAGES=(g++ cmake make googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenimageio-dev openimageio-tools libcli11-dev python3 fonts-dejavu-core)
# The frei0r filter's header and the hosts its tests and the demo run it in.
NATIVE_PACKAGES+=(frei0r-plugins-dev ffmpeg melt)
# What the OpenFX reference host (ofxrun, built from its sources beside the
# checkout) needs to build.
NATIVE_PACKAGES+=(libexpat1-dev)

# The Slurm cluster of one machine that the farm test brings up: controller,
# node daemon, client commands and the authentication daemon, installed
# without recommended packages, which the test does not need.
FARM_PACKAGES=(slurmctld slurmd slurm-client munge)

# What the Windows builds need: the mingw-w64 cross compilers, Wine to run
# their tests (the 32-bit loader included) and pefile for the module checks.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 python3-pefile)

# Runs one workflow preset: configure, build, and test or package as the
# preset says (CMakePresets.json).
run_workflow() {
  log "workflow $1"
  cmake --workflow --preset "$1"
}

# What the fuzzing build and the format check need: clang, its libFuzzer
# runtime, clang-format.
FUZZ_PACKAGES=(clang libclang-rt-14-dev clang-format git)

# Fuzzes every reader of outside bytes for a bounded time shared out among
# them: the property-list decoder, the Windows module reader, the check of a
# shared object before it is loaded and the scan of the lengths an image
# file's header declares. Seeded with the lists and modules the native and
# Windows builds make, and small EXR (one part and several), PNG and DPX files
# made here; any crash or sanitizer report fails.
run_fuzz() {
  local seconds="${1:-60}" images="$DENOIR_ROOT/build/native-fuzz/image-seeds" bin="$DENOIR_ROOT/build/native/bin"
  local share=$((seconds / 4))
  run_workflow native-fuzz
  rm -rf "$images" && mkdir -p "$images"
  local kind
  for kind in exr png dpx; do
    oiiotool --pattern checker:width=2:height=2 4x4 4 -d uint16 -o "$images/checker.$kind"
  done
  oiiotool "$images/checker.exr" "$images/checker.exr" --siappend -o "$images/parts.exr"
  fuzz_one pipl_fuzz "the property-list decoder" "$share" "$bin"/*.pipl
  fuzz_one pe_fuzz "the Windows module reader" "$share" \
    "$DENOIR_ROOT/build/win64/bin/DeNoir_64.aex" "$DENOIR_ROOT/build/win32/bin/DENOIR.aex"
  fuzz_one elf_fuzz "the shared-object check" "$share" "$bin/DeNoir_64.so" "$bin/DENOIR.so" \
    "$DENOIR_ROOT/build/native/lib/frei0r-1/denoir.so"
  fuzz_one header_scan_fuzz "the image header scan" $((seconds - 3 * share)) "$images"/*
}

# fuzz_one TARGET WHAT SECONDS SEEDS...: one fuzz target of the native-fuzz build.
fuzz_one() {
  local target="$1" what="$2" seconds="$3" dir="$DENOIR_ROOT/build/native-fuzz/$1" seed
  shift 3
  for seed in "$@"; do
    [ -e "$seed" ] || { echo "no seed $seed for $target: build the presets it comes from first" >&2; return 1; }
  done
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$@" "$dir/corpus/"
  log "fuzzing $what for ${seconds}s"
  local out="$dir/fuzz.log"
  if ! "$DENOIR_ROOT/build/native-fuzz/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$out" 2>&1; then
    tail -n 40 "$out" >&2
    echo "the fuzzer found a failing input in $dir/artifacts" >&2
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
  echo "$target: fuzz executions without a crash: ${runs:-0}"
}

# Prints the reliability figures the fault and concurrency suites report:
# injected failures survived and concurrent frames compared.
print_figures() {
  local bin="$DENOIR_ROOT/build/$1/bin" t
  for t in smart_fault_test classic_fault_test smart_concurrency_test classic_concurrency_test; do
    [ -x "$bin/$t" ] && "$bin/$t" | grep -E 'injected failures|cancelled at|frames compared' || true
  done
}

# Fails when a tracked C or C++ source differs from its clang-format form.
check_format() {
  log "clang-format"
  git -C "$DENOIR_ROOT" ls-files '*.c' '*.cpp' '*.h' | (cd "$DENOIR_ROOT" && xargs clang-format --dry-run --Werror)
}
