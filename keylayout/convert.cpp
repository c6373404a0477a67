/*
 * Brings a layout file or a single name into the handheld's character set, and a name back out of
 * it, with the outcome in the return code and the reasons on errors. runConvert reads the whole
 * file, has prepareLayoutText convert it, and replaces the output only if that left no findings.
 * runName works on its argument alone and follows the locale's encoding.
 */
#include "keylayout/convert.h"

#include <vector>

#include "common/file_replacement.h"
#include "common/handheld_charset.h"
#include "keylayout/check.h"
#include "keylayout/encoding.h"
#include "keylayout/findings.h"

namespace {

// True only when beginning, writing every byte and committing all succeed, in that order. Empty
// bytes skip the fwrite but are still committed.
bool writeWholeFile(const std::string& path, const std::string& bytes) {
  FileReplacement replacement;
  initFileReplacement(&replacement, FileReplacementOptions{".keylayout-", false});
  const bool ok = beginFileReplacement(&replacement, path.c_str()) &&
                  (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), replacement.stream) == bytes.size()) &&
                  commitFileReplacement(&replacement);
  abandonFileReplacement(&replacement);
  return ok;
}

}  // namespace

int runConvert(const std::string& path, const std::string& output, FILE* out, FILE* errors) {
  std::string bytes;
  const std::string failure = readFileBytes(path, &bytes);
  if (!failure.empty()) {
    fprintf(errors, "keylayout: cannot read %s: %s\n", path.c_str(), failure.c_str());
    return 2;
  }
  const LayoutText text = prepareLayoutText(bytes, 0);
  // Returning here, before writeWholeFile, is what leaves an existing output alone. File index 0
  // above selects path in the one-name list.
  if (!text.findings.empty()) {
    printFindings(errors, text.findings, {path});
    return 1;
  }
  if (!writeWholeFile(output, text.bytes)) {
    fprintf(errors, "keylayout: cannot write %s\n", output.c_str());
    return 2;
  }
  if (text.fromUtf8) fprintf(out, "%s: %s\n", path.c_str(), conversionNote(text).c_str());
  return 0;
}

int runName(NameDirection direction, const std::string& text, FILE* out, FILE* errors) {
  const TerminalEncoding terminal = localeTerminalEncoding();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string turned;
  if (direction == NameToHandheld) {
    const Utf8Conversion conversion = terminalToHandheld(bytes, text.size(), terminal);
    for (const UnheldCharacter& unheld : conversion.unheld) {
      fprintf(errors, "keylayout: character %ld of the name: ", unheld.column);
      if (terminal == TerminalAscii)
        fprintf(errors, "byte 0x%02X is no character of the terminal's encoding (ASCII); "
                        "set a UTF-8 locale (LANG=C.UTF-8)\n",
                static_cast<unsigned>(unheld.byte));
      else
        fprintf(errors, "%s\n", describeUnheldWhat(unheld).c_str());
    }
    // Tested after the loop, so every unheld character is named first and out gets nothing.
    if (!conversion.unheld.empty()) return 1;
    turned = conversion.bytes;
  } else {
    turned = handheldForTerminal(bytes, text.size(), terminal, direction == NameShown);
  }
  fwrite(turned.data(), 1, turned.size(), out);
  fputc('\n', out);
  return 0;
}
