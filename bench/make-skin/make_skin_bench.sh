#!/usr/bin/env bash
# Times a remake of the sample's skin: tools/make-skin from the source tree
# (its up-to-date check of the build included) against the same chain of
# commands run directly, one after the other, both from a warm build, and
# prints the best of RUNS of each (taken in turns) and their ratio (target:
# at most 1.3).
# Then the time from a save of the layout file to the new skin with
# make-skin --watch (its build checked once, at the start).
#
#   bench/make-skin/make_skin_bench.sh [RUNS]      (default 7)
#
# The chain run directly is every program make-skin runs for the sample,
# both orientations, with the same arguments: keylayout names, check and
# convert, palmdb skinlayout, keysvg, rsvg-convert, convert, palmdb bmpcheck,
# palettize, palmdb png, the preview (convert), palmdb pack, recsqueeze
# and the skin page (write-skin-page, when the workbench page is built).
set -euo pipefail
PROJECT_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$PROJECT_ROOT/tools/lib/render.sh"
runs=${1:-7}
bin=$PROJECT_ROOT/build/bin
sample=$PROJECT_ROOT/examples/layout.txt
work=$(mktemp -d /tmp/make-skin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The clock without a process: the bench's own processes would take the
# cores from what it times.
now() { echo "$EPOCHREALTIME"; }

# The sample's chain in $work/direct, as make-skin runs it.
direct_chain() {
  local d=$work/direct o turn kind id ids
  rm -rf "$d" && mkdir "$d"
  "$bin/keylayout" names "$sample" >/dev/null
  "$bin/keylayout" check "$sample" >/dev/null
  "$bin/keylayout" convert "$sample" "$d/layout-0.txt" >/dev/null
  "$bin/palmdb" skinlayout >"$d/skin-layout"
  local resources=() preview=()
  for o in portrait landscape; do
    turn=()
    [ $o = landscape ] && turn=(r)
    "$bin/keysvg" ${turn[@]+"${turn[@]}"} c "g:$d/layout-0.txt" >"$d/keyboard-$o.svg"
    "$bin/keysvg" ${turn[@]+"${turn[@]}"} i "g:$d/layout-0.txt" >"$d/keymap-$o.svg"
    for kind in keyboard keymap; do
      render_svg_png "$d/$kind-$o.svg" "$d/$kind-$o.png"
      png_to_bmp24 "$d/$kind-$o.png" "$d/$kind-$o.bmp"
      read -r id _ _ w h < <(grep " $o $kind " "$d/skin-layout")
      check_bmp24 "$bin/palmdb" "$d/$kind-$o.bmp" "$w" "$h"
      "$bin/palettize" -f "$d/$kind-$o.bmp" "$d/$kind-$o.bitmap"
      "$bin/palmdb" png "$d/$kind-$o.bitmap" "$d/$kind-$o-palm.png"
      resources+=("$id:$d/$kind-$o.bitmap")
    done
    preview+=("$o, as drawn\\nkeyboard-$o.png" "$d/keyboard-$o.png"
              "$o, as the handheld\\nshows it: keyboard-$o-palm.png" "$d/keyboard-$o-palm.png")
  done
  preview_png "$d/preview.png" "${preview[@]}"
  "$bin/palmdb" pack -n "Sample Keyboard" "$d/sample.prc" "${resources[@]}"
  "$bin/recsqueeze" -n "$d/sample.prc"
  if "$PROJECT_ROOT/tools/lib/write-skin-page" --check "$PROJECT_ROOT/build-web"; then
    "$PROJECT_ROOT/tools/lib/write-skin-page" "$d/sample.prc" "$d/index.html" "$PROJECT_ROOT/build-web"
  fi
}

make_skin() {
  "$PROJECT_ROOT/tools/make-skin" -o "$work/out" "$sample" >/dev/null
}

# time_of COMMAND: how long it took, in seconds, as took.
time_of() {
  local start
  start=$(now)
  "$@"
  took=$(echo "$(now) - $start" | bc)
}

# shorter A B: whether A is empty or longer than B.
shorter() { [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; }

echo "warming up (the build brought up to date once)" >&2
make_skin
direct_chain
# Taken in turns, so that a change in what else the machine runs weighs
# on both alike.
made= chain=
for ((i = 0; i < runs; i++)); do
  time_of make_skin
  ! shorter "$made" "$took" || made=$took
  time_of direct_chain
  ! shorter "$chain" "$took" || chain=$took
done
printf 'remake of the sample (best of %d): make-skin %.3f s, the chain run directly %.3f s, ratio %.2f (target <= 1.30)\n' \
  "$runs" "$made" "$chain" "$(echo "$made / $chain" | bc -l)"

# --watch: the time from a save (a new file renamed over the layout, as
# editors save) to make-skin's result line for it.
if ! command -v inotifywait >/dev/null; then
  echo "watch mode not timed: inotifywait is missing (apt-get install inotify-tools)"
  exit 0
fi
cp "$sample" "$work/layout.txt"
: >"$work/watch.log"
"$PROJECT_ROOT/tools/make-skin" -w -o "$work/watched" "$work/layout.txt" >"$work/watch.log" 2>&1 &
watcher=$!
# The result lines the log holds (as count), and waiting for one more,
# read by the shell itself: no process each time round; a read that times
# out on a pipe that stays empty is the pause.
exec {pause}<> <(:)
count_results() {
  local lines line
  count=0
  mapfile -t lines <"$work/watch.log"
  for line in ${lines[@]+"${lines[@]}"}; do [[ $line != *" made "* ]] || count=$((count + 1)); done
}
wait_for_results() {
  local until=$((EPOCHSECONDS + 120))
  count_results
  while [ "$count" -lt "$1" ] && [ "$EPOCHSECONDS" -lt "$until" ]; do
    read -r -t 0.01 -u "$pause" _ || true
    count_results
  done
  [ "$count" -ge "$1" ] || { echo "make-skin --watch made no skin:" >&2; cat "$work/watch.log" >&2; kill "$watcher"; exit 1; }
}
wait_for_results 1
sleep 0.5
best=
for ((i = 1; i <= runs; i++)); do
  { cat "$sample"; echo "// save $i"; } >"$work/.layout.txt.new"
  start=$(now)
  mv "$work/.layout.txt.new" "$work/layout.txt"
  wait_for_results $((i + 1))
  took=$(echo "$(now) - $start" | bc)
  ! shorter "$best" "$took" || best=$took
  sleep 0.5
done
kill -TERM "$watcher"
wait "$watcher" 2>/dev/null || true
printf 'make-skin --watch, from a save to the new skin (best of %d): %.3f s (the chain alone: %.3f s)\n' \
  "$runs" "$best" "$chain"
