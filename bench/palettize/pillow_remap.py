# Maps a 24-bit picture onto a fixed 256-colour palette with Pillow, without
# dithering, and writes one palette index a pixel, top row first.
# Usage: pillow_remap.py input.bmp palette.rgb output.raw
import sys

from PIL import Image

with open(sys.argv[2], "rb") as f:
    colours = f.read()
palette = Image.new("P", (1, 1))
palette.putpalette(colours)
picture = Image.open(sys.argv[1]).convert("RGB")
none = getattr(Image, "Dither", Image).NONE
indexed = picture.quantize(palette=palette, dither=none)
with open(sys.argv[3], "wb") as f:
    f.write(indexed.tobytes())
