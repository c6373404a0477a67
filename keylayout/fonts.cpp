#include "keylayout/fonts.h"

#include <fontconfig/fontconfig.h>

namespace {

// Family names compare as fontconfig compares them: blanks and case ignored.
std::string foldedName(const char* name) {
  std::string folded;
  for (const char* p = name; *p; ++p) {
    if (*p == ' ') continue;
    folded += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  }
  return folded;
}

}  // namespace

// A configuration of its own, released after the question: fontconfig's
// default one would live to the end of the process and show up as a leak.
std::string fontReplacement(const std::string& family) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::string();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  std::string replacement;
  FcChar8* name = nullptr;
  for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    const char* found = reinterpret_cast<const char*>(name);
    if (foldedName(found) == foldedName(family.c_str())) {
      replacement.clear();
      break;
    }
    if (i == 0) replacement = found;
  }
  if (match) FcPatternDestroy(match);
  FcConfigDestroy(config);
  return replacement;
}
