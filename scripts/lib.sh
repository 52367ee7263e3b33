# Shared shell code for the project's scripts. Source it; do not run it.
set -euo pipefail

DENOIR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DENOIR_ROOT
JOBS="$(nproc 2>/dev/null || echo 2)"

log() { printf '\n== %s\n' "$*" >&2; }

# Installs the Debian packages named, skipping those already present. Foreign
# architectures (name:i386) are enabled first when asked for.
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
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What every native build needs.
NATIVE_PACKAGES=(g++ cmake make googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenimageio-dev openimageio-tools libcli11-dev python3)

# Configures, builds and tests one preset.
run_preset() {
  local preset="$1"
  log "preset $preset: configure"
  cmake --preset "$preset" >/dev/null
  log "preset $preset: build"
  cmake --build --preset "$preset" -j "$JOBS"
  log "preset $preset: test"
  ctest --preset "$preset" -j "$JOBS"
}

# Configures and builds one preset without testing it.
build_preset() {
  local preset="$1"
  log "preset $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
}
