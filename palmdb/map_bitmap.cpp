#include "palmdb/map_bitmap.h"

#include <memory>
#include <string>

#include "common/palm_bitmap.h"
#include "keysvg/run.h"
#include "palettize/quantize.h"

void convertMapPicture(const MapPicture& picture, uint8_t* indices) {
  const int width = picture.width;
  // One row as a BMP stores it: blue, green, red.
  std::vector<uint8_t> row(static_cast<size_t>(width) * PixelBytes);
  // The entry never changes a result; this is the one palettize starts from.
  LastColourCache cache = {0, 0, 0, 255};
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* rgb = picture.rgb + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      row[PixelBytes * x] = rgb[3 * x + 2];
      row[PixelBytes * x + 1] = rgb[3 * x + 1];
      row[PixelBytes * x + 2] = rgb[3 * x];
    }
    convertRowWithCache(row.data(), static_cast<uint16_t>(width), indices + static_cast<size_t>(y) * width,
                        true, &cache);
  }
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
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::unique_ptr<LayoutState> state(new LayoutState);
  initLayoutState(state.get());
  processArguments(state.get(), static_cast<int>(argv.size()), argv.data());
  makeMapBitmap(state.get(), bitmap);
}
