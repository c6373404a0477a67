/*
 * Turns the command line into one call and an exit status. runKeylayout hands the arguments to
 * runSubcommand, which sorts options from paths and picks a run function; results go to out, while
 * usage errors and files that cannot be read are named on errors. Whatever status comes back,
 * runKeylayout then checks that out was written, and a failure there replaces it with 2. The name
 * command branches off before option parsing, because its text may look like an option.
 */
#include "keylayout/run.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/output_check.h"
#include "keylayout/check.h"
#include "keylayout/convert.h"
#include "keylayout/names.h"
#include "keylayout/print.h"
#include "keysvg/layout.h"
#include "palmkeys_version.h"

namespace {

// The three hex escapes are the euro sign in UTF-8. The blank after them matters: a hex escape
// takes in every hex digit that follows, so an a directly behind \xAC would become part of it.
const char* const Usage =
    "usage: keylayout check [-r] FILE...\n"
    "       keylayout names [-r] FILE...\n"
    "       keylayout print [-r]\n"
    "       keylayout convert FILE OUTPUT\n"
    "       keylayout name --to-handheld|--to-terminal|--shown TEXT\n"
    "A file saved as UTF-8 (with or without a byte-order mark) is read in the\n"
    "handheld's characters (ISO-8859-1 with \xE2\x82\xAC at 128), converted first; a line\n"
    "on standard error says so, and a character the handheld has not is an error\n"
    "at its line and column.\n"
    "check reads the layout files in order, as keysvg's g: arguments would, and\n"
    "prints FILE:LINE: warning: TEXT (or error:) for every line keysvg passes over\n"
    "and every value that will not draw as written. Without -r both pictures are\n"
    "checked, upright and turned; -r checks only the turned one (keysvg's r), so\n"
    "PORTRAIT: parts go unread but for a misspelt end. After ten findings of one\n"
    "kind in a file, one line says how many more follow. Exit status: 0 nothing\n"
    "found, 1 findings, 2 usage or a file that cannot be read.\n"
    "names prints FILE:LINE: PALM-NAME: VALUE and FILE:LINE: FILENAME: VALUE for\n"
    "the line under the last of each keyword that keysvg reads in the files (for\n"
    "the upright picture, or with -r the turned one); a name no file sets is left\n"
    "out. Exit status: 0, or 2 on usage or a file that cannot be read.\n"
    "print writes the built-in layout as a commented layout file to start from;\n"
    "-r puts its grids in a LANDSCAPE: part, for the turned picture only.\n"
    "convert writes FILE in the handheld's characters to OUTPUT, as keysvg is to\n"
    "read it: a UTF-8 file converted (a line says so), any other copied. Exit\n"
    "status: 0, 1 when FILE cannot be converted (each reason named as check\n"
    "names it), 2 on usage or a file that cannot be read or written.\n"
    "name turns TEXT from the terminal's encoding into the handheld's bytes\n"
    "(--to-handheld; 1 when it holds a character the handheld has not), or the\n"
    "handheld's bytes into the terminal's encoding (--to-terminal), with control\n"
    "characters and '%' escaped as %XX (--shown).\n";

// Returns 2 so that callers can return its result directly. Usage goes through %s because it holds
// percent signs of its own, which a format string would read as conversions.
int usageError(FILE* errors, const char* problem) {
  fprintf(errors, "keylayout: %s\n%s", problem, Usage);
  return 2;
}

int runCheck(const std::vector<std::string>& paths, bool turnedOnly, FILE* out, FILE* errors) {
  if (paths.empty()) return usageError(errors, "check needs at least one layout file");
  const CheckResult result = checkLayoutFiles(paths, turnedOnly);
  for (const std::string& failure : result.unreadable)
    fprintf(errors, "keylayout: cannot read %s\n", failure.c_str());
  for (const std::string& note : result.notes) fprintf(errors, "keylayout: %s\n", note.c_str());
  const int printed = printFindings(out, result.findings, paths);
  // CheckUnreadable outranks findings: with three findings printed the status is still 2, not 1.
  if (result.status == CheckUnreadable) return 2;
  return printed > 0 ? 1 : 0;
}

int runNames(const std::vector<std::string>& paths, bool turned, FILE* out, FILE* errors) {
  if (paths.empty()) return usageError(errors, "names needs at least one layout file");
  const LayoutNames names = readLayoutNames(paths, turned);
  for (const std::string& failure : names.unreadable)
    fprintf(errors, "keylayout: cannot read %s\n", failure.c_str());
  // Names are printed only when every file was read, since an unread one could have held the name
  // that wins.
  if (!names.unreadable.empty()) return 2;
  printLayoutNames(out, names, paths);
  return 0;
}

int runPrint(bool turnedPart, FILE* out) {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  writeLayoutFile(out, *state, turnedPart);
  // A failed write does not show here; runKeylayout turns it into 2.
  return 0;
}

// keylayout name DIRECTION TEXT: TEXT may start with '-'.
int runNameCommand(int argc, const char* const* argv, FILE* out, FILE* errors) {
  // argv[0] is the word name itself, so 3 means one direction and one text; a text with blanks
  // must arrive as a single argument.
  if (argc != 3) return usageError(errors, "name takes a direction and one text");
  const std::string direction = argv[1];
  if (direction == "--to-handheld") return runName(NameToHandheld, argv[2], out, errors);
  if (direction == "--to-terminal") return runName(NameToTerminal, argv[2], out, errors);
  if (direction == "--shown") return runName(NameShown, argv[2], out, errors);
  return usageError(errors, ("unknown direction " + direction).c_str());
}

int runSubcommand(int argc, const char* const* argv, FILE* out, FILE* errors) {
  if (argc < 1) return usageError(errors, "no subcommand");
  const std::string command = argv[0];
  // Stands ahead of the option loop, which would swallow a text of -r and refuse one of -x.
  if (command == "name") return runNameCommand(argc, argv, out, errors);
  bool turned = false;
  bool optionsEnded = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // -r counts anywhere before --, so check a.txt -r equals check -r a.txt.
    if (!optionsEnded && argument == "-r") {
      turned = true;
    } else if (!optionsEnded && argument == "--") {
      // From here on even -r is a path: check -- -r reads the file called -r.
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return usageError(errors, ("unknown option " + argument).c_str());
    } else {
      // A lone - lands here too and is taken as a path.
      paths.push_back(argument);
    }
  }
  if (command == "convert") {
    if (turned || paths.size() != 2) return usageError(errors, "convert takes FILE and OUTPUT");
    return runConvert(paths[0], paths[1], out, errors);
  }
  if (command == "check") return runCheck(paths, turned, out, errors);
  if (command == "names") return runNames(paths, turned, out, errors);
  if (command == "print") {
    if (!paths.empty()) return usageError(errors, "print takes no file");
    return runPrint(turned, out);
  }
  // Matched as argv[0], which the loop above skips; in check -h the -h is refused as an unknown
  // option.
  if (command == "-h" || command == "--help" || command == "help") {
    fputs(Usage, out);
    return 0;
  }
  if (command == "--version") {
    fputs("keylayout (palmkeys) " PALMKEYS_VERSION "\n", out);
    return 0;
  }
  return usageError(errors, ("unknown subcommand " + command).c_str());
}

}  // namespace

int runKeylayout(int argc, const char* const* argv, FILE* out, FILE* errors) {
  const int status = runSubcommand(argc, argv, out, errors);
  // Asked last, so that it covers all the subcommand wrote: a check without findings still ends in
  // 2 when out could not be written.
  if (outputWritten(out)) return status;
  fputs("keylayout: cannot write standard output\n", errors);
  return 2;
}
