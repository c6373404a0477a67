/*
 * Converts text between the handheld's single bytes and UTF-8 and words the messages for what does
 * not convert. handheldCodePoint and handheldByte map one character each way; appendUtf8 and
 * readUtf8 write and check one UTF-8 sequence; the whole-text functions loop over these.
 * Conversion to the handheld does not stop at a bad character but collects it in the result, which
 * the describe functions can later turn into text. The terminal functions follow the
 * TerminalEncoding they are given. The only state outside the arguments is the process's LC_CTYPE,
 * which localeTerminalEncoding sets.
 */
#include "common/handheld_charset.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <langinfo.h>
#endif

namespace {

const uint32_t ReplacementCharacter = 0xFFFD;
const uint32_t LastCodePoint = 0x10FFFF;

bool isSurrogate(uint32_t codePoint) {
  return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

bool isC1Control(uint32_t codePoint) {
  return codePoint >= 0x80 && codePoint <= 0x9F;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What a lead byte says: how many bytes its sequence has and the smallest
// code point that needs that many (anything below is an overlong form);
// 0 bytes for a byte that starts no sequence.
struct Utf8Lead {
  size_t length;
  // The part of the code point carried by the lead byte itself, its length marker masked off.
  uint32_t bits;
  uint32_t smallest;
};

Utf8Lead utf8Lead(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  // 0xC0 and 0xC1 pass as leads here although they only start overlong forms; readUtf8 refuses
  // them by smallest: C1 BF gives 0x7F, below 0x80.
  if ((byte & 0xE0) == 0xC0) return {2, byte & 0x1Fu, 0x80};
  if ((byte & 0xF0) == 0xE0) return {3, byte & 0x0Fu, 0x800};
  // 0xF5 to 0xF7 pass too and fail later on the upper limit: F5 80 80 80 gives 0x140000.
  if ((byte & 0xF8) == 0xF0) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

bool startsWithByteOrderMark(const unsigned char* bytes, size_t size) {
  return size >= sizeof Utf8ByteOrderMark &&
         memcmp(bytes, Utf8ByteOrderMark, sizeof Utf8ByteOrderMark) == 0;
}

// A character in a message: quoted and with its code point when it shows,
// its code point alone when it does not ("'Ω' (U+03A9)", "U+0085").
std::string nameCharacter(uint32_t codePoint) {
  char code[16];
  snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
  if (codePoint < 0x20 || codePoint == 0x7F || isC1Control(codePoint) || isSurrogate(codePoint) ||
      codePoint > LastCodePoint)
    return code;
  std::string text = "'";
  appendUtf8(codePoint, &text);
  return text + "' (" + code + ")";
}

}  // namespace

// The header's extern declaration gives this const array external linkage; without it the array
// would be private to this file.
const unsigned char Utf8ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

uint32_t handheldCodePoint(unsigned char byte) {
  return byte == HandheldEuroByte ? EuroSign : byte;
}

bool handheldByte(uint32_t codePoint, unsigned char* byte) {
  if (codePoint == EuroSign) {
    *byte = HandheldEuroByte;
    return true;
  }
  // U+0080 is refused because byte 128 already means the euro; taking both would make two
  // characters share a byte and break the round trip.
  if (codePoint > 0xFF || codePoint == HandheldEuroByte) return false;
  *byte = static_cast<unsigned char>(codePoint);
  return true;
}

bool isTypableOnHandheld(uint32_t codePoint) {
  return (codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF) ||
         codePoint == EuroSign;
}

void appendUtf8(uint32_t codePoint, std::string* text) {
  if (codePoint > LastCodePoint || isSurrogate(codePoint)) codePoint = ReplacementCharacter;
  if (codePoint < 0x80) {
    *text += static_cast<char>(codePoint);
    return;
  }
  char sequence[4];
  // Worked through for U+20AC: the length is 3, the loop stores 0xAC and then 0x82, leaving 2, and
  // the lead becomes 0xE0 | 2, so the bytes are E2 82 AC.
  size_t length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
  // The trailing bytes take six bits each from the low end.
  for (size_t i = length - 1; i > 0; --i) {
    sequence[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  const unsigned char leadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  sequence[0] = static_cast<char>(leadMarks[length] | codePoint);
  text->append(sequence, length);
}

bool readUtf8(const unsigned char* text, size_t size, size_t* at, uint32_t* codePoint) {
  if (*at >= size) return false;
  const Utf8Lead lead = utf8Lead(text[*at]);
  // *at is below size here, so the subtraction cannot wrap; a sequence cut off by the end of the
  // text is refused before its missing bytes are read.
  if (lead.length == 0 || lead.length > size - *at) return false;
  uint32_t value = lead.bits;
  for (size_t i = 1; i < lead.length; ++i) {
    const unsigned char byte = text[*at + i];
    if (!isContinuation(byte)) return false;
    value = value << 6 | (byte & 0x3Fu);
  }
  if (value < lead.smallest || value > LastCodePoint || isSurrogate(value)) return false;
  *codePoint = value;
  *at += lead.length;
  return true;
}

std::string handheldToUtf8(const unsigned char* bytes, size_t size) {
  std::string text;
  // Only a first guess: a byte above 127 grows to two bytes, the euro to three, and the string
  // reallocates if there are many.
  text.reserve(size + size / 8);
  // ASCII is the same in both: runs of it are copied whole (a picture is
  // almost all ASCII, and the page converts both pictures at every edit).
  for (size_t at = 0; at < size;) {
    size_t end = at;
    while (end < size && bytes[end] < 0x80) ++end;
    text.append(reinterpret_cast<const char*>(bytes + at), end - at);
    if (end == size) break;
    appendUtf8(handheldCodePoint(bytes[end]), &text);
    at = end + 1;
  }
  return text;
}

TextEncoding detectTextEncoding(const unsigned char* bytes, size_t size) {
  if (startsWithByteOrderMark(bytes, size)) return {true, true};
  bool multiByte = false;
  size_t at = 0;
  uint32_t codePoint = 0;
  while (at < size) {
    const size_t before = at;
    // One malformed sequence settles it: 0xE9 followed by an ASCII letter is a lead without its
    // continuation, so the text counts as the handheld's encoding. Pure ASCII reaches the end with
    // multiByte still false.
    if (!readUtf8(bytes, size, &at, &codePoint)) return {false, false};
    if (at - before > 1) multiByte = true;
  }
  return {multiByte, false};
}

Utf8Conversion convertUtf8ToHandheld(const unsigned char* text, size_t size, C1Controls c1) {
  Utf8Conversion conversion;
  conversion.byteOrderMark = startsWithByteOrderMark(text, size);
  conversion.bytes.reserve(size);
  size_t at = conversion.byteOrderMark ? sizeof Utf8ByteOrderMark : 0;
  long line = 1;
  long column = 1;
  while (at < size) {
    // Reset for each character, since readUtf8 leaves it untouched on failure: a value left from a
    // preceding LF would make a malformed byte start a new line.
    uint32_t codePoint = 0;
    unsigned char byte = 0;
    const unsigned char first = text[at];
    if (!readUtf8(text, size, &at, &codePoint)) {
      conversion.unheld.push_back({line, column, true, 0, first});
      // Skips a single byte, so reading resumes at the earliest possible character: E2 82 followed
      // by 'A' lists two malformed bytes and still converts the 'A', at the third column.
      ++at;
    } else if (!handheldByte(codePoint, &byte) || (c1 == C1Refused && isC1Control(codePoint))) {
      conversion.unheld.push_back({line, column, false, codePoint, 0});
    } else {
      conversion.bytes += static_cast<char>(byte);
    }
    if (codePoint == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return conversion;
}

std::string describeUnheldCharacter(const UnheldCharacter& unheld) {
  char place[64];
  snprintf(place, sizeof place, "line %ld, column %ld: ", unheld.line, unheld.column);
  return place + describeUnheldWhat(unheld);
}

std::string describeUnheldWhat(const UnheldCharacter& unheld) {
  if (unheld.malformed) {
    char byte[16];
    snprintf(byte, sizeof byte, "byte 0x%02X", static_cast<unsigned>(unheld.byte));
    return std::string(byte) + " is no UTF-8 character";
  }
  const std::string text = nameCharacter(unheld.codePoint);
  if (isC1Control(unheld.codePoint))
    return text + " is a control character no one types: the handheld's \xE2\x82\xAC is U+20AC";
  return text + " is no character of the handheld (ISO-8859-1 with \xE2\x82\xAC at 128)";
}

TerminalEncoding localeTerminalEncoding() {
#if defined(_WIN32)
  return TerminalAscii;
#else
  // Must come before nl_langinfo, which reports the codeset of the locale currently set.
  if (!setlocale(LC_CTYPE, "")) return TerminalAscii;
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
  return utf8 ? TerminalUtf8 : TerminalAscii;
#endif
}

std::string handheldForTerminal(const unsigned char* bytes, size_t size, TerminalEncoding terminal,
                                bool escaped) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    const bool ascii = byte >= 0x20 && byte < 0x7F;
    // On a UTF-8 terminal the bytes 0x81 to 0x9F count as not shown, being control characters,
    // while 128 is shown as the euro.
    const bool shown = terminal == TerminalUtf8 ? isTypableOnHandheld(handheldCodePoint(byte)) : ascii;
    // '%' itself becomes %25, so a literal "%0A" in the text cannot be mistaken for an escaped
    // line feed.
    if (escaped && (!shown || byte == '%')) {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", static_cast<unsigned>(byte));
      text += code;
    } else if (terminal == TerminalUtf8) {
      appendUtf8(handheldCodePoint(byte), &text);
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

Utf8Conversion terminalToHandheld(const unsigned char* text, size_t size, TerminalEncoding terminal) {
  if (terminal == TerminalUtf8) return convertUtf8ToHandheld(text, size, C1Refused);
  Utf8Conversion conversion;
  conversion.byteOrderMark = false;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] < 0x80)
      conversion.bytes += static_cast<char>(text[i]);
    else
      conversion.unheld.push_back({1, static_cast<long>(i) + 1, true, 0, text[i]});
  }
  return conversion;
}
