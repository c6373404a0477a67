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
BUILD_PACKAGES=(cmake make g++ libgtest-dev zlib1g-dev libxml2-utils libxml2-dev libfontconfig-dev python3 time)

# Packages the main job's rendering needs (tools/lib/render.sh), and with it
# the chain's tests: the renderer, the BMP converter, and fonts that stand
# in, metric for metric, for the label fonts the pictures name ("Times New
# Roman" and "Arial" from Liberation, "Symbol" from URW).
RENDER_PACKAGES=(librsvg2-bin imagemagick fonts-liberation2 fonts-urw-base35)

# The Windows build (a mingw-w64 cross build with a static zlib), wine to run
# its programs here (64-bit only: no i386 architecture needed), and what the
# test of the real dialogs needs: a virtual X display, a way to work its
# windows, and screenshots.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
WINE_PACKAGES=(wine wine64)
DIALOG_TEST_PACKAGES=(xvfb xdotool imagemagick)

# The layout workbench page (web/, tools/workbench): Emscripten compiles
# keysvg's code to WebAssembly. Its tests drive Debian's Chromium headless
# from Node.js (tests/web).
WEB_PACKAGES=(emscripten)
WEB_TEST_PACKAGES=(chromium nodejs)

# Builds the workbench page into build-web/ (configuring it the first time).
# Emscripten's optimizer loads acorn from Debian's Node.js module folder,
# which a Node.js from elsewhere does not search by itself.
build_web() {
  local dir="$PROJECT_ROOT/build-web"
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    emcmake cmake -S "$PROJECT_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  fi
  cmake --build "$dir" -j"$(nproc)"
}

# Builds the programs in Release mode into $1 (default build/).
build_release() {
  local dir=${1:-build}
  cmake -S "$PROJECT_ROOT" -B "$PROJECT_ROOT/$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$PROJECT_ROOT/$dir" -j"$(nproc)"
}
