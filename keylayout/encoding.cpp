/*
 * Decides how a layout file's bytes reach the reader: refused, converted from UTF-8, or passed on
 * as they are. prepareLayoutText first asks unusableEncodingFindings, and only a file that passes
 * is tested for UTF-8 and converted. Characters without a handheld byte become findings beside the
 * converted text, so a caller must look at the findings before using the bytes.
 */
#include "keylayout/encoding.h"

#include <cstdio>

#include "common/handheld_charset.h"

namespace {

// A file full of characters the handheld has not (pasted Chinese text, say)
// needs only the first few named.
const size_t UnheldNamed = 10;

enum Utf16Order { NoUtf16, Utf16LittleEndian, Utf16BigEndian };

// Judges by the byte-order mark alone: FF FE is little-endian, FE FF big-endian. Text without a
// mark, or shorter than two bytes, counts as NoUtf16.
Utf16Order utf16Order(const std::string& bytes) {
  if (bytes.size() < 2) return NoUtf16;
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  const unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xFF && second == 0xFE) return Utf16LittleEndian;
  if (first == 0xFE && second == 0xFF) return Utf16BigEndian;
  return NoUtf16;
}

// Lines that end in CR alone: no LF anywhere to end a line for the reader.
bool hasOnlyCrLineEnds(const std::string& bytes) {
  return bytes.find('\r') != std::string::npos && bytes.find('\n') == std::string::npos;
}

Finding fileError(int file, const std::string& text) {
  return {file, 1, SeverityError, text, 0, KindOfEncoding};
}

// A character beyond the set can still reach a label through markup.
std::string unheldText(const UnheldCharacter& unheld) {
  std::string text = describeUnheldWhat(unheld) + ": the file cannot be converted for keysvg";
  if (unheld.malformed) return text + "; save it as UTF-8 again";
  // The longest reference, eight hex digits, needs 13 bytes with its NUL. U+4E2D becomes &#x4E2D;.
  char reference[24];
  snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(unheld.codePoint));
  return text + "; in a RELABEL: text, write it as " + reference;
}

}  // namespace

std::vector<Finding> unusableEncodingFindings(const std::string& bytes, int file) {
  std::vector<Finding> findings;
  const Utf16Order order = utf16Order(bytes);
  if (order != NoUtf16) {
    findings.push_back(fileError(
        file, std::string("the file is UTF-16 (") +
                  (order == Utf16LittleEndian ? "little-endian, what Notepad saves as \"Unicode\""
                                              : "big-endian") +
                  "), two bytes a character: keysvg finds no keyword in it and takes nothing from "
                  "it; convert it: iconv -f UTF-16 -t WINDOWS-1252 FILE > NEW, or save it as UTF-8"));
  } else if (hasOnlyCrLineEnds(bytes)) {
    findings.push_back(fileError(
        file, "the lines end in CR alone (old Mac line ends): keysvg reads the file as one line and "
              "takes nothing from it; convert them: mac2unix FILE, or tr '\\r' '\\n' < FILE > NEW"));
  }
  return findings;
}

LayoutText prepareLayoutText(const std::string& bytes, int file) {
  // The values follow the field order of LayoutText. The bytes start as a plain copy, which both
  // early returns below hand back unchanged.
  LayoutText text = {bytes, false, false, false, false, unusableEncodingFindings(bytes, file)};
  if (!text.findings.empty()) {
    text.unusable = true;
    return text;
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!detectTextEncoding(data, bytes.size()).utf8) return text;
  Utf8Conversion conversion = convertUtf8ToHandheld(data, bytes.size(), C1Refused);
  text.bytes.swap(conversion.bytes);
  text.fromUtf8 = true;
  text.byteOrderMark = conversion.byteOrderMark;
  text.unheld = !conversion.unheld.empty();
  for (size_t i = 0; i < conversion.unheld.size() && i < UnheldNamed; ++i) {
    const UnheldCharacter& unheld = conversion.unheld[i];
    text.findings.push_back(
        {file, unheld.line, SeverityError, unheldText(unheld), unheld.column, KindOfUnheld});
  }
  // With 14 unheld characters the loop names ten, and this adds "and 4 more" at the place of the
  // eleventh.
  if (conversion.unheld.size() > UnheldNamed) {
    const UnheldCharacter& next = conversion.unheld[UnheldNamed];
    text.findings.push_back({file, next.line, SeverityError,
                             "and " + std::to_string(conversion.unheld.size() - UnheldNamed) +
                                 " more characters the handheld has not, from here on",
                             next.column, KindOfFlood});
  }
  return text;
}

std::string conversionNote(const LayoutText& text) {
  // The blank after \xAC matters: a hex digit there would be read as part of the escape.
  return std::string("UTF-8") + (text.byteOrderMark ? " with a byte-order mark" : "") +
         ": read in the handheld's characters (ISO-8859-1 with \xE2\x82\xAC at 128)";
}
