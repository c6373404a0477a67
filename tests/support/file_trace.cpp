#include "tests/support/file_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Every call that changes a file, a name or a sync's reach, and what a
// record needs to follow them: where each descriptor is, each process's
// folder, which process comes from which.
const char TracedCalls[] =
    "open,openat,openat2,creat,write,writev,pwrite64,pwritev,pwritev2,lseek,dup,dup2,dup3,fcntl,close,"
    "close_range,fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,unlink,unlinkat,rmdir,link,linkat,"
    "symlink,symlinkat,truncate,ftruncate,fallocate,chdir,fchdir,clone,clone3,fork,vfork,copy_file_range,"
    "sendfile,splice,mmap";
// Each write's bytes are printed whole up to this many.
const char LongestWrite[] = "16777216";

std::string findStrace() {
  const char* path = getenv("PATH");
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// One call of the log, put together when strace printed it in two pieces.
struct TracedCall {
  int pid = 0;
  std::string name;
  std::vector<std::string> arguments;
  std::string result;  // what follows " = "
};

// Splits the text between a call's parentheses at its top-level commas.
// With -xx a string holds only \xHH escapes, so no quote, comma or
// bracket inside one is ever taken for the end of an argument.
std::vector<std::string> splitArguments(const std::string& text) {
  std::vector<std::string> parts;
  int depth = 0;
  bool quoted = false;
  std::string part;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size()) {
        part += c;
        part += text[++i];
        continue;
      }
      if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{' || c == '(') {
      ++depth;
    } else if (c == ']' || c == '}' || c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(part);
      part.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    part += c;
  }
  if (!part.empty() || !parts.empty()) parts.push_back(part);
  return parts;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of text, which holds \xHH escapes and plain characters.
std::string unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
        hexDigit(text[i + 3]) >= 0) {
      bytes += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The bytes of a quoted argument ("\x41\x42"); false if it is none or
// was cut short ("..." after it).
bool quotedBytes(const std::string& argument, std::string* bytes) {
  const size_t open = argument.find('"');
  const size_t close = argument.rfind('"');
  if (open == std::string::npos || close == open) return false;
  *bytes = unescape(argument.substr(open + 1, close - open - 1));
  return argument.compare(close + 1, std::string::npos, "...") != 0;
}

// The path strace gave for a descriptor argument (-y: "3</a/b>",
// "AT_FDCWD</a>"); empty when there is none.
std::string annotatedPath(const std::string& argument) {
  const size_t open = argument.find('<');
  const size_t close = argument.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return unescape(argument.substr(open + 1, close - open - 1));
}

long long leadingNumber(const std::string& text, bool* ok) {
  char* end = nullptr;
  const long long value = strtoll(text.c_str(), &end, 0);
  *ok = end != text.c_str();
  return value;
}

// "/a/./b//c/../d" as "/a/b/d".
std::string normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// An open file description: what descriptors share after a dup or a fork,
// its position above all (a child's writes move its parent's position).
struct Descriptor {
  uint64_t position = 0;
  bool append = false;   // opened with O_APPEND
  bool unknown = false;  // opened before the record began, and not moved since
};
typedef std::map<int, std::shared_ptr<Descriptor>> DescriptorTable;

// The descriptor number's open file description; one opened before the
// record began is made, its position unknown.
Descriptor& descriptorAt(DescriptorTable& table, int number) {
  std::shared_ptr<Descriptor>& description = table[number];
  if (!description) {
    description = std::make_shared<Descriptor>();
    description->unknown = true;
  }
  return *description;
}

struct TracedProcess {
  std::shared_ptr<DescriptorTable> descriptors = std::make_shared<DescriptorTable>();
  std::string folder;
};

struct TraceReader {
  std::string watched;
  std::string startFolder;
  std::vector<FileEvent> events;
  std::string problem;
  std::map<int, TracedProcess> processes;
  std::map<int, std::string> unfinished;  // a call's first piece, by process
  std::map<int, size_t> syncsBegun;       // the SyncBegun event of an unfinished sync
  bool anyProcess = false;
};

void noteProblem(TraceReader* reader, const std::string& what) {
  if (reader->problem.empty()) reader->problem = what;
}

bool isWatched(const TraceReader& reader, const std::string& path) {
  return path == reader.watched ||
         (path.size() > reader.watched.size() && path.compare(0, reader.watched.size(), reader.watched) == 0 &&
          path[reader.watched.size()] == '/');
}

bool isCloning(const std::string& name) {
  return name == "clone" || name == "clone3" || name == "fork" || name == "vfork";
}

// A new process takes its parent's descriptors (the very same table for a
// thread, a copy otherwise) and folder.
void startProcess(TraceReader* reader, int pid, int parent, const std::string& flags) {
  if (reader->processes.count(pid)) return;
  TracedProcess child;
  auto from = reader->processes.find(parent);
  if (from != reader->processes.end()) {
    child.folder = from->second.folder;
    if (flags.find("CLONE_FILES") != std::string::npos)
      child.descriptors = from->second.descriptors;
    else
      *child.descriptors = *from->second.descriptors;
  } else {
    child.folder = reader->startFolder;
  }
  reader->processes[pid] = child;
}

// The process of a line. One never seen before is the first (the program)
// or a child whose parent is still in the call that made it.
TracedProcess& processOf(TraceReader* reader, int pid) {
  if (!reader->processes.count(pid)) {
    int parent = -1;
    std::string flags;
    for (const auto& call : reader->unfinished) {
      const std::string& text = call.second;
      const std::string name = text.substr(0, text.find('('));
      if (isCloning(name)) {
        parent = call.first;
        flags = text;
      }
    }
    if (!reader->anyProcess) parent = -1;
    startProcess(reader, pid, parent, flags);
  }
  reader->anyProcess = true;
  return reader->processes[pid];
}

// A path argument made absolute: against the folder argument's path when
// the call has one ("AT_FDCWD</a>", "3</a>"), else the process's folder.
std::string absolutePath(const TracedProcess& process, const std::string& folderArgument,
                         const std::string& pathArgument) {
  std::string bytes;
  quotedBytes(pathArgument, &bytes);
  if (!bytes.empty() && bytes[0] == '/') return normalise(bytes);
  const std::string folder = folderArgument.empty() ? process.folder : annotatedPath(folderArgument);
  return normalise(folder + "/" + bytes);
}

int descriptorNumber(const std::string& argument) {
  return atoi(argument.c_str());
}

void addEvent(TraceReader* reader, FileEvent event) {
  reader->events.push_back(std::move(event));
}

void addNameEvent(TraceReader* reader, FileEventKind kind, const std::string& path, const std::string& otherPath,
                  bool exchange) {
  if (!isWatched(*reader, path) && (otherPath.empty() || !isWatched(*reader, otherPath))) return;
  FileEvent event;
  event.kind = kind;
  event.path = path;
  event.otherPath = otherPath;
  event.exchange = exchange;
  addEvent(reader, std::move(event));
}

void notFollowed(TraceReader* reader, const std::string& path, const std::string& what) {
  if (!isWatched(*reader, path)) return;
  FileEvent event;
  event.kind = NotFollowed;
  event.path = path;
  event.what = what;
  addEvent(reader, std::move(event));
}

// A write of count of the bytes, at offset or, for AtTheEnd, where the
// descriptor is (and then moving it on). A descriptor whose position is
// not known (inherited from before the record) writes after the file's
// last byte until it is moved.
void addWrite(TraceReader* reader, TracedProcess& process, const std::string& descriptor, const std::string& bytes,
              long long count, uint64_t offset) {
  const std::string path = annotatedPath(descriptor);
  DescriptorTable& table = *process.descriptors;
  const int number = descriptorNumber(descriptor);
  if (offset == AtTheEnd) {
    Descriptor& description = descriptorAt(table, number);
    if (!description.append && !description.unknown) offset = description.position;
    description.position += static_cast<uint64_t>(count);
  }
  if (!isWatched(*reader, path)) return;
  if (bytes.size() < static_cast<size_t>(count)) {
    noteProblem(reader, "a write to " + path + " was printed cut short");
    return;
  }
  FileEvent event;
  event.kind = FileWritten;
  event.path = path;
  event.offset = offset;
  event.data.assign(bytes.begin(), bytes.begin() + count);
  addEvent(reader, std::move(event));
}

// Where a copy reads or writes: the offset the call gives ("[4096]"), or
// for NULL where the descriptor is, which it moves on. AtTheEnd for a
// descriptor whose position is not known or that appends.
uint64_t copyOffset(TracedProcess& process, const std::string& descriptor, const std::string& offset,
                    long long count) {
  if (offset.compare(0, 1, "[") == 0) {
    bool ok;
    return static_cast<uint64_t>(leadingNumber(offset.substr(1), &ok));
  }
  DescriptorTable& table = *process.descriptors;
  auto known = table.find(descriptorNumber(descriptor));
  if (known == table.end() || !known->second) return AtTheEnd;
  Descriptor& description = *known->second;
  const uint64_t at = description.position;
  description.position += static_cast<uint64_t>(count);
  return description.append || description.unknown ? AtTheEnd : at;
}

// count bytes of the file at path from offset on, as they are now.
bool readBytesAt(const std::string& path, uint64_t offset, uint64_t count, Bytes* bytes) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return false;
  bytes->assign(static_cast<size_t>(count), 0);
  const ssize_t got = pread(descriptor, bytes->data(), bytes->size(), static_cast<off_t>(offset));
  close(descriptor);
  return got >= 0 && static_cast<uint64_t>(got) == count;
}

// count bytes copied by the system from one file to another
// (copy_file_range, sendfile: what cp and cat use).
void addCopy(TraceReader* reader, TracedProcess& process, const std::string& from, const std::string& fromOffset,
             const std::string& to, const std::string& toOffset, long long count) {
  FileEvent event;
  event.kind = FileCopied;
  event.path = annotatedPath(to);
  event.otherPath = annotatedPath(from);
  event.sourceOffset = copyOffset(process, from, fromOffset, count);
  event.offset = copyOffset(process, to, toOffset, count);
  event.count = static_cast<uint64_t>(count);
  if (!isWatched(*reader, event.path)) return;
  if (event.sourceOffset == AtTheEnd) {
    notFollowed(reader, event.path, "a copy from " + event.otherPath);
    return;
  }
  if (!isWatched(*reader, event.otherPath)) {
    // A copy from outside the folder (the page's files into make-skin's
    // output, say) is the write of what that file holds: files outside
    // the folder watched are the run's inputs and stay as they are.
    event.kind = FileWritten;
    if (!readBytesAt(event.otherPath, event.sourceOffset, event.count, &event.data)) {
      notFollowed(reader, event.path, "a copy from " + event.otherPath);
      return;
    }
  }
  addEvent(reader, std::move(event));
}

// The bytes of a writev's vector: each iov_base in turn.
bool vectorBytes(const std::string& argument, std::string* bytes) {
  bytes->clear();
  size_t at = 0;
  while ((at = argument.find("iov_base=", at)) != std::string::npos) {
    at += 9;
    size_t end = argument.find(", iov_len=", at);
    if (end == std::string::npos) return false;
    std::string piece;
    if (!quotedBytes(argument.substr(at, end - at), &piece)) return false;
    *bytes += piece;
    at = end;
  }
  return true;
}

void beginSync(TraceReader* reader, int pid, const std::string& path) {
  if (!path.empty() && !isWatched(*reader, path)) return;
  FileEvent event;
  event.kind = SyncBegun;
  event.path = path;
  reader->syncsBegun[pid] = reader->events.size();
  addEvent(reader, std::move(event));
}

void endSync(TraceReader* reader, int pid, bool succeeded) {
  auto begun = reader->syncsBegun.find(pid);
  if (begun == reader->syncsBegun.end()) return;
  FileEvent event;
  event.kind = SyncEnded;
  event.syncBegin = begun->second;
  reader->syncsBegun.erase(begun);
  if (succeeded) addEvent(reader, std::move(event));
}

bool isSync(const std::string& name) {
  return name == "fsync" || name == "fdatasync" || name == "sync" || name == "syncfs";
}

// Where a sync reaches: the descriptor's file or folder; empty for all.
std::string syncPath(const TracedCall& call) {
  if (call.name == "sync" || call.name == "syncfs" || call.arguments.empty()) return "";
  return annotatedPath(call.arguments[0]);
}

void openFile(TraceReader* reader, TracedProcess& process, const TracedCall& call, long long result) {
  const std::vector<std::string>& a = call.arguments;
  std::string flags;
  std::string path;
  if (call.name == "open" && a.size() >= 2) {
    flags = a[1];
    path = absolutePath(process, "", a[0]);
  } else if ((call.name == "openat" || call.name == "openat2") && a.size() >= 3) {
    flags = a[2];
    path = absolutePath(process, a[0], a[1]);
  } else if (call.name == "creat" && !a.empty()) {
    flags = "O_WRONLY|O_CREAT|O_TRUNC";
    path = absolutePath(process, "", a[0]);
  }
  // The system's own name for what it opened, through any link.
  const std::string opened = annotatedPath(call.result);
  if (!opened.empty() && opened[0] == '/') path = opened;
  Descriptor descriptor;
  descriptor.append = flags.find("O_APPEND") != std::string::npos;
  (*process.descriptors)[static_cast<int>(result)] = std::make_shared<Descriptor>(descriptor);
  const bool create = flags.find("O_CREAT") != std::string::npos;
  const bool truncate = flags.find("O_TRUNC") != std::string::npos;
  if ((create || truncate) && isWatched(*reader, path)) {
    FileEvent event;
    event.kind = FileOpened;
    event.path = path;
    event.create = create;
    event.truncate = truncate;
    addEvent(reader, std::move(event));
  }
}

// One whole call that succeeded with result.
void followCall(TraceReader* reader, const TracedCall& call, long long result) {
  TracedProcess& process = processOf(reader, call.pid);
  const std::vector<std::string>& a = call.arguments;
  DescriptorTable& table = *process.descriptors;
  const std::string& name = call.name;
  std::string bytes;
  if (name == "open" || name == "openat" || name == "openat2" || name == "creat") {
    openFile(reader, process, call, result);
  } else if (name == "write" && a.size() >= 2) {
    if (!quotedBytes(a[1], &bytes)) bytes.clear();
    addWrite(reader, process, a[0], bytes, result, AtTheEnd);
  } else if (name == "pwrite64" && a.size() >= 4) {
    if (!quotedBytes(a[1], &bytes)) bytes.clear();
    bool ok;
    addWrite(reader, process, a[0], bytes, result, static_cast<uint64_t>(leadingNumber(a[3], &ok)));
  } else if (name == "writev" && a.size() >= 2) {
    if (!vectorBytes(a[1], &bytes)) bytes.clear();
    addWrite(reader, process, a[0], bytes, result, AtTheEnd);
  } else if ((name == "pwritev" || name == "pwritev2") && a.size() >= 4) {
    if (!vectorBytes(a[1], &bytes)) bytes.clear();
    bool ok;
    addWrite(reader, process, a[0], bytes, result, static_cast<uint64_t>(leadingNumber(a[3], &ok)));
  } else if (name == "lseek" && !a.empty()) {
    Descriptor& moved = descriptorAt(table, descriptorNumber(a[0]));
    moved.position = static_cast<uint64_t>(result);
    moved.unknown = false;
  } else if ((name == "dup" || name == "dup2" || name == "dup3") && !a.empty()) {
    descriptorAt(table, descriptorNumber(a[0]));
    table[static_cast<int>(result)] = table[descriptorNumber(a[0])];
  } else if (name == "fcntl" && a.size() >= 2 && a[1].compare(0, 7, "F_DUPFD") == 0) {
    descriptorAt(table, descriptorNumber(a[0]));
    table[static_cast<int>(result)] = table[descriptorNumber(a[0])];
  } else if (name == "close" && !a.empty()) {
    table.erase(descriptorNumber(a[0]));
  } else if (name == "close_range" && a.size() >= 3 && a[2].find("CLOEXEC") == std::string::npos) {
    bool ok;
    const long long first = leadingNumber(a[0], &ok), last = leadingNumber(a[1], &ok);
    for (auto at = table.begin(); at != table.end();)
      at = at->first >= first && at->first <= last ? table.erase(at) : std::next(at);
  } else if (name == "ftruncate" && a.size() >= 2) {
    bool ok;
    FileEvent event;
    event.kind = FileSizeSet;
    event.path = annotatedPath(a[0]);
    event.size = static_cast<uint64_t>(leadingNumber(a[1], &ok));
    if (isWatched(*reader, event.path)) addEvent(reader, std::move(event));
  } else if (name == "truncate" && a.size() >= 2) {
    bool ok;
    FileEvent event;
    event.kind = FileSizeSet;
    event.path = absolutePath(process, "", a[0]);
    event.size = static_cast<uint64_t>(leadingNumber(a[1], &ok));
    if (isWatched(*reader, event.path)) addEvent(reader, std::move(event));
  } else if (name == "fallocate" && a.size() >= 4) {
    const std::string path = annotatedPath(a[0]);
    if (a[1].find("PUNCH_HOLE") != std::string::npos || a[1].find("ZERO_RANGE") != std::string::npos ||
        a[1].find("COLLAPSE") != std::string::npos || a[1].find("INSERT") != std::string::npos) {
      notFollowed(reader, path, "fallocate " + a[1]);
    } else if (a[1].find("KEEP_SIZE") == std::string::npos && isWatched(*reader, path)) {
      bool ok;
      FileEvent event;
      event.kind = FileSizeAtLeast;
      event.path = path;
      event.size = static_cast<uint64_t>(leadingNumber(a[2], &ok) + leadingNumber(a[3], &ok));
      addEvent(reader, std::move(event));
    }
  } else if (name == "rename" && a.size() >= 2) {
    addNameEvent(reader, NameRenamed, absolutePath(process, "", a[0]), absolutePath(process, "", a[1]), false);
  } else if ((name == "renameat" || name == "renameat2") && a.size() >= 4) {
    const bool exchange = a.size() >= 5 && a[4].find("RENAME_EXCHANGE") != std::string::npos;
    addNameEvent(reader, NameRenamed, absolutePath(process, a[0], a[1]), absolutePath(process, a[2], a[3]),
                 exchange);
  } else if ((name == "unlink" || name == "rmdir") && !a.empty()) {
    addNameEvent(reader, NameRemoved, absolutePath(process, "", a[0]), "", false);
  } else if (name == "unlinkat" && a.size() >= 2) {
    addNameEvent(reader, NameRemoved, absolutePath(process, a[0], a[1]), "", false);
  } else if (name == "link" && a.size() >= 2) {
    addNameEvent(reader, NameLinked, absolutePath(process, "", a[0]), absolutePath(process, "", a[1]), false);
  } else if (name == "linkat" && a.size() >= 4) {
    addNameEvent(reader, NameLinked, absolutePath(process, a[0], a[1]), absolutePath(process, a[2], a[3]), false);
  } else if (name == "symlink" && a.size() >= 2) {
    notFollowed(reader, absolutePath(process, "", a[1]), "symbolic link made");
  } else if (name == "symlinkat" && a.size() >= 3) {
    notFollowed(reader, absolutePath(process, a[1], a[2]), "symbolic link made");
  } else if (name == "chdir" && !a.empty()) {
    process.folder = absolutePath(process, "", a[0]);
  } else if (name == "fchdir" && !a.empty()) {
    process.folder = annotatedPath(a[0]);
  } else if (isCloning(name) && result > 0) {
    startProcess(reader, static_cast<int>(result), call.pid, a.empty() ? "" : a[0] + (a.size() > 1 ? a[1] : ""));
  } else if (name == "copy_file_range" && a.size() >= 5) {
    addCopy(reader, process, a[0], a[1], a[2], a[3], result);
  } else if (name == "sendfile" && a.size() >= 3) {
    addCopy(reader, process, a[1], a[2], a[0], "NULL", result);
  } else if (name == "splice" && a.size() >= 3) {
    notFollowed(reader, annotatedPath(a[2]), "splice");
  } else if (name == "mmap" && a.size() >= 5 && a[2].find("PROT_WRITE") != std::string::npos &&
             a[3].find("MAP_SHARED") != std::string::npos) {
    notFollowed(reader, annotatedPath(a[4]), "a shared writable mapping");
  }
}

// Reads "name(arguments) = result" into call; false if the text is not
// one call.
bool readCall(const std::string& text, TracedCall* call) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  call->name = text.substr(0, open);
  int depth = 0;
  bool quoted = false;
  size_t close = std::string::npos;
  for (size_t i = open; i < text.size() && close == std::string::npos; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
      close = i;
    }
  }
  if (close == std::string::npos) return false;
  // strace pads the result out to a column.
  size_t equals = close + 1;
  while (equals < text.size() && text[equals] == ' ') ++equals;
  if (text.compare(equals, 2, "= ") != 0) return false;
  call->arguments = splitArguments(text.substr(open + 1, close - open - 1));
  call->result = text.substr(equals + 2);
  return true;
}

void readLine(TraceReader* reader, const std::string& line) {
  size_t at = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 0 || at >= line.size() || line[at] != ' ') return;
  const int pid = atoi(line.c_str());
  while (at < line.size() && line[at] == ' ') ++at;
  std::string text = line.substr(at);
  if (text.compare(0, 3, "+++") == 0 || text.compare(0, 3, "---") == 0) return;
  processOf(reader, pid);
  const std::string unfinishedMark = " <unfinished ...>";
  if (text.size() > unfinishedMark.size() &&
      text.compare(text.size() - unfinishedMark.size(), std::string::npos, unfinishedMark) == 0) {
    text.erase(text.size() - unfinishedMark.size());
    const std::string name = text.substr(0, text.find('('));
    // A sync begins when it is called: what is written after that is not
    // sure to be in it.
    if (isSync(name)) {
      TracedCall partial;
      partial.name = name;
      partial.arguments = splitArguments(text.substr(text.find('(') + 1));
      beginSync(reader, pid, syncPath(partial));
    }
    reader->unfinished[pid] = text;
    return;
  }
  bool resumedSync = false;
  if (text.compare(0, 5, "<... ") == 0) {
    const size_t resumed = text.find(" resumed>");
    auto first = reader->unfinished.find(pid);
    if (resumed == std::string::npos || first == reader->unfinished.end()) {
      noteProblem(reader, "a call resumed that never began: " + line.substr(0, 200));
      return;
    }
    resumedSync = isSync(text.substr(5, resumed - 5));
    text = first->second + text.substr(resumed + 9);
    reader->unfinished.erase(first);
  }
  TracedCall call;
  call.pid = pid;
  if (!readCall(text, &call)) {
    // strace's own notes ("exited", "killed by") and calls cut off by the
    // end of a process carry no change of a file.
    if (text.find(" = ?") == std::string::npos && text.compare(0, 1, "<") != 0)
      noteProblem(reader, "an unreadable line: " + line.substr(0, 200));
    if (resumedSync) endSync(reader, pid, false);
    return;
  }
  bool isNumber;
  const long long result = leadingNumber(call.result, &isNumber);
  const bool succeeded = isNumber && result >= 0;
  if (isSync(call.name)) {
    if (!resumedSync) beginSync(reader, pid, syncPath(call));
    endSync(reader, pid, succeeded);
    return;
  }
  if (succeeded) followCall(reader, call, result);
}

}  // namespace

std::vector<FileEvent> parseFileTrace(const std::string& log, const std::string& watched,
                                      const std::string& startFolder, std::string* problem) {
  TraceReader reader;
  reader.watched = normalise(watched);
  reader.startFolder = normalise(startFolder);
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    readLine(&reader, log.substr(start, end - start));
    start = end + 1;
  }
  *problem = reader.problem;
  return reader.events;
}

bool canRecordFileEvents(std::string* why) {
  const std::string strace = findStrace();
  if (strace.empty()) {
    *why = "strace is not installed";
    return false;
  }
  const FinishedProgram probe = runProgram(strace.c_str(), {"-f", "-qq", "-o", "/dev/null", "/bin/true"});
  if (probe.status != 0) {
    *why = "strace cannot trace here: " + probe.errors;
    return false;
  }
  return true;
}

RecordedRun recordFileEvents(const char* binary, const std::vector<std::string>& arguments,
                             const ProgramOptions& options, const std::string& watched) {
  RecordedRun run;
  const std::string strace = findStrace();
  const std::string logFolder = makeTempDir();
  const std::string log = logFolder + "/trace";
  // LeakSanitizer's check at the end traces the process itself, which a
  // process strace traces cannot be: off here (the other tests look for
  // leaks).
  const char* sanitizerOptions = getenv("ASAN_OPTIONS");
  const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
                                  ":allocator_may_return_null=1:detect_leaks=0";
  std::vector<std::string> traced = {"-f", "-qq", "-y", "-xx", "-s", LongestWrite, "--seccomp-bpf", "-e",
                                     std::string("trace=") + TracedCalls, "-e", "signal=none", "-E", noLeakCheck,
                                     "-o", log, "--", binary};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  run.finished = runProgram(strace.c_str(), traced, options);
  char here[4096];
  const std::string startFolder = !options.folder.empty() ? options.folder : getcwd(here, sizeof here) ? here : "/";
  run.events = parseFileTrace(readText(log), watched, startFolder, &run.problem);
  if (getenv("PALMKEYS_KEEP_TRACE"))
    fprintf(stderr, "strace's log kept in %s\n", log.c_str());
  else
    removeTree(logFolder);
  return run;
}
