# Sourced by the tools: turns keysvg's SVG pictures into the 24-bit BMPs that
# palettize reads.
#
# The renderer is rsvg-convert (librsvg): it draws crispEdges fills without
# anti-aliasing, so every pixel of a map picture keeps its key's exact
# colour. ImageMagick then puts the picture on white and writes an
# uncompressed 24-bit BMP with the 40-byte information header ("BMP3"); any
# other BMP flavour (32 bits, a V4/V5 header, a palette) palettize refuses
# or misreads, so the header is checked before the file is used.

# The packages it needs are RENDER_PACKAGES in packages.sh.

# render_svg_png SVG PNG: the SVG at its own size as a PNG.
render_svg_png() {
  rsvg-convert --format=png --output="$2" "$1"
}

# png_to_bmp24 PNG BMP: an uncompressed 24-bit BMP on a white background.
png_to_bmp24() {
  convert "$1" -background white -alpha remove -alpha off -type TrueColor "BMP3:$2"
}

# check_bmp24 BMP WIDTH HEIGHT: succeeds when the file is an uncompressed
# bottom-up 24-bit BMP with a 40-byte information header, of that size, and
# holds all its pixel rows; otherwise says what is wrong and fails.
check_bmp24() {
  local file=$1 width=$2 height=$3 fields
  fields=$(od -An -v -tu1 -N54 "$file" | tr -s ' \n' ' ') || return 1
  # shellcheck disable=SC2086
  set -- $fields
  if [ $# -lt 54 ]; then
    echo "$file: shorter than a BMP header" >&2
    return 1
  fi
  local bytes=("$@")
  # Little-endian fields of the header.
  u16() { echo $((bytes[$1] | bytes[$1 + 1] << 8)); }
  u32() { echo $((bytes[$1] | bytes[$1 + 1] << 8 | bytes[$1 + 2] << 16 | bytes[$1 + 3] << 24)); }
  local problem=
  if [ "${bytes[0]}" != 66 ] || [ "${bytes[1]}" != 77 ]; then problem="no BM signature"
  elif [ "$(u32 14)" != 40 ]; then problem="information header of $(u32 14) bytes, not 40"
  elif [ "$(u16 26)" != 1 ]; then problem="$(u16 26) planes"
  elif [ "$(u16 28)" != 24 ]; then problem="$(u16 28) bits per pixel, not 24"
  elif [ "$(u32 30)" != 0 ]; then problem="compressed (method $(u32 30))"
  elif [ "$(u32 18)" != "$width" ] || [ "$(u32 22)" != "$height" ]; then
    problem="$(u32 18) x $(u32 22) pixels (a top-down BMP has a negative height), not $width x $height"
  else
    local stride=$(((3 * width + 3) / 4 * 4)) size
    size=$(wc -c <"$file")
    if [ "$size" -lt $(($(u32 10) + stride * height)) ]; then problem="pixel rows missing"; fi
  fi
  if [ -n "$problem" ]; then
    echo "$file: not an uncompressed 24-bit BMP as palettize needs: $problem" >&2
    return 1
  fi
}
