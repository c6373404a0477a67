/*
 * Words what the layout reader and the layout checks report, then thins, orders and prints it.
 * formatReaderFinding and formatCheckFinding choose the wording by problem, and fields such as
 * number, other and text can mean something else for each problem. changesNothing and dropEchoes
 * judge the raw reader records, so they have to run before formatting; distinctFindings,
 * orderFindings and printFindings take the formatted findings. nearestKeyword serves the wording
 * and both of those filters, so changing its limits also changes which lines get reported.
 */
#include "keylayout/findings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/handheld_charset.h"
#include "keysvg/layout_file.h"

namespace {

// A byte as the character the handheld shows for it, in UTF-8 (128 is €).
void appendHandheld(std::string* out, unsigned char byte) {
  appendUtf8(handheldCodePoint(byte), out);
}

// Asks about the character the handheld shows, not the byte's number, so 128 is judged as the euro
// sign and not as a control code.
bool isControlByte(unsigned char byte) {
  return !isTypableOnHandheld(handheldCodePoint(byte));
}

std::string hexByte(unsigned char byte) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A piece of the file, quoted: control bytes by their code, the rest as
// keysvg reads it (the handheld's characters), cut to a readable length.
std::string quoted(const std::string& text) {
  constexpr size_t Longest = 40;
  std::string out = "'";
  // The limit counts bytes of the file, one per character, not the UTF-8 bytes written to out. A
  // text of 45 characters shows 40 and then "...", and a tab shows as \x09.
  for (size_t i = 0; i < text.size() && i < Longest; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (isControlByte(byte))
      out += "\\x" + hexByte(byte).substr(2);
    else
      appendHandheld(&out, byte);
  }
  if (text.size() > Longest) out += "...";
  return out + "'";
}

// Changes a to z only, whatever the locale, so handheld characters above 127 stay as they are.
std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The number of single-character insertions, deletions and replacements that turn a into b, kept
// in one row of the usual table. Two swapped letters cost 2: LABLES: is 2 away from LABELS:. An
// empty a gives the length of b.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The cell up and to the left of the one being computed. It has to be saved in a variable
    // because row is overwritten in place.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      // The three choices are dropping a character of a, inserting one of b, and replacing one by
      // the other, which is free when they are equal.
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The reader counts rows from 0 and the message from 1, so number 0 reads "LABELS: row 1". The
// keyword must not be null here, unlike in keywordOf.
std::string rowName(const LayoutFinding& f) {
  return std::string(f.keyword) + " row " + std::to_string(f.number + 1);
}

// A grid row holds two characters for each key, so a length of 20 reads "20 (10 keys)".
std::string keysOfRow(long length) {
  return std::to_string(length) + " (" + std::to_string(length / 2) + " keys)";
}

// These keywords open a part of the file and have no value lines of their own. Misspelling one
// leaves the lines below it in the part above, so strayLineText words that case differently.
bool isOrientationKeyword(const char* keyword) {
  return strcmp(keyword, "PORTRAIT:") == 0 || strcmp(keyword, "LANDSCAPE:") == 0 ||
         strcmp(keyword, "GENERIC:") == 0;
}

// A no-break space (0xA0) looks blank in every editor.
std::string noBreakSpaceText(const std::string& line, const char* keyword) {
  // The line holds one byte per character, so the byte position plus one is the column. Callers
  // make sure that a 0xA0 is present.
  const std::string column = std::to_string(line.find('\xA0') + 1);
  return quoted(line) + " holds a no-break space (0xA0, as pasted from a web page) at column " +
         column + ", which looks blank but is none: " +
         (keyword ? "it is no keyword (did you mean '" + std::string(keyword) + "'?); " : "") +
         "keysvg ignores the line" + (keyword ? ", and the value lines below it with it" : "") +
         "; type a plain blank or none";
}

// Goes from the most exact explanation to the most general, and the order of the tests matters.
// The line must not be empty, since the test for a final colon reads its last character.
std::string strayLineText(const LayoutFinding& f) {
  const std::string& line = f.text;
  const char* keyword = nearestKeyword(line);
  // Comes before the spelling tests: LABELS: followed by a no-break space is only 1 away from the
  // keyword, and "did you mean 'LABELS:'?" would not show what is wrong with a line that looks
  // right.
  if (line.find('\xA0') != std::string::npos) return noBreakSpaceText(line, keyword);
  // An exact :END is also its own nearest keyword at distance 0, so without this test the line
  // would be told further down that it is no keyword.
  if (line == ":END")
    return "':END' closes no RELABEL: or REFORMAT: section here; keysvg ignores it";
  const size_t start = line.find_first_not_of(" \t");
  // nearestKeyword ignores case but this comparison does not. An indented "LABELS:" is told to
  // start its line, while an indented "labels:" falls through to the unknown keyword wording.
  if (keyword && start > 0 && line.compare(start, std::string::npos, keyword) == 0)
    return "the keyword " + std::string(keyword) +
           " must start its line: keysvg ignores it when indented";
  if (keyword && strcmp(keyword, ":END") == 0)
    return quoted(line) + " is no keyword; did you mean ':END'? keysvg ignores the line";
  if (keyword && isOrientationKeyword(keyword))
    return "unknown keyword " + quoted(line) + "; did you mean '" + keyword +
           "'? keysvg ignores the line, so the lines below it stay in the part above it";
  if (keyword)
    return "unknown keyword " + quoted(line) + "; did you mean '" + keyword +
           "'? keysvg ignores the line, and the value lines below it with it";
  // Nothing is near enough to suggest, but capitals and a final colon still look like a keyword.
  // Since upperCase leaves digits and signs alone, a line of those ending in a colon passes too.
  if (line.back() == ':' && upperCase(line) == line)
    return "unknown keyword " + quoted(line) + "; keysvg ignores the line";
  return quoted(line) +
         " stands outside any section: it is no keyword, comment (//) or value "
         "of one; keysvg ignores it";
}

// The keyword may be null, and building a std::string from a null pointer is undefined, so null
// becomes the empty string.
std::string keywordOf(const LayoutFinding& f) { return f.keyword ? f.keyword : ""; }

std::string valueIsKeywordText(const LayoutFinding& f) {
  return keywordOf(f) + " takes the next line as its value, but that line is the keyword " +
         f.text + ", which keysvg therefore never sees as a keyword; is the value line missing?";
}

std::string valueMissingText(const LayoutFinding& f) {
  return keywordOf(f) + " has no value line before the end of the file; keysvg keeps the "
         "value it had";
}

std::string colourUnreadableText(const LayoutFinding& f) {
  return keywordOf(f) + " value " + quoted(f.text) +
         " is no colour (red green blue from 0 to 255, or b for none); keysvg keeps the "
         "colour it had";
}

std::string colourIncompleteText(const LayoutFinding& f) {
  return keywordOf(f) + " gives " + std::to_string(f.number) +
         " of the three numbers red green blue; keysvg keeps the old value of the rest";
}

// Here other is the index of the component, 0 to 2 for red, green and blue, and number is its
// value. With other 1 and number 300 the message says "green 300".
std::string colourOutOfRangeText(const LayoutFinding& f) {
  const std::string keyword = keywordOf(f);
  static const char* const Components[3] = {"red", "green", "blue"};
  const std::string value = std::string(Components[f.other]) + " " + std::to_string(f.number);
  // Only the red component of the boundary colour has this meaning; a negative green or blue gets
  // the general wording below.
  if (keyword == "BOUNDARY-COLOR:" && f.other == 0 && f.number < 0)
    return keyword + " " + value + " is negative, which keysvg takes as no colour: the keys "
           "get no outline path; write b to say so";
  return keyword + " " + value + " lies outside 0 to 255; keysvg writes it as it stands and "
         "each renderer clamps it its own way";
}

std::string colourWordIsNoneText(const LayoutFinding& f) {
  return keywordOf(f) + " value " + quoted(f.text) +
         " starts with b, which keysvg reads as b: no colour at all; write three numbers "
         "(0 0 0 is black)";
}

std::string colourKeyRowsLostText(const LayoutFinding& f) {
  return "the keyword " + f.text + " ends the COLOR-KEY: rows and is dropped with them: "
         "keysvg never sees it; end the rows with an empty line";
}

// Here number is how many rows were read before the line that ended them, so 0 is worded as
// "before the first". dropEchoes lets this finding through only when rows really follow.
std::string colourKeyRowsEndText(const LayoutFinding& f) {
  const bool comment = f.text.compare(0, 2, "//") == 0;
  return std::string("this ") + (comment ? "comment" : "empty") + " line ends the COLOR-KEY: rows " +
         (f.number == 0 ? "before the first" : "after " + std::to_string(f.number)) +
         ": keysvg ignores the rows below it; remove it, and end the rows with an empty line "
         "after the last";
}

std::string colourExtraText(const LayoutFinding& f) {
  return keywordOf(f) + " gives " + quoted(f.text) + " after the three numbers red green blue: "
         "keysvg reads the three and drops it";
}

std::string valueEmptyText(const LayoutFinding& f) {
  const std::string keyword = keywordOf(f);
  const std::string line = f.text.empty() ? "is empty" : quoted(f.text) + " is a comment";
  // For the two names even a comment line is the value, so the message shows the name that
  // results. For the other keywords the same line counts as an empty value.
  if (keyword == "PALM-NAME:" || keyword == "FILENAME:")
    return keyword + " value line " + line + ", but the whole line is the value: make-skin names " +
           (keyword == "FILENAME:" ? "the file " : "the database ") + quoted(f.text);
  const std::string effect = keyword == "TEXT-FONT:"
                                 ? "and an empty TEXT-FONT: overrides the f: switch's font: "
                                   "renderers draw their default font"
                                 : "which renderers ignore: they draw normal";
  return keyword + " value line " + line + ": keysvg reads the value as empty, " + effect +
         "; write the value, or drop the keyword too";
}

std::string commentInValueText(const LayoutFinding& f) {
  return keywordOf(f) + " value: the '//' at column " + std::to_string(f.number) +
         " starts a comment, so keysvg drops " + quoted(f.text) +
         " from the value; write the slashes as &#47;&#47;, or a blank before a comment";
}

std::string noBreakSpaceValueText(const LayoutFinding& f) {
  const std::string keyword = keywordOf(f);
  // The two grids have rows and the other keywords a value, and what the byte is mistaken for
  // depends on the keyword too.
  const bool grid = keyword == "LABELS:" || keyword == "COLOR-PATTERN:";
  const std::string what = keyword == "LABELS:" ? "a label"
                           : keyword == "COLOR-PATTERN:" ? "a pattern letter"
                           : keyword == "TEXT-FONT:" ? "part of the name"
                                                     : "no blank between numbers";
  return (grid ? keyword + " row" : keyword + " value") +
         " holds a no-break space (0xA0, as pasted from a web page), which looks blank but is "
         "none: keysvg reads it as " + what + "; type a plain blank";
}

std::string notAColourKeyRowText(const LayoutFinding& f) {
  return quoted(f.text) + " is no COLOR-KEY: row (letter, one blank, red green blue): "
         "it ends the rows and keysvg drops it";
}

std::string duplicateColourKeyText(const LayoutFinding& f) {
  // Here number is the character code of the repeated letter and other the line of its first row.
  return "a second COLOR-KEY: row for " + describeCharacter(static_cast<unsigned char>(f.number)) +
         " (the first is on line " + std::to_string(f.other) + "): keysvg uses only the first";
}

bool isLabelsGrid(const LayoutFinding& f) { return strcmp(f.keyword, "LABELS:") == 0; }

std::string gridCutShortText(const LayoutFinding& f) {
  return std::string(f.keyword) + " has " + std::to_string(f.number) +
         " of its six lines before the file ends; keysvg makes the missing rows blank keys";
}

std::string gridRowIsKeywordText(const LayoutFinding& f) {
  return rowName(f) + " is the keyword " + f.text + ": the six lines under " + f.keyword +
         " are raw rows, so keysvg reads it as " +
         (isLabelsGrid(f) ? "labels" : "pattern letters") + " and never as a keyword; is a row missing?";
}

std::string gridRowTooLongText(const LayoutFinding& f) {
  // Here other is the full length and text the dropped tail, so their difference is what the row
  // may hold. A row of 23 characters with a tail of 3 is reported as longer than its 20 (10 keys).
  return rowName(f) + " is " + std::to_string(f.other) + " characters long, longer than its " +
         keysOfRow(f.other - static_cast<long>(f.text.size())) + ": keysvg drops " +
         quoted(f.text) + " at its end";
}

std::string gridRowShortText(const LayoutFinding& f) {
  if (f.text.empty()) return rowName(f) + " is empty: keysvg makes it a row of blank keys";
  // For a short row other is the length it should have, not the length it has: 18 characters
  // against 20 reads "has 18 characters, fewer than its 20 (10 keys)".
  return rowName(f) + " has " + std::to_string(f.text.size()) + " characters, fewer than its " +
         keysOfRow(f.other) + ": is a key missing? keysvg fills the rest with blanks";
}

std::string gridRowCommentText(const LayoutFinding& f) {
  return rowName(f) + " holds '//', which starts no comment on a grid line: keysvg reads " +
         (isLabelsGrid(f) ? "every character as a label" : "every character as a pattern letter");
}

std::string codeTextUnendedText(const LayoutFinding& f) {
  const std::string keyword = f.keyword;
  // The text lists the keywords that were swallowed on the way to the end of the file; when it is
  // empty, only the missing :END is worth telling.
  if (f.text.empty())
    return keyword + " has no :END; keysvg reads entries to the end of the file";
  return keyword + " has no :END: keysvg reads entries to the end of the file and drops "
         "the keywords it meets there: " + f.text;
}

std::string codeTextKeywordText(const LayoutFinding& f) {
  return "the keyword " + f.text + " stands inside the " + f.keyword + " section opened on line " +
         std::to_string(f.other) + ", which keysvg reads up to the next :END, dropping it; "
         "is an :END missing before it?";
}

std::string codeTextNotEntryText(const LayoutFinding& f) {
  const std::string keyword = f.keyword;
  // Reached by an end mark in small letters such as ":end". It gets its own wording because the
  // section then runs on, which costs more than one ignored entry.
  if (upperCase(f.text) == ":END")
    return quoted(f.text) + " is no :END (it is upper case): keysvg ignores it and the " +
           keyword + " section goes on";
  return quoted(f.text) + " in " + keyword +
         " is no entry (c:text, or c-d:text for a range); keysvg ignores it";
}

std::string codeTextBackwardRangeText(const LayoutFinding& f) {
  return "the range " + quoted(f.text) + " in " + f.keyword +
         " runs backwards: keysvg sets nothing; write the lower character first";
}

// Shows the same bytes three ways: as the UTF-8 text that was meant, in hex, and as the handheld
// characters the reader makes of them. For an e with an acute accent that is the letter itself, C3
// A9, and the two characters those bytes stand for in ISO-8859-1.
std::string utf8BytesText(const LayoutFinding& f) {
  std::string bytes, latin1;
  for (char c : f.text) {
    bytes += (bytes.empty() ? "" : " ") + hexByte(static_cast<unsigned char>(c)).substr(2);
    appendHandheld(&latin1, static_cast<unsigned char>(c));
  }
  std::string text = "UTF-8 text: '" + f.text + "' is the " + std::to_string(f.text.size()) +
                     " bytes " + bytes + ", which keysvg reads as the " +
                     std::to_string(f.text.size()) + " characters '" + latin1 + "'";
  // Here number counts all such characters on the line, the quoted one included, so 3 gives "and 2
  // more".
  if (f.number > 1) text += " (and " + std::to_string(f.number - 1) + " more on this line)";
  return text + "; the file is not UTF-8 throughout, so it is read one byte per character "
         "(ISO-8859-1 with \xE2\x82\xAC at 128): save it in one encoding, as UTF-8 (which keylayout "
         "and make-skin convert) or as Windows-1252 (iconv -f UTF-8 -t WINDOWS-1252 FILE > NEW)";
}

std::string nulByteText(const LayoutFinding& f) {
  // A keyword is set only when the byte stands in a grid row, where the effect outlasts this file;
  // on other lines just the rest of the line is lost.
  if (f.keyword)
    return rowName(f) + " holds a NUL byte: keysvg ends the row there for every later "
           "file too, and draws the keys behind it blank";
  return "the line holds a NUL byte: keysvg reads the line only up to it";
}

std::string controlByteText(const LayoutFinding& f) {
  const unsigned char byte = static_cast<unsigned char>(f.number);
  return "control character " + hexByte(byte) + (byte == '\t' ? " (tab)" : "") +
         " in a label: renderers draw it each their own way, or not at all";
}

std::string nameControlText(const LayoutFinding& f) {
  const unsigned char byte = static_cast<unsigned char>(f.number);
  return keywordOf(f) + " value holds control character " + hexByte(byte) +
         (byte == 0x1B ? " (escape, which starts terminal escape sequences)" : "") +
         ": no one can type or read it in the name, and terminals act on it; make-skin prints "
         "it as %" + hexByte(byte).substr(2);
}

// The wording of every problem the reader reports; a new problem without
// its case here is a -Wswitch warning.
std::string readerFindingText(const LayoutFinding& f) {
  // There is no default case on purpose: one would silence the compiler warning for a problem left
  // out.
  switch (f.problem) {
    case LayoutStrayLine: return strayLineText(f);
    // Only a misspelt end of the skipped part is kept (changesNothing),
    // said as the other picture's reading says it.
    case LayoutSkippedLine: return strayLineText(f);
    case LayoutNoKeyword:
      return "not one keyword keysvg knows in the whole file: is it a layout file? keysvg "
             "takes nothing from it and draws the layout it had";
    case LayoutValueIsKeyword: return valueIsKeywordText(f);
    case LayoutValueMissing: return valueMissingText(f);
    case LayoutColourUnreadable: return colourUnreadableText(f);
    case LayoutColourIncomplete: return colourIncompleteText(f);
    case LayoutColourOutOfRange: return colourOutOfRangeText(f);
    case LayoutColourWordIsNone: return colourWordIsNoneText(f);
    case LayoutColourKeyRowsLost: return colourKeyRowsLostText(f);
    case LayoutNotAColourKeyRow: return notAColourKeyRowText(f);
    case LayoutColourKeyRowsEnd: return colourKeyRowsEndText(f);
    case LayoutColourExtra: return colourExtraText(f);
    case LayoutValueEmpty: return valueEmptyText(f);
    case LayoutCommentInValue: return commentInValueText(f);
    case LayoutNoBreakSpace: return noBreakSpaceValueText(f);
    case LayoutTooManyColourKeyRows:
      return "more than 255 COLOR-KEY: rows: keysvg keeps the first 255 and drops this line";
    case LayoutDuplicateColourKey: return duplicateColourKeyText(f);
    case LayoutGridCutShort: return gridCutShortText(f);
    case LayoutGridRowIsKeyword: return gridRowIsKeywordText(f);
    case LayoutGridRowTooLong: return gridRowTooLongText(f);
    case LayoutGridRowShort: return gridRowShortText(f);
    case LayoutGridRowComment: return gridRowCommentText(f);
    case LayoutCodeTextUnended: return codeTextUnendedText(f);
    case LayoutCodeTextKeyword: return codeTextKeywordText(f);
    case LayoutCodeTextNotEntry: return codeTextNotEntryText(f);
    case LayoutCodeTextBackwardRange: return codeTextBackwardRangeText(f);
    case LayoutUtf8Bytes: return utf8BytesText(f);
    case LayoutNulByte: return nulByteText(f);
    case LayoutControlByte: return controlByteText(f);
    case LayoutNameControl: return nameControlText(f);
  }
  return std::string();  // not reached: every problem has its case
}

// Pattern letters as a list: 'A', 'B' and blank (code 32).
std::string letterList(const std::string& letters) {
  std::string list;
  for (size_t i = 0; i < letters.size(); ++i) {
    // The separator goes in front of each letter but the first, and is "and" before the last:
    // "ABC" becomes 'A', 'B' and 'C'.
    if (i > 0) list += i + 1 == letters.size() ? " and " : ", ";
    list += describeCharacter(static_cast<unsigned char>(letters[i]));
  }
  return list;
}

}  // namespace

// Blank is tested first because a quoted blank is hard to see in a message. Control characters are
// given by their code, and the others are quoted in UTF-8.
std::string describeCharacter(unsigned char code) {
  if (code == ' ') return "blank (code 32)";
  if (isControlByte(code)) return "code " + hexByte(code);
  std::string text = "'";
  appendHandheld(&text, code);
  return text + "'";
}

// Finds the known keyword a line was probably meant to be, ignoring indentation and case, or null.
// An exact keyword is returned as well, at distance 0, so a result does not prove a misspelling.
const char* nearestKeyword(const std::string& line) {
  const size_t start = line.find_first_not_of(" \t");
  // Blank lines have no word to compare, and text of more than 30 characters after its indentation
  // is not tried as a keyword.
  if (start == std::string::npos || line.size() - start > 30) return nullptr;
  const std::string word = upperCase(line.substr(start));
  const char* nearest = nullptr;
  size_t best = 0;
  for (const char* keyword : LayoutKeywords) {
    const size_t distance = editDistance(word, keyword);
    const size_t allowed = strlen(keyword) >= 10 ? 3 : 2;
    // Up to 2 changes are allowed, or 3 for keywords of ten characters or more, but always fewer
    // than half the keyword's length. That second limit guards short ones: :END has 4 characters,
    // so 2 changes are too many and only 1 is accepted.
    if (distance > allowed || 2 * distance >= strlen(keyword)) continue;
    // The strict comparison keeps the earlier entry of LayoutKeywords when two are equally near.
    if (!nearest || distance < best) {
      nearest = keyword;
      best = distance;
    }
  }
  return nearest;
}

Finding formatReaderFinding(const LayoutFinding& f) {
  // A file with no keyword at all is surely no layout file.
  const Severity severity = f.problem == LayoutNoKeyword ? SeverityError : SeverityWarning;
  // number is a column for this problem but a count, a code or a value for many others, so it must
  // not be copied into the column in general. Column 0 means none.
  const long column = f.problem == LayoutNoBreakSpace ? f.number : 0;
  return {f.file, f.line, severity, readerFindingText(f), column, static_cast<int>(f.problem)};
}

namespace {

std::string patternLetterMissingText(const CheckFinding& f) {
  const bool several = f.text.size() > 1;
  // letterList gives the letters in the order of f.text, and "several" keeps the verb in step with
  // their number.
  return (several ? "the pattern letters " : "the pattern letter ") + letterList(f.text) +
         (several ? " have" : " has") + " no COLOR-KEY: row: under the c switch keysvg fills their keys white";
}

std::string labelTooWideText(const CheckFinding& f) {
  char figures[96];
  // snprintf cuts figures that do not fit the buffer, so a huge measured width shortens the
  // message and does not overrun it.
  snprintf(figures, sizeof figures, "about %.0f pixels wide on a key %.0f wide", f.number, f.width);
  return std::string(f.keyword ? f.keyword : "") + " text for " + describeCharacter(f.code) +
         " is far too wide for its key (" + figures + ", " + f.detail +
         "): shorten it or give it a smaller font-size with REFORMAT:";
}

std::string markupTooCostlyText(const CheckFinding& f) {
  char figures[32];
  snprintf(figures, sizeof figures, "%.0f", f.number);
  return std::string(f.keyword ? f.keyword : "") + " text for " + describeCharacter(f.code) +
         " draws more than " + figures + " elements through its <use> and url(#...) "
         "references: renderers refuse or take minutes to draw the picture, and the "
         "workbench page does not draw it";
}

// The record's fields are borrowed here: width carries the row of the first place counted from 0,
// number its line, text[0] the letter of this key and text[1] the letter that wins. The text must
// therefore hold two letters.
std::string patternOverriddenText(const CheckFinding& f) {
  const std::string character = describeCharacter(f.code);
  return "the pattern letter " + describeCharacter(static_cast<unsigned char>(f.text[0])) + " of this " +
         character + " key is not used: the first " + character + " in the grid (row " +
         std::to_string(static_cast<long>(f.width) + 1) + ", line " + std::to_string(static_cast<long>(f.number)) +
         ") decides the colour of every " + character + " key, with " +
         describeCharacter(static_cast<unsigned char>(f.text[1])) +
         ": under the c switch this one is drawn in that colour";
}

std::string checkFindingText(const CheckFinding& f) {
  const std::string keyword = f.keyword ? f.keyword : "";
  switch (f.problem) {
    case CheckPatternLetterMissing: return patternLetterMissingText(f);
    case CheckPaletteFold:
      // other serves as both the second key's character and the shared palette index: code 230
      // folds onto 1 and 255 onto 26, so the control character with that number is the other key.
      return "the keys " + describeCharacter(f.other) + " and " + describeCharacter(f.code) +
             " share palette index " + std::to_string(f.other) +
             " (codes 230 to 255 fold onto 1 to 26): the map picture cannot tell them apart";
    case CheckFontReplaced:
      return "TEXT-FONT: no installed font is called " + quoted(f.text) + ": fontconfig gives " +
             quoted(f.detail) + " instead, so the labels are drawn in that font here";
    case CheckFontValue:
      return keyword + " " + quoted(f.text) + " is no SVG value (" + f.detail +
             "): renderers ignore it and draw normal";
    case CheckMarkupIllFormed:
      return keyword + " text for " + describeCharacter(f.code) + " makes its label ill-formed XML (" +
             f.detail + "): renderers refuse the whole picture";
    case CheckLabelTooWide: return labelTooWideText(f);
    case CheckMarkupTooCostly: return markupTooCostlyText(f);
    case CheckMarkupScript:
      return keyword + " text for " + describeCharacter(f.code) + " puts script in the picture (" + f.detail +
             "): a browser that opens the picture runs it, and no key label needs it; remove it";
    case CheckColourKeyCase:
      // code is the letter that has a row and other the letter on the keys, for instance a row for
      // 'a' while the keys say 'A'.
      return "COLOR-KEY: row for " + describeCharacter(f.code) + ", a pattern letter no key has, while the keys' letter " +
             describeCharacter(f.other) + " has no row: the case matters, and under the c switch keysvg fills the " +
             describeCharacter(f.other) + " keys white";
    case CheckPatternOverridden: return patternOverriddenText(f);
  }
  return std::string();
}

// Markup a renderer refuses, or that runs script, is an error; the rest
// draws, only not as meant.
Severity checkFindingSeverity(CheckProblem problem) {
  return problem == CheckMarkupIllFormed || problem == CheckMarkupTooCostly || problem == CheckMarkupScript
             ? SeverityError
             : SeverityWarning;
}

}  // namespace

// The place comes from where the value was set. Adding KindOfCheck keeps these kinds apart from
// the reader's problem numbers, which formatReaderFinding uses as they are; orderFindings counts
// by kind and would otherwise mix the two.
Finding formatCheckFinding(const CheckFinding& f) {
  return {f.origin.file, f.origin.line, checkFindingSeverity(f.problem), checkFindingText(f), 0,
          KindOfCheck + static_cast<int>(f.problem)};
}

// Tells whether a reader finding can be left out because following it would not change the
// picture. It takes the raw record, since the formatted one no longer has the keyword and text
// apart.
bool changesNothing(const LayoutFinding& f) {
  // Trimming a row's trailing blanks leaves it odd in length, ending in
  // the first character of its last key.
  if (f.problem == LayoutGridRowShort)
    return f.text.size() % 2 == 1 && f.text.back() != ' ';
  // An empty colour value keeps the colour, as no keyword would; an empty
  // font style or weight draws normal, as the built-in value does.
  if (f.problem == LayoutValueEmpty)
    return std::string(f.keyword).find("COLOR:") != std::string::npos ||
           std::string(f.keyword).find("TEXT-FONT-") == 0;
  // "// " is how a comment is written.
  if (f.problem == LayoutCommentInValue)
    return f.text.size() > 2 && (f.text[2] == ' ' || f.text[2] == '\t');
  if (f.problem != LayoutSkippedLine) return false;
  const char* keyword = nearestKeyword(f.text);
  // The keyword names the orientation of the part being skipped, and the other orientation or
  // GENERIC: would end that part. A skipped line matters only if it comes near one of those two,
  // because then the skipping went on too long.
  const char* ends = strcmp(f.keyword, "PORTRAIT:") == 0 ? "LANDSCAPE:" : "PORTRAIT:";
  return !keyword || (strcmp(keyword, ends) != 0 && strcmp(keyword, "GENERIC:") != 0);
}

namespace {

// A letter, one blank and a number: what a COLOR-KEY: row looks like.
bool looksLikeColourKeyRow(const std::string& text) {
  // "A 255 0 0" passes, and so does "A  -5", because further blanks and signs before the first
  // digit are stepped over. "AB 1" fails on its second character.
  if (text.size() < 3 || text[1] != ' ') return false;
  const size_t number = text.find_first_not_of(" \t+-", 2);
  return number != std::string::npos && text[number] >= '0' && text[number] <= '9';
}

}  // namespace

// Removes findings that only repeat the consequence of an earlier one, so that one mistake gives
// one message. It compares neighbours and running line numbers, so the findings must come in the
// order in which the reader met them.
std::vector<LayoutFinding> dropEchoes(const std::vector<LayoutFinding>& findings) {
  std::vector<int> keywordless;
  // Collected in a pass of its own, so that it does not matter whether the finding about a file
  // without keywords comes before or after the file's other findings.
  for (const LayoutFinding& f : findings)
    if (f.problem == LayoutNoKeyword) keywordless.push_back(f.file);
  std::vector<LayoutFinding> kept;
  long echoLine = -1;  // the line behind a misspelt keyword or its last value line
  int echoFile = -1;
  int rowsFile = -1;   // the file whose COLOR-KEY: rows were ended early, while rows follow
  for (size_t i = 0; i < findings.size(); ++i) {
    const LayoutFinding& f = findings[i];
    const bool stray = f.problem == LayoutStrayLine;
    // Colour-key rows behind the line that ended them are its echoes.
    if (stray && f.file == rowsFile && looksLikeColourKeyRow(f.text)) continue;
    // Any finding other than a further row ends the run, so a row-like stray line later in the
    // file is judged by itself.
    rowsFile = -1;
    if (f.problem == LayoutColourKeyRowsEnd) {
      // The line that ends the rows is a mistake only if the very next finding is a stray row of
      // the same file. With no such row it is the normal end of the list and is dropped.
      const bool rowsFollow = i + 1 < findings.size() && findings[i + 1].file == f.file &&
                              findings[i + 1].problem == LayoutStrayLine &&
                              looksLikeColourKeyRow(findings[i + 1].text);
      if (!rowsFollow) continue;  // the intended end
      rowsFile = f.file;
      kept.push_back(f);
      continue;
    }
    const bool misspelt = stray && nearestKeyword(f.text) != nullptr;
    if (stray && !misspelt && f.file == echoFile && f.line == echoLine) {
      ++echoLine;
      continue;
    }
    // A keyword that is lost leaves its value lines behind as stray lines.
    if (misspelt || f.problem == LayoutColourKeyRowsLost || f.problem == LayoutValueIsKeyword) {
      echoFile = f.file;
      echoLine = f.line + 1;
    }
    const bool inKeywordless =
        std::find(keywordless.begin(), keywordless.end(), f.file) != keywordless.end();
    // Where no keyword was found, the other findings follow from that one. Near misses stay,
    // because they may show why nothing was recognised.
    if (inKeywordless && f.problem != LayoutNoKeyword && !misspelt) continue;
    kept.push_back(f);
  }
  return kept;
}

std::vector<Finding> distinctFindings(std::vector<Finding> findings) {
  // The stable sort keeps findings of the same place in the order they were given. A finding
  // without a column has 0 and so comes before those of its line that have one.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.file != b.file ? a.file < b.file : a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::vector<Finding> distinct;
  // Place and wording decide what is a repeat; severity and kind are not compared. Reading a file
  // for both orientations can give the same finding twice, and the first one is kept.
  std::set<std::tuple<int, long, long, std::string>> seen;
  for (const Finding& f : findings)
    if (seen.insert(std::make_tuple(f.file, f.line, f.column, f.text)).second) distinct.push_back(f);
  return distinct;
}

// Limits how many findings of one kind a file may show: the first FloodNamed stay, the next gives
// way to a summary line, and the rest are left out. Repeats are removed beforehand so that they do
// not count towards the limit.
std::vector<Finding> orderFindings(std::vector<Finding> findings) {
  const std::vector<Finding> distinct = distinctFindings(std::move(findings));
  std::map<std::pair<int, int>, size_t> total, met;
  // The totals are needed before the second pass, since the summary is written when the first
  // finding too many is met and has to say how many there are.
  for (const Finding& f : distinct) ++total[{f.file, f.kind}];
  std::vector<Finding> ordered;
  for (const Finding& f : distinct) {
    const size_t count = ++met[{f.file, f.kind}];
    // Summaries already in the list, such as the one prepareLayoutText adds, pass without limit
    // and are not summarised again.
    if (count <= FloodNamed || f.kind == KindOfFlood) {
      ordered.push_back(f);
    } else if (count == FloodNamed + 1) {
      const size_t more = total[{f.file, f.kind}] - FloodNamed;
      // It takes the line and severity of the first finding it replaces. FloodNamed plus 3
      // findings end in "and 3 more findings".
      ordered.push_back({f.file, f.line, f.severity,
                         "and " + std::to_string(more) + " more " +
                             (more > 1 ? "findings" : "finding") + " like the " +
                             std::to_string(FloodNamed) + " above, from here on",
                         0, KindOfFlood});
    }
  }
  return ordered;
}

// Each finding's file is used unchecked as an index into names, so names needs an entry for every
// file index that occurs. The result counts the lines printed, after repeats are removed and
// floods summarised, so it can be smaller than the number of findings passed in.
int printFindings(FILE* out, std::vector<Finding> findings, const std::vector<std::string>& names) {
  int printed = 0;
  for (const Finding& f : orderFindings(std::move(findings))) {
    // The column brings its own colon, so the place reads "name:7:12:" with a column and "name:7:"
    // without one.
    const std::string column = f.column > 0 ? std::to_string(f.column) + ":" : std::string();
    fprintf(out, "%s:%ld:%s %s: %s\n", names[f.file].c_str(), f.line, column.c_str(),
            f.severity == SeverityError ? "error" : "warning", f.text.c_str());
    ++printed;
  }
  return printed;
}
