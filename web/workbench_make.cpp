// The workbench's skin maker: the skin database of the layout kept, made
// as make-skin makes it. The map bitmaps are computed from the layout
// (palmdb/map_bitmap), the visible bitmaps converted from the browser's
// rendering by palettize's conversion, then packed by palmdb pack's
// builder and compressed as recsqueeze -n compresses every record.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "common/palm_database.h"
#include "keysvg/layout_report.h"
#include "keysvg/run.h"
#include "palmdb/map_bitmap.h"
#include "palmdb/pack.h"
#include "palmdb/skin_layout.h"
#include "recsqueeze/reference.h"
#include "recsqueeze/rules.h"
#include "web/workbench_api.h"
#include "web/workbench_result.h"

namespace {

// make-skin's names when the layout gives none.
const char DefaultDatabaseName[] = "Keyboard skin";
const char DefaultFileName[] = "skin.prc";

// The bitmaps made so far, by their place in SkinPictures (make-skin's
// packing order), and the last database made.
struct Making {
  std::vector<uint8_t> bitmaps[SkinPictureCount];
  std::vector<unsigned char> database;
};

Making& making() {
  static Making kept;
  return kept;
}

std::vector<uint8_t>& bitmapOf(bool turned, SkinPictureKind kind) {
  const SkinPicture& picture = skinPictureOf(turned, kind);
  return making().bitmaps[&picture - SkinPictures];
}

std::string failed(const std::string& reason) {
  return "{\"ok\":false,\"error\":" + jsonString(reason) + "}";
}

// PALM-NAME: and FILENAME: as keysvg's reader reads them for the picture
// (keylayout names), the last of each winning.
void readNames(bool turned, LayoutName* palmName, LayoutName* fileName) {
  auto state = std::make_unique<LayoutState>();
  auto report = std::make_unique<LayoutReport>();
  initLayoutState(state.get());
  state->TurnedLayout = turned;
  initLayoutReport(report.get());
  readLayoutBytes(keptLayout(), state.get(), report.get());
  *palmName = report->palmName;
  *fileName = report->fileName;
}

std::string shown(const std::string& bytes) {
  return handheldToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// make-skin's rule for FILENAME:: a plain file name, no folder, no switch.
bool plainFileName(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos && name[0] != '-';
}

// The packed database compressed in memory, as recsqueeze -n does it, and
// written out as the program writes it. False when memory runs short.
bool compressAndWrite(Database* database, std::vector<unsigned char>* bytes) {
  const RecordRules rules = takeRecordRules(database->header, true);
  int64_t before = 0;
  int64_t after = 0;
  processRecordsInMemory(database, rules, &before, &after);
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) return false;
  const bool written = writeDatabase(out, database);
  const bool closed = fclose(out) == 0;
  if (written && closed && text) bytes->assign(text, text + length);
  free(text);
  return written && closed && !bytes->empty();
}

}  // namespace

extern "C" {

void workbench_make_begin() {
  for (std::vector<uint8_t>& bitmap : making().bitmaps) std::vector<uint8_t>().swap(bitmap);
  std::vector<unsigned char>().swap(making().database);
}

int workbench_make_map(int turned) {
  std::vector<uint8_t>& bitmap = bitmapOf(turned != 0, SkinKeymap);
  // The state as keysvg's arguments "[r] i g:LAYOUT" set it.
  std::vector<const char*> argv;
  if (turned) argv.push_back("r");
  argv.push_back("i");
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  processArguments(state.get(), static_cast<int>(argv.size()), argv.data());
  readLayoutBytes(keptLayout(), state.get(), nullptr);
  return makeMapBitmap(state.get(), &bitmap) ? 1 : 0;
}

int workbench_make_visible(int turned, const unsigned char* rgba, int width, int height) {
  std::vector<uint8_t>& bitmap = bitmapOf(turned != 0, SkinKeyboard);
  bitmap.clear();
  const PictureSize size = pictureSize(turned != 0);
  if (!rgba || width != size.width || height != size.height) return 0;
  return makeRgbaBitmap(rgba, width, height, &bitmap) ? 1 : 0;
}

const char* workbench_make_skin(int turnedNames, double unixSeconds) {
  Making& made = making();
  std::vector<unsigned char>().swap(made.database);
  // Whole seconds a 64-bit count holds (NaN fails both tests).
  if (!(unixSeconds >= -9.2e18 && unixSeconds <= 9.2e18))
    return handBackResult(failed("the time is no number of seconds"));
  LayoutName palmName;
  LayoutName fileName;
  readNames(turnedNames != 0, &palmName, &fileName);
  const std::string name = palmName.value.empty() ? DefaultDatabaseName : palmName.value;
  const std::string file = fileName.value.empty() ? DefaultFileName : fileName.value;
  if (name.size() > MaxDatabaseNameLength)
    return handBackResult(failed("the database name \"" + shown(name) + "\" (line " +
                                 std::to_string(palmName.origin.line) + ") is longer than " +
                                 std::to_string(MaxDatabaseNameLength) + " characters"));
  if (!plainFileName(file))
    return handBackResult(failed("FILENAME: \"" + shown(file) + "\" (line " +
                                 std::to_string(fileName.origin.line) + ") is not a plain file name"));

  std::vector<SkinResource> resources;
  for (int i = 0; i < SkinPictureCount; ++i)
    if (!made.bitmaps[i].empty())
      resources.push_back({SkinPictures[i].id, made.bitmaps[i].data(), made.bitmaps[i].size()});
  Database database;
  initDatabase(&database);
  int index = -1;
  const SkinPackStatus status = buildSkinDatabase(
      name.c_str(), palmDateFromUnix(static_cast<int64_t>(unixSeconds)), resources.data(),
      static_cast<int>(resources.size()), &database, &index);
  const bool ok = status == SkinPacked && compressAndWrite(&database, &made.database);
  releaseDatabase(&database);
  if (status == NoResources) return handBackResult(failed("no pictures were made"));
  if (!ok) return handBackResult(failed("the skin database could not be made (out of memory?)"));
  return handBackResult("{\"ok\":true,\"name\":" + jsonString(shown(name)) + ",\"fileName\":" +
                        jsonString(shown(file)) + ",\"size\":" + std::to_string(made.database.size()) +
                        "}");
}

const char* workbench_made_skin() {
  const std::vector<unsigned char>& bytes = making().database;
  return handBackResult(std::string(bytes.begin(), bytes.end()));
}

}  // extern "C"
