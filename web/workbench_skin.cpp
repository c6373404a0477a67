// The workbench's skin tryout: a Palm database read by the project's
// reader, listed by palmdb's listing, its bitmaps decoded through the Palm
// palette, and its map bitmap read the way the handheld reads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/envelope_header.h"
#include "common/record_envelope.h"
#include "common/palette.h"
#include "common/palm_bitmap.h"
#include "common/palm_database.h"
#include "palmdb/listing.h"
#include "palmdb/skin_layout.h"
#include "web/workbench_api.h"
#include "web/workbench_result.h"

namespace {

// Palette indexes from here on are no colour code (colourCode gives 0 to 229).
const int FirstIndexNoCode = 230;
// Codes 230 to 255 are drawn with the indexes 1 to 26.
const int FoldedCodesOffset = 229;
const int LastFoldedIndex = 26;

// The most the page restores of one database's envelopes together: a
// skin's four bitmaps are under 64 KB each, and an envelope may claim up
// to 2 GB. A database whose envelopes claim more is refused before any is
// restored, so that a hostile file never takes the page's memory.
const uint64_t MostRestoredBytes = 64u << 20;

struct FreeBytes {
  void operator()(unsigned char* bytes) const { free(bytes); }
};
typedef std::unique_ptr<unsigned char, FreeBytes> OwnedBytes;

// One state record for the skin side of the page: the database as read
// (every allocation of the reader checked), how each record stands
// towards the envelope, and the restored bodies (each the original size
// its envelope states).
struct Skin {
  Database database;
  bool loaded;
  std::vector<EnvelopeLook> looks;
  std::vector<OwnedBytes> restored;
};

Skin& skin() {
  static Skin kept = {Database(), false, {}, {}};
  return kept;
}

void forgetSkin() {
  Skin& s = skin();
  if (s.loaded) releaseDatabase(&s.database);
  s.loaded = false;
  s.looks.clear();
  s.restored.clear();
}

// The record's body as the page uses it: restored where it could be.
const unsigned char* bodyOf(int index, size_t* size) {
  const Skin& s = skin();
  const EnvelopeLook& look = s.looks[static_cast<size_t>(index)];
  if (look.state == WholeEnvelope) {
    *size = static_cast<size_t>(look.originalSize);
    return s.restored[static_cast<size_t>(index)].get();
  }
  const RecordBlock* block = s.database.records[index];
  *size = static_cast<size_t>(block->size);
  return recordBody(block);
}

// The pixels of picture resource id (index bytes behind the header), when
// it is a whole 8-bit bitmap; null otherwise.
const unsigned char* findPicture(int id, PalmBitmapHeader* header) {
  const Skin& s = skin();
  if (!s.loaded || !s.database.resourceDatabase || !findSkinPicture(id)) return nullptr;
  for (int32_t i = 0; i < s.database.recordCount; ++i) {
    const RecordBlock* block = s.database.records[i];
    if (block->id != id || memcmp(block->type, "Tbmp", 4) != 0) continue;
    size_t size = 0;
    const unsigned char* bitmap = bodyOf(i, &size);
    if (size < PalmBitmapHeaderSize) return nullptr;
    *header = readPalmBitmapHeader(bitmap);
    return isCompletePalmBitmap(*header, size) ? bitmap + PalmBitmapHeaderSize : nullptr;
  }
  return nullptr;
}

// How every record stands towards the envelope, as far as its header
// tells: whole (for now) when the header holds. Returns the original
// sizes those headers state, added up.
uint64_t examineEnvelopeHeaders() {
  Skin& s = skin();
  s.looks.assign(static_cast<size_t>(s.database.recordCount), EnvelopeLook{PlainBody, 0});
  s.restored.clear();
  s.restored.resize(s.looks.size());
  uint64_t stated = 0;
  for (int32_t i = 0; i < s.database.recordCount; ++i) {
    const RecordBlock* block = s.database.records[i];
    const unsigned char* body = recordBody(block);
    if (!hasEnvelopeMagic(body, block->size)) continue;
    uint32_t originalSize = 0;
    EnvelopeLook& look = s.looks[static_cast<size_t>(i)];
    look.state = envelopeHeaderValid(body, block->size, &originalSize) ? WholeEnvelope
                                                                       : DamagedEnvelope;
    look.originalSize = originalSize;
    if (look.state == WholeEnvelope) stated += originalSize;
  }
  return stated;
}

// Restores every whole envelope with the one restoring the programs use:
// inflating stops at the size the envelope states. One that does not
// restore to it is damaged. False when memory runs short.
bool restoreEnvelopes() {
  Skin& s = skin();
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  bool ok = true;
  for (size_t i = 0; ok && i < s.looks.size(); ++i) {
    EnvelopeLook& look = s.looks[i];
    if (look.state != WholeEnvelope) continue;
    // One byte at least: malloc(0) may give null.
    OwnedBytes dest(static_cast<unsigned char*>(malloc(static_cast<size_t>(look.originalSize) + 1)));
    if (!dest) {
      ok = false;
      break;
    }
    const RecordBlock* block = s.database.records[i];
    if (restoreEnvelope(&coder, recordBody(block), block->size, dest.get()))
      s.restored[i] = std::move(dest);
    else
      look.state = DamagedEnvelope;
  }
  releaseEnvelopeCoder(&coder);
  return ok;
}

const char* openingFailure(const std::string& reason) {
  forgetSkin();
  return handBackResult(std::string("{\"ok\":false,\"error\":") + jsonString(reason) + "}");
}

}  // namespace

extern "C" {

const char* workbench_open_database(const unsigned char* bytes, size_t length) {
  forgetSkin();
  Skin& s = skin();
  initDatabase(&s.database);
  s.loaded = true;
  // Read whole: the records hold their own copies once the call is over.
  FILE* in = openBytes(bytes, length);
  LoadFailure failure = {AllocationFailed, static_cast<int64_t>(length), 0, 0};
  const bool read = in && readDatabase(in, &s.database, &failure);
  if (in) fclose(in);
  if (!read) {
    char text[256];
    formatLoadFailure(failure, text, sizeof text);
    return openingFailure(text);
  }
  const uint64_t stated = examineEnvelopeHeaders();
  if (stated > MostRestoredBytes)
    return openingFailure("its compressed records would restore to " + std::to_string(stated) +
                          " bytes, more than the page restores (" +
                          std::to_string(MostRestoredBytes >> 20) + " MB)");
  if (!restoreEnvelopes()) return openingFailure("there is not enough memory to restore its records");
  return handBackResult("{\"ok\":true}");
}

const char* workbench_database_listing(const char* label) {
  if (!skin().loaded) return handBackResult(std::string());
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) return handBackResult(std::string());
  // The page shows the names as their characters.
  writeDatabaseListing(label, skin().database, skin().looks, TerminalUtf8, out);
  fclose(out);
  const std::string listing(text, length);
  free(text);
  return handBackResult(listing);
}

const char* workbench_skin_layout() {
  std::string json;
  for (const bool turned : {false, true}) {
    std::string ids;
    for (const SkinPicture& picture : SkinPictures) {
      if (picture.turned != turned) continue;
      if (!ids.empty()) ids += ",";
      ids += std::string("\"") + skinPictureName(picture.kind) + "\":" + std::to_string(picture.id);
    }
    if (!json.empty()) json += ",";
    json += std::string("\"") + skinOrientationName(turned) + "\":{" + ids + "}";
  }
  return handBackResult("{" + json + "}");
}

const char* workbench_skin_pictures() {
  std::string json;
  for (const SkinPicture& picture : SkinPictures) {
    PalmBitmapHeader header;
    if (!findPicture(picture.id, &header)) continue;
    if (!json.empty()) json += ",";
    json += "{\"id\":" + std::to_string(picture.id) + ",\"width\":" +
            std::to_string(header.width) + ",\"height\":" + std::to_string(header.height) + "}";
  }
  return handBackResult("[" + json + "]");
}

const char* workbench_skin_rgba(int id) {
  PalmBitmapHeader header;
  const unsigned char* pixels = findPicture(id, &header);
  if (!pixels) return handBackResult(std::string());
  std::string rgba;
  rgba.reserve(static_cast<size_t>(header.width) * header.height * 4);
  for (size_t y = 0; y < header.height; ++y) {
    const unsigned char* row = pixels + y * header.rowBytes;
    for (size_t x = 0; x < header.width; ++x) {
      const PaletteEntry& entry = PalmPalette[row[x]];
      rgba += static_cast<char>(entry.red);
      rgba += static_cast<char>(entry.green);
      rgba += static_cast<char>(entry.blue);
      rgba += static_cast<char>(255);
    }
  }
  return handBackResult(rgba);
}

int workbench_map_character(int id, int x, int y) {
  PalmBitmapHeader header;
  const SkinPicture* picture = findSkinPicture(id);
  const bool map = picture && picture->kind == SkinKeymap;
  const unsigned char* pixels = map ? findPicture(id, &header) : nullptr;
  if (!pixels || x < 0 || y < 0 || x >= header.width || y >= header.height) return -1;
  const int index = pixels[static_cast<size_t>(y) * header.rowBytes + static_cast<size_t>(x)];
  if (index == 0 || index >= FirstIndexNoCode) return -1;
  return index <= LastFoldedIndex ? index + FoldedCodesOffset : index;
}

}  // extern "C"
