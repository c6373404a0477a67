#include "keysvg/labels.h"

#include <cstdlib>
#include <cstring>

#include "common/handheld_charset.h"
#include "keysvg/format_real.h"

// The label positions are printed to the last of 17 digits, so every product
// and sum has to be rounded on its own: a fused multiply-add would change the
// last digits. The library is built with -ffp-contract=off; the pragma says
// the same to clang wherever this file is compiled.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

constexpr double BaseFontSize = 22.235294117647058;       // the row pitch
constexpr double LowerCaseFontSize = 18.9;                // lower case shown as capitals
constexpr double NarrowKeyWidth = 24;                     // narrower keys get half the size
constexpr double CutKeyExtent = 23.71764705882353;        // a whole key less than this is cut
constexpr double DiagonalShiftX = 4;
constexpr double TurnedDiagonalShiftY = 1.3333333333333335;  // not 1.3333333333333333
constexpr double TurnedHalfShiftX = 2.666666666666667;      // not 2.6666666666666665
constexpr double RightEndHalfShiftX = 3.066666666666667;
constexpr double RightEndReach = 26.666666666666668;

const char* const Symbol = "Symbol";
const char* const Wingdings = "Wingdings";
const char* const WingdingsTwo = "Wingdings-2";
const char* const WingdingsThree = "Wingdings-3";
const char* const LucidaHandwriting = "Lucida Handwriting";
const char* const LucidaSansUnicode = "Lucida Sans Unicode";

// Characters that the layouts use as codes for symbols, and the characters
// that XML reserves. A null family means the text font.
struct SpecialLabel {
  unsigned char character;
  const char* content;
  const char* family;
};

const SpecialLabel SpecialLabels[] = {
    {'&', "&amp;", nullptr},
    {'<', "&lt;", nullptr},
    {'>', "&gt;", nullptr},
    {'B', "&#8592;", Symbol},             // backspace arrow
    {'C', "caps", nullptr},
    {'D', "&#9315;", WingdingsTwo},       // circled digits
    {'E', "&#9316;", WingdingsTwo},
    {'F', "&#9317;", WingdingsTwo},
    {'G', "g", LucidaHandwriting},
    {'H', "&#8592;", Symbol},
    {'I', "&#8634;", LucidaSansUnicode},  // anticlockwise open circle arrow
    {'J', "&#8594;", Symbol},
    {'K', "&#8593;", Symbol},
    {'L', "&#8595;", Symbol},
    {'N', "&#9318;", WingdingsTwo},
    {'O', "&#9319;", WingdingsTwo},
    {'P', "&#9320;", WingdingsTwo},
    {'R', "&#8629;", Symbol},             // carriage return arrow
    {'S', "&#8679;", Wingdings},          // shift arrow
    {'T', "&#8614;", WingdingsThree},     // tab arrow
    {'U', "&#9450;", WingdingsTwo},
    {'X', "&#9312;", WingdingsTwo},
    {'Y', "&#9313;", WingdingsTwo},
    {'Z', "&#9314;", WingdingsTwo},
    {128, "&#8364;", nullptr},            // the euro sign of the Windows code page
};

const SpecialLabel* findSpecialLabel(unsigned char character) {
  for (const SpecialLabel& label : SpecialLabels)
    if (label.character == character) return &label;
  return nullptr;
}

// "M" is drawn as an icon, a dot with a stroke rising from it; as text, the
// same two marks.
const char IconMText[] = "\xE2\x80\xA2\xE2\x95\xB1";  // U+2022 U+2571: •╱

// A label's content as text: its decimal character references ("&#8592;")
// decoded into UTF-8, every other byte as it is.
std::string decodeCharacterReferences(const char* content) {
  std::string text;
  for (const char* p = content; *p;) {
    char* end = nullptr;
    const unsigned long code = p[0] == '&' && p[1] == '#' ? strtoul(p + 2, &end, 10) : 0;
    if (end && end != p + 2 && *end == ';') {
      appendUtf8(static_cast<uint32_t>(code), &text);
      p = end + 1;
    } else {
      text += *p++;
    }
  }
  return text;
}

bool isLowerCase(unsigned char character) { return character >= 'a' && character <= 'z'; }

bool isHalf(const KeyOutline& outline) {
  return outline.kind == OutlineTopHalf || outline.kind == OutlineBottomHalf;
}

// When a nudge applies.
enum NudgeCondition {
  AnyLayout,
  UprightOnly,
  UprightCutHeight,  // upright, on a whole key cut at the top or bottom
};

// A correction for a glyph that does not sit where centring puts it. The
// size factor comes with the other size rules; the shifts, in units of the
// font size, come after every shift of the key itself.
struct LabelNudge {
  unsigned char character;
  NudgeCondition condition;
  double sizeFactor;
  double shiftX;
  double shiftY;
  bool keepsDiagonalHeight;  // not lowered on a turned left diagonal
};

const LabelNudge LabelNudges[] = {
    {'C', AnyLayout, 0.5, 0, 0, false},           // "caps" is four letters wide
    {'*', AnyLayout, 1, 0, 0, true},              // sits high in its glyph already
    {'@', UprightCutHeight, 1, 0, -0.15, false},  // these two reach below the baseline
    {'_', UprightCutHeight, 1, 0, -0.15, false},
    {'^', AnyLayout, 1, 0, 0.1, false},
    {'G', UprightOnly, 1, 0, -0.2, false},
    {'S', AnyLayout, 1, 0, 0.1, false},
    {'I', AnyLayout, 1, 0, 0.1, false},
    {'T', AnyLayout, 1, -0.05, 0.1, false},
};

const LabelNudge NoNudge = {0, AnyLayout, 1, 0, 0, false};

// The nudge of character on this key, or NoNudge.
const LabelNudge& findLabelNudge(unsigned char character, bool turned, bool cutHeight) {
  for (const LabelNudge& nudge : LabelNudges) {
    if (nudge.character != character) continue;
    if (nudge.condition == UprightOnly && turned) return NoNudge;
    if (nudge.condition == UprightCutHeight && (turned || !cutHeight)) return NoNudge;
    return nudge;
  }
  return NoNudge;
}

// Where and how a label goes. Every step rounds on its own and in the order
// written: the printed digits depend on it.
struct LabelPlacement {
  double x;  // middle of the text
  double y;  // baseline
  double size;
  bool icon;                     // drawn by writeIconM, nothing else below applies
  const char* family;            // the font family attribute
  const char* reformat;          // extra attributes, or null
  const char* content;           // markup standing for the character, or null
  const char* relabel;           // a replacement text, or null
  unsigned char shownCharacter;  // shown when content and relabel are null
};

// What the key looks like, as the placement rules see it.
struct LabelKey {
  bool turned;
  bool hexagon;
  bool half;
  bool lowerCaseShown;
  double across;  // box width and height in the picture
  double down;
};

double labelFontSize(const LabelKey& key, const LabelNudge& nudge) {
  const double keyWidth = key.turned ? key.down : key.across;
  const double keyHeight = key.turned ? key.across : key.down;
  // Narrow keys and whole keys cut by the border get half.
  double size = key.lowerCaseShown ? LowerCaseFontSize : BaseFontSize;
  if (keyWidth < NarrowKeyWidth) {
    size = size * 0.5;
  } else if (key.hexagon && keyHeight < CutKeyExtent) {
    size = size * 0.5;
  }
  if (key.half) size = size * (key.turned ? 0.8 : 0.7);
  if (nudge.sizeFactor != 1) size = size * nudge.sizeFactor;
  return size;
}

void shiftForDiagonal(const LabelKey& key, const KeyOutline& outline, const LabelNudge& nudge,
                      LabelPlacement* label) {
  if (outline.kind == OutlineDiagonalLeft) {
    label->x = label->x - DiagonalShiftX;
    if (key.turned && !nudge.keepsDiagonalHeight) label->y = label->y - TurnedDiagonalShiftY;
  } else if (outline.kind == OutlineDiagonalRight) {
    label->x = label->x + DiagonalShiftX;
    if (key.turned) label->y = label->y + TurnedDiagonalShiftY;
  }
}

// A whole key cut by the border: move the label towards the visible part.
void shiftForCutKey(const LayoutState& state, const LabelKey& key, const KeyBox& box,
                    LabelPlacement* label) {
  if (!key.hexagon) return;
  const double size = label->size;
  if (key.turned) {
    if (key.across < CutKeyExtent) label->x = label->x + 0.25 * size;
    if (key.down < CutKeyExtent) label->y = label->y + 0.1 * size;
    return;
  }
  if (key.down < CutKeyExtent) label->y = label->y + 0.25 * size;
  if (key.across < CutKeyExtent) {
    if (state.PictureWidth / 2 > box.minX)
      label->x = label->x - 0.1 * size;
    else
      label->x = label->x + 0.1 * size;
  }
}

// Halves of a split key at a row end; x is the key part's place in its row.
void shiftForHalf(const LabelKey& key, const KeyOutline& outline, double x, LabelPlacement* label) {
  if (!key.half) return;
  if (!key.turned) {
    if (x + RightEndReach > RowLength) label->x = label->x + RightEndHalfShiftX;
  } else if (outline.kind == OutlineTopHalf) {
    label->x = label->x + TurnedHalfShiftX;
  } else {
    label->x = label->x - TurnedHalfShiftX;
  }
}

// Symbols of the Wingdings-2 font are drawn larger and lower.
void adjustForWingdingsTwo(const SpecialLabel* special, bool turned, LabelPlacement* label) {
  if (special == nullptr || special->family != WingdingsTwo) return;
  label->size = label->size * 1.1;
  // Two additions of the same amount, not one of twice the amount: the
  // rounding differs.
  const double shift = 0.05 * label->size;
  label->y = label->y + shift;
  if (!turned) label->y = label->y + shift;
}

LabelPlacement placeKeyLabel(const LayoutState& state, unsigned char character,
                             const KeyOutline& outline, double x, const KeyBox& box) {
  LabelKey key;
  key.turned = state.TurnedLayout;
  key.hexagon = outline.kind == OutlineHexagon;
  key.half = isHalf(outline);
  key.lowerCaseShown = state.UpperCaseLabels && isLowerCase(character);
  key.across = box.maxX - box.minX;
  key.down = box.maxY - box.minY;
  const LabelNudge& nudge =
      findLabelNudge(character, key.turned, key.hexagon && key.down < CutKeyExtent);

  LabelPlacement label = {};
  label.size = labelFontSize(key, nudge);
  // Centre of the box; y is the baseline, half a size below the centre.
  label.x = (box.minX + box.maxX) * 0.5;
  label.y = ((label.size * 0.5 + box.minY) + box.maxY) * 0.5;
  if (key.lowerCaseShown) label.y = label.y + 0.05 * label.size;
  shiftForDiagonal(key, outline, nudge, &label);
  shiftForCutKey(state, key, box, &label);
  shiftForHalf(key, outline, x, &label);
  if (character == 'M') {
    label.icon = true;
    return label;
  }

  const SpecialLabel* special = findSpecialLabel(character);
  label.family = special && special->family ? special->family : state.TextFont;
  label.content = special ? special->content : nullptr;
  adjustForWingdingsTwo(special, key.turned, &label);
  if (nudge.shiftY != 0) label.y = label.y + nudge.shiftY * label.size;
  if (nudge.shiftX != 0) label.x = label.x + nudge.shiftX * label.size;

  label.reformat = state.ReformatTable[character];
  label.relabel = state.RelabelTable[character];
  label.shownCharacter = key.lowerCaseShown ? static_cast<unsigned char>(character - 'a' + 'A')
                                            : character;
  return label;
}

// The font strings are plain names inside double-quoted attributes; a name
// holding markup characters must not break the document.
void writeEscaped(FILE* out, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': fputs("&amp;", out); break;
      case '<': fputs("&lt;", out); break;
      case '>': fputs("&gt;", out); break;
      case '"': fputs("&quot;", out); break;
      default: fputc(*p, out); break;
    }
  }
}

// A default attribute gives way to a reformat text that sets it itself.
bool keepsAttribute(const char* reformat, const char* nameAndEquals) {
  return reformat == nullptr || strstr(reformat, nameAndEquals) == nullptr;
}

// "M" is drawn as a dot and a stroke. Its group ends without a line end.
void writeIconM(FILE* out, const Colour& colour, double x, double y, double size) {
  fputs("<g transform=\"translate(", out);
  writeReal(out, x - 0.3 * size);
  fputc(',', out);
  writeReal(out, y - 0.55 * size);
  fputs(")scale(", out);
  writeReal(out, 0.01875 * size);
  fputs(")\">\n", out);
  fprintf(out,
          "  <path d=\"M 5.983317 25.882729 A 1.2055937 1.2055937 0 1 1  3.5721296,25.882729 "
          "A 1.2055937 1.2055937 0 1 1  5.983317 25.882729 z\" "
          "transform=\"translate(-0.233317,1.661678)\" "
          "style=\"fill:#000000;fill-opacity:1;fill-rule:evenodd;stroke:rgb(%d,%d,%d);"
          "stroke-width:6.5;stroke-linejoin:round;stroke-miterlimit:4;stroke-dasharray:none;"
          "stroke-opacity:1\"/>\n",
          colour.red, colour.green, colour.blue);
  fprintf(out,
          "  <path d=\"M 4,27.534838 L 31,0.534838\" "
          "style=\"fill:none;fill-opacity:1;fill-rule:evenodd;stroke:rgb(%d,%d,%d);"
          "stroke-width:2px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1\" />\n",
          colour.red, colour.green, colour.blue);
  fputs("</g>", out);
}

// The text element: its attributes, then what it shows.
void writeLabelText(FILE* out, const LayoutState& state, const LabelPlacement& label) {
  const char* reformat = label.reformat;
  fputs("<text x=\"", out);
  writeReal(out, label.x);
  fputs("\" y=\"", out);
  writeReal(out, label.y);
  fputc('"', out);
  const char* const fontAttributes[][2] = {{"font-family=", label.family},
                                           {"font-style=", state.TextFontStyle},
                                           {"font-weight=", state.TextFontWeight}};
  for (const auto& attribute : fontAttributes) {
    if (!keepsAttribute(reformat, attribute[0])) continue;
    fprintf(out, " %s\"", attribute[0]);
    writeEscaped(out, attribute[1]);
    fputc('"', out);
  }
  if (keepsAttribute(reformat, "font-size=")) {
    fputs(" font-size=\"", out);
    writeReal(out, label.size);
    fputc('"', out);
  }
  if (keepsAttribute(reformat, "fill="))
    fprintf(out, " fill=\"rgb(%d,%d,%d)\"", state.TextColour.red, state.TextColour.green,
            state.TextColour.blue);
  if (keepsAttribute(reformat, "text-anchor=")) fputs(" text-anchor=\"middle\"", out);

  // Reformat and relabel texts are markup by design and go out verbatim.
  if (reformat)
    fprintf(out, " %s>", reformat);
  else
    fputc('>', out);

  if (label.relabel) {
    fprintf(out, "%s</text>", label.relabel);
    return;
  }
  if (label.content)
    fputs(label.content, out);
  else
    fputc(label.shownCharacter, out);
  fputs("</text>\n", out);
}

}  // namespace

void writeKeyLabel(FILE* out, const LayoutState& state, unsigned char character,
                   const KeyOutline& outline, double x, const KeyBox& box) {
  // Margin keys and the crisp map picture carry no label.
  if (character == 0 || state.CrispMode) return;
  const LabelPlacement label = placeKeyLabel(state, character, outline, x, box);
  if (label.icon)
    writeIconM(out, state.TextColour, label.x, label.y, label.size);
  else
    writeLabelText(out, state, label);
}

std::string keySymbolText(unsigned char character) {
  if (character == 'M') return IconMText;
  // The letters of the table stand for symbols; its other characters (the
  // markup characters, the euro sign) show themselves.
  const SpecialLabel* special = findSpecialLabel(character);
  if (!special || character < 'A' || character > 'Z') return std::string();
  return decodeCharacterReferences(special->content);
}
