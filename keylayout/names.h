// keylayout names: the names for the tools that pack the pictures, the
// database name (PALM-NAME:) and its file name (FILENAME:), as keysvg's
// reader reads them from layout files. make-skin names the database by them.
#ifndef PALMKEYS_KEYLAYOUT_NAMES_H
#define PALMKEYS_KEYLAYOUT_NAMES_H

#include <cstdio>
#include <string>
#include <vector>

#include "keysvg/layout_report.h"

struct LayoutNames {
  LayoutName palmName;
  LayoutName fileName;
  std::vector<std::string> unreadable;  // "NAME: reason" for each file that could not be read
};

// Reads the files in order, as keysvg's g: arguments for the upright
// picture or, turned, for the turned one (a name inside the other
// orientation's part is skipped with the part): the last of each name wins.
LayoutNames readLayoutNames(const std::vector<std::string>& paths, bool turned);

// "FILE:LINE: PALM-NAME: VALUE" and "FILE:LINE: FILENAME: VALUE", FILE as
// paths names it, each only when a file sets it; the value as read, its
// bytes unchanged.
void printLayoutNames(FILE* out, const LayoutNames& names, const std::vector<std::string>& paths);

#endif
