// For tests: what a run does to the files of one folder, operation by
// operation and in the order the system did them, recorded with strace:
// every process the run starts, every write with its bytes and offset,
// every sync, rename and removal. It sees what the programs' libraries do
// inside the C library too (a stream's buffered writes), and needs no
// change to the programs. crash_states.h replays it.
#ifndef PALMKEYS_TESTS_SUPPORT_FILE_TRACE_H
#define PALMKEYS_TESTS_SUPPORT_FILE_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

enum FileEventKind {
  FileOpened,      // path; created if missing and create, emptied if truncate
  FileWritten,     // data at offset of path's file (AtTheEnd: after its last byte)
  FileCopied,      // count bytes of otherPath's file from sourceOffset, written as FileWritten
  FileSizeSet,     // path's file cut or grown (with zeros) to size
  FileSizeAtLeast, // path's file grown to size if it is shorter
  NameRenamed,     // path becomes otherPath (a folder with all it holds, too); exchange swaps them
  NameRemoved,     // path
  NameLinked,      // otherPath becomes a second name of path's file
  SyncBegun,       // of path, a file or a folder; of everything when path is empty
  SyncEnded,       // the sync begun at event syncBegin
  NotFollowed,     // something the record cannot follow (what: why) was done to path
};

const uint64_t AtTheEnd = UINT64_MAX;

struct FileEvent {
  FileEventKind kind;
  std::string path;
  std::string otherPath;
  bool create = false;
  bool truncate = false;
  bool exchange = false;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t sourceOffset = 0;
  uint64_t count = 0;
  Bytes data;
  size_t syncBegin = 0;
  std::string what;
};

// A recorded run: how it ended, and what it did under the folder watched.
struct RecordedRun {
  FinishedProgram finished;
  std::vector<FileEvent> events;
  std::string problem;  // why the record cannot be trusted; empty when it can
};

// Whether runs can be recorded here: strace installed and allowed to trace
// (a container may forbid it). Otherwise why not.
bool canRecordFileEvents(std::string* why);

// Runs binary with arguments as runProgram does, under strace, and keeps
// what it did to the files under watched (an absolute path without
// symbolic links). Writes are kept whole up to 16 MiB each. With
// PALMKEYS_KEEP_TRACE set, strace's log is kept and its path printed.
RecordedRun recordFileEvents(const char* binary, const std::vector<std::string>& arguments,
                             const ProgramOptions& options, const std::string& watched);

// The events of strace's log (made with -f -y -xx and the calls
// recordFileEvents traces) that touch watched; startFolder is where the
// first process started. A line it cannot read sets problem.
std::vector<FileEvent> parseFileTrace(const std::string& log, const std::string& watched,
                                      const std::string& startFolder, std::string* problem);

#endif
