/*
 * Draws a kept keyboard layout as SVG and answers questions about it, such as which key part lies
 * under a point or what the checks find. One static record carries the layout bytes and the two
 * picture states from call to call. A draw rebuilds its state from the switches and those bytes,
 * then writes the SVG into memory. The point lookup reads the state the last map draw left, so it
 * needs one first. Text results leave through handBack, and their length is asked for separately.
 */
#include "web/workbench_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/palette.h"
#include "keylayout/check.h"
#include "keylayout/findings.h"
#include "keylayout/key_edit.h"
#include "keylayout/markup.h"
#include "keysvg/keyboard.h"
#include "keysvg/layout.h"
#include "keysvg/layout_file.h"
#include "keysvg/run.h"
#include "web/workbench_result.h"

namespace {

// One state record for the layout side of the page: the layout's bytes
// and the state each picture was last drawn from.
struct Workbench {
  std::vector<unsigned char> layout;
  LayoutState visible;
  LayoutState map;
  // False until the first map draw, as static storage starts zeroed; until then map holds no
  // picture to search.
  bool mapDrawn;
};

Workbench& workbench() {
  static Workbench bench;
  return bench;
}

const char* handBack(const std::string& text) {
  return handBackResult(text);
}

// The arguments keysvg would be given before g:LAYOUT, in the order
// "[r] c|i [u] [s] [n] [f:FONT]".
std::vector<std::string> pictureArguments(int picture, bool turned, const char* switches,
                                          const char* font) {
  std::vector<std::string> arguments;
  if (turned) arguments.push_back("r");
  if (picture == WorkbenchMap) {
    arguments.push_back("i");
    return arguments;
  }
  arguments.push_back("c");
  // Walks the fixed order u, s, n, not the caller's: "ns" gives s then n, and "nirpc" gives only
  // n.
  for (const char* letter : {"u", "s", "n"})
    if (strchr(switches, letter[0])) arguments.push_back(letter);
  if (font[0] != '\0') arguments.push_back(std::string("f:") + font);
  return arguments;
}

// Resets the state, applies the arguments, then reads the layout, the order of a command line
// ending in g:LAYOUT. The argv pointers borrow from arguments, which outlives their use, and hold
// no program name.
std::string drawPicture(LayoutState* state, const std::vector<std::string>& arguments,
                        const std::vector<unsigned char>& layout) {
  initLayoutState(state);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  processArguments(state, static_cast<int>(argv.size()), argv.data());
  readLayoutBytes(layout, state, nullptr);

  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) return std::string();
  writeSvgDocument(out, state);
  // The stream settles text and length only when flushed or closed, so both are read after this;
  // the buffer is then ours to free.
  fclose(out);
  std::string svg(text, length);
  free(text);
  return svg;
}

// The pattern letter that colours a character (patternColour's), or 0
// when the character has no place in the grid.
unsigned char patternLetter(const LayoutState& state, unsigned char character) {
  GridPlace place;
  return patternPlace(state, character, &place) ? patternLetterAt(state, place) : 0;
}

std::string colourJson(int red, int green, int blue) {
  // Room to spare: even three 11-character ints with brackets, commas and the NUL need 38 bytes.
  char text[64];
  snprintf(text, sizeof text, "[%d,%d,%d]", red, green, blue);
  return text;
}

std::string partJson(const LayoutState& state, const KeyPart& part) {
  const int code = part.character == 0 ? 0 : colourCode(part.character);
  const PaletteEntry& entry = PalmPalette[code];
  // Under the c switch a margin key is filled with the blank colour.
  const Colour pattern =
      part.character == 0 ? state.BlankColour : patternColour(state, part.character);
  std::string json = "{\"found\":true,\"character\":" + std::to_string(part.character);
  json += ",\"colourCode\":" + std::to_string(code);
  json += ",\"palette\":" + colourJson(entry.red, entry.green, entry.blue);
  json += ",\"patternLetter\":" + std::to_string(patternLetter(state, part.character));
  json += ",\"patternColour\":" + colourJson(pattern.red, pattern.green, pattern.blue) + "}";
  return json;
}

// [{"line":L,"severity":"warning"|"error","text":T}, ...] in the order
// keylayout check prints them; the texts are UTF-8.
std::string findingsJson(const std::vector<Finding>& findings) {
  std::string json = "[";
  for (const Finding& f : findings) {
    // A size of 1 is the opening bracket alone, so the first finding gets no comma.
    if (json.size() > 1) json += ",";
    json += "{\"line\":" + std::to_string(f.line) + ",\"severity\":";
    json += f.severity == SeverityError ? "\"error\"" : "\"warning\"";
    json += ",\"text\":" + jsonString(f.text) + "}";
  }
  return json + "]";
}

}  // namespace

void readLayoutBytes(const std::vector<unsigned char>& bytes, LayoutState* state,
                     LayoutReport* report) {
  FILE* in = openBytes(bytes.data(), bytes.size());
  // Without a stream the state stays as the arguments left it, with nothing read from the layout.
  if (!in) return;
  LayoutReader reader = startLayoutReader(in, report);
  readLayoutFile(&reader, state);
  fclose(in);
}

const std::vector<unsigned char>& keptLayout() {
  return workbench().layout;
}

extern "C" {

// Replaces the bytes but redraws nothing: workbench_part_at keeps answering for the earlier map
// until the next map draw.
void workbench_set_layout(const unsigned char* bytes, size_t length) {
  workbench().layout.assign(bytes, bytes + length);
}

const char* workbench_draw(int picture, int turned, const char* switches, const char* font) {
  Workbench& bench = workbench();
  LayoutState* state = picture == WorkbenchMap ? &bench.map : &bench.visible;
  const std::string svg = drawPicture(
      state, pictureArguments(picture, turned != 0, switches, font), bench.layout);
  if (picture == WorkbenchMap) bench.mapDrawn = true;
  return handBack(svg);
}

const char* workbench_part_at(double x, double y) {
  const Workbench& bench = workbench();
  KeyPart part;
  if (!bench.mapDrawn || !findKeyPartAt(bench.map, x, y, &part)) return handBack("{\"found\":false}");
  return handBack(partJson(bench.map, part));
}

const char* workbench_findings() {
  const std::vector<unsigned char>& layout = workbench().layout;
  // Built from the whole range, so a NUL byte in the layout does not cut the text short.
  return handBack(findingsJson(orderFindings(layoutBytesFindings(std::string(layout.begin(), layout.end())))));
}

long workbench_drawn_elements(const unsigned char* svg, size_t length) {
  std::vector<MarkupElement> elements;
  if (!readMarkupElements(std::string(reinterpret_cast<const char*>(svg), length), &elements)) return -1;
  // The first element's count stands for the whole picture; the empty test keeps index 0 valid.
  return elements.empty() ? 0 : drawnElementCounts(elements)[0];
}

long workbench_most_drawn_elements() {
  return MostDrawnElements;
}

size_t workbench_result_length() {
  return handedBackLength();
}

}  // extern "C"
