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

# Packages needed to build the programs (keysvg, palettize, recsqueeze, palmdb,
# keylayout: libxml2 and fontconfig for its checks) and their tests.
BUILD_PACKAGES=(cmake make g++ libgtest-dev zlib1g-dev libxml2-utils libxml2-dev libfontconfig-dev python3 time)

# The tests of crash consistency record the programs' runs with strace
# (tests/replacement).
TEST_PACKAGES=(strace)

# Packages the main job's rendering needs (tools/lib/render.sh), and with it
# the chain's tests: the renderer, the BMP converter, and the fonts that
# really draw the labels (found by rendering with each font package hidden):
# Liberation Serif stands in, metric for metric, for the built-in layout's
# "Times New Roman"; no font here is named "Symbol", "Wingdings" or "Lucida"
# to the renderer, so fontconfig falls back to DejaVu Sans, which draws the
# arrows, the circled digits 1 to 9 and the sample's text; only Symbola has
# the circled zero (U+24EA) of the "U" label, which is otherwise a
# missing-glyph box.
RENDER_PACKAGES=(librsvg2-bin imagemagick fonts-liberation2 fonts-dejavu-core fonts-symbola)

# make-skin --watch waits for saves with inotifywait.
WATCH_PACKAGES=(inotify-tools)

# The Windows build (a mingw-w64 cross build with a static zlib), wine to run
# its programs here (64-bit only: no i386 architecture needed), and what the
# test of the real dialogs needs: a virtual X display, a way to work its
# windows, and screenshots.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
WINE_PACKAGES=(wine wine64)
DIALOG_TEST_PACKAGES=(xvfb xdotool imagemagick)

# The layout workbench page (web/, tools/workbench): Emscripten compiles
# keysvg's code to WebAssembly, with zlib's sources from npm (nodejs brings
# npm here). Its tests drive Debian's Chromium and Firefox ESR headless
# from Node.js (tests/web).
WEB_PACKAGES=(emscripten nodejs)
WEB_TEST_PACKAGES=(chromium firefox-esr nodejs)

# tools/release: the Debian package is built with debhelper
# (dpkg-buildpackage), the Windows programs go into a zip; its test checks
# the package with lintian and unpacks the zip.
RELEASE_PACKAGES=(debhelper dpkg-dev zip)
RELEASE_TEST_PACKAGES=(lintian unzip)

# project_version ROOT: the version project() sets in ROOT/CMakeLists.txt,
# its one home, for the tools that need it without a build.
project_version() {
  sed -n 's/^project(palmkeys VERSION \([^ )]*\).*/\1/p' "$1/CMakeLists.txt"
}

# Builds the workbench page into build-web/ (configuring it the first time).
# Emscripten's optimizer loads acorn from Debian's Node.js module folder,
# which a Node.js from elsewhere does not search by itself.
# zlib's sources come from the npm package pinned in web/package-lock.json,
# installed (not built: --ignore-scripts) when the lock file is newer.
build_web() {
  local dir="$PROJECT_ROOT/build-web" web="$PROJECT_ROOT/web"
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null) || return 1
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    emcmake cmake -S "$PROJECT_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  fi
  cmake --build "$dir" -j"$(nproc)"
}

# build_programs TARGET...: builds these programs into build/bin
# (configuring build/ the first time), and nothing else of the project.
# The first time it says so and shows the build's progress; later it is
# silent unless something is rebuilt. Progress goes to standard error.
build_programs() {
  local dir="$PROJECT_ROOT/build" list target first=false log
  list=$(printf '%s, ' "$@")
  list=${list%, }
  for target in "$@"; do [ -x "$dir/bin/$target" ] || first=true; done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    first=true
    echo "building $list (first run)" >&2
    log=$(cmake -S "$PROJECT_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release 2>&1) || { echo "$log" >&2; return 1; }
  elif $first; then
    echo "building $list (first run)" >&2
  fi
  if $first; then
    cmake --build "$dir" -j"$(nproc)" --target "$@" >&2
    return
  fi
  # An up-to-date build prints only its bookkeeping lines.
  cmake --build "$dir" -j"$(nproc)" --target "$@" 2>&1 |
    awk -v list="$list" '
      /Built target|Consolidate compiler generated|^g?make(\[[0-9]+\])?: |^ninja: no work to do/ { next }
      !said { print "building " list " (sources changed)"; said = 1 }
      { print; fflush() }' >&2
  return "${PIPESTATUS[0]}"
}
