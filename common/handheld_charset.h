// The handheld's character set, and the one place that turns its bytes
// into characters and back: for layout files, labels, the pictures shown in
// browsers, database names and whatever else the handheld shows or types.
//
// One byte per character: ISO-8859-1, except that code 128 is the euro sign
// (U+20AC). The handheld types € as 128 and keysvg draws 128 as €;
// ISO-8859-1 itself has no €, its 0x80 is a control character no one types.
// Codes 0x81 to 0x9F stay the control characters U+0081 to U+009F of
// ISO-8859-1, so that every byte has a character and any file reads and
// writes back byte for byte; no text a person writes holds them.
//
// Text from outside (a layout file saved as UTF-8, a terminal's argument)
// is UTF-8; convertUtf8ToHandheld turns it into the handheld's bytes and
// names the line and column of every character the set cannot hold.
#ifndef PALMKEYS_COMMON_HANDHELD_CHARSET_H
#define PALMKEYS_COMMON_HANDHELD_CHARSET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned char HandheldEuroByte = 128;
constexpr uint32_t EuroSign = 0x20AC;

// The character (Unicode code point) the byte stands for.
uint32_t handheldCodePoint(unsigned char byte);

// The byte that stands for codePoint; false when the set has none (U+0080,
// and every code point above U+00FF but €).
bool handheldByte(uint32_t codePoint, unsigned char* byte);

// Whether the handheld types codePoint: a character of the set that is no
// control character (U+0020 to U+007E, U+00A0 to U+00FF, and €).
bool isTypableOnHandheld(uint32_t codePoint);

// --- UTF-8 -------------------------------------------------------------------

// Appends codePoint's UTF-8 sequence (U+0000 to U+10FFFF, surrogates
// excluded; anything else appends U+FFFD, the replacement character).
void appendUtf8(uint32_t codePoint, std::string* text);

// Reads one UTF-8 sequence at text + *at (of size bytes in all): true with
// *at moved past it when it is well-formed (the shortest form, no
// surrogate, at most U+10FFFF); false, *at unchanged, otherwise.
bool readUtf8(const unsigned char* text, size_t size, size_t* at, uint32_t* codePoint);

// The handheld's bytes as UTF-8: each byte's character.
std::string handheldToUtf8(const unsigned char* bytes, size_t size);

// The three bytes of the UTF-8 byte-order mark, which some editors write at
// the start of a UTF-8 file.
extern const unsigned char Utf8ByteOrderMark[3];

// How a text file is encoded: UTF-8 when it starts with the byte-order mark
// or when it is well-formed UTF-8 holding at least one sequence of two bytes
// or more; otherwise the handheld's encoding (ASCII is both, and the same).
struct TextEncoding {
  bool utf8;
  bool byteOrderMark;
};
TextEncoding detectTextEncoding(const unsigned char* bytes, size_t size);

// --- From UTF-8 to the handheld's bytes -----------------------------------

// Control characters U+0080 to U+009F in a UTF-8 text: refused, as in a
// text a person wrote, where they are the traces of a wrong conversion
// (Windows-1252's € read as ISO-8859-1 becomes U+0080); or kept as the
// bytes 0x81 to 0x9F, for text that came from the handheld's bytes.
enum C1Controls { C1Refused, C1Kept };

// A character of a UTF-8 text that has no byte in the handheld's set, or a
// place where the text is no UTF-8.
struct UnheldCharacter {
  long line;            // from 1; lines end at LF
  long column;          // in characters from 1; a byte-order mark does not count
  bool malformed;       // the bytes there are no UTF-8 sequence
  uint32_t codePoint;   // the character (not malformed)
  unsigned char byte;   // the first byte there (malformed)
};

struct Utf8Conversion {
  std::string bytes;                   // the handheld's bytes of every character converted
  bool byteOrderMark;                  // the text started with one (not converted)
  std::vector<UnheldCharacter> unheld; // in text order; empty when every character converted
};

// Converts UTF-8 text (with or without the byte-order mark) to the
// handheld's bytes. Every character that cannot be held is listed and left
// out; a malformed byte counts as one character and is left out too.
Utf8Conversion convertUtf8ToHandheld(const unsigned char* text, size_t size, C1Controls c1);

// The message for one character that was not converted, e.g.
// "line 3, column 7: 'Ω' (U+03A9) is no character of the handheld (ISO-8859-1 with € at 128)".
std::string describeUnheldCharacter(const UnheldCharacter& unheld);

// The same message without its place, for messages that name the line and
// column their own way ("FILE:3:7: error: ...").
std::string describeUnheldWhat(const UnheldCharacter& unheld);

// --- The terminal ----------------------------------------------------------

// How texts are shown on the terminal the program writes to: in UTF-8, or,
// in any other encoding (the C/POSIX locale's ASCII above all), as ASCII
// with the other bytes escaped.
enum TerminalEncoding { TerminalAscii, TerminalUtf8 };

// The encoding of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG): sets the program's LC_CTYPE from it and asks its codeset. Windows
// consoles get TerminalAscii.
TerminalEncoding localeTerminalEncoding();

// The handheld's bytes as the terminal shows them: each byte's character
// in UTF-8, or the byte itself on an ASCII terminal. With escaped, what a
// terminal would act on or cannot show is written as %XX instead (control
// characters and escape sequences, and on an ASCII terminal every byte
// above 127), '%' too, so that the text reads back unambiguously.
std::string handheldForTerminal(const unsigned char* bytes, size_t size, TerminalEncoding terminal,
                                bool escaped);

// A text in the terminal's encoding (a command-line argument) as the
// handheld's bytes: UTF-8 converted as convertUtf8ToHandheld does (control
// characters U+0080 to U+009F refused); on an ASCII terminal every byte
// above 127 is listed as malformed, since it stands for no known character.
Utf8Conversion terminalToHandheld(const unsigned char* text, size_t size, TerminalEncoding terminal);

#endif
