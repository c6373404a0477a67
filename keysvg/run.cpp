#include "keysvg/run.h"

#include <cstring>

#include "keysvg/keyboard.h"
#include "keysvg/layout_file.h"
#include "common/palette.h"

namespace {

// Switch letters and the order in which one argument applies them.
void applySwitches(LayoutState* state, const char* argument) {
  if (strchr(argument, 'i')) state->CrispMode = true;
  if (strchr(argument, 'r')) state->TurnedLayout = true;
  if (strchr(argument, 'n')) state->NoFillPath = true;
  if (strchr(argument, 's')) state->StrokeOutline = true;
  if (strchr(argument, 'c')) state->PatternColouring = true;
  if (strchr(argument, 'u')) state->UpperCaseLabels = true;
}

void readLayoutFileAt(LayoutState* state, const char* path) {
  FILE* in = fopen(path, "r");
  if (!in) return;  // a file that cannot be opened is passed over silently
  readLayoutFile(in, state);
  fclose(in);
}

}  // namespace

bool processArguments(LayoutState* state, int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    const char* argument = argv[i];
    if (strlen(argument) > 2 && argument[1] == ':') {
      // f:font and g:file; any other "x:" argument is ignored whole.
      if (argument[0] == 'f') setFontName(state->TextFont, argument + 2);
      if (argument[0] == 'g') readLayoutFileAt(state, argument + 2);
      continue;
    }
    applySwitches(state, argument);
    if (strchr(argument, 'p')) return true;
  }
  return false;
}

void printPaletteMapping(FILE* out) {
  fputs("Character code to palette mapping\n", out);
  fputs("Character  R   G   B  \n", out);
  for (int code = 32; code <= 255; ++code) {
    const PaletteEntry& e = PalmPalette[colourCode(static_cast<unsigned char>(code))];
    int shown = code == 127 ? ' ' : code;
    fprintf(out, "%3d (%02x %c) %3d %3d %3d\n", code, code, shown, e.red, e.green, e.blue);
  }
}

const char SvgDeclaration[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";

void writeSvgDocument(FILE* out, LayoutState* state) {
  setPictureSize(state);
  fputs(SvgDeclaration, out);
  // The namespace makes it SVG to browsers and strict tools, not plain XML.
  fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n",
          state->PictureWidth, state->PictureHeight);
  drawKeyboard(out, *state);
  fputs("</svg>\n\n", out);
}

int runKeysvg(FILE* out, LayoutState* state, int argc, const char* const* argv) {
  if (processArguments(state, argc, argv))
    printPaletteMapping(out);
  else
    writeSvgDocument(out, state);
  return 0;
}
