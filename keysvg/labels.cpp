#include "keysvg/labels.h"

#include <cstring>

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
constexpr double RightEnd = 320;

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

bool isLowerCase(unsigned char character) { return character >= 'a' && character <= 'z'; }

bool isHalf(const KeyOutline& outline) {
  return outline.kind == OutlineTopHalf || outline.kind == OutlineBottomHalf;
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

}  // namespace

void writeKeyLabel(FILE* out, const LayoutState& state, unsigned char character,
                   const KeyOutline& outline, double x, const KeyBox& box) {
  // Margin keys and the crisp map picture carry no label.
  if (character == 0 || state.CrispMode) return;

  const bool turned = state.TurnedLayout;
  const bool hexagon = outline.kind == OutlineHexagon;
  const bool lowerCaseShown = state.UpperCaseLabels && isLowerCase(character);
  const double across = box.maxX - box.minX;
  const double down = box.maxY - box.minY;
  const double keyWidth = turned ? down : across;
  const double keyHeight = turned ? across : down;

  // Size: narrow keys and whole keys cut by the border get half.
  double size = lowerCaseShown ? LowerCaseFontSize : BaseFontSize;
  if (keyWidth < NarrowKeyWidth) {
    size = size * 0.5;
  } else if (hexagon && keyHeight < CutKeyExtent) {
    size = size * 0.5;
  }
  if (isHalf(outline)) size = size * (turned ? 0.8 : 0.7);
  if (character == 'C') size = size * 0.5;  // "caps" is four letters wide

  // Centre of the box; y is the baseline, half a size below the centre.
  double labelX = (box.minX + box.maxX) * 0.5;
  double labelY = ((size * 0.5 + box.minY) + box.maxY) * 0.5;
  if (lowerCaseShown) labelY = labelY + 0.05 * size;

  if (outline.kind == OutlineDiagonalLeft) {
    labelX = labelX - DiagonalShiftX;
    // An asterisk sits high in its glyph already.
    if (turned && character != '*') labelY = labelY - TurnedDiagonalShiftY;
  } else if (outline.kind == OutlineDiagonalRight) {
    labelX = labelX + DiagonalShiftX;
    if (turned) labelY = labelY + TurnedDiagonalShiftY;
  }

  // A whole key cut by the border: move the label towards the visible part.
  if (hexagon) {
    if (!turned) {
      if (down < CutKeyExtent) {
        labelY = labelY + 0.25 * size;
        // These two reach below the baseline.
        if (character == '@' || character == '_') labelY = labelY - 0.15 * size;
      }
      if (across < CutKeyExtent) {
        if (state.PictureWidth / 2 > box.minX)
          labelX = labelX - 0.1 * size;
        else
          labelX = labelX + 0.1 * size;
      }
    } else {
      if (across < CutKeyExtent) labelX = labelX + 0.25 * size;
      if (down < CutKeyExtent) labelY = labelY + 0.1 * size;
    }
  }

  // Halves of a split key at a row end.
  if (isHalf(outline)) {
    if (!turned) {
      if (x + RightEndReach > RightEnd) labelX = labelX + RightEndHalfShiftX;
    } else if (outline.kind == OutlineTopHalf) {
      labelX = labelX + TurnedHalfShiftX;
    } else {
      labelX = labelX - TurnedHalfShiftX;
    }
  }

  if (character == 'M') {
    writeIconM(out, state.TextColour, labelX, labelY, size);
    return;
  }

  if (character == '^') labelY = labelY + 0.1 * size;
  if (character == 'G' && !turned) labelY = labelY - 0.2 * size;

  const SpecialLabel* special = findSpecialLabel(character);
  const char* family = special ? special->family : nullptr;
  if (family == WingdingsTwo) {
    size = size * 1.1;
    // Two additions of the same amount, not one of twice the amount: the
    // rounding differs.
    const double shift = 0.05 * size;
    labelY = labelY + shift;
    if (!turned) labelY = labelY + shift;
  }

  if (character == 'S' || character == 'I') labelY = labelY + 0.1 * size;
  if (character == 'T') {
    labelY = labelY + 0.1 * size;
    labelX = labelX - 0.05 * size;
  }

  const char* reformat = state.ReformatTable[character];
  const char* relabel = state.RelabelTable[character];

  fputs("<text x=\"", out);
  writeReal(out, labelX);
  fputs("\" y=\"", out);
  writeReal(out, labelY);
  fputc('"', out);
  if (keepsAttribute(reformat, "font-family=")) {
    fputs(" font-family=\"", out);
    writeEscaped(out, family ? family : state.TextFont);
    fputc('"', out);
  }
  if (keepsAttribute(reformat, "font-style=")) {
    fputs(" font-style=\"", out);
    writeEscaped(out, state.TextFontStyle);
    fputc('"', out);
  }
  if (keepsAttribute(reformat, "font-weight=")) {
    fputs(" font-weight=\"", out);
    writeEscaped(out, state.TextFontWeight);
    fputc('"', out);
  }
  if (keepsAttribute(reformat, "font-size=")) {
    fputs(" font-size=\"", out);
    writeReal(out, size);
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

  if (relabel) {
    fprintf(out, "%s</text>", relabel);
    return;
  }
  if (special) {
    fputs(special->content, out);
  } else {
    const unsigned char shown = lowerCaseShown ? static_cast<unsigned char>(character - 'a' + 'A')
                                               : character;
    fputc(shown, out);
  }
  fputs("</text>\n", out);
}
