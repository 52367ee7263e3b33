# Shared shell code for the project's scripts. Source it; do not run it.
set -euo pipefail

DENOIR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DENOIR_ROOT
JOBS="$(nproc 2>/dev/null || echo 2)"

log() { printf '\n== %s\n' "$*" >&2; }

# Installs the Debian packages named, skipping those already present. Foreign
# architectures (name:i386) are enabled first when asked for. Recommended
# packages come too: Wine is known to work here with them.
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
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# What every native build needs.
NATIVE_PACKAGES=(g++ cmake make googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenimageio-dev openimageio-tools libcli11-dev python3 fonts-dejavu-core)
# The frei0r filter's header and the hosts its tests and the demo run it in.
NATIVE_PACKAGES+=(frei0r-plugins-dev ffmpeg melt)

# What the Windows builds need: the mingw-w64 cross compilers, Wine to run
# their tests (the 32-bit loader included) and pefile for the module checks.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 python3-pefile)

# Configures, builds and tests one preset.
run_preset() {
  local preset="$1"
  log "preset $preset: configure"
  cmake --preset "$preset" >/dev/null
  log "preset $preset: build"
  cmake --build --preset "$preset" -j "$JOBS"
  case "$preset" in win*) prepare_wine_prefix "$preset" ;; esac
  log "preset $preset: test"
  ctest --preset "$preset" -j "$JOBS"
}

# Creates the Wine prefix of a Windows preset's build tree (build/<preset>/
# wine-prefix, where its tests run) once, so that the tests starting in
# parallel do not each try to create it.
prepare_wine_prefix() {
  local prefix="$DENOIR_ROOT/build/$1/wine-prefix"
  [ -f "$prefix/system.reg" ] && return 0
  log "preset $1: creating the Wine prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
}

# Builds one module of a Windows preset.
build_module() {
  local preset="$1" module="$2"
  log "preset $preset: $module"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS" --target "$module"
}

# Configures and builds one preset without testing it.
build_preset() {
  local preset="$1"
  log "preset $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
}

# What the fuzzing build and the format check need: clang, its libFuzzer
# runtime, clang-format.
FUZZ_PACKAGES=(clang libclang-rt-14-dev clang-format git)

# Fuzzes the property-list decoder and the Windows module reader for a
# bounded time between them, seeded with the lists the native build writes
# and the two modules the Windows builds make; any crash or sanitizer report
# fails.
run_fuzz() {
  local seconds="${1:-60}"
  build_preset native-fuzz
  fuzz_one pipl_fuzz "the property-list decoder" $((seconds / 2)) "$DENOIR_ROOT"/build/native/bin/*.pipl
  fuzz_one pe_fuzz "the Windows module reader" $((seconds - seconds / 2)) \
    "$DENOIR_ROOT/build/win64/bin/DeNoir_64.aex" "$DENOIR_ROOT/build/win32/bin/DENOIR.aex"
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
  for t in smart_fault_test classic_fault_test concurrency_test classic_concurrency_test; do
    [ -x "$bin/$t" ] && "$bin/$t" | grep -E 'injected failures|cancelled at|frames compared' || true
  done
}

# Fails when a tracked C or C++ source differs from its clang-format form.
check_format() {
  log "clang-format"
  git -C "$DENOIR_ROOT" ls-files '*.c' '*.cpp' '*.h' | (cd "$DENOIR_ROOT" && xargs clang-format --dry-run --Werror)
}
