#include "keylayout/key_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "common/handheld_charset.h"
#include "keylayout/check.h"
#include "keylayout/findings.h"
#include "keylayout/print.h"
#include "keysvg/labels.h"
#include "keysvg/layout_file.h"
#include "keysvg/layout_report.h"

namespace {

// The layout's bytes as read for one orientation, and where each value
// now in the layout came from.
struct ReadLayout {
  LayoutState state;
  LayoutReport report;
};

std::unique_ptr<ReadLayout> readLayout(const std::string& bytes, bool turned) {
  auto read = std::make_unique<ReadLayout>();
  initLayoutState(&read->state);
  read->state.TurnedLayout = turned;
  setPictureSize(&read->state);
  initLayoutReport(&read->report);
  readLayoutBytes(bytes, &read->state, &read->report);
  return read;
}

int gridRowLength(const char* row) {
  const void* end = memchr(row, '\0', GridRowSize);
  return end ? static_cast<int>(static_cast<const char*>(end) - row) : GridRowSize;
}

bool isGridKey(const LayoutState& state, GridKey key) {
  return key.row >= 0 && key.row < GridRows && key.cell >= 0 &&
         2 * key.cell + 1 < gridRowLength(state.LabelGrid[key.row]);
}

unsigned char gridByte(const char (*grid)[GridRowSize], int row, int position) {
  return static_cast<unsigned char>(grid[row][position]);
}

// --- The text as lines ------------------------------------------------------

// The bytes cut after each LF: every line keeps its own line end.
std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    const size_t next = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, next - start));
    start = next;
  }
  return lines;
}

// The line end new lines get: the file's first one, LF in a file without.
std::string fileLineEnd(const std::string& bytes) {
  const size_t end = bytes.find('\n');
  return end != std::string::npos && end > 0 && bytes[end - 1] == '\r' ? "\r\n" : "\n";
}

// Where a line's text ends: at its line end, or for a grid row at the
// first CR, where keysvg's row reading stops.
size_t lineTextEnd(const std::string& line, bool gridRow) {
  const size_t end = line.find_first_of(gridRow ? "\r\n" : "\n");
  if (end == std::string::npos) return line.size();
  if (!gridRow && end > 0 && line[end - 1] == '\r') return end - 1;
  return end;
}

// The line of the first COLOR-KEY: row of letter below the keyword line,
// or 0.
long colourRowLine(const std::vector<std::string>& lines, long keywordLine, unsigned char letter) {
  if (keywordLine <= 0) return 0;
  for (long line = keywordLine + 1; line <= static_cast<long>(lines.size()); ++line) {
    const std::string& text = lines[static_cast<size_t>(line - 1)];
    if (!isColourKeyRow(text.c_str())) return 0;
    if (static_cast<unsigned char>(text[0]) == letter) return line;
  }
  return 0;
}

// The last COLOR-KEY: row below the keyword line, or the keyword's line.
long lastColourRowLine(const std::vector<std::string>& lines, long keywordLine) {
  long line = keywordLine;
  while (line < static_cast<long>(lines.size()) &&
         isColourKeyRow(lines[static_cast<size_t>(line)].c_str()) && line - keywordLine < ColourKeyTableSize - 1)
    ++line;
  return line;
}

// --- Key parts --------------------------------------------------------------

struct KeyParts {
  GridKey key;
  int count;
  KeyPart parts[2];
};

void collectKeyPart(const KeyPart& part, void* context) {
  KeyParts* parts = static_cast<KeyParts*>(context);
  if (part.place.row != parts->key.row || part.place.position / 2 != parts->key.cell) return;
  if (parts->count < 2) parts->parts[parts->count++] = part;
}

KeyParts keyParts(const LayoutState& state, GridKey key) {
  KeyParts parts = {key, 0, {}};
  forEachKeyPart(state, collectKeyPart, &parts);
  return parts;
}

// Whether the point lies inside the convex outline placed at the part's
// position, in picture coordinates.
bool partCovers(const LayoutState& state, const KeyPart& part, double x, double y) {
  const KeyOutline& outline = *part.outline;
  bool inside = false;
  for (int i = 0, j = outline.vertexCount - 1; i < outline.vertexCount; j = i++) {
    const Point a = outlinePoint(state, part.x, part.y, outline.vertices[i]);
    const Point b = outlinePoint(state, part.x, part.y, outline.vertices[j]);
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

struct PartSearch {
  const LayoutState* state;
  double x;
  double y;
  bool found;
  KeyPart part;
};

// Later parts are painted over earlier ones: the last that covers the
// point is the one seen there.
void notePartAt(const KeyPart& part, void* context) {
  PartSearch* search = static_cast<PartSearch*>(context);
  if (!partCovers(*search->state, part, search->x, search->y)) return;
  search->found = true;
  search->part = part;
}

// The middle of a whole key at the part's position, in picture coordinates.
Point keyMiddle(const LayoutState& state, const KeyPart& part) {
  double top = HexagonOutline.vertices[0].y, bottom = top;
  for (int i = 1; i < HexagonOutline.vertexCount; ++i) {
    top = std::min(top, HexagonOutline.vertices[i].y);
    bottom = std::max(bottom, HexagonOutline.vertices[i].y);
  }
  return outlinePoint(state, part.x, part.y, Point{KeyPitch * 0.5, (top + bottom) * 0.5});
}

struct KeyMiddles {
  const LayoutState* state;
  std::vector<std::pair<GridKey, Point>> keys;
};

void collectKeyMiddle(const KeyPart& part, void* context) {
  KeyMiddles* middles = static_cast<KeyMiddles*>(context);
  if (part.place.row < 0) return;
  const GridKey key = {part.place.row, part.place.position / 2};
  if (!middles->keys.empty() && middles->keys.back().first.row == key.row &&
      middles->keys.back().first.cell == key.cell)
    return;  // the second half of a split key
  middles->keys.push_back({key, keyMiddle(*middles->state, part)});
}

// --- Describing a key -------------------------------------------------------

std::string keyCharacters(unsigned char first, unsigned char second) {
  if (second != ' ') return std::string{static_cast<char>(first), static_cast<char>(second)};
  if (first != ' ') return std::string(1, static_cast<char>(first));
  return std::string();
}

std::vector<GridKey> mergedBlankKeys(const LayoutState& state, GridKey key) {
  std::vector<GridKey> merged;
  const char* cells = state.LabelGrid[key.row];
  const int cells2 = gridRowLength(cells) / 2;
  auto blankAt = [&](int cell) { return cells[2 * cell] == ' ' && cells[2 * cell + 1] == ' '; };
  for (int cell = key.cell - 1; cell >= 0 && blankAt(cell); --cell) merged.insert(merged.begin(), {key.row, cell});
  for (int cell = key.cell + 1; cell < cells2 && blankAt(cell); ++cell) merged.push_back({key.row, cell});
  return merged;
}

std::string labelShown(const LayoutState& state, unsigned char character, bool* symbol) {
  *symbol = false;
  if (state.RelabelTable[character]) {
    const char* text = state.RelabelTable[character];
    return handheldToUtf8(reinterpret_cast<const unsigned char*>(text), strlen(text));
  }
  if (character == ' ') return std::string();
  const std::string shown = keySymbolText(character);
  if (!shown.empty()) {
    *symbol = true;
    return shown;
  }
  return handheldToUtf8(&character, 1);
}

KeyDescription notFound() {
  KeyDescription none = {};
  none.found = false;
  return none;
}

KeyDescription describeRead(const std::string& bytes, const ReadLayout& read, GridKey key, int part) {
  const LayoutState& state = read.state;
  const LayoutReport& report = read.report;
  if (!isGridKey(state, key)) return notFound();
  const KeyParts parts = keyParts(state, key);
  if (parts.count == 0) return notFound();
  KeyDescription d = {};
  d.found = true;
  d.key = key;
  const unsigned char first = gridByte(state.LabelGrid, key.row, 2 * key.cell);
  const unsigned char second = gridByte(state.LabelGrid, key.row, 2 * key.cell + 1);
  d.characters = keyCharacters(first, second);
  d.split = second != ' ';
  d.blank = first == ' ' && second == ' ';
  if (d.blank) d.merged = mergedBlankKeys(state, key);
  d.part = d.split && part == 1 ? 1 : 0;
  const GridPlace ownPlace = {key.row, 2 * key.cell + d.part};
  d.code = d.part == 1 ? second : first;
  d.label = labelShown(state, d.code, &d.symbol);
  GridPlace deciding = ownPlace;
  if (patternPlace(state, d.code, &deciding)) d.patternLetter = patternLetterAt(state, deciding);
  d.decidingPlace = deciding;
  d.decidedElsewhere = deciding.row != ownPlace.row || deciding.position != ownPlace.position;
  d.colour = patternColour(state, d.code);
  d.mapCode = colourCode(d.code);
  d.relabelled = state.RelabelTable[d.code] != nullptr;
  if (d.relabelled) d.relabel = state.RelabelTable[d.code];
  d.reformatted = state.ReformatTable[d.code] != nullptr;
  if (d.reformatted) d.reformat = state.ReformatTable[d.code];
  for (int i = 0; i < HexagonOutline.vertexCount; ++i)
    d.outline.push_back(outlinePoint(state, parts.parts[0].x, parts.parts[0].y, HexagonOutline.vertices[i]));
  const long labelLine = report.labelRows[key.row].line;
  d.labelAt = {labelLine, labelLine > 0 ? ownPlace.position + 1 : 0};
  const long patternLine = report.patternRows[deciding.row].line;
  d.patternAt = {patternLine, patternLine > 0 ? deciding.position + 1 : 0};
  const std::vector<std::string> lines = splitLines(bytes);
  d.colourRowLine = colourRowLine(lines, report.colourKeys.line, d.patternLetter);
  d.relabelLine = report.relabels[d.code].line;
  d.reformatLine = report.reformats[d.code].line;
  return d;
}

// --- Planning a change ------------------------------------------------------

// One byte of a grid row set.
struct PlaceEdit {
  bool pattern;  // the COLOR-PATTERN: grid, else LABELS:
  int row;
  int position;
  unsigned char byte;
};

// One RELABEL: or REFORMAT: entry set or removed.
struct CodeTextEdit {
  bool reformat;
  unsigned char code;
  bool remove;
  std::string text;
};

struct EditPlan {
  std::vector<PlaceEdit> places;
  bool addColourRow;
  ColourKey colourRow;
  std::vector<CodeTextEdit> texts;
  std::string note;
};

const char* const FreeLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A letter no COLOR-KEY: row and no pattern cell of either orientation uses.
unsigned char freePatternLetter(const std::string& bytes) {
  bool used[CodeCount] = {};
  for (const bool turned : {false, true}) {
    const auto read = readLayout(bytes, turned);
    for (int i = 0; i < ColourKeyTableSize && read->state.ColourKeyTable[i].letter; ++i)
      used[read->state.ColourKeyTable[i].letter] = true;
    for (int row = 0; row < GridRows; ++row)
      for (const char* c = read->state.ColourPatternGrid[row]; *c; ++c) used[static_cast<unsigned char>(*c)] = true;
  }
  for (const char* letter = FreeLetters; *letter; ++letter)
    if (!used[static_cast<unsigned char>(*letter)]) return static_cast<unsigned char>(*letter);
  return 0;
}

std::string placeName(const GridPlace& place) {
  return "row " + std::to_string(place.row + 1) + ", key " + std::to_string(place.position / 2 + 1);
}

void setPlace(LayoutState* state, const PlaceEdit& edit) {
  (edit.pattern ? state->ColourPatternGrid : state->LabelGrid)[edit.row][edit.position] =
      static_cast<char>(edit.byte);
}

// The characters a change of key concerns: every one of the key's, or the
// half it names.
std::vector<unsigned char> concernedCharacters(const LayoutState& state, GridKey key, int part) {
  const unsigned char first = gridByte(state.LabelGrid, key.row, 2 * key.cell);
  const unsigned char second = gridByte(state.LabelGrid, key.row, 2 * key.cell + 1);
  if (part == 0) return {first};
  if (part == 1) return {second};
  if (second == ' ') return {first};
  return {first, second};
}

// A character of the key that now first stands here, on a place whose
// pattern letter has no colour, takes the letter that coloured that part of
// the key before: the key keeps its colour.
void keepKeyColour(const LayoutState& state, GridKey key, LayoutState* changed, EditPlan* plan) {
  const int first = 2 * key.cell;
  const bool wasSplit = gridByte(state.LabelGrid, key.row, first + 1) != ' ';
  for (int i = 0; i < 2; ++i) {
    const unsigned char c = gridByte(changed->LabelGrid, key.row, first + i);
    if (i == 1 && c == ' ') continue;  // the second place of a whole key is no part
    GridPlace place;
    if (!patternPlace(*changed, c, &place) || place.row != key.row || place.position != first + i) continue;
    if (colourKeyRow(*changed, patternLetterAt(*changed, place))) continue;
    GridPlace before;
    if (!patternPlace(state, gridByte(state.LabelGrid, key.row, first + (wasSplit ? i : 0)), &before)) continue;
    const unsigned char letter = patternLetterAt(state, before);
    if (!colourKeyRow(state, letter)) continue;
    const PlaceEdit edit = {true, key.row, first + i, letter};
    plan->places.push_back(edit);
    setPlace(changed, edit);
  }
}

// Every character keeps its colour when others are written over or before
// it: where a change moves the first place of a character that was in the
// grid before (the place whose letter colours it, patternPlace), the new
// first place takes the letter of the old one. A character new to the grid
// keeps the key's colour instead (keepKeyColour).
void keepFirstPlaceLetters(const LayoutState& state, LayoutState* changed, EditPlan* plan) {
  for (int c = 1; c < CodeCount; ++c) {
    const unsigned char character = static_cast<unsigned char>(c);
    GridPlace was, now;
    if (!patternPlace(state, character, &was) || !patternPlace(*changed, character, &now)) continue;
    if (was.row == now.row && was.position == now.position) continue;
    const unsigned char letter = patternLetterAt(state, was);
    if (sameColour(letterColour(*changed, patternLetterAt(*changed, now)), letterColour(state, letter)))
      continue;
    const PlaceEdit edit = {true, now.row, now.position, letter};
    plan->places.push_back(edit);
    setPlace(changed, edit);
  }
}

// The two cells of the key set to characters ("" blank, "a" whole, "ab" split).
bool planCharacters(const LayoutState& state, GridKey key, const std::string& characters,
                    LayoutState* changed, EditPlan* plan, std::string* error) {
  if (characters.size() > 2) {
    *error = "a key holds one character, or two when it is split";
    return false;
  }
  const std::string cells = characters + std::string(2 - characters.size(), ' ');
  for (int i = 0; i < 2; ++i) {
    const unsigned char c = static_cast<unsigned char>(cells[static_cast<size_t>(i)]);
    if (!isTypableOnHandheld(handheldCodePoint(c))) {
      *error = "the character " + describeCharacter(c) + " is no character the handheld types";
      return false;
    }
    const PlaceEdit edit = {false, key.row, 2 * key.cell + i, c};
    plan->places.push_back(edit);
    setPlace(changed, edit);
  }
  keepKeyColour(state, key, changed, plan);
  keepFirstPlaceLetters(state, changed, plan);
  return true;
}

// The letter of the COLOR-KEY: row in use for colour, or a free letter
// with a new row; 0 when no letter is left.
unsigned char colourLetter(const std::string& bytes, const LayoutState& state, const Colour& colour,
                           EditPlan* plan) {
  for (int i = 0; i < ColourKeyTableSize - 1 && state.ColourKeyTable[i].letter; ++i) {
    const ColourKey& row = state.ColourKeyTable[i];
    // A letter's later rows colour nothing.
    if (sameColour(row.colour, colour) && colourKeyRow(state, row.letter) == &row) return row.letter;
  }
  const unsigned char letter = freePatternLetter(bytes);
  if (letter == 0) return 0;
  plan->addColourRow = true;
  plan->colourRow = {letter, colour};
  return letter;
}

// The letter written at the place that decides each character's colour:
// its first place, which may be another key's.
void planPatternLetters(const LayoutState& changed, GridKey key, int part,
                        const std::vector<unsigned char>& characters, unsigned char letter, EditPlan* plan) {
  for (size_t i = 0; i < characters.size(); ++i) {
    GridPlace place;
    if (!patternPlace(changed, characters[i], &place)) continue;
    const int here = 2 * key.cell + (part == 1 ? 1 : static_cast<int>(i));
    if (place.row != key.row || place.position != here)
      plan->note = "the colour of " + describeCharacter(characters[i]) + " is decided by its first place, " +
                   placeName(place) + ": changed there";
    plan->places.push_back({true, place.row, place.position, letter});
  }
}

bool planKeyChange(const std::string& bytes, const LayoutState& state, GridKey key,
                   const KeyChange& change, EditPlan* plan, std::string* error) {
  auto changed = std::make_unique<LayoutState>(state);
  if (change.setCharacters && !planCharacters(state, key, change.characters, changed.get(), plan, error))
    return false;
  if (change.part == 1 && gridByte(changed->LabelGrid, key.row, 2 * key.cell + 1) == ' ') {
    *error = "the key is not split: it has no second half";
    return false;
  }
  const std::vector<unsigned char> characters = concernedCharacters(*changed, key, change.part);
  if (change.setColour || change.setPatternLetter) {
    const unsigned char letter =
        change.setColour ? colourLetter(bytes, state, change.colour, plan) : change.patternLetter;
    if (letter == 0 && change.setColour) {
      *error = "no letter is left for a new COLOR-KEY: row";
      return false;
    }
    if (!isTypableOnHandheld(handheldCodePoint(letter)) || letter == ' ') {
      *error = "the pattern letter " + describeCharacter(letter) + " is no letter a pattern row can hold";
      return false;
    }
    planPatternLetters(*changed, key, change.part, characters, letter, plan);
  }
  for (const unsigned char c : characters) {
    if (change.setRelabel) plan->texts.push_back({false, c, change.removeRelabel, change.relabel});
    if (change.setReformat) plan->texts.push_back({true, c, change.removeReformat, change.reformat});
  }
  return true;
}

void planSwap(const LayoutState& state, GridKey a, GridKey b, EditPlan* plan) {
  for (const bool pattern : {false, true}) {
    const char (*grid)[GridRowSize] = pattern ? state.ColourPatternGrid : state.LabelGrid;
    for (int i = 0; i < 2; ++i) {
      plan->places.push_back({pattern, a.row, 2 * a.cell + i, gridByte(grid, b.row, 2 * b.cell + i)});
      plan->places.push_back({pattern, b.row, 2 * b.cell + i, gridByte(grid, a.row, 2 * a.cell + i)});
    }
  }
}

// The layout the plan means: the state as read with the plan applied.
void applyPlanToState(const EditPlan& plan, LayoutState* state) {
  for (const PlaceEdit& edit : plan.places) setPlace(state, edit);
  if (plan.addColourRow) {
    int end = 0;
    while (end < ColourKeyTableSize - 1 && state->ColourKeyTable[end].letter) ++end;
    if (end < ColourKeyTableSize - 1) {
      state->ColourKeyTable[end] = plan.colourRow;
      state->ColourKeyTable[end + 1] = {0, {255, 255, 255}};
    }
  }
  for (const CodeTextEdit& edit : plan.texts) {
    const char** table = edit.reformat ? state->ReformatTable : state->RelabelTable;
    if (edit.remove) {
      table[edit.code] = nullptr;
    } else {
      state->TextStore.push_back(edit.text);
      table[edit.code] = state->TextStore.back().c_str();
    }
  }
}

void collectEveryPart(const KeyPart& part, void* context) {
  static_cast<std::vector<KeyPart>*>(context)->push_back(part);
}

std::vector<KeyPart> everyKeyPart(const LayoutState& state) {
  std::vector<KeyPart> parts;
  forEachKeyPart(state, collectEveryPart, &parts);
  return parts;
}

// The characters whose label or letter the plan changes at a place of
// theirs (a blank is a place only as the first character of a cell).
void markChangedCharacters(const LayoutState& state, const LayoutState& changed, const EditPlan& plan,
                           bool concerned[CodeCount]) {
  for (const PlaceEdit& edit : plan.places) {
    const unsigned char was = gridByte(state.LabelGrid, edit.row, edit.position);
    const unsigned char now = gridByte(changed.LabelGrid, edit.row, edit.position);
    const char (*grid)[GridRowSize] = edit.pattern ? state.ColourPatternGrid : state.LabelGrid;
    if (gridByte(grid, edit.row, edit.position) == edit.byte) continue;
    for (const unsigned char c : {was, now})
      if (c != ' ' || edit.position % 2 == 0) concerned[c] = true;
  }
}

// Where the plan moves or recolours a character whose later places all
// agreed with its first, a later place that now says another colour is
// written with the deciding letter: the text goes on saying how each key is
// drawn, and keylayout check finds nothing new. No pixel changes. A
// character whose places disagreed before is left as the author has it.
void matchLaterPlaces(const ReadLayout& read, EditPlan* plan) {
  auto changed = std::make_unique<LayoutState>(read.state);
  applyPlanToState(*plan, changed.get());
  bool concerned[CodeCount] = {};
  markChangedCharacters(read.state, *changed, *plan, concerned);
  GridPlace first;
  for (const KeyPart& part : everyKeyPart(read.state))
    if (laterPlaceDiffers(read.state, read.report, part, &first)) concerned[part.character] = false;
  for (const KeyPart& part : everyKeyPart(*changed)) {
    if (!concerned[part.character] || !laterPlaceDiffers(*changed, read.report, part, &first)) continue;
    const PlaceEdit edit = {true, part.place.row, part.place.position, patternLetterAt(*changed, first)};
    plan->places.push_back(edit);
    setPlace(changed.get(), edit);
  }
}

// --- Writing the plan into the text -------------------------------------

struct TextEdit {
  std::vector<std::string> lines;
  std::vector<bool> removed;
  std::multimap<long, std::string> insertions;  // after line (0: before the first)
  std::string lineEnd;
};

void setGridByte(std::string* line, int position, unsigned char byte) {
  const size_t end = lineTextEnd(*line, true);
  const size_t at = static_cast<size_t>(position);
  if (at < end) {
    (*line)[at] = static_cast<char>(byte);
  } else if (byte != ' ') {
    // The row is padded with blanks up to the place: write them.
    line->insert(end, std::string(at - end, ' ') + static_cast<char>(byte));
  }
}

// Where the entry's text ends on its line: where the reader's trimLine
// cuts it (at a comment, before trailing white space), not before start.
void entryTextSpan(const std::string& line, size_t start, size_t* end) {
  std::vector<char> text(line.begin(), line.begin() + static_cast<long>(lineTextEnd(line, false)));
  text.push_back('\0');
  trimLine(text.data());
  *end = std::max(strlen(text.data()), start);
}

void writeCodeTextEdit(const CodeTextEdit& edit, const ReadLayout& read, TextEdit* text) {
  const LayoutOrigin* origins = edit.reformat ? read.report.reformats : read.report.relabels;
  const char* keyword = edit.reformat ? "REFORMAT:" : "RELABEL:";
  const long line = origins[edit.code].line;
  if (line > 0) {
    std::string& entry = text->lines[static_cast<size_t>(line - 1)];
    const bool range = isCodeRangeEntry(entry.c_str());
    const size_t start = range ? 4 : 2;
    size_t end = 0;
    entryTextSpan(entry, start, &end);
    if (!range && edit.remove) {
      text->removed[static_cast<size_t>(line - 1)] = true;
    } else if (!range) {
      entry.replace(start, end - start, edit.text);
    } else if (!edit.remove) {
      // A later entry for the one character wins over the range.
      text->insertions.insert({line, codeTextEntry(edit.code, edit.code, edit.text) + text->lineEnd});
    } else {
      // The range without the character: what stands before it and after it.
      const unsigned char first = static_cast<unsigned char>(entry[0]);
      const unsigned char last = static_cast<unsigned char>(entry[2]);
      const std::string kept = entry.substr(start, end - start);
      std::string lines;
      if (edit.code > first) lines += codeTextEntry(first, static_cast<unsigned char>(edit.code - 1), kept) + text->lineEnd;
      if (edit.code < last) lines += codeTextEntry(static_cast<unsigned char>(edit.code + 1), last, kept) + text->lineEnd;
      text->removed[static_cast<size_t>(line - 1)] = true;
      text->insertions.insert({line, lines});
    }
    return;
  }
  if (edit.remove) return;
  // A new entry goes behind the last entry read, in its section; without
  // one, a new section behind the LABELS: grid.
  long last = 0;
  for (int code = 0; code < CodeCount; ++code) last = std::max(last, origins[code].line);
  const std::string newEntry = codeTextEntry(edit.code, edit.code, edit.text) + text->lineEnd;
  if (last > 0)
    text->insertions.insert({last, newEntry});
  else
    text->insertions.insert({read.report.labelRows[GridRows - 1].line,
                             keyword + text->lineEnd + newEntry + ":END" + text->lineEnd});
}

void writeColourRow(const EditPlan& plan, const ReadLayout& read, TextEdit* text) {
  const long keywordLine = read.report.colourKeys.line;
  if (keywordLine > 0) {
    text->insertions.insert({lastColourRowLine(text->lines, keywordLine), colourKeyRowText(plan.colourRow) + text->lineEnd});
    return;
  }
  // No COLOR-KEY: in the file: the built-in rows, the new one and the
  // empty line that ends them, at the start of the file.
  std::string rows = "COLOR-KEY:" + text->lineEnd;
  for (int i = 0; i < ColourKeyTableSize - 1 && read.state.ColourKeyTable[i].letter; ++i)
    rows += colourKeyRowText(read.state.ColourKeyTable[i]) + text->lineEnd;
  rows += colourKeyRowText(plan.colourRow) + text->lineEnd + text->lineEnd;
  text->insertions.insert({0, rows});
}

std::string joinText(TextEdit* text) {
  std::string bytes;
  auto insertAfter = [&](long line) {
    const auto range = text->insertions.equal_range(line);
    for (auto it = range.first; it != range.second; ++it) {
      if (!bytes.empty() && bytes.back() != '\n') bytes += text->lineEnd;
      bytes += it->second;
    }
  };
  insertAfter(0);
  for (size_t i = 0; i < text->lines.size(); ++i) {
    if (!text->removed[i]) bytes += text->lines[i];
    insertAfter(static_cast<long>(i + 1));
  }
  return bytes;
}

std::string writePlan(const std::string& bytes, const ReadLayout& read, const EditPlan& plan) {
  TextEdit text;
  text.lines = splitLines(bytes);
  text.removed.assign(text.lines.size(), false);
  text.lineEnd = fileLineEnd(bytes);
  std::vector<PlaceEdit> places = plan.places;
  // Rows padded in place: left to right.
  std::stable_sort(places.begin(), places.end(), [](const PlaceEdit& a, const PlaceEdit& b) {
    return a.pattern != b.pattern ? a.pattern < b.pattern : a.row != b.row ? a.row < b.row : a.position < b.position;
  });
  // The last edit of a place wins.
  for (size_t i = 0; i < places.size(); ++i) {
    if (i + 1 < places.size() && places[i + 1].pattern == places[i].pattern && places[i + 1].row == places[i].row &&
        places[i + 1].position == places[i].position)
      continue;
    const PlaceEdit& edit = places[i];
    const long line = (edit.pattern ? read.report.patternRows : read.report.labelRows)[edit.row].line;
    if (line <= 0) continue;  // not in the text: the check of the result refuses the edit
    setGridByte(&text.lines[static_cast<size_t>(line - 1)], edit.position, edit.byte);
  }
  if (plan.addColourRow) writeColourRow(plan, read, &text);
  for (const CodeTextEdit& edit : plan.texts) writeCodeTextEdit(edit, read, &text);
  return joinText(&text);
}

bool wholeGridBuiltIn(const LayoutOrigin* origins) {
  for (int row = 0; row < GridRows; ++row)
    if (origins[row].line > 0) return false;
  return true;
}

// The grids a plan edits that the text does not hold yet: LABELS: and
// COLOR-PATTERN: as keylayout print writes them, for the start of the file.
// Where the text has neither, both are written at once, so that the
// keyboard's text is whole from the first change, in print's order.
std::string missingGrids(const ReadLayout& read, const EditPlan& plan, const std::string& lineEnd) {
  bool labels = false, patterns = false;
  for (const PlaceEdit& edit : plan.places) {
    const LayoutOrigin* origins = edit.pattern ? read.report.patternRows : read.report.labelRows;
    if (origins[edit.row].line > 0) continue;
    (edit.pattern ? patterns : labels) = true;
  }
  if (!labels && !patterns) return std::string();
  if (wholeGridBuiltIn(read.report.labelRows) && wholeGridBuiltIn(read.report.patternRows))
    labels = patterns = true;
  std::string printed;
  if (labels) printed += layoutGridText("LABELS:", read.state.LabelGrid);
  if (patterns) printed += layoutGridText("COLOR-PATTERN:", read.state.ColourPatternGrid);
  std::string grids;
  for (const char c : printed) grids += c == '\n' ? lineEnd : std::string(1, c);
  return grids;
}

// --- Checking the result ------------------------------------------------

// A finding as compared before and after: line numbers move with inserted
// lines, in the line and in the text.
std::string findingKey(const Finding& finding) {
  std::string key = finding.severity == SeverityError ? "E " : "W ";
  for (const char c : finding.text) {
    if (c >= '0' && c <= '9') {
      if (key.back() != '#') key += '#';
    } else {
      key += c;
    }
  }
  return key;
}

// Whether after has a finding that before has not (as many times): the
// first such one.
bool newFinding(const std::vector<Finding>& before, const std::vector<Finding>& after, Finding* found) {
  std::map<std::string, int> counts;
  for (const Finding& f : before) ++counts[findingKey(f)];
  for (const Finding& f : after)
    if (--counts[findingKey(f)] < 0) {
      *found = f;
      return true;
    }
  return false;
}

KeyEdit refused(const std::string& error) {
  KeyEdit edit = {};
  edit.ok = false;
  edit.error = error;
  return edit;
}

KeyEdit finishEdit(const std::string& before, const std::string& after, const std::string& note) {
  KeyEdit edit = {};
  edit.ok = true;
  edit.note = note;
  edit.bytes = after;
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  edit.start = prefix;
  edit.removed = before.size() - prefix - suffix;
  edit.inserted = after.size() - prefix - suffix;
  return edit;
}

typedef bool (*PlanMaker)(const std::string& bytes, const ReadLayout& read, const void* request,
                          EditPlan* plan, std::string* error);

// Plans on the text (with any grid it lacks written first), writes the
// plan, and checks that the new text reads as the plan means and brings
// no new finding.
KeyEdit makeEdit(const std::string& original, bool turned, PlanMaker makePlan, const void* request) {
  std::string bytes = original;
  std::string note;
  auto read = readLayout(bytes, turned);
  EditPlan plan = {};
  std::string error;
  if (!makePlan(bytes, *read, request, &plan, &error)) return refused(error);
  matchLaterPlaces(*read, &plan);
  const std::string grids = missingGrids(*read, plan, fileLineEnd(bytes));
  if (!grids.empty()) {
    bytes = grids + bytes;
    note = "the grid was built in: written out first, as keylayout print writes it";
    read = readLayout(bytes, turned);
    plan = EditPlan();
    if (!makePlan(bytes, *read, request, &plan, &error)) return refused(error);
    matchLaterPlaces(*read, &plan);
  }
  const std::string after = writePlan(bytes, *read, plan);
  auto meant = std::make_unique<LayoutState>(read->state);
  applyPlanToState(plan, meant.get());
  const auto reread = readLayout(after, turned);
  if (!sameLayout(*meant, reread->state))
    return refused("the change cannot be written so that keysvg reads it as meant");
  Finding found;
  if (newFinding(layoutBytesFindings(original), layoutBytesFindings(after), &found))
    return refused("keylayout check would find something new: line " + std::to_string(found.line) + ": " + found.text);
  if (!plan.note.empty()) note = note.empty() ? plan.note : note + "; " + plan.note;
  return finishEdit(original, after, note);
}

struct KeyRequest {
  GridKey key;
  const KeyChange* change;
};

bool planKeyRequest(const std::string& bytes, const ReadLayout& read, const void* request,
                    EditPlan* plan, std::string* error) {
  const KeyRequest& r = *static_cast<const KeyRequest*>(request);
  if (!isGridKey(read.state, r.key)) {
    *error = "there is no key at row " + std::to_string(r.key.row) + ", cell " + std::to_string(r.key.cell);
    return false;
  }
  return planKeyChange(bytes, read.state, r.key, *r.change, plan, error);
}

struct SwapRequest {
  GridKey first;
  GridKey second;
};

bool planSwapRequest(const std::string&, const ReadLayout& read, const void* request, EditPlan* plan,
                     std::string* error) {
  const SwapRequest& r = *static_cast<const SwapRequest*>(request);
  if (!isGridKey(read.state, r.first) || !isGridKey(read.state, r.second)) {
    *error = "only keys of the grid can be swapped";
    return false;
  }
  planSwap(read.state, r.first, r.second, plan);
  return true;
}

}  // namespace

bool findKeyPartAt(const LayoutState& state, double x, double y, KeyPart* part) {
  PartSearch search = {&state, x, y, false, KeyPart()};
  forEachKeyPart(state, notePartAt, &search);
  if (search.found) *part = search.part;
  return search.found;
}

KeyDescription describeKeyAt(const std::string& bytes, bool turned, double x, double y) {
  const auto read = readLayout(bytes, turned);
  KeyPart part;
  if (!findKeyPartAt(read->state, x, y, &part) || part.place.row < 0) return notFound();
  return describeRead(bytes, *read, {part.place.row, part.place.position / 2}, part.place.position % 2);
}

KeyDescription describeKey(const std::string& bytes, bool turned, GridKey key, int part) {
  const auto read = readLayout(bytes, turned);
  return describeRead(bytes, *read, key, part);
}

std::vector<LetterColour> keyLetterColours(const std::string& bytes, bool turned) {
  const auto read = readLayout(bytes, turned);
  std::vector<LetterColour> letters;
  bool seen[CodeCount] = {};
  for (int row = 0; row < GridRows; ++row) {
    for (int cell = 0; 2 * cell + 1 < gridRowLength(read->state.LabelGrid[row]); ++cell) {
      const KeyDescription d = describeRead(bytes, *read, {row, cell}, 0);
      if (!d.found || d.patternLetter == 0 || seen[d.patternLetter]) continue;
      seen[d.patternLetter] = true;
      letters.push_back({d.patternLetter, d.colour});
    }
  }
  return letters;
}

KeyDescription describeNeighbour(const std::string& bytes, bool turned, GridKey key, KeyDirection direction) {
  const auto read = readLayout(bytes, turned);
  KeyMiddles middles = {&read->state, {}};
  forEachKeyPart(read->state, collectKeyMiddle, &middles);
  Point from = {0, 0};
  bool known = false;
  for (const auto& k : middles.keys)
    if (k.first.row == key.row && k.first.cell == key.cell) {
      from = k.second;
      known = true;
    }
  if (!known) return notFound();
  bool found = false;
  GridKey best = key;
  double bestDistance = 0;
  for (const auto& k : middles.keys) {
    const double dx = k.second.x - from.x;
    const double dy = k.second.y - from.y;
    const double along = direction == KeyLeft ? -dx : direction == KeyRight ? dx : direction == KeyUp ? -dy : dy;
    const double across = direction == KeyLeft || direction == KeyRight ? dy : dx;
    // Within 45 degrees of the direction: the next key of the row, or one
    // of the two keys of the next row.
    if (along <= 0 || along < std::abs(across)) continue;
    const double distance = dx * dx + dy * dy;
    if (!found || distance < bestDistance - 1e-6) {
      found = true;
      best = k.first;
      bestDistance = distance;
    }
  }
  if (!found) return notFound();
  return describeRead(bytes, *read, best, 0);
}

KeyChange noKeyChange() {
  KeyChange change = {};
  change.part = -1;
  return change;
}

KeyEdit editKey(const std::string& bytes, bool turned, GridKey key, const KeyChange& change) {
  const KeyRequest request = {key, &change};
  return makeEdit(bytes, turned, planKeyRequest, &request);
}

KeyEdit swapKeys(const std::string& bytes, bool turned, GridKey first, GridKey second) {
  const SwapRequest request = {first, second};
  return makeEdit(bytes, turned, planSwapRequest, &request);
}
