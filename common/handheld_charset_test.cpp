#include "common/handheld_charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

Utf8Conversion convert(const std::string& text, C1Controls c1 = C1Refused) {
  return convertUtf8ToHandheld(bytesOf(text), text.size(), c1);
}

TEST(HandheldCharset, EveryByteRoundTripsThroughItsCharacter) {
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    unsigned char back = 0;
    ASSERT_TRUE(handheldByte(handheldCodePoint(byte), &back)) << b;
    EXPECT_EQ(back, byte);
    // Through UTF-8 too, as a text that came from the handheld's bytes.
    const std::string text = handheldToUtf8(&byte, 1);
    const Utf8Conversion conversion = convert(text, C1Kept);
    EXPECT_TRUE(conversion.unheld.empty()) << b;
    EXPECT_EQ(conversion.bytes, std::string(1, static_cast<char>(byte))) << b;
  }
}

TEST(HandheldCharset, EuroIsCode128AndIso88591Elsewhere) {
  EXPECT_EQ(handheldCodePoint(128), 0x20ACu);
  EXPECT_EQ(handheldCodePoint(0xE4), 0xE4u);  // ä
  EXPECT_EQ(handheldCodePoint(0x81), 0x81u);
  unsigned char byte = 0;
  ASSERT_TRUE(handheldByte(0x20AC, &byte));
  EXPECT_EQ(byte, 128);
  EXPECT_FALSE(handheldByte(0x80, &byte));  // 128 is taken by €
  EXPECT_FALSE(handheldByte(0x100, &byte));
  EXPECT_FALSE(handheldByte(0x2022, &byte));  // Windows-1252's bullet at 0x95
  EXPECT_EQ(handheldToUtf8(bytesOf("\x80\xFC"), 2), "\xE2\x82\xAC\xC3\xBC");
}

TEST(HandheldCharset, TypableCharactersAreThePrintableOnes) {
  int typable = 0;
  for (uint32_t c = 0; c < 0x3000; ++c) typable += isTypableOnHandheld(c) ? 1 : 0;
  EXPECT_EQ(typable, 95 + 96 + 1);  // ASCII, U+00A0-U+00FF, €
  for (uint32_t c : {0x20u, 0x7Eu, 0xA0u, 0xFFu, 0x20ACu}) EXPECT_TRUE(isTypableOnHandheld(c)) << c;
  for (uint32_t c : {0x1Fu, 0x7Fu, 0x80u, 0x9Fu, 0x100u}) EXPECT_FALSE(isTypableOnHandheld(c)) << c;
}

// Only € reaches code 128; the control characters U+0080 to U+009F of a
// text are refused (they are kept only for text made from bytes).
TEST(HandheldCharset, C1ControlsOfATextAreRefused) {
  for (uint32_t c = 0x80; c <= 0x9F; ++c) {
    std::string text;
    appendUtf8(c, &text);
    const Utf8Conversion refused = convert(text);
    ASSERT_EQ(refused.unheld.size(), 1u) << c;
    EXPECT_EQ(refused.unheld[0].codePoint, c);
    EXPECT_EQ(refused.bytes, "");
    EXPECT_EQ(convert(text, C1Kept).unheld.size(), c == 0x80 ? 1u : 0u) << c;
  }
  EXPECT_EQ(convert("\xE2\x82\xAC").bytes, "\x80");
}

TEST(HandheldCharset, Utf8EncodesAndDecodesEveryLength) {
  const struct {
    uint32_t codePoint;
    const char* utf8;
  } cases[] = {
      {0x41, "A"}, {0xE4, "\xC3\xA4"}, {0x7FF, "\xDF\xBF"}, {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string text;
    appendUtf8(c.codePoint, &text);
    EXPECT_EQ(text, c.utf8);
    size_t at = 0;
    uint32_t read = 0;
    ASSERT_TRUE(readUtf8(bytesOf(text), text.size(), &at, &read));
    EXPECT_EQ(read, c.codePoint);
    EXPECT_EQ(at, text.size());
  }
  std::string replaced;
  appendUtf8(0xD800, &replaced);
  appendUtf8(0x110000, &replaced);
  EXPECT_EQ(replaced, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HandheldCharset, MalformedUtf8IsRefused) {
  const char* const malformed[] = {
      "\x80",              // a continuation byte alone
      "\xC3",              // a sequence cut short by the end
      "\xC3(",             // a lead byte without its continuation
      "\xC0\x80",          // an overlong NUL
      "\xE0\x80\xAF",      // an overlong "/"
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80",  // a five-byte lead
      "\xFC",              // a lead byte of no length
  };
  for (const char* text : malformed) {
    size_t at = 0;
    uint32_t codePoint = 0;
    EXPECT_FALSE(readUtf8(bytesOf(text), strlen(text), &at, &codePoint)) << text;
    EXPECT_EQ(at, 0u);
  }
}

TEST(HandheldCharset, DetectsUtf8ByMarkOrMultiByteSequence) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
    bool mark;
  } cases[] = {
      {"ASCII", "LABELS:\nq w e\n", false, false},
      {"empty", "", false, false},
      {"ISO-8859-1 umlauts", "\xE4 \xF6 \xFC", false, false},
      {"euro byte", "\x80\n", false, false},
      {"UTF-8 umlauts", "\xC3\xA4 \xC3\xB6", true, false},
      {"UTF-8 euro", "\xE2\x82\xAC", true, false},
      {"mark alone", "\xEF\xBB\xBF", true, true},
      {"mark and ASCII", "\xEF\xBB\xBFLABELS:\n", true, true},
      {"mark and no UTF-8", "\xEF\xBB\xBF\xE4", true, true},
      // Valid UTF-8 that an ISO-8859-1 file could hold ("Ã¤") is UTF-8.
      {"UTF-8 with an ISO-8859-1 byte later", "\xC3\xA4 \xE4", false, false},
  };
  for (const auto& c : cases) {
    const TextEncoding encoding = detectTextEncoding(bytesOf(c.bytes), c.bytes.size());
    EXPECT_EQ(encoding.utf8, c.utf8) << c.what;
    EXPECT_EQ(encoding.byteOrderMark, c.mark) << c.what;
  }
}

TEST(HandheldCharset, ConvertsAUtf8LayoutAndDropsTheMark) {
  const std::string text = "\xEF\xBB\xBFLABELS:\r\nq w e \xC3\xA4 \xC3\x9F \xE2\x82\xAC \r\n";
  const Utf8Conversion conversion = convert(text);
  EXPECT_TRUE(conversion.byteOrderMark);
  EXPECT_TRUE(conversion.unheld.empty());
  EXPECT_EQ(conversion.bytes, "LABELS:\r\nq w e \xE4 \xDF \x80 \r\n");
}

TEST(HandheldCharset, NamesTheLineAndColumnOfEveryUnheldCharacter) {
  // The mark does not count as a column; columns count characters.
  const std::string text = "\xEF\xBB\xBFLABELS:\n\xC3\xA4\xCE\xA9 x\n\n  \xE2\x86\x92\xFF";
  const Utf8Conversion conversion = convert(text);
  ASSERT_EQ(conversion.unheld.size(), 3u);
  EXPECT_EQ(describeUnheldCharacter(conversion.unheld[0]),
            "line 2, column 2: '\xCE\xA9' (U+03A9) is no character of the handheld "
            "(ISO-8859-1 with \xE2\x82\xAC at 128)");
  EXPECT_EQ(describeUnheldCharacter(conversion.unheld[1]),
            "line 4, column 3: '\xE2\x86\x92' (U+2192) is no character of the handheld "
            "(ISO-8859-1 with \xE2\x82\xAC at 128)");
  EXPECT_EQ(describeUnheldCharacter(conversion.unheld[2]), "line 4, column 4: byte 0xFF is no UTF-8 character");
  EXPECT_EQ(conversion.bytes, "LABELS:\n\xE4 x\n\n  ");
  const Utf8Conversion control = convert("ab\xC2\x80");
  ASSERT_EQ(control.unheld.size(), 1u);
  EXPECT_EQ(describeUnheldCharacter(control.unheld[0]),
            "line 1, column 3: U+0080 is a control character no one types: the handheld's \xE2\x82\xAC is U+20AC");
}

// The handheld's bytes on a terminal: characters in UTF-8, bytes on an
// ASCII terminal; escaped, what a terminal acts on or cannot show is %XX.
TEST(HandheldCharset, ShowsTheHandheldsBytesOnTheTerminal) {
  struct Case {
    const char* bytes;
    TerminalEncoding terminal;
    bool escaped;
    const char* shown;
  } cases[] = {
      {"F\xFCr \x80", TerminalUtf8, false, "F\xC3\xBCr \xE2\x82\xAC"},
      {"F\xFCr \x80", TerminalAscii, false, "F\xFCr \x80"},  // a file name keeps its bytes
      // An escape sequence (ESC, and CSI 0x9B), a bell, and '%' itself.
      {"a\x1B[2J\x9B\x07 5%", TerminalUtf8, true, "a%1B[2J%9B%07 5%25"},
      {"F\xFCr \x80\x1B", TerminalAscii, true, "F%FCr %80%1B"},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes;
    EXPECT_EQ(handheldForTerminal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                  c.terminal, c.escaped),
              c.shown)
        << c.bytes;
  }
}

// An argument in the terminal's encoding as the handheld's bytes.
TEST(HandheldCharset, TakesTheTerminalsTextInTheHandheldsBytes) {
  auto take = [](const std::string& text, TerminalEncoding terminal) {
    return terminalToHandheld(reinterpret_cast<const unsigned char*>(text.data()), text.size(), terminal);
  };
  const Utf8Conversion umlauts = take("F\xC3\xBCr \xE2\x82\xAC", TerminalUtf8);
  EXPECT_TRUE(umlauts.unheld.empty());
  EXPECT_EQ(umlauts.bytes, "F\xFCr \x80");
  const Utf8Conversion snowman = take("a\xE2\x98\x83", TerminalUtf8);
  ASSERT_EQ(snowman.unheld.size(), 1u);
  EXPECT_EQ(describeUnheldWhat(snowman.unheld[0]),
            "'\xE2\x98\x83' (U+2603) is no character of the handheld (ISO-8859-1 with \xE2\x82\xAC at 128)");
  // On an ASCII terminal a byte above 127 stands for no known character.
  const Utf8Conversion ascii = take("ab\xFC", TerminalAscii);
  ASSERT_EQ(ascii.unheld.size(), 1u);
  EXPECT_TRUE(ascii.unheld[0].malformed);
  EXPECT_EQ(ascii.unheld[0].column, 3);
  EXPECT_EQ(take("plain", TerminalAscii).bytes, "plain");
}

}  // namespace
