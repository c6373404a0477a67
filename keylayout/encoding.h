// A layout file's bytes before keysvg's reader takes them.
//
// keysvg reads bytes, one per character, in the handheld's set
// (common/handheld_charset.h). A file saved as UTF-8, with or without the
// byte-order mark, is converted to that set first, so that keylayout's
// findings count characters and name lines and columns as the author's
// editor does, and make-skin hands keysvg the converted bytes. An encoding
// or line end that keysvg takes nothing from is named with the command
// that converts it.
#ifndef PALMKEYS_KEYLAYOUT_ENCODING_H
#define PALMKEYS_KEYLAYOUT_ENCODING_H

#include <string>
#include <vector>

#include "keylayout/findings.h"

struct LayoutText {
  std::string bytes;   // what the reader reads: the file's bytes, or a UTF-8 file's converted
  bool fromUtf8;       // the file was UTF-8 and its bytes are the conversion
  bool byteOrderMark;  // it started with the UTF-8 byte-order mark (not converted)
  bool unusable;       // keysvg takes nothing from the file (UTF-16, CR line ends)
  bool unheld;         // a character of the UTF-8 file has no byte in the handheld's set
  std::vector<Finding> findings;  // why, for file index `file`; nothing else of such a file counts
};

// The bytes of the file with index file, ready for the reader.
LayoutText prepareLayoutText(const std::string& bytes, int file);

// What keysvg takes nothing from, in bytes as the reader reads them: UTF-16
// text and lines that end in CR alone, each named with the command that
// converts it; empty when neither. (The page's editor holds such bytes,
// converted from UTF-8 already.)
std::vector<Finding> unusableEncodingFindings(const std::string& bytes, int file);

// The one line that says a file was converted: "UTF-8 (with a byte-order
// mark): read in the handheld's characters (ISO-8859-1 with € at 128)".
std::string conversionNote(const LayoutText& text);

#endif
