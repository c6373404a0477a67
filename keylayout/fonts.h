// What font a family name gets on this machine. Built only with fontconfig
// (KEYLAYOUT_HAVE_FONTCONFIG); the Windows build goes without.
#ifndef PALMKEYS_KEYLAYOUT_FONTS_H
#define PALMKEYS_KEYLAYOUT_FONTS_H

#include <string>

// The family fontconfig draws for family, or "" when it has one of that
// name (any of a font's names, case and blanks ignored, as fontconfig
// compares them) or cannot answer.
std::string fontReplacement(const std::string& family);

#endif
