# Sourced by the tools: installs the Debian packages a tool needs.
# ensure_packages PACKAGE...: installs the missing ones with apt-get when run
# as root; otherwise prints the one apt-get line needed and fails.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]} ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    apt-get update -qq >/dev/null 2>&1 || true
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2
      return 1
    }
  fi
}

# Packages needed to build the three programs and their tests.
BUILD_PACKAGES=(cmake make g++ libgtest-dev zlib1g-dev libxml2-utils python3 time)

# Builds the programs in Release mode into $1 (default build/).
build_release() {
  local dir=${1:-build}
  cmake -S "$PROJECT_ROOT" -B "$PROJECT_ROOT/$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$PROJECT_ROOT/$dir" -j"$(nproc)"
}
