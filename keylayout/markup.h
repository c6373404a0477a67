// Whether a label element, as keysvg writes it, is well-formed XML, and what
// it shows. One implementation per platform, either of which defines
// KEYLAYOUT_HAVE_MARKUP_CHECK: libxml2 natively (markup.cpp, built when
// libxml2 is found; Debian has none for the Windows cross build, whose
// keylayout goes without), and the browser's own XML parser in the
// workbench page (web/markup_browser.cpp), where libxml2 is not to be had.
#ifndef PALMKEYS_KEYLAYOUT_MARKUP_H
#define PALMKEYS_KEYLAYOUT_MARKUP_H

#include <string>
#include <vector>

#include "keylayout/markup_cost.h"

struct LabelMarkup {
  bool wellFormed;
  std::string error;  // the parser's first complaint when not well-formed
  double fontSize;    // of the first text element; 0 when unreadable
  long characters;    // characters it shows, references resolved, markup left out
};

// Parses element (ISO-8859-1, as keysvg writes the picture) inside an svg
// element that declares the SVG namespace, as the picture's is.
LabelMarkup parseLabelMarkup(const std::string& element);

// Reads a whole document (ISO-8859-1) into its elements, for
// drawnElementCounts; false when it is not well-formed.
bool readMarkupElements(const std::string& document, std::vector<MarkupElement>* elements);

#endif
