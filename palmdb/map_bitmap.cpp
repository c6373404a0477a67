/*
 * Turns pictures into Palm bitmaps, a header followed by one palette index a pixel. All of them
 * pass through convertPixelRows, which feeds palettize's row conversion. makeRgbaBitmap first
 * blends its pixels onto white, while makeMapBitmap first draws the picture from a layout state.
 * makeLayoutMapBitmap builds that state from layout files and then calls makeMapBitmap.
 */
#include "palmdb/map_bitmap.h"

#include <cstdint>
#include <memory>
#include <string>

#include "common/palm_bitmap.h"
#include "keysvg/run.h"
#include "palettize/quantize.h"

// Reads just the first three bytes of each pixel, so a fourth channel is skipped. The width must
// fit 16 bits, as the row conversion takes it as uint16_t.
void convertPixelRows(const uint8_t* pixels, int channels, int width, int height, uint8_t* indices) {
  // One row as a BMP stores it: blue, green, red.
  std::vector<uint8_t> row(static_cast<size_t>(width) * PixelBytes);
  // The entry never changes a result; this is the one palettize starts from.
  LastColourCache cache = {0, 0, 0, 255};
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = pixels + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x) {
      // Swaps red and blue: the source has red first, the row has it last.
      row[PixelBytes * x] = source[channels * x + 2];
      row[PixelBytes * x + 1] = source[channels * x + 1];
      row[PixelBytes * x + 2] = source[channels * x];
    }
    convertRowWithCache(row.data(), static_cast<uint16_t>(width), indices + static_cast<size_t>(y) * width,
                        true, &cache);
  }
}

void convertMapPicture(const MapPicture& picture, uint8_t* indices) {
  convertPixelRows(picture.rgb, 3, picture.width, picture.height, indices);
}

bool makeRgbaBitmap(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* bitmap) {
  bitmap->clear();
  // Checked before any size is computed or memory taken; the header takes each side as 16 bits.
  if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX) return false;
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint8_t> onWhite(count * 3);
  for (size_t i = 0; i < count; ++i) {
    // The 127 added before dividing rounds to the nearest value. Alpha 255 keeps the colour, alpha
    // 0 gives 255, and a value of 100 at alpha 128 gives 45312 / 255 = 177.
    const unsigned alpha = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c)
      onWhite[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  bitmap->resize(PalmBitmapHeaderSize + count);
  writePalmBitmapHeader(makePalmBitmapHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height)),
                        bitmap->data());
  convertPixelRows(onWhite.data(), 3, width, height, bitmap->data() + PalmBitmapHeaderSize);
  return true;
}

bool makeMapBitmap(LayoutState* state, std::vector<uint8_t>* bitmap) {
  bitmap->clear();
  // 120 kB, more than a WebAssembly stack holds.
  std::unique_ptr<MapPicture> picture(new MapPicture);
  if (!drawMapPicture(state, picture.get())) return false;
  const uint16_t width = static_cast<uint16_t>(picture->width);
  const uint16_t height = static_cast<uint16_t>(picture->height);
  bitmap->resize(PalmBitmapHeaderSize + static_cast<size_t>(width) * height);
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), bitmap->data());
  convertMapPicture(*picture, bitmap->data() + PalmBitmapHeaderSize);
  return true;
}

void makeLayoutMapBitmap(bool turned, const char* const* layoutFiles, int fileCount,
                         std::vector<uint8_t>* bitmap) {
  // The switches first: r picks the orientation's parts as the files are read.
  std::vector<std::string> arguments;
  if (turned) arguments.push_back("r");
  arguments.push_back("i");
  for (int i = 0; i < fileCount; ++i) arguments.push_back(std::string("g:") + layoutFiles[i]);
  // Filled only once arguments is complete: growing that vector can move its strings and leave
  // earlier c_str() pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::unique_ptr<LayoutState> state(new LayoutState);
  initLayoutState(state.get());
  processArguments(state.get(), static_cast<int>(argv.size()), argv.data());
  // The result is not passed on, so an empty bitmap is the caller's sign that the picture was
  // refused.
  makeMapBitmap(state.get(), bitmap);
}
