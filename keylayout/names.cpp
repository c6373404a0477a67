/*
 * Feeds the files in order through keysvg's reader into one shared state and report, then takes
 * both names from the report and prints them with the file and line that set them.
 */
#include "keylayout/names.h"

#include <memory>

#include "keylayout/check.h"
#include "keysvg/layout_file.h"

namespace {

void printName(FILE* out, const char* keyword, const LayoutName& name,
               const std::vector<std::string>& paths) {
  if (name.origin.line == 0) return;
  fprintf(out, "%s:%ld: %s ", paths[static_cast<size_t>(name.origin.file)].c_str(),
          name.origin.line, keyword);
  // Written by length, so a NUL byte in the value would not end it early.
  fwrite(name.value.data(), 1, name.value.size(), out);
  fputc('\n', out);
}

}  // namespace

LayoutNames readLayoutNames(const std::vector<std::string>& paths, bool turned) {
  LayoutNames names;
  auto state = std::make_unique<LayoutState>();
  auto report = std::make_unique<LayoutReport>();
  initLayoutState(state.get());
  state->TurnedLayout = turned;
  initLayoutReport(report.get());
  for (size_t i = 0; i < paths.size(); ++i) {
    // Set before the read: a name's origin.file later serves as an index into paths.
    report->file = static_cast<int>(i);
    const std::string failure = readLayoutPath(paths[i], state.get(), report.get());
    if (!failure.empty()) names.unreadable.push_back(paths[i] + ": " + failure);
  }
  names.palmName = report->palmName;
  names.fileName = report->fileName;
  return names;
}

void printLayoutNames(FILE* out, const LayoutNames& names, const std::vector<std::string>& paths) {
  printName(out, "PALM-NAME:", names.palmName, paths);
  printName(out, "FILENAME:", names.fileName, paths);
}
