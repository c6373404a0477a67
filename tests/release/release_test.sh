#!/usr/bin/env bash
# The release files as a user gets them (tools/release -o DIST):
#
#   tests/release/release_test.sh DIST BIN
#
# - the Debian package passes lintian, depends on the programs' libraries
#   and on what make-skin runs, and holds what it must;
# - unpacked (dpkg-deb -x) into a temporary root, its make-skin makes the
#   sample's skin with its own programs, every file byte for byte what
#   make-skin makes with the build tree's programs in BIN;
# - the zip holds the programs, the texts with CR LF line ends, the example
#   layouts as their bytes and the one-file page; its programs run through
#   wine (tools/wine-run) on the sample's chain, each output byte for byte
#   the Linux one (text with CR LF);
# - the one-file page opens from the disk in Chromium and Firefox, with no
#   request leaving it (page_test.js).
#
# Prints one line a check; ends with "N passed, N failed" (wine or a
# browser missing: that part is said to be skipped, never passed).
set -uo pipefail
PROJECT_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$PROJECT_ROOT/tools/lib/packages.sh"

[ $# -eq 2 ] || { echo "usage: tests/release/release_test.sh DIST BIN" >&2; exit 2; }
dist=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
version=$(project_version "$PROJECT_ROOT")
name=palmkeys-$version
deb=$dist/palmkeys_${version}_$(dpkg --print-architecture).deb
zip=$dist/$name-windows-x86_64.zip
page=$dist/$name-workbench.html
sample=$PROJECT_ROOT/examples/layout.txt
# The packed database's dates, the same for both make-skin runs.
export SOURCE_DATE_EPOCH=1767225600

work=$(mktemp -d "${TMPDIR:-/tmp}/palmkeys-release-test-XXXXXX")
wine_prefix=
cleanup() {
  [ -z "$wine_prefix" ] || WINEPREFIX=$wine_prefix "$PROJECT_ROOT/tools/wine-run" --stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # check WHAT COMMAND...: one line, pass or fail
  local what=$1
  shift
  if "$@" >"$work/said" 2>&1; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    sed 's/^/     /' "$work/said" | head -40
    failed=$((failed + 1))
  fi
}

same_file() {  # same_file EXPECTED ACTUAL
  cmp -- "$1" "$2"
}

# --- The Debian package ---------------------------------------------------------

lintian_clean() {
  lintian --fail-on error,warning --info "$deb"
}

depends_on_libraries_and_renderer() {
  local depends package
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $depends"
  # From the programs' libraries (dh_shlibdeps), and make-skin's list.
  for package in libc6 libstdc++6 zlib1g libxml2 libfontconfig1 "${RENDER_PACKAGES[@]}"; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || { echo "no $package"; return 1; }
  done
}

holds_what_it_must() {
  local root=$work/root file missing=0
  for file in usr/bin/{keysvg,palettize,recsqueeze,palmdb,keylayout,make-skin} \
    usr/share/man/man1/{keysvg,palettize,recsqueeze,palmdb,keylayout,make-skin}.1.gz \
    usr/share/man/man5/palmkeys-layout.5.gz \
    usr/share/palmkeys/{layout.txt,packages.sh,render.sh,write-skin-page} \
    usr/share/palmkeys/web/{index.html,skin.html,workbench.css,workbench.js,workbench_module.js} \
    usr/share/doc/palmkeys/{copyright,changelog.gz,NEWS.gz,README.md.gz} \
    usr/share/doc/palmkeys/layout-format.md.gz; do
    [ -e "$root/$file" ] || { echo "missing /$file"; missing=1; }
  done
  for file in "$PROJECT_ROOT"/examples/*; do
    [ -e "$root/usr/share/doc/palmkeys/examples/$(basename "$file")" ] ||
      { echo "missing example $(basename "$file")"; missing=1; }
  done
  cmp "$sample" "$root/usr/share/palmkeys/layout.txt" || missing=1
  return "$missing"
}

versions_are_the_release() {
  local program said
  for program in palmdb keylayout make-skin; do
    said=$("$work/root/usr/bin/$program" --version) || return 1
    [ "$said" = "$program (palmkeys) $version" ] || { echo "$program --version: $said"; return 1; }
  done
}

# Every file the installed make-skin made, the same as the build tree's.
same_skin_as_the_build_tree() {
  "$work/root/usr/bin/make-skin" -o "$work/skin-installed" "$sample" >"$work/made-installed" 2>&1 ||
    { cat "$work/made-installed"; return 1; }
  "$PROJECT_ROOT/tools/make-skin" -b "$bin" -o "$work/skin-tree" "$sample" >"$work/made-tree" 2>&1 ||
    { cat "$work/made-tree"; return 1; }
  local file status=0
  [ -f "$work/skin-installed/sample.prc" ] || { echo "no sample.prc"; return 1; }
  [ -f "$work/skin-installed/index.html" ] || { echo "no skin page from the installed page"; return 1; }
  for file in "$work"/skin-installed/*; do
    file=$(basename "$file")
    # The build tree writes the skin page only when build-web/ is built.
    [ "$file" != index.html ] || [ -f "$work/skin-tree/$file" ] || continue
    if [ "$file" = made-by-make-skin.txt ]; then
      # Its list of files, the skin page aside for the same reason.
      cmp <(grep -vx index.html "$work/skin-tree/$file") <(grep -vx index.html "$work/skin-installed/$file") ||
        status=1
      continue
    fi
    cmp "$work/skin-tree/$file" "$work/skin-installed/$file" || status=1
  done
  for file in "$work"/skin-tree/*; do
    [ -f "$work/skin-installed/$(basename "$file")" ] || { echo "only the build tree made $file"; status=1; }
  done
  return "$status"
}

echo "== $(basename "$deb") =="
check "lintian finds no error or warning" lintian_clean
sed 's/^/     /' "$work/said"
check "Depends: the programs' libraries and what make-skin runs" depends_on_libraries_and_renderer
sed 's/^/     /' "$work/said"
if dpkg-deb -x "$deb" "$work/root"; then
  check "the programs, make-skin and its library, manual pages, layouts, documentation and page" holds_what_it_must
  check "palmdb, keylayout and make-skin --version say $version" versions_are_the_release
  check "the installed make-skin makes the sample's skin byte for byte as the build tree's programs do" \
    same_skin_as_the_build_tree
else
  echo "FAIL dpkg-deb -x $deb"
  failed=$((failed + 1))
fi

# --- The Windows zip ------------------------------------------------------------

folder=$name-windows-x86_64
unzipped=$work/zip/$folder

zip_holds_what_it_must() {
  unzip -tq "$zip" || return 1
  local expected
  expected=$(
    printf '%s\n' "$folder"/{keysvg,palettize,recsqueeze,palmdb,keylayout}.exe \
      "$folder"/{README,layout-format,NEWS}.txt "$folder/workbench.html"
    for file in "$PROJECT_ROOT"/examples/*; do echo "$folder/examples/$(basename "$file")"; done
  )
  diff <(LC_ALL=C sort <<<"$expected") <(unzip -Z1 "$zip" | LC_ALL=C sort)
}

all_crlf() {
  if grep -n $'[^\r]$\|^$' "$1" | head -3 | grep .; then
    echo "$1: lines without CR LF"
    return 1
  fi
}

# Every line ends in CR LF, and the text is its source's.
crlf_text() {  # crlf_text SOURCE FILE
  all_crlf "$2" && cmp <(sed 's/\r$//' "$2") "$1"
}

# README.txt: the README's title, its Windows install part and its Windows
# section, without the tests.
texts_have_crlf_line_ends() {
  crlf_text "$PROJECT_ROOT/docs/layout-format.md" "$unzipped/layout-format.txt" &&
    crlf_text "$PROJECT_ROOT/NEWS" "$unzipped/NEWS.txt" &&
    all_crlf "$unzipped/README.txt" &&
    [ "$(head -1 "$unzipped/README.txt")" = $'# palmkeys\r' ] &&
    grep -q $'^### Windows\r$' "$unzipped/README.txt" &&
    grep -q $'^## Windows build and tests\r$' "$unzipped/README.txt" &&
    ! grep -q '^### Windows tests' "$unzipped/README.txt"
}

examples_keep_their_bytes() {
  local file
  for file in "$PROJECT_ROOT"/examples/*; do
    cmp "$file" "$unzipped/examples/$(basename "$file")" || return 1
  done
  cmp "$page" "$unzipped/workbench.html"
}

# wine_run OUT ERR EXE ARGUMENT...: the program in the unzipped folder,
# run there; its exit status.
wine_run() {
  local out=$1 err=$2
  shift 2
  (cd "$work/chain" && WINEPREFIX=$wine_prefix "$PROJECT_ROOT/tools/wine-run" "$unzipped/$1" "${@:2}" \
    >"$out" 2>"$err" </dev/null)
}

lf_to_crlf() {
  sed 's/$/\r/' "$1"
}

# The sample's chain, each step once by the Linux programs of BIN and
# once by the zip's, from the same inputs: the BMPs the renderer made for
# the build tree's skin above.
windows_programs_make_the_sample_chain() {
  local chain=$work/chain linux=$work/chain/linux windows=$work/chain/windows picture line id
  local orientation kind resources_linux=() resources_windows=() db_name
  mkdir -p "$linux" "$windows"
  cp "$sample" "$chain/layout.txt"
  # Text output: the Linux text with CR LF line ends.
  wine_run "$windows/check.out" "$windows/check.err" keylayout.exe check layout.txt || return 1
  [ ! -s "$windows/check.out" ] || { cat "$windows/check.out"; return 1; }
  for picture in c i "r c" "r i"; do
    # shellcheck disable=SC2086
    wine_run "$windows/svg" "$windows/svg.err" keysvg.exe $picture g:layout.txt || return 1
    # shellcheck disable=SC2086
    (cd "$chain" && "$bin/keysvg" $picture g:layout.txt) >"$linux/svg" || return 1
    cmp <(lf_to_crlf "$linux/svg") "$windows/svg" || { echo "keysvg $picture"; return 1; }
  done
  wine_run "$windows/skinlayout" "$windows/skinlayout.err" palmdb.exe skinlayout || return 1
  "$bin/palmdb" skinlayout >"$linux/skinlayout" || return 1
  cmp <(lf_to_crlf "$linux/skinlayout") "$windows/skinlayout" || return 1
  # The bitmaps, their previews, the database packed and compressed.
  while read -r id orientation kind _; do
    picture=$kind-$orientation
    cp "$work/skin-tree/$picture.bmp" "$chain/$picture.bmp"
    wine_run "$windows/out" "$windows/err" palettize.exe -f "$picture.bmp" "windows/$picture.bitmap" || return 1
    cmp "$work/skin-tree/$picture.bitmap" "$windows/$picture.bitmap" || return 1
    wine_run "$windows/out" "$windows/err" palmdb.exe png "windows/$picture.bitmap" "windows/$picture-palm.png" ||
      return 1
    cmp "$work/skin-tree/$picture-palm.png" "$windows/$picture-palm.png" || return 1
    resources_windows+=("$id:windows/$picture.bitmap")
  done <"$linux/skinlayout"
  db_name=$(sed -n 's/^made .* ("\(.*\)", [0-9]* bitmaps, .*/\1/p' "$work/made-tree")
  wine_run "$windows/out" "$windows/err" palmdb.exe pack -n "$db_name" windows/sample.prc "${resources_windows[@]}" ||
    { cat "$windows/err"; return 1; }
  wine_run "$windows/out" "$windows/err" recsqueeze.exe -n windows/sample.prc || return 1
  cmp "$work/skin-tree/sample.prc" "$windows/sample.prc"
}

echo "== $(basename "$zip") =="
mkdir -p "$work/zip"
check "the zip holds the programs, README, layout format, NEWS, example layouts and page" zip_holds_what_it_must
unzip -q "$zip" -d "$work/zip"
check "README.txt, layout-format.txt and NEWS.txt have CR LF line ends" texts_have_crlf_line_ends
check "the example layouts and the page keep their bytes" examples_keep_their_bytes
if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED the zip's programs under wine: wine is not installed"
elif [ ! -f "$work/skin-tree/sample.prc" ]; then
  echo "FAIL the zip's programs under wine: the build tree made no skin to compare with"
  failed=$((failed + 1))
else
  wine_prefix=$work/wineprefix
  mkdir -p "$work/chain"
  if WINEPREFIX=$wine_prefix "$PROJECT_ROOT/tools/wine-run" --new-prefix >"$work/said" 2>&1; then
    check "the zip's programs under wine make the sample's chain as the Linux programs do" \
      windows_programs_make_the_sample_chain
  else
    echo "FAIL no wine prefix could be made"
    cat "$work/said"
    failed=$((failed + 1))
  fi
fi

# --- The one-file page ---------------------------------------------------------

echo "== $(basename "$page") =="
if [ ! -d "$PROJECT_ROOT/tests/web/node_modules" ]; then
  (cd "$PROJECT_ROOT/tests/web" && npm ci --no-audit --no-fund >/dev/null)
fi
node "$PROJECT_ROOT/tests/release/page_test.js" "$page" "$version"
case $? in
  0) passed=$((passed + 1)) ;;
  77) ;;
  *) failed=$((failed + 1)) ;;
esac

echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
