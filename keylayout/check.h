// keylayout check: reads layout files the way keysvg does and finds what
// would make the picture differ from what the files seem to say.
#ifndef PALMKEYS_KEYLAYOUT_CHECK_H
#define PALMKEYS_KEYLAYOUT_CHECK_H

#include <string>
#include <vector>

#include "keylayout/encoding.h"
#include "keylayout/findings.h"
#include "keysvg/keyboard.h"
#include "keysvg/layout.h"
#include "keysvg/layout_report.h"

enum CheckStatus {
  CheckDone,
  CheckUnreadable,  // a file could not be opened or read; the others were checked
};

struct CheckResult {
  CheckStatus status;
  std::vector<Finding> findings;
  std::vector<std::string> unreadable;  // "NAME: reason" for each file that could not be read
  std::vector<std::string> notes;       // "NAME: note" for each file converted from UTF-8
};

// Reads a whole file into *bytes; returns "" or why it could not be read.
std::string readFileBytes(const std::string& path, std::string* bytes);

// Reads the bytes into state as keysvg's g: argument reads a file, with report.
void readLayoutBytes(const std::string& bytes, LayoutState* state, LayoutReport* report);

// Reads one file into state as keysvg's g: argument would once a UTF-8 file
// is converted (prepareLayoutText, with report->file), with report; text,
// when not null, learns what the file's bytes were. Returns "" or why the
// file could not be read.
std::string readLayoutPath(const std::string& path, LayoutState* state, LayoutReport* report,
                           LayoutText* text = nullptr);

// Reads the files in order into one layout, for the upright and the turned
// picture or, with turnedOnly, for the turned one alone, and gathers the
// findings of both.
CheckResult checkLayoutFiles(const std::vector<std::string>& paths, bool turnedOnly);

// The findings of one orientation once every file was read into state with
// report: what the reader passed over (less echoes, nothing from a file
// marked unreadable, and nothing that, written as the finding suggests,
// would draw the same: texts are the files' bytes as read) and what
// checkLayout finds. Also for a layout held in memory (the workbench page
// reads its text this way).
std::vector<Finding> orientationFindings(LayoutState* state, const LayoutReport& report,
                                         const std::vector<bool>& unreadable,
                                         const std::vector<std::string>& texts);

// keylayout check's findings for one layout held in memory (both
// orientations, in its order), each of them: a flood is not summarised
// here (orderFindings summarises it for showing, as the workbench page
// does), so that two texts' findings compare one by one.
std::vector<Finding> layoutBytesFindings(const std::string& bytes);

// Whether a key part stands at a later place of its character (not the
// first, which decides its colour: patternPlace) with a letter that gives
// another colour, both places in a file's grid (first: the first place):
// drawn in the first place's colour all the same.
bool laterPlaceDiffers(const LayoutState& state, const LayoutReport& report, const KeyPart& part,
                       GridPlace* first);

// The findings about the layout as read (after every file) for the
// orientation state->TurnedLayout names; report says where values came from.
std::vector<CheckFinding> checkLayout(LayoutState* state, const LayoutReport& report);

#endif
