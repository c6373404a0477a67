// Fuzz target: a file opened in the workbench page's "Try a skin", through
// the page's own C entry points built natively: the database read and its
// envelopes restored within their stated sizes (and the page's total), its
// listing, its skin layout and pictures, every picture's pixels and a tap
// at a few points of each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "palmdb/skin_layout.h"
#include "web/workbench_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* opened = workbench_open_database(data, size);
  if (strncmp(opened, "{\"ok\":true", 10) != 0) return 0;
  workbench_database_listing("fuzz");
  workbench_skin_layout();
  workbench_skin_pictures();
  for (const SkinPicture& picture : SkinPictures) {
    workbench_skin_rgba(picture.id);
    for (const int point : {-1, 0, 1, 125, 126, 319, 320})
      workbench_map_character(picture.id, point, point / 2);
  }
  return 0;
}
