// Whether a label element, as keysvg writes it, is well-formed XML, and what
// it shows. Built only with libxml2 (KEYLAYOUT_HAVE_LIBXML2): Debian has no
// libxml2 for the Windows cross build, whose keylayout goes without.
#ifndef PALMKEYS_KEYLAYOUT_MARKUP_H
#define PALMKEYS_KEYLAYOUT_MARKUP_H

#include <string>

struct LabelMarkup {
  bool wellFormed;
  std::string error;  // the parser's first complaint when not well-formed
  double fontSize;    // of the first text element; 0 when unreadable
  long characters;    // characters it shows, references resolved, markup left out
};

// Parses element (ISO-8859-1, as keysvg writes the picture) inside an svg
// element that declares the SVG namespace, as the picture's is.
LabelMarkup parseLabelMarkup(const std::string& element);

#endif
