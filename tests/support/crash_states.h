// For tests: every state a crash could leave the files of a folder in, at
// every moment of a recorded run (file_trace.h), and whether each file
// watched is then whole: as it was before the run, or as the run left it.
//
// Two kinds of crash:
// - the process ends (killed, or the machine stops it): the system keeps
//   everything the run did until then, in order;
// - the power fails: what was not on the disk yet may be lost. A file's
//   writes made before a sync of it began are on the disk once that sync
//   ends; any of the others may be there or not, each on its own. A new
//   name, a rename or a removal is on the disk once a sync of its folder
//   (begun after it) ends; the ones after it may be there too, in the
//   order they were made, as journaling file systems keep them.
#ifndef PALMKEYS_TESTS_SUPPORT_CRASH_STATES_H
#define PALMKEYS_TESTS_SUPPORT_CRASH_STATES_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_trace.h"
#include "tests/support/files.h"

enum CrashKind { ProcessCrash, PowerFailure };

// Every file under a folder (the folders in it too), by path; symbolic
// links are left out.
typedef std::map<std::string, Bytes> FolderContents;
FolderContents readFolderContents(const std::string& folder);

struct CrashCheck {
  size_t moments = 0;  // moments of the run a crash was tried at
  size_t states = 0;   // distinct states of the files watched, over all of them
  std::vector<std::string> faults;  // states in which a file was not whole (the first few)
  std::string problem;  // the record does not explain what the run left: nothing can be said
};

// Tries a crash of the kind at every moment of the run, in every state it
// allows, and checks each path of files: it must hold its bytes of before
// (or be missing, if it was) or of after. With durableAtEnd, a power
// failure once the run has ended must leave each as it is after. The
// events replayed on before must give after exactly.
CrashCheck checkCrashStates(const FolderContents& before, const std::vector<FileEvent>& events,
                            const FolderContents& after, const std::vector<std::string>& files, CrashKind kind,
                            bool durableAtEnd = false);

#endif
