#include "keylayout/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "keysvg/keyboard.h"
#include "keysvg/labels.h"
#include "keysvg/layout_file.h"
#if KEYLAYOUT_HAVE_MARKUP_CHECK
#include "keylayout/markup.h"
#endif
#if KEYLAYOUT_HAVE_FONTCONFIG
#include "keylayout/fonts.h"
#endif

namespace {

void collectPart(const KeyPart& part, void* context) {
  static_cast<std::vector<KeyPart>*>(context)->push_back(part);
}

bool builtIn(const LayoutOrigin& origin) { return origin.line == 0; }

// The keys whose pattern letter has no COLOR-KEY: row fall back to the
// table's fallback colour. The letters are listed in code order per line
// that gave them, the same for either orientation.
// The same letter in the other case, for ASCII letters; else the letter.
unsigned char otherCase(unsigned char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<unsigned char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return static_cast<unsigned char>(letter - 'A' + 'a');
  return letter;
}

// A row for the letter in the other case, which no key has, is the
// missing row written in the wrong case: named at that row.
bool colourKeyCaseSlip(const LayoutState& state, unsigned char letter, const bool* used,
                       const LayoutReport& report, std::vector<CheckFinding>* out) {
  const unsigned char other = otherCase(letter);
  const ColourKey* row = other != letter && !used[other] ? colourKeyRow(state, other) : nullptr;
  if (!row) return false;
  const LayoutOrigin origin = report.colourKeyRows[row - state.ColourKeyTable];
  if (builtIn(origin)) return false;
  out->push_back({CheckColourKeyCase, origin, "COLOR-KEY:", other, letter, std::string(),
                  std::string(), 0, 0});
  return true;
}

void checkPatternLetters(const LayoutState& state, const std::vector<KeyPart>& parts,
                         const LayoutReport& report, std::vector<CheckFinding>* out) {
  bool seen[CodeCount] = {};
  bool used[CodeCount] = {};  // the pattern letters that colour keys
  GridPlace places[CodeCount] = {};
  for (const KeyPart& part : parts) {
    const unsigned char character = part.character;
    if (character == 0 || seen[character]) continue;
    seen[character] = patternPlace(state, character, &places[character]);
    if (seen[character]) used[patternLetterAt(state, places[character])] = true;
  }
  LayoutOrigin letterOrigins[CodeCount] = {};
  bool missing[CodeCount] = {};
  bool slipped[CodeCount] = {};
  for (int code = 0; code < CodeCount; ++code) {
    if (!seen[code]) continue;
    const GridPlace place = places[code];
    const unsigned char letter = patternLetterAt(state, place);
    if (colourKeyRow(state, letter) || slipped[letter]) continue;
    if (colourKeyCaseSlip(state, letter, used, report, out)) {
      slipped[letter] = true;
      continue;
    }
    LayoutOrigin origin = report.patternRows[place.row];
    if (builtIn(origin)) origin = report.labelRows[place.row];
    if (builtIn(origin)) origin = report.colourKeys;
    if (!missing[letter] || origin.file < letterOrigins[letter].file ||
        (origin.file == letterOrigins[letter].file && origin.line < letterOrigins[letter].line))
      letterOrigins[letter] = origin;
    missing[letter] = true;
  }
  std::vector<CheckFinding> grouped;
  for (int letter = 0; letter < CodeCount; ++letter) {
    if (!missing[letter]) continue;
    const LayoutOrigin& origin = letterOrigins[letter];
    auto same = [&origin](const CheckFinding& f) {
      return f.origin.file == origin.file && f.origin.line == origin.line;
    };
    auto found = std::find_if(grouped.begin(), grouped.end(), same);
    if (found == grouped.end()) {
      grouped.push_back({CheckPatternLetterMissing, origin, "COLOR-PATTERN:", 0, 0, std::string(),
                         std::string(), 0, 0});
      found = grouped.end() - 1;
    }
    found->text += static_cast<char>(letter);
  }
  out->insert(out->end(), grouped.begin(), grouped.end());
}

// A character's first place decides its colour: a later place whose
// pattern letter gives another colour is drawn in the first one's.
void checkOverriddenPlaces(const LayoutState& state, const std::vector<KeyPart>& parts,
                           const LayoutReport& report, std::vector<CheckFinding>* out) {
  bool named[CodeCount] = {};
  for (const KeyPart& part : parts) {
    GridPlace first;
    if (named[part.character] || !laterPlaceDiffers(state, report, part, &first)) continue;
    const unsigned char here = patternLetterAt(state, part.place);
    const unsigned char deciding = patternLetterAt(state, first);
    named[part.character] = true;
    out->push_back({CheckPatternOverridden, report.patternRows[part.place.row], "COLOR-PATTERN:", part.character, 0,
                    std::string{static_cast<char>(here), static_cast<char>(deciding)}, std::string(),
                    static_cast<double>(report.patternRows[first.row].line), static_cast<double>(first.row)});
  }
}

// Codes 230..255 take the palette indexes of 1..26 (colourCode).
void checkPaletteFolds(const LayoutState& state, const std::vector<KeyPart>& parts,
                       const LayoutReport& report, std::vector<CheckFinding>* out) {
  bool present[CodeCount] = {};
  for (const KeyPart& part : parts) present[part.character] = true;
  for (int high = 230; high < CodeCount; ++high) {
    const unsigned char code = static_cast<unsigned char>(high);
    const unsigned char low = static_cast<unsigned char>(colourCode(code));
    if (!present[high] || !present[low]) continue;
    // Both codes stand on keys, so both have a place in the grid.
    GridPlace place = {0, 0};
    patternPlace(state, code, &place);
    out->push_back({CheckPaletteFold, report.labelRows[place.row], "LABELS:", code, low,
                    std::string(), std::string(), 0, 0});
  }
}

bool isOneOf(const std::string& value, const char* const* words) {
  for (; *words; ++words)
    if (value == *words) return true;
  return false;
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void checkFontValues(const LayoutState& state, const LayoutReport& report,
                     std::vector<CheckFinding>* out) {
  static const char* const Styles[] = {"normal", "italic", "oblique", "inherit", nullptr};
  static const char* const Weights[] = {"normal", "bold", "bolder", "lighter", "inherit",
                                        "100", "200", "300", "400", "500", "600", "700",
                                        "800", "900", nullptr};
  // CSS keywords are case-blind: renderers draw "Bold" as "bold". An
  // empty value draws normal, as the built-in one does.
  if (!builtIn(report.textFontStyle) && state.TextFontStyle[0] != '\0' &&
      !isOneOf(lowerCase(state.TextFontStyle), Styles))
    out->push_back({CheckFontValue, report.textFontStyle, "TEXT-FONT-STYLE:", 0, 0,
                    state.TextFontStyle, "normal, italic or oblique", 0, 0});
  if (!builtIn(report.textFontWeight) && state.TextFontWeight[0] != '\0' &&
      !isOneOf(lowerCase(state.TextFontWeight), Weights))
    out->push_back({CheckFontValue, report.textFontWeight, "TEXT-FONT-WEIGHT:", 0, 0,
                    state.TextFontWeight, "normal, bold, bolder, lighter or 100 to 900", 0, 0});
#if KEYLAYOUT_HAVE_FONTCONFIG
  if (builtIn(report.textFont)) return;
  // The attribute may list families; the first is the one asked for.
  std::string family = state.TextFont;
  family = family.substr(0, family.find(','));
  while (!family.empty() && (family.back() == ' ' || family.back() == '\'' || family.back() == '"'))
    family.pop_back();
  family.erase(0, family.find_first_not_of(" '\""));
  static const char* const Generic[] = {"serif", "sans-serif", "monospace", "cursive",
                                        "fantasy", nullptr};
  if (family.empty() || isOneOf(family, Generic)) return;
  const std::string replacement = fontReplacement(family);
  if (!replacement.empty())
    out->push_back({CheckFontReplaced, report.textFont, "TEXT-FONT:", 0, 0, family, replacement,
                    0, 0});
#endif
}

}  // namespace

bool laterPlaceDiffers(const LayoutState& state, const LayoutReport& report, const KeyPart& part,
                       GridPlace* first) {
  if (part.character == 0 || part.place.row < 0 || !patternPlace(state, part.character, first)) return false;
  if (first->row == part.place.row && first->position == part.place.position) return false;
  // Only letters a file gives: labels drawn on the built-in pattern are no
  // pattern the author wrote.
  if (builtIn(report.patternRows[part.place.row]) || builtIn(report.patternRows[first->row])) return false;
  return !sameColour(letterColour(state, patternLetterAt(state, part.place)),
                     letterColour(state, patternLetterAt(state, *first)));
}

#if KEYLAYOUT_HAVE_MARKUP_CHECK
namespace {

// The label element of one key part exactly as keysvg writes it. (A
// stream in memory: the page's WebAssembly has no files. The markup check
// is built only where open_memstream is, not for Windows.)
std::string labelElement(const LayoutState& state, const KeyPart& part) {
  char* text = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&text, &length);
  if (!stream) return std::string();
  const KeyBox box = writeOutline(nullptr, state, part.x, part.y, *part.outline, part.joinLeft,
                                  part.joinRight);
  writeKeyLabel(stream, state, part.character, *part.outline, part.x, box);
  fclose(stream);
  std::string element(text, length);
  free(text);
  return element;
}

// With both texts set, the reformat text alone tells which one breaks it.
void reportIllFormed(LayoutState* state, const KeyPart& part, const LayoutReport& report,
                     const std::string& error, std::vector<CheckFinding>* out) {
  const unsigned char code = part.character;
  bool relabelAtFault = state->RelabelTable[code] != nullptr;
  if (relabelAtFault && state->ReformatTable[code]) {
    const char* relabel = state->RelabelTable[code];
    state->RelabelTable[code] = nullptr;
    relabelAtFault = parseLabelMarkup(labelElement(*state, part)).wellFormed;
    state->RelabelTable[code] = relabel;
  }
  out->push_back({CheckMarkupIllFormed,
                  relabelAtFault ? report.relabels[code] : report.reformats[code],
                  relabelAtFault ? "RELABEL:" : "REFORMAT:", code, 0, std::string(), error, 0, 0});
}

// A label wider than half again its key runs well into its neighbours. The
// width is guessed at half an em a character, about what text fonts give.
bool isFarTooWide(const LabelMarkup& markup, const LayoutState& state, const KeyPart& part,
                  double* width, double* keyWidth) {
  const KeyBox box = writeOutline(nullptr, state, part.x, part.y, *part.outline, false, false);
  *keyWidth = state.TurnedLayout ? box.maxY - box.minY : box.maxX - box.minX;
  *width = static_cast<double>(markup.characters) * 0.5 * markup.fontSize;
  return *width > 1.5 * *keyWidth;
}

void checkLabelTexts(LayoutState* state, const std::vector<KeyPart>& parts,
                     const LayoutReport& report, std::vector<CheckFinding>* out) {
  bool done[CodeCount] = {};
  for (const KeyPart& part : parts) {
    const unsigned char code = part.character;
    // "M" is drawn as an icon, which takes no texts.
    if (code == 0 || code == 'M' || done[code]) continue;
    if (!state->RelabelTable[code] && !state->ReformatTable[code]) continue;
    const LabelMarkup markup = parseLabelMarkup(labelElement(*state, part));
    if (!markup.wellFormed) {
      reportIllFormed(state, part, report, markup.error, out);
      done[code] = true;
      continue;
    }
    double width = 0, keyWidth = 0;
    if (markup.fontSize <= 0 || !isFarTooWide(markup, *state, part, &width, &keyWidth)) continue;
    char detail[96];
    snprintf(detail, sizeof detail, "%ld characters at font size %.1f", markup.characters,
             markup.fontSize);
    const bool relabel = state->RelabelTable[code] != nullptr;
    out->push_back({CheckLabelTooWide, relabel ? report.relabels[code] : report.reformats[code],
                    relabel ? "RELABEL:" : "REFORMAT:", code, 0, std::string(), detail, width,
                    keyWidth});
    done[code] = true;
  }
}

// Every label with a text of its own in one document, each in a group of
// its own so that the document's top elements are the labels in order:
// one label's markup may reference another's elements.
std::string labelsDocument(const LayoutState& state, const std::vector<const KeyPart*>& labelled) {
  std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  for (const KeyPart* part : labelled) document += "<g>" + labelElement(state, *part) + "</g>";
  return document + "</svg>";
}

// Script in a label, named at the text that brings it: attributes of the
// label's own text element come from REFORMAT:, elements inside it from
// RELABEL:. elements is labelsDocument's: each label in a group of its own.
void checkScripts(const LayoutState& state, const std::vector<const KeyPart*>& labelled,
                  const std::vector<MarkupElement>& elements, const LayoutReport& report,
                  std::vector<CheckFinding>* out) {
  std::vector<long> label(elements.size(), -1), depth(elements.size(), 0);
  long labels = 0;
  bool named[CodeCount] = {};
  for (size_t i = 1; i < elements.size(); ++i) {
    const long parent = elements[i].parent;
    if (parent < 0 || static_cast<size_t>(parent) >= i) continue;
    label[i] = parent == 0 ? labels++ : label[static_cast<size_t>(parent)];
    depth[i] = depth[static_cast<size_t>(parent)] + 1;
    if (elements[i].script.empty() || label[i] < 0) continue;
    const unsigned char code = labelled[static_cast<size_t>(label[i])]->character;
    if (named[code]) continue;
    named[code] = true;
    const bool reformat = state.ReformatTable[code] && (depth[i] == 2 || !state.RelabelTable[code]);
    out->push_back({CheckMarkupScript, reformat ? report.reformats[code] : report.relabels[code],
                    reformat ? "REFORMAT:" : "RELABEL:", code, 0, std::string(), elements[i].script,
                    0, 0});
  }
}

// Markup that would draw too many elements through its references, named
// at the label that draws the most; where no label alone is too costly but
// all of them are, at that label too. Ill-formed labels are named apart.
void checkMarkupCost(LayoutState* state, const std::vector<KeyPart>& parts, const LayoutReport& report,
                     std::vector<CheckFinding>* out) {
  std::vector<const KeyPart*> labelled;
  bool done[CodeCount] = {};
  for (const KeyPart& part : parts) {
    const unsigned char code = part.character;
    if (code == 0 || code == 'M' || done[code]) continue;
    done[code] = true;
    if (state->RelabelTable[code] || state->ReformatTable[code]) labelled.push_back(&part);
  }
  std::vector<MarkupElement> elements;
  if (labelled.empty() || !readMarkupElements(labelsDocument(*state, labelled), &elements)) return;
  checkScripts(*state, labelled, elements, report, out);
  const std::vector<long> counts = drawnElementCounts(elements);
  long total = 0, most = 0;
  size_t costliest = 0, label = 0;
  for (size_t i = 1; i < elements.size(); ++i) {
    if (elements[i].parent != 0) continue;
    total += counts[i];
    if (counts[i] > most) {
      most = counts[i];
      costliest = label;
    }
    ++label;
  }
  if (total <= MostDrawnElements) return;
  const unsigned char code = labelled[costliest]->character;
  const bool relabel = state->RelabelTable[code] != nullptr;
  out->push_back({CheckMarkupTooCostly, relabel ? report.relabels[code] : report.reformats[code],
                  relabel ? "RELABEL:" : "REFORMAT:", code, 0, std::string(), std::string(),
                  static_cast<double>(MostDrawnElements), 0});
}

}  // namespace
#endif

std::vector<CheckFinding> checkLayout(LayoutState* state, const LayoutReport& report) {
  // The picture's size, as writeSvgDocument sets it: labels are placed by it.
  setPictureSize(state);
  std::vector<KeyPart> parts;
  forEachKeyPart(*state, collectPart, &parts);
  std::vector<CheckFinding> findings;
  checkPatternLetters(*state, parts, report, &findings);
  checkOverriddenPlaces(*state, parts, report, &findings);
  checkPaletteFolds(*state, parts, report, &findings);
  checkFontValues(*state, report, &findings);
#if KEYLAYOUT_HAVE_MARKUP_CHECK
  checkLabelTexts(state, parts, report, &findings);
  checkMarkupCost(state, parts, report, &findings);
#endif
  return findings;
}

std::string readFileBytes(const std::string& path, std::string* bytes) {
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return strerror(errno);
  bytes->clear();
  char buffer[65536];
  size_t read;
  while ((read = fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, read);
  const bool failed = ferror(in) != 0;
  const int error = errno;
  fclose(in);
  return failed ? std::string(strerror(error)) : std::string();
}

namespace {

// The bytes as a stream for the reader: in memory where the C library can,
// a temporary file on Windows.
FILE* openByteStream(const std::string& bytes) {
#if defined(_WIN32)
  FILE* stream = tmpfile();
  if (!stream) return nullptr;
  if (fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    fclose(stream);
    return nullptr;
  }
  rewind(stream);
  return stream;
#else
  // glibc reads a stream of size 0 as empty; the buffer is never written.
  static char empty[1];
  return fmemopen(bytes.empty() ? empty : const_cast<char*>(bytes.data()), bytes.size(), "rb");
#endif
}

}  // namespace

void readLayoutBytes(const std::string& bytes, LayoutState* state, LayoutReport* report) {
  FILE* in = openByteStream(bytes);
  if (!in) return;
  LayoutReader reader = startLayoutReader(in, report);
  readLayoutFile(&reader, state);
  fclose(in);
}

std::string readLayoutPath(const std::string& path, LayoutState* state, LayoutReport* report,
                           LayoutText* text) {
  std::string bytes;
  const std::string failure = readFileBytes(path, &bytes);
  if (!failure.empty()) return failure;
  LayoutText prepared = prepareLayoutText(bytes, report->file);
  readLayoutBytes(prepared.bytes, state, report);
  if (text) *text = std::move(prepared);
  return std::string();
}

namespace {

// Both pictures need each file read twice, which a pipe cannot give.
bool canBeReadTwice(const std::string& path) {
  FILE* in = fopen(path.c_str(), "r");
  if (!in) return true;  // readLayoutPath says why
  const bool seekable = fseek(in, 0, SEEK_END) == 0 && fseek(in, 0, SEEK_SET) == 0;
  fclose(in);
  return seekable;
}

// Where a line of the text starts (npos: the text has fewer lines).
size_t lineStart(const std::string& text, long line) {
  size_t start = 0;
  for (long at = 1; at < line && start != std::string::npos; ++at) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  return start;
}

// One line of the text, without its LF.
std::string lineOf(const std::string& text, long line) {
  const size_t start = lineStart(text, line);
  if (start == std::string::npos) return std::string();
  const size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The line as the finding says it should be written, or "" when it says
// nothing so plain: a misspelt, indented or lower-case keyword is the
// keyword, a no-break space a blank, commas (or no-break spaces) between
// colour numbers blanks.
std::string suggestedLine(const LayoutFinding& f, const std::string& text) {
  if (f.problem != LayoutStrayLine && f.problem != LayoutSkippedLine &&
      f.problem != LayoutNoBreakSpace && f.problem != LayoutColourIncomplete)
    return std::string();
  const std::string line = f.problem == LayoutStrayLine || f.problem == LayoutSkippedLine
                               ? std::string()
                               : lineOf(text, f.line);
  std::string fixed = line;
  switch (f.problem) {
    case LayoutStrayLine:
    case LayoutSkippedLine: {
      // An :END outside a section sets nothing either way: its finding
      // tells of a section that went wrong before it.
      const char* keyword = nearestKeyword(f.text);
      if (!keyword || strcmp(keyword, ":END") == 0) return std::string();
      return keyword;
    }
    case LayoutNoBreakSpace:
      for (char& c : fixed)
        if (c == '\xA0') c = ' ';
      return fixed;
    case LayoutColourIncomplete:
      if (line.find_first_of(",;\xA0") == std::string::npos) return std::string();
      for (char& c : fixed)
        if (c == ',' || c == ';' || c == '\xA0') c = ' ';
      return fixed;
    default:
      return std::string();
  }
}

// The texts with one line of one file written anew.
std::vector<std::string> withLine(std::vector<std::string> texts, int file, long line,
                                  const std::string& written) {
  std::string& text = texts[static_cast<size_t>(file)];
  const size_t start = lineStart(text, line);
  if (start == std::string::npos) return texts;
  const size_t end = text.find('\n', start);
  text.replace(start, end == std::string::npos ? std::string::npos : end - start, written);
  return texts;
}

// At most this many findings are tried written as they suggest, in each
// picture: a file of a thousand misspellings is checked no slower for it.
const int MostTried = 40;

// Whether the file, with the finding's line written as it suggests, would
// draw what it draws now (state): then the finding is about nothing the
// skin shows, such as a misspelt keyword whose value is the one in force.
bool drawsTheSameWritten(const LayoutFinding& f, const LayoutState& state, const LayoutReport& report,
                         const std::vector<std::string>& texts, int* tried) {
  // Each try reads the files anew, and looking a line up reads its file:
  // both count.
  if (f.file < 0 || static_cast<size_t>(f.file) >= texts.size() || *tried >= MostTried) return false;
  if (f.problem == LayoutNoBreakSpace || f.problem == LayoutColourIncomplete) ++*tried;
  const std::string written = suggestedLine(f, texts[static_cast<size_t>(f.file)]);
  if (written.empty() || *tried >= MostTried) return false;
  ++*tried;
  const std::vector<std::string> fixed = withLine(texts, f.file, f.line, written);
  auto other = std::make_unique<LayoutState>();
  initLayoutState(other.get());
  other->TurnedLayout = state.TurnedLayout;
  // The names, which make-skin takes, count as the pictures do.
  auto names = std::make_unique<LayoutReport>();
  initLayoutReport(names.get());
  for (size_t i = 0; i < fixed.size(); ++i) {
    names->file = static_cast<int>(i);
    readLayoutBytes(fixed[i], other.get(), names.get());
  }
  return sameLayout(*other, state) && names->palmName.value == report.palmName.value &&
         names->fileName.value == report.fileName.value;
}

// A pattern letter at the second place of a key that is not split colours
// nothing: a no-break space there changes no key.
bool colourlessPatternPlace(const LayoutState& state, const LayoutFinding& f) {
  if (f.problem != LayoutNoBreakSpace || f.other < 0 || f.other >= GridRows ||
      strcmp(f.keyword, "COLOR-PATTERN:") != 0)
    return false;
  const long position = f.number - 1;
  const char* labels = state.LabelGrid[f.other];
  return position % 2 == 1 && position < GridRowSize && labels[position] == ' ';
}

}  // namespace

std::vector<Finding> orientationFindings(LayoutState* state, const LayoutReport& report,
                                         const std::vector<bool>& unreadable,
                                         const std::vector<std::string>& texts) {
  std::vector<Finding> findings;
  int tried = 0;
  // What was read from a file that failed says nothing about it.
  for (const LayoutFinding& f : dropEchoes(report.findings))
    if (!unreadable[static_cast<size_t>(f.file)] && !changesNothing(f) &&
        !colourlessPatternPlace(*state, f) && !drawsTheSameWritten(f, *state, report, texts, &tried))
      findings.push_back(formatReaderFinding(f));
  for (const CheckFinding& f : checkLayout(state, report))
    findings.push_back(formatCheckFinding(f));
  return findings;
}

std::vector<Finding> layoutBytesFindings(const std::string& bytes) {
  auto state = std::make_unique<LayoutState>();
  auto report = std::make_unique<LayoutReport>();
  // Bytes keysvg takes nothing from (UTF-16, CR line ends) are only that.
  std::vector<Finding> findings = unusableEncodingFindings(bytes, 0);
  const bool unusable = !findings.empty();
  for (const bool turned : {false, true}) {
    initLayoutState(state.get());
    state->TurnedLayout = turned;
    initLayoutReport(report.get());
    readLayoutBytes(bytes, state.get(), report.get());
    const std::vector<Finding> found = orientationFindings(state.get(), *report, {unusable}, {bytes});
    findings.insert(findings.end(), found.begin(), found.end());
  }
  return distinctFindings(findings);
}

CheckResult checkLayoutFiles(const std::vector<std::string>& paths, bool turnedOnly) {
  CheckResult result = {CheckDone, {}, {}, {}};
  auto state = std::make_unique<LayoutState>();
  auto report = std::make_unique<LayoutReport>();
  std::vector<bool> unreadable(paths.size(), false);
  std::vector<bool> pipes(paths.size(), false);
  for (size_t i = 0; i < paths.size() && !turnedOnly; ++i) {
    if (canBeReadTwice(paths[i])) continue;
    pipes[i] = true;
    unreadable[i] = true;
    result.status = CheckUnreadable;
    result.unreadable.push_back(paths[i] + ": a pipe cannot be read for both pictures; use -r");
  }
  bool firstPass = true;
  for (const bool turned : {false, true}) {
    if (turnedOnly && !turned) continue;
    initLayoutState(state.get());
    state->TurnedLayout = turned;
    initLayoutReport(report.get());
    // A file keysvg takes nothing from is only its encoding's findings.
    std::vector<bool> silenced = unreadable;
    std::vector<std::string> texts(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      report->file = static_cast<int>(i);
      if (pipes[i]) continue;
      LayoutText text;
      const std::string failure = readLayoutPath(paths[i], state.get(), report.get(), &text);
      if (failure.empty()) {
        silenced[i] = text.unusable;
        texts[i] = text.bytes;
        if (!firstPass) continue;  // said once
        result.findings.insert(result.findings.end(), text.findings.begin(), text.findings.end());
        if (text.fromUtf8) result.notes.push_back(paths[i] + ": " + conversionNote(text));
        continue;
      }
      unreadable[i] = silenced[i] = true;
      if (!firstPass) continue;  // said once
      result.status = CheckUnreadable;
      result.unreadable.push_back(paths[i] + ": " + failure);
    }
    const std::vector<Finding> found = orientationFindings(state.get(), *report, silenced, texts);
    result.findings.insert(result.findings.end(), found.begin(), found.end());
    firstPass = false;
  }
  return result;
}
