# Sourced by the tools: turns keysvg's SVG pictures into the 24-bit BMPs that
# palettize reads.
#
# The renderer is rsvg-convert (librsvg): it draws crispEdges fills without
# anti-aliasing, so every pixel of a map picture keeps its key's exact
# colour. ImageMagick then puts the picture on white and writes an
# uncompressed 24-bit BMP with the 40-byte information header ("BMP3"); any
# other BMP flavour (32 bits, a V4/V5 header, a palette) palettize refuses
# or misreads, so the header is checked (by palmdb bmpcheck) before the file
# is used.

# The packages it needs are RENDER_PACKAGES in packages.sh.

# render_svg_png SVG PNG: the SVG at its own size as a PNG.
render_svg_png() {
  rsvg-convert --format=png --output="$2" "$1"
}

# png_to_bmp24 PNG BMP: an uncompressed 24-bit BMP on a white background.
png_to_bmp24() {
  convert "$1" -background white -alpha remove -alpha off -type TrueColor "BMP3:$2"
}

# check_bmp24 PALMDB BMP WIDTH HEIGHT: succeeds when the file is an
# uncompressed bottom-up 24-bit BMP with a 40-byte information header, of
# that size, and holds all its pixel rows; otherwise says what is wrong and
# fails. The check is palmdb's (PALMDB is the program), which reads the
# header with palettize's own reader.
check_bmp24() {
  "$1" bmpcheck "$2" "$3" "$4"
}

# The enlargement of the previews: each pixel a square of this many pixels.
PREVIEW_SCALE=3

# preview_png PNG LABEL PICTURE LABEL PICTURE [LABEL PICTURE LABEL PICTURE]...:
# the pictures enlarged with square pixels (-scale repeats each pixel,
# blending none), each under its label ("\\n" breaks its line), two side by
# side on each row, on white, in an 8-bit PNG without dates (the same
# pictures give the same bytes, as the release test compares them). zlib's
# fastest level and the "sub" filter: at ImageMagick's default (level 7, a
# filter chosen row by row) encoding these 3 million pixels was the longest
# step of a remake, for a file two thirds the size.
preview_png() {
  local out=$1 rows=()
  shift
  while [ $# -ge 4 ]; do
    rows+=(\( \( label:"$1" \( "$2" -scale "$((PREVIEW_SCALE * 100))%" \) -gravity west -append \)
             \( label:"$3" \( "$4" -scale "$((PREVIEW_SCALE * 100))%" \) -gravity west -append \)
             -bordercolor white -border 10 +append \))
    shift 4
  done
  convert -background white -fill black -font DejaVu-Sans -pointsize 18 "${rows[@]}" -gravity west -append \
    +repage -depth 8 -define png:exclude-chunks=date,time \
    -define png:compression-level=1 -define png:compression-filter=1 "PNG24:$out"
}
