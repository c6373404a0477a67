# Sourced by the tools: installs the Debian packages a tool needs.
# ensure_packages PACKAGE...: installs the missing ones with apt-get when run
# as root; otherwise prints the one apt-get line needed and fails.
ensure_packages() {
  local missing=() package installed
  # One query for all: a tool that starts often (make-skin) waits for it.
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  for package in "$@"; do
    [[ $'\n'$installed$'\n' == *$'\n'"$package install ok installed"$'\n'* ]] || missing+=("$package")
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
# keylayout: libxml2 and fontconfig for its checks) and their tests; Ninja
# checks an up-to-date build in milliseconds where make takes seconds.
BUILD_PACKAGES=(cmake ninja-build make g++ libgtest-dev zlib1g-dev libxml2-utils libxml2-dev libfontconfig-dev python3 time)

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

# What the programs and the workbench page are built from (the page takes
# the examples in), below the project root: a build whose stamp is newer
# than all of it (and than its CMakeCache.txt) is up to date without asking
# the build tool, which takes seconds with Makefiles.
BUILD_SOURCES=(CMakeLists.txt cmake common keysvg palettize recsqueeze palmdb keylayout web examples)

# built_since_change DIR WHAT: whether DIR holds a build of WHAT (a list of
# targets, or "page") made by these tools since anything it is built from
# last changed.
built_since_change() {
  local stamp="$1/.palmkeys-built" sources=() source built=
  [ -f "$stamp" ] && [ -f "$1/CMakeCache.txt" ] && read -r built <"$stamp" && [ "$built" = "$2" ] || return 1
  for source in "${BUILD_SOURCES[@]}"; do
    [ ! -e "$PROJECT_ROOT/$source" ] || sources+=("$PROJECT_ROOT/$source")
  done
  [ -z "$(find "${sources[@]}" "$1/CMakeCache.txt" -newer "$stamp" -print -quit)" ]
}

# quiet_build DIR WHAT FIRST [TARGET...]: cmake --build of DIR (all of it
# without targets), progress on standard error. FIRST true: the build's
# progress is shown; false: an up-to-date build says nothing, and one that
# is not says "building WHAT (sources changed)" first. Stamps the build for
# built_since_change when it succeeds; the stamp is taken before the build,
# so that a change made during it is seen next time.
quiet_build() {
  local dir=$1 what=$2 first=$3 status=0
  shift 3
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  printf '%s\n' "${*:-page}" >"$dir/.palmkeys-built.new"
  if $first; then
    cmake --build "$dir" -j"$(nproc)" ${targets[@]+"${targets[@]}"} >&2 || status=$?
  else
    # An up-to-date build prints only its bookkeeping lines.
    cmake --build "$dir" -j"$(nproc)" ${targets[@]+"${targets[@]}"} 2>&1 |
      awk -v what="$what" '
        /Built target|Consolidate compiler generated|^g?make(\[[0-9]+\])?: |^ninja: no work to do/ { next }
        !said { print "building " what " (sources changed)"; said = 1 }
        { print; fflush() }' >&2
    status=${PIPESTATUS[0]}
  fi
  if [ "$status" -eq 0 ]; then
    mv -f "$dir/.palmkeys-built.new" "$dir/.palmkeys-built"
  else
    rm -f "$dir/.palmkeys-built.new" "$dir/.palmkeys-built"
  fi
  return "$status"
}

# Configures build-web/ for the workbench page the first time.
# Emscripten's optimizer loads acorn from Debian's Node.js module folder,
# which a Node.js from elsewhere does not search by itself.
# zlib's sources come from the npm package pinned in web/package-lock.json,
# installed (not built: --ignore-scripts) when the lock file is newer.
configure_web() {
  local web="$PROJECT_ROOT/web"
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null) || return 1
  fi
  [ -f "$PROJECT_ROOT/build-web/CMakeCache.txt" ] ||
    emcmake cmake -S "$PROJECT_ROOT" -B "$PROJECT_ROOT/build-web" -DCMAKE_BUILD_TYPE=Release >/dev/null
}

# Builds the workbench page into build-web/ unless nothing it is built from
# changed since, its progress on standard error.
build_web() {
  configure_web || return 1
  built_since_change "$PROJECT_ROOT/build-web" page && return 0
  quiet_build "$PROJECT_ROOT/build-web" "the workbench page" true
}

# build_page: as build_web, for make-skin's skin page: the first time it
# says so and shows the progress; later it is silent unless a source
# changed, and skipped when nothing did.
build_page() {
  local dir="$PROJECT_ROOT/build-web" first=false
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    first=true
    echo "building the workbench page, for the skin page index.html (first run, about a minute on 2 cores)" >&2
  fi
  configure_web || return 1
  built_since_change "$dir" page && return 0
  quiet_build "$dir" "the workbench page" "$first"
}

# build_programs TARGET...: builds these programs into build/bin
# (configuring build/ the first time, with Ninja where it is installed), and
# nothing else of the project, all in one call of the build tool, or none
# when nothing they are built from changed since the last one. The first
# time it says so and shows the build's progress; later it is silent unless
# something is rebuilt. Progress goes to standard error.
build_programs() {
  local dir="$PROJECT_ROOT/build" list target first=false log generator=()
  list=$(printf '%s, ' "$@")
  list=${list%, }
  for target in "$@"; do [ -x "$dir/bin/$target" ] || first=true; done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    first=true
    echo "building $list (first run)" >&2
    command -v ninja >/dev/null && generator=(-G Ninja)
    log=$(cmake -S "$PROJECT_ROOT" -B "$dir" ${generator[@]+"${generator[@]}"} -DCMAKE_BUILD_TYPE=Release 2>&1) ||
      { echo "$log" >&2; return 1; }
  elif $first; then
    echo "building $list (first run)" >&2
  fi
  ! $first && built_since_change "$dir" "$*" && return 0
  quiet_build "$dir" "$list" "$first" "$@"
}
