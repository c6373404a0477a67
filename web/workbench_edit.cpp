// The workbench's entry points for editing the layout key by key: the key
// under a point of a picture and its neighbours, a change of one key and
// the swap of two, each an edit of the bytes workbench_set_layout kept
// (keylayout/key_edit.h does the work; here is only JSON).
#include <cstdio>
#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "keylayout/key_edit.h"
#include "web/workbench_api.h"
#include "web/workbench_result.h"

namespace {

// The bytes of the last edit, until the page takes them.
std::string& editedBytes() {
  // One buffer for the whole module, kept between calls: handBackEdit fills or clears it, and
  // workbench_edited_bytes reads it in a later call.
  static std::string bytes;
  return bytes;
}

// A fresh copy for each call, so an edit works on its own bytes and the kept layout stays as it
// was until the page sets another.
std::string keptBytes() {
  const std::vector<unsigned char>& layout = keptLayout();
  return std::string(layout.begin(), layout.end());
}

// The bytes become UTF-8 before they are quoted, because JSON text cannot carry the handheld's
// single bytes: ä is the one byte E4 there and two bytes in the result.
std::string utf8String(const std::string& handheld) {
  return jsonString(handheldToUtf8(reinterpret_cast<const unsigned char*>(handheld.data()), handheld.size()));
}

// Ten significant digits with trailing zeros dropped, so 40/3 gives 13.33333333 and 0 gives 0. The
// longest such text, with sign and exponent, fits well within the 32 characters.
std::string number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Lines count from 1; zero or less means that the layout's text has no such line, and the page
// gets null.
std::string lineJson(long line) {
  return line > 0 ? "{\"line\":" + std::to_string(line) + "}" : "null";
}

std::string placeJson(const TextPlace& place) {
  if (place.line <= 0) return "null";
  return "{\"line\":" + std::to_string(place.line) + ",\"column\":" + std::to_string(place.column) + "}";
}

std::string keyJson(GridKey key) {
  return "[" + std::to_string(key.row) + "," + std::to_string(key.cell) + "]";
}

// A key that was not found answers with "found" alone, so the page must test that before it reads
// another field.
std::string descriptionJson(const KeyDescription& d) {
  if (!d.found) return "{\"found\":false}";
  std::string json = "{\"found\":true,\"row\":" + std::to_string(d.key.row) + ",\"cell\":" + std::to_string(d.key.cell);
  json += ",\"chars\":" + utf8String(d.characters) + ",\"codes\":[";
  // A blank key has no characters, yet its code is still reported, as the space's 32: "chars" is
  // "" while "codes" is [32].
  if (d.blank) {
    json += "32";
  } else {
    // Without the cast a byte from 128 up could come out negative where char is signed: E4 must
    // read 228, not -28.
    for (size_t i = 0; i < d.characters.size(); ++i)
      json += (i ? "," : "") + std::to_string(static_cast<unsigned char>(d.characters[i]));
  }
  // The std::string around the first literal makes the + a string concatenation; two plain
  // literals cannot be added.
  json += std::string("],\"split\":") + (d.split ? "true" : "false") + ",\"blank\":" + (d.blank ? "true" : "false");
  json += ",\"merged\":[";
  for (size_t i = 0; i < d.merged.size(); ++i) json += (i ? "," : "") + keyJson(d.merged[i]);
  json += "],\"part\":" + std::to_string(d.part) + ",\"code\":" + std::to_string(d.code);
  json += ",\"label\":" + jsonString(d.label);
  json += ",\"symbol\":" + (d.symbol ? utf8String(std::string(1, static_cast<char>(d.code))) : std::string("null"));
  json += ",\"patternLetter\":" +
          (d.patternLetter ? utf8String(std::string(1, static_cast<char>(d.patternLetter))) : std::string("null"));
  json += ",\"colour\":[" + std::to_string(d.colour.red) + "," + std::to_string(d.colour.green) + "," +
          std::to_string(d.colour.blue) + "]";
  json += ",\"decidedAt\":";
  // The place counts two positions to a cell, so positions 22 and 23 both give cell 11. Line and
  // column turn null together when the deciding pattern letter does not stand in the text.
  if (d.decidedElsewhere) {
    json += "{\"row\":" + std::to_string(d.decidingPlace.row) + ",\"cell\":" + std::to_string(d.decidingPlace.position / 2);
    json += d.patternAt.line > 0 ? ",\"line\":" + std::to_string(d.patternAt.line) + ",\"column\":" +
                                       std::to_string(d.patternAt.column)
                                 : std::string(",\"line\":null,\"column\":null");
    json += "}";
  } else {
    json += "null";
  }
  json += ",\"mapCode\":" + std::to_string(d.mapCode);
  json += ",\"relabel\":" + (d.relabelled ? utf8String(d.relabel) : std::string("null"));
  json += ",\"reformat\":" + (d.reformatted ? utf8String(d.reformat) : std::string("null"));
  json += ",\"outline\":[";
  for (size_t i = 0; i < d.outline.size(); ++i)
    json += (i ? ",[" : "[") + number(d.outline[i].x) + "," + number(d.outline[i].y) + "]";
  json += "],\"where\":{\"label\":" + placeJson(d.labelAt) + ",\"pattern\":" + placeJson(d.patternAt);
  json += ",\"colourRow\":" + lineJson(d.colourRowLine) + ",\"relabel\":" + lineJson(d.relabelLine);
  json += ",\"reformat\":" + lineJson(d.reformatLine) + "}}";
  return json;
}

// --- The change, as the page writes it -------------------------------------
// A small reader of JSON for one object of strings, numbers, null and
// arrays of numbers; anything else is skipped.

struct JsonInput {
  // The reading position in a text that ends with a zero byte. No length is kept, so each reader
  // has to stop at that zero.
  const char* p;
  // Starts true and is only ever cleared, so a caller may read several parts and test it once
  // afterwards.
  bool ok;
};

void skipSpace(JsonInput* in) {
  while (*in->p == ' ' || *in->p == '\t' || *in->p == '\n' || *in->p == '\r') ++in->p;
}

// A mismatch skips white space but consumes nothing else and leaves ok alone, so callers can use
// it to try for an optional character.
bool take(JsonInput* in, char c) {
  skipSpace(in);
  if (*in->p != c) return false;
  ++in->p;
  return true;
}

// Reads exactly four digits, the highest first: 00e4 goes 0, 0, 14, 14 * 16 + 4 = 228.
unsigned hexDigits(JsonInput* in) {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *in->p;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) {
      in->ok = false;
      return 0;
    }
    value = value * 16 + static_cast<unsigned>(digit);
    ++in->p;
  }
  return value;
}

// A JSON string as UTF-8.
std::string readString(JsonInput* in) {
  std::string text;
  if (!take(in, '"')) {
    in->ok = false;
    return text;
  }
  // Also stops at the end of the text, so that an unclosed string fails at the closing quote
  // below.
  while (in->ok && *in->p && *in->p != '"') {
    if (*in->p != '\\') {
      text += *in->p++;
      continue;
    }
    ++in->p;
    const char escape = *in->p++;
    switch (escape) {
      case '"': case '\\': case '/': text += escape; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        unsigned code = hexDigits(in);
        if (code >= 0xD800 && code < 0xDC00 && in->p[0] == '\\' && in->p[1] == 'u') {
          in->p += 2;
          const unsigned low = hexDigits(in);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code, &text);
        break;
      }
      default: in->ok = false;
    }
  }
  if (!take(in, '"')) in->ok = false;
  return text;
}

double readNumber(JsonInput* in) {
  skipSpace(in);
  char* end = nullptr;
  const double value = strtod(in->p, &end);
  // strtod leaves end at the start when it finds no number, which is the only sign of failure, as
  // the value is then a plain 0.
  if (end == in->p) in->ok = false;
  in->p = end;
  return value;
}

// Consumes the word only when it is there, so the caller can go on to read a string or a number
// from the same place.
bool readNull(JsonInput* in) {
  skipSpace(in);
  if (std::string(in->p).compare(0, 4, "null") != 0) return false;
  in->p += 4;
  return true;
}

void skipValue(JsonInput* in) {
  skipSpace(in);
  if (*in->p == '"') {
    readString(in);
  } else if (*in->p == '[' || *in->p == '{') {
    const char close = *in->p == '[' ? ']' : '}';
    ++in->p;
    // An empty array or object ends here, since the loop below insists on at least one value.
    if (take(in, close)) return;
    do {
      if (close == '}') {
        readString(in);
        if (!take(in, ':')) in->ok = false;
      }
      skipValue(in);
    } while (in->ok && take(in, ','));
    if (!take(in, close)) in->ok = false;
  } else if (!readNull(in)) {
    // A number is the last choice, so text that is no JSON value at all ends in readNumber, which
    // clears ok.
    const std::string rest(in->p);
    if (rest.compare(0, 4, "true") == 0) in->p += 4;
    else if (rest.compare(0, 5, "false") == 0) in->p += 5;
    else readNumber(in);
  }
}

// Text the author typed, as the handheld's bytes; false with the message
// when a character has no byte.
bool handheldText(const std::string& utf8, const char* what, std::string* bytes, std::string* error) {
  const Utf8Conversion conversion =
      convertUtf8ToHandheld(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), C1Refused);
  if (!conversion.unheld.empty()) {
    *error = std::string(what) + ": " + describeUnheldWhat(conversion.unheld.front());
    return false;
  }
  // A second test, for characters that do have a byte but cannot be typed. The result is stored
  // only after both tests, so a refusal leaves the caller's text untouched.
  for (const char c : conversion.bytes)
    if (!isTypableOnHandheld(handheldCodePoint(static_cast<unsigned char>(c)))) {
      *error = std::string(what) + ": control characters cannot be written here";
      return false;
    }
  *bytes = conversion.bytes;
  return true;
}

// False means only that the text was refused and error is filled. Malformed JSON returns true with
// ok cleared, and readChange then reports it with its general message.
bool readCodeText(JsonInput* in, const char* what, bool* remove, std::string* text, std::string* error) {
  *remove = readNull(in);
  if (*remove) return true;
  const std::string utf8 = readString(in);
  return !in->ok || handheldText(utf8, what, text, error);
}

// Fields the object does not name keep the values the caller put in. A false return may leave the
// change half filled, so the caller must drop it.
bool readChange(const char* json, KeyChange* change, std::string* error) {
  JsonInput in = {json, true};
  if (!take(&in, '{')) {
    *error = "the change is no JSON object";
    return false;
  }
  if (take(&in, '}')) return true;
  do {
    const std::string name = readString(&in);
    if (!in.ok || !take(&in, ':')) break;
    if (name == "chars") {
      change->setCharacters = true;
      if (!handheldText(readString(&in), "the key's characters", &change->characters, error)) return false;
    } else if (name == "patternLetter") {
      std::string letter;
      if (!handheldText(readString(&in), "the pattern letter", &letter, error)) return false;
      // Counted after the conversion, in the handheld's bytes, so ä is one character although it
      // takes two bytes of UTF-8.
      if (letter.size() != 1) {
        *error = "a pattern letter is one character";
        return false;
      }
      change->setPatternLetter = true;
      change->patternLetter = static_cast<unsigned char>(letter[0]);
    } else if (name == "colour") {
      // Parts that are never reached stay -1 and fail the range test: [1] stops at the missing
      // comma with the third part still -1.
      double parts[3] = {-1, -1, -1};
      if (!take(&in, '[')) break;
      for (int i = 0; i < 3 && in.ok; ++i) {
        if (i > 0 && !take(&in, ',')) in.ok = false;
        parts[i] = readNumber(&in);
      }
      if (!take(&in, ']')) break;
      // The range is tested before the cast, because converting NaN or a number too large for int
      // is undefined. 256 fails the range, 1.5 differs from its whole part 1.
      for (const double part : parts)
        if (!(part >= 0 && part <= 255) || part != static_cast<int>(part)) {
          *error = "a colour is three whole numbers from 0 to 255";
          return false;
        }
      change->setColour = true;
      change->colour = {static_cast<int32_t>(parts[0]), static_cast<int32_t>(parts[1]), static_cast<int32_t>(parts[2])};
    } else if (name == "relabel") {
      change->setRelabel = true;
      if (!readCodeText(&in, "the relabel text", &change->removeRelabel, &change->relabel, error)) return false;
    } else if (name == "reformat") {
      change->setReformat = true;
      if (!readCodeText(&in, "the reformat text", &change->removeReformat, &change->reformat, error)) return false;
    } else if (name == "part") {
      const double part = readNumber(&in);
      if (part != 0 && part != 1) {
        *error = "part is 0 or 1, the half of a split key";
        return false;
      }
      change->part = static_cast<int>(part);
    } else {
      // Unknown names are passed over with their whole value, nested ones included, and do not
      // make the change fail.
      skipValue(&in);
    }
  } while (in.ok && take(&in, ','));
  if (!in.ok || !take(&in, '}')) {
    *error = "the change is no JSON object of chars, patternLetter, colour, relabel and reformat";
    return false;
  }
  return true;
}

// Edits, swaps and refusals all answer through here. A failure empties the buffer, so the page
// cannot pick up the bytes of an earlier edit.
const char* handBackEdit(const KeyEdit& edit) {
  if (!edit.ok) {
    editedBytes().clear();
    return handBackResult("{\"ok\":false,\"error\":" + jsonString(edit.error) + "}");
  }
  // The bytes stay out of the JSON, being in the handheld's character set; the page is told the
  // range replaced and fetches them with workbench_edited_bytes.
  editedBytes() = edit.bytes;
  return handBackResult("{\"ok\":true,\"start\":" + std::to_string(edit.start) + ",\"removed\":" +
                        std::to_string(edit.removed) + ",\"inserted\":" + std::to_string(edit.inserted) +
                        ",\"note\":" + jsonString(edit.note) + "}");
}

}  // namespace

extern "C" {

const char* workbench_key_at(int turned, double x, double y) {
  return handBackResult(descriptionJson(describeKeyAt(keptBytes(), turned != 0, x, y)));
}

const char* workbench_key_near(int turned, int row, int cell, int direction) {
  // Tested before the cast to the enum; the directions run from 0 to 3 as left, right, up, down,
  // as seen in the picture.
  if (direction < KeyLeft || direction > KeyDown) return handBackResult("{\"found\":false}");
  return handBackResult(descriptionJson(
      describeNeighbour(keptBytes(), turned != 0, {row, cell}, static_cast<KeyDirection>(direction))));
}

const char* workbench_key_place(int turned, int row, int cell) {
  return handBackResult(descriptionJson(describeKey(keptBytes(), turned != 0, {row, cell}, 0)));
}

const char* workbench_key_colours(int turned) {
  std::string json = "[";
  for (const LetterColour& c : keyLetterColours(keptBytes(), turned != 0)) {
    // The text starts as a lone bracket, so a longer one already holds an entry and needs a comma.
    if (json.size() > 1) json += ",";
    json += "[" + utf8String(std::string(1, static_cast<char>(c.letter))) + ",[" + std::to_string(c.colour.red) +
            "," + std::to_string(c.colour.green) + "," + std::to_string(c.colour.blue) + "]]";
  }
  return handBackResult(json + "]");
}

const char* workbench_edit_key(int turned, int row, int cell, const char* changeJson) {
  KeyChange change = noKeyChange();
  std::string error;
  if (!readChange(changeJson, &change, &error)) {
    // Zeroed, so ok is false, and a change that cannot be read takes the same way out as an edit
    // that fails.
    KeyEdit refusal = {};
    refusal.error = error;
    return handBackEdit(refusal);
  }
  return handBackEdit(editKey(keptBytes(), turned != 0, {row, cell}, change));
}

const char* workbench_swap_keys(int turned, int row1, int cell1, int row2, int cell2) {
  return handBackEdit(swapKeys(keptBytes(), turned != 0, {row1, cell1}, {row2, cell2}));
}

// Empty before the first edit and after a refused one. Reading does not clear the buffer, so a
// second call gives the same bytes.
const char* workbench_edited_bytes() {
  return handBackResult(editedBytes());
}

}  // extern "C"
