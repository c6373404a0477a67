// What make-skin asks of the handheld's character set, in the one
// implementation (common/handheld_charset.h): a layout file as keysvg is to
// read it, and names between the terminal's encoding and the handheld's.
#ifndef PALMKEYS_KEYLAYOUT_CONVERT_H
#define PALMKEYS_KEYLAYOUT_CONVERT_H

#include <cstdio>
#include <string>

// keylayout convert FILE OUTPUT: FILE in the handheld's characters written
// to OUTPUT (safely replaced): a UTF-8 file converted, with one line on out
// saying so, any other copied as it is. Returns 0; 1 when FILE is UTF-8
// holding a character the handheld has not, or keysvg takes nothing from it
// (UTF-16, CR line ends), each named on errors as check names it, and
// OUTPUT left alone; 2 when FILE cannot be read or OUTPUT written.
int runConvert(const std::string& path, const std::string& output, FILE* out, FILE* errors);

// The ways keylayout name turns a text.
enum NameDirection {
  NameToHandheld,  // from the terminal's encoding (an argument) to the handheld's bytes
  NameToTerminal,  // from the handheld's bytes to the terminal's encoding (a file name)
  NameShown,       // likewise, control characters and '%' escaped as %XX (a message)
};

// keylayout name: text turned as direction says, written to out with a
// newline. Returns 0, or 1 with each character the handheld has not named on
// errors (to the handheld only).
int runName(NameDirection direction, const std::string& text, FILE* out, FILE* errors);

#endif
