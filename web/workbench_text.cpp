// The workbench's entry points for the handheld's characters: the page
// holds the layout as text and turns it into bytes (and back) only here,
// through common/handheld_charset.h, the one home of the character set.
#include <cstring>
#include <string>

#include "common/handheld_charset.h"
#include "keysvg/labels.h"
#include "keysvg/run.h"
#include "web/workbench_api.h"
#include "web/workbench_result.h"

namespace {

const char Utf8Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The bytes of the last conversion, until the page takes them.
std::string& convertedBytes() {
  static std::string bytes;
  return bytes;
}

std::string jsonBool(bool value) {
  return value ? "true" : "false";
}

std::string unheldJson(const UnheldCharacter& unheld) {
  return "{\"line\":" + std::to_string(unheld.line) + ",\"column\":" + std::to_string(unheld.column) +
         ",\"codePoint\":" + std::to_string(unheld.malformed ? -1L : static_cast<long>(unheld.codePoint)) +
         ",\"text\":" + jsonString(describeUnheldCharacter(unheld)) + "}";
}

}  // namespace

extern "C" {

const char* workbench_handheld_to_utf8(const unsigned char* bytes, size_t length) {
  return handBackResult(handheldToUtf8(bytes, length));
}

const char* workbench_text_encoding(const unsigned char* bytes, size_t length) {
  const TextEncoding encoding = detectTextEncoding(bytes, length);
  return handBackResult("{\"utf8\":" + jsonBool(encoding.utf8) +
                        ",\"byteOrderMark\":" + jsonBool(encoding.byteOrderMark) + "}");
}

const char* workbench_convert_text(const unsigned char* text, size_t length, int keepControls) {
  Utf8Conversion conversion =
      convertUtf8ToHandheld(text, length, keepControls != 0 ? C1Kept : C1Refused);
  convertedBytes().swap(conversion.bytes);
  std::string unheld;
  for (const UnheldCharacter& character : conversion.unheld) {
    if (!unheld.empty()) unheld += ",";
    unheld += unheldJson(character);
  }
  return handBackResult("{\"byteOrderMark\":" + jsonBool(conversion.byteOrderMark) + ",\"unheld\":[" +
                        unheld + "]}");
}

const char* workbench_converted_bytes() {
  return handBackResult(convertedBytes());
}

const char* workbench_picture_for_browsers(const unsigned char* svg, size_t length) {
  // keysvg's declaration names ISO-8859-1; the copy says UTF-8 instead.
  const size_t declaration = strlen(SvgDeclaration);
  const bool declared = length >= declaration && memcmp(svg, SvgDeclaration, declaration) == 0;
  const size_t skipped = declared ? declaration : 0;
  std::string shown = Utf8Declaration;
  shown += handheldToUtf8(svg + skipped, length - skipped);
  return handBackResult(shown);
}

const char* workbench_key_symbols() {
  std::string json;
  for (int c = 1; c < 256; ++c) {
    const std::string symbol = keySymbolText(static_cast<unsigned char>(c));
    if (symbol.empty()) continue;
    if (!json.empty()) json += ",";
    json += "{\"character\":" + std::to_string(c) + ",\"symbol\":" + jsonString(symbol) + "}";
  }
  return handBackResult("[" + json + "]");
}

}  // extern "C"
