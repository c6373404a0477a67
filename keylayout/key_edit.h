// Editing a layout key by key: what the key at a picture point or grid
// place is and where each of its values stands in the text, and a change
// of one key (or the swap of two) as the smallest edit of the layout's
// bytes. The text stays the truth: every function takes the layout's bytes
// (the handheld's, LF or CR LF line ends) and reads them with keysvg's
// reader and a LayoutReport; an edit is read back and checked before it is
// handed out.
#ifndef PALMKEYS_KEYLAYOUT_KEY_EDIT_H
#define PALMKEYS_KEYLAYOUT_KEY_EDIT_H

#include <string>
#include <vector>

#include "keysvg/keyboard.h"
#include "keysvg/layout.h"

// A key of the label grid: its row (0 to 5) and its cell, the pair of
// places 2 * cell and 2 * cell + 1 of the row.
struct GridKey {
  int row;
  int cell;
};

// A place in the text: 1-based line and column; line 0 when the value is
// built in.
struct TextPlace {
  long line;
  long column;
};

// What a grid key is, as the picture of one orientation draws it. The
// values of one part of the key (the one under the point, or the first)
// are the part's: its character, label, pattern letter and colour.
struct KeyDescription {
  bool found;
  GridKey key;
  std::string characters;  // the key's handheld bytes: "" blank, "a" whole, "ab" split
  bool split;
  bool blank;
  std::vector<GridKey> merged;  // a blank key: the blank keys of its row it merges with
  int part;                     // 0, or 1 for the second half of a split key
  unsigned char code;           // the part's character, what a tap there types
  std::string label;            // UTF-8: what its label shows (relabel text, symbol or character)
  bool symbol;                  // the character stands for a symbol (and is not relabelled)
  unsigned char patternLetter;  // the letter at the character's first place (0: no place)
  Colour colour;                // that letter's COLOR-KEY: colour, or the table's fallback
  bool decidedElsewhere;        // the character's first place is on another key
  GridPlace decidingPlace;      // the place whose pattern letter colours the part
  int mapCode;                  // palette index of the map picture (colourCode)
  bool relabelled;
  std::string relabel;          // handheld bytes
  bool reformatted;
  std::string reformat;         // handheld bytes
  std::vector<Point> outline;   // the whole key's outline in picture coordinates
  TextPlace labelAt;            // the part's character in its LABELS: row
  TextPlace patternAt;          // the deciding place's letter in its COLOR-PATTERN: row
  long colourRowLine;           // the letter's COLOR-KEY: row (0: none, or built in)
  long relabelLine;             // the entry that sets the relabel text (0: none)
  long reformatLine;
};

// The last key part drawn over the picture point (x, y) of state's
// orientation (the part seen there); false when no part covers it.
bool findKeyPartAt(const LayoutState& state, double x, double y, KeyPart* part);

// The grid key under the picture point (x, y) of the orientation; found is
// false off every key and on the keys outside the grid.
KeyDescription describeKeyAt(const std::string& bytes, bool turned, double x, double y);

// The grid key at key, its part `part` (0 or 1); found is false when the
// grid has no such key.
KeyDescription describeKey(const std::string& bytes, bool turned, GridKey key, int part);

// Directions as seen in the orientation's picture.
enum KeyDirection { KeyLeft = 0, KeyRight = 1, KeyUp = 2, KeyDown = 3 };

// A pattern letter the orientation's keys use and the colour it gives them.
struct LetterColour {
  unsigned char letter;
  Colour colour;
};

// Every pattern letter the keys use (the letter at each key's first
// character's deciding place), once, in the order of the keys: the colours
// an author picks from.
std::vector<LetterColour> keyLetterColours(const std::string& bytes, bool turned);

// The grid key next to key in direction, as seen in the orientation's
// picture; found is false at the grid's edge.
KeyDescription describeNeighbour(const std::string& bytes, bool turned, GridKey key,
                                 KeyDirection direction);

// A change of one key; each part of it is applied when its flag is set.
struct KeyChange {
  int part;  // -1: every character of the key; 0 or 1: one half of a split key
  bool setCharacters;
  std::string characters;  // handheld bytes: "" blank key, "a" whole key, "ab" split key
  bool setPatternLetter;
  unsigned char patternLetter;
  bool setColour;
  Colour colour;
  bool setRelabel;
  bool removeRelabel;
  std::string relabel;  // handheld bytes
  bool setReformat;
  bool removeReformat;
  std::string reformat;
};

KeyChange noKeyChange();

// An edit of the layout's bytes: the new bytes, and the one range of the
// old ones replaced (the smallest covering every changed byte).
struct KeyEdit {
  bool ok;
  std::string error;  // for the layout author, when not ok
  std::string note;   // what was done besides the change itself, or ""
  std::string bytes;
  size_t start;
  size_t removed;
  size_t inserted;
};

// Applies change to key of the orientation's grid: the two cells of its
// label row, the pattern letters at the places that decide its colours,
// one COLOR-KEY: row added for a colour no row has, one RELABEL: or
// REFORMAT: entry; every other byte stays. A grid still built in is first
// written as keylayout print writes it. Refused when the result would not
// read back as intended or keylayout check would find something new in it.
KeyEdit editKey(const std::string& bytes, bool turned, GridKey key, const KeyChange& change);

// Exchanges the characters and pattern letters of two keys.
KeyEdit swapKeys(const std::string& bytes, bool turned, GridKey first, GridKey second);

#endif
