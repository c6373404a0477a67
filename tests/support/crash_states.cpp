/*
 * Replays a recorded run of file changes in memory and judges what each watched file could hold if
 * the run stopped at any step. readEvents ties every change to a numbered node, so a file keeps
 * its identity through renames and links, and explainsTheRun then proves that the record leads
 * from before to after. checkCrashStates goes over each file and moment, picks the nodes its path
 * may name and the changes that may have survived, and hands each combination to checkState, which
 * rebuilds the bytes and compares them. Steps are indexes into the events, the one clock that
 * changes, syncs and moments share.
 */
#include "tests/support/crash_states.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <set>
#include <tuple>

namespace {

// Unsynced writes up to this many are tried in every combination; beyond
// it, none, all, every first few and every one left out alone.
const size_t MostPendingForAllSubsets = 8;
// Only the texts are limited; checkState goes on counting states once this many faults are kept.
const size_t MostFaultsKept = 5;

// A change of a file's bytes at a step of the run.
struct DataChange {
  size_t step;
  // Points into the caller's events, or into Replay::copies for a copy, so both must outlive the
  // change.
  const FileEvent* event;
  uint64_t offset;  // where a write lands, AtTheEnd resolved
};

// A file as the system knows it, whatever its names.
struct FileNode {
  // The bytes before the run, or none for a file the run made; every crash state is rebuilt from
  // here.
  Bytes base;
  std::vector<DataChange> changes;
  // Needed to resolve AtTheEnd and to know what a copy reads; readEvents frees it when done.
  Bytes current;  // while the record is read: its bytes then
};

// A change of the names at a step of the run, and the folders whose sync
// makes it durable.
struct NameChange {
  size_t step;
  const FileEvent* event;
  // An index into Replay::nodes; -1 for a rename, removal or link, which make no file.
  int createdNode;  // for a file made
  std::vector<std::string> folders;
};

struct Sync {
  // A change counts as synced only if its step is before begin, and only at moments after end.
  // What happens between the two is not covered.
  size_t begin, end;
  int node;            // a file's sync; -1 otherwise
  std::string folder;  // a folder's sync; empty otherwise
  bool everything;
};

// Maps a path to an index into Replay::nodes. Two paths hold the same index when they are links to
// one file. Folders have no entry of their own.
typedef std::map<std::string, int> Names;

struct Replay {
  std::vector<FileNode> nodes;
  // A deque, because push_back leaves its elements where they are: DataChange::event points at
  // them, and a growing vector would move them.
  std::deque<FileEvent> copies;  // each copy between files, as the write it makes
  Names initialNames;
  std::vector<NameChange> nameChanges;
  std::vector<Sync> syncs;
  size_t steps = 0;
  std::string problem;
};

// "/a/b" gives "/a", while "/a" and a path without a slash give "/".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The check for the slash keeps "/a/bc" from counting as inside "/a/b". A folder is not inside
// itself, so takeNames tests for equality separately.
bool isInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Moves path (a file, or a folder with every name under it) to other;
// returns the names moved, with their nodes.
Names takeNames(Names* names, const std::string& path) {
  Names taken;
  for (auto at = names->begin(); at != names->end();) {
    if (at->first == path || isInside(at->first, path)) {
      taken[at->first] = at->second;
      at = names->erase(at);
    } else {
      ++at;
    }
  }
  return taken;
}

// Swaps the leading from for to in each name: with from "/d/a" and to "/d/b", "/d/a/x" becomes
// "/d/b/x". Every name in taken must start with from. A name already there is overwritten.
void putNames(Names* names, const Names& taken, const std::string& from, const std::string& to) {
  for (const auto& name : taken) (*names)[to + name.first.substr(from.size())] = name.second;
}

// Used while reading the record, when checking it and when listing the nodes of a path, so that
// all three agree on what a change does to the names.
void applyNameChange(Names* names, const NameChange& change) {
  const FileEvent& e = *change.event;
  switch (e.kind) {
    case FileOpened:
      (*names)[e.path] = change.createdNode;
      break;
    case NameRenamed: {
      Names moving = takeNames(names, e.path);
      // Taken out even when there is no exchange: a plain rename then simply drops the target's
      // old names. Both sets must be out before either is put back, or an exchange would mix them.
      Names replaced = takeNames(names, e.otherPath);
      putNames(names, moving, e.path, e.otherPath);
      if (e.exchange) putNames(names, replaced, e.otherPath, e.path);
      break;
    }
    case NameRemoved:
      // Only the name goes; the node stays in Replay::nodes, since a crash may still bring the
      // name back or another link may hold it. Removing a folder finds no entry and changes
      // nothing.
      names->erase(e.path);
      break;
    case NameLinked: {
      auto from = names->find(e.path);
      if (from != names->end()) (*names)[e.otherPath] = from->second;
      break;
    }
    default:
      break;
  }
}

void applyDataChange(Bytes* bytes, const DataChange& change) {
  const FileEvent& e = *change.event;
  if (e.kind == FileWritten) {
    const size_t end = static_cast<size_t>(change.offset) + e.data.size();
    // Writing past the end fills the gap with zeros: 4 bytes at offset 8 of an empty file give 12
    // bytes, the first 8 zero. This also happens when an earlier write is left out of a crash
    // state.
    if (bytes->size() < end) bytes->resize(end, 0);
    std::copy(e.data.begin(), e.data.end(), bytes->begin() + static_cast<long>(change.offset));
  } else if (e.kind == FileSizeSet || e.kind == FileOpened) {
    // Opened with O_TRUNC, a file is cut to nothing.
    bytes->resize(e.kind == FileOpened ? 0 : static_cast<size_t>(e.size), 0);
  } else if (e.kind == FileSizeAtLeast && bytes->size() < e.size) {
    bytes->resize(static_cast<size_t>(e.size), 0);
  }
}

// Finds the file by the name it has at this step, so names must already reflect all earlier
// events. The event is kept by address and must stay in place. Only the first problem is kept.
void addDataChange(Replay* replay, Names* names, size_t step, const FileEvent& e) {
  auto named = names->find(e.path);
  if (named == names->end()) {
    if (replay->problem.empty()) replay->problem = "a change of " + e.path + ", which no file had as its name";
    return;
  }
  FileNode& node = replay->nodes[static_cast<size_t>(named->second)];
  // The end is fixed here, before the change is applied, and not worked out again in a crash
  // state. Two appends of 3 bytes to a 10-byte file land at 10 and 13; if only the second
  // survives, bytes 10 to 12 are zero.
  DataChange change = {step, &e, e.offset == AtTheEnd ? node.current.size() : e.offset};
  applyDataChange(&node.current, change);
  node.changes.push_back(change);
}

// A copy between files is the write of the bytes the source has then.
void addCopy(Replay* replay, Names* names, size_t step, const FileEvent& e) {
  auto source = names->find(e.otherPath);
  if (source == names->end()) {
    if (replay->problem.empty()) replay->problem = "a copy from " + e.otherPath + ", which no file had as its name";
    return;
  }
  const Bytes& from = replay->nodes[static_cast<size_t>(source->second)].current;
  const size_t start = static_cast<size_t>(std::min<uint64_t>(e.sourceOffset, from.size()));
  // Both ends are held to the source's size: offset 8 and count 5 on a 10-byte source copy the 2
  // bytes from 8 to 10.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(e.sourceOffset + e.count, from.size()));
  FileEvent write = e;
  write.kind = FileWritten;
  write.data.assign(from.begin() + static_cast<long>(start), from.begin() + static_cast<long>(end));
  // Stored first, and the stored one passed on, because addDataChange keeps the address of the
  // event it gets; the local write is gone on return.
  replay->copies.push_back(write);
  addDataChange(replay, names, step, replay->copies.back());
}

void addNameChange(Replay* replay, Names* names, size_t step, const FileEvent& e, int createdNode) {
  NameChange change = {step, &e, createdNode, {folderOf(e.path)}};
  // A rename or link touches two folders, and durableNameChanges accepts a sync of either one.
  if (!e.otherPath.empty()) change.folders.push_back(folderOf(e.otherPath));
  applyNameChange(names, change);
  replay->nameChanges.push_back(change);
}

// Gives every event the file or names it changes, as the run went.
Replay readEvents(const FolderContents& before, const std::vector<FileEvent>& events) {
  Replay replay;
  for (const auto& file : before) {
    replay.initialNames[file.first] = static_cast<int>(replay.nodes.size());
    replay.nodes.push_back({file.second, {}, file.second});
  }
  Names names = replay.initialNames;
  // Syncs by the step they began at, which is what SyncEnded refers to. One without an end never
  // reaches replay.syncs and so makes nothing durable.
  std::map<size_t, Sync> begun;
  replay.steps = events.size();
  for (size_t step = 0; step < events.size(); ++step) {
    const FileEvent& e = events[step];
    switch (e.kind) {
      case FileOpened:
        // Opening a name that exists makes no new file; it matters only if it truncates, and then
        // it is a change of the bytes of the node already there.
        if (names.count(e.path)) {
          if (e.truncate) addDataChange(&replay, &names, step, e);
        } else if (e.create) {
          replay.nodes.push_back({Bytes(), {}, Bytes()});
          addNameChange(&replay, &names, step, e, static_cast<int>(replay.nodes.size() - 1));
        }
        break;
      case FileWritten:
      case FileSizeSet:
      case FileSizeAtLeast:
        addDataChange(&replay, &names, step, e);
        break;
      case FileCopied:
        addCopy(&replay, &names, step, e);
        break;
      case NameRenamed:
      case NameRemoved:
      case NameLinked:
        addNameChange(&replay, &names, step, e, -1);
        break;
      case SyncBegun: {
        Sync sync = {step, 0, -1, "", e.path.empty()};
        auto named = names.find(e.path);
        // The node is kept rather than the name, so a sync made under a temporary name still
        // counts after the file is renamed. A path that names no file is taken for a folder.
        if (named != names.end())
          sync.node = named->second;
        else
          sync.folder = e.path;
        begun[step] = sync;
        break;
      }
      case SyncEnded: {
        auto sync = begun.find(e.syncBegin);
        if (sync != begun.end()) {
          sync->second.end = step;
          replay.syncs.push_back(sync->second);
        }
        break;
      }
      case NotFollowed:
        if (replay.problem.empty()) replay.problem = e.what + " on " + e.path;
        break;
    }
  }
  // Swapping with an empty Bytes gives the memory back, which clear() need not do.
  for (FileNode& node : replay.nodes) Bytes().swap(node.current);
  return replay;
}

// The number of name changes known to be on the disk at a crash before
// step moment: those up to the last one a folder sync that ended covers.
size_t durableNameChanges(const Replay& replay, size_t moment) {
  size_t durable = 0;
  for (const Sync& sync : replay.syncs) {
    // Skips syncs not yet over at the moment and those of a single file, which say nothing about
    // names. A sync of everything has node -1 and passes.
    if (sync.end >= moment || sync.node >= 0) continue;
    for (size_t i = 0; i < replay.nameChanges.size() && replay.nameChanges[i].step < sync.begin; ++i) {
      const std::vector<std::string>& folders = replay.nameChanges[i].folders;
      // Raising the count to i + 1 makes all earlier changes durable too, whatever their folder,
      // since names survive in order. With change 0 in /a and change 1 in /b, a later sync of /b
      // alone gives 2.
      if (sync.everything || std::find(folders.begin(), folders.end(), sync.folder) != folders.end())
        durable = std::max(durable, i + 1);
    }
  }
  return durable;
}

// For a write at step 3 and a sync from step 4 to step 6, this holds from moment 7 on: at moment 6
// the end of the sync has not happened yet. A folder's sync has node -1 and matches no file.
bool isDurable(const Replay& replay, int node, const DataChange& change, size_t moment) {
  for (const Sync& sync : replay.syncs)
    if (sync.end < moment && sync.begin > change.step && (sync.everything || sync.node == node)) return true;
  return false;
}

// The subsets of the pending changes a power failure may keep.
std::vector<std::vector<bool>> keptSubsets(size_t pending) {
  std::vector<std::vector<bool>> subsets;
  if (pending <= MostPendingForAllSubsets) {
    // Each bit of the counter stands for one change: 2 pending give 4 subsets, 8 give 256. With
    // none pending there is still one, empty subset, so the durable state gets checked.
    for (size_t bits = 0; bits < (size_t{1} << pending); ++bits) {
      std::vector<bool> kept(pending);
      for (size_t i = 0; i < pending; ++i) kept[i] = (bits >> i) & 1;
      subsets.push_back(kept);
    }
    return subsets;
  }
  // Grows linearly instead of doubling: 9 pending give 10 leading runs and 9 with one left out.
  // Leaving out the last repeats a leading run, which checkState skips as seen.
  for (size_t first = 0; first <= pending; ++first) {
    std::vector<bool> kept(pending, false);
    std::fill(kept.begin(), kept.begin() + static_cast<long>(first), true);
    subsets.push_back(kept);
  }
  for (size_t left = 0; left < pending; ++left) {
    std::vector<bool> kept(pending, true);
    kept[left] = false;
    subsets.push_back(kept);
  }
  return subsets;
}

// One state of one file: its node (-1 missing) and the changes it has.
struct FileState {
  int node;
  std::vector<size_t> applied;  // indexes into the node's changes
  bool operator<(const FileState& other) const {
    return node != other.node ? node < other.node : applied < other.applied;
  }
};

struct Checker {
  const Replay* replay;
  const FolderContents* before;
  const FolderContents* after;
  CrashCheck* check;
  // mustBeAfter is part of the key because a state that was acceptable during the run may not be
  // at its end, and must then be judged again.
  std::set<std::tuple<std::string, bool, FileState>> seen;
};

std::string describeStep(const Replay& replay, const std::vector<FileEvent>& events, size_t moment) {
  if (moment == 0) return "before the run's first change";
  const FileEvent& e = events[moment - 1];
  // Indexed by the event's kind, so the texts must stay in the order of FileEventKind, with one
  // for each kind.
  static const char* const Kinds[] = {"opening", "a write to", "a copy into", "a cut of", "a growth of", "the rename of",
                                      "the removal of", "a link to", "the start of a sync of",
                                      "the end of a sync", "?"};
  return "after step " + std::to_string(moment) + " of " + std::to_string(replay.steps) + " (" + Kinds[e.kind] +
         (e.path.empty() ? std::string("") : " " + e.path) + ")";
}

void checkState(Checker* checker, const std::string& path, const FileState& state, bool mustBeAfter,
                const std::string& when) {
  // The same state turns up at many moments; it is judged and counted once, and a fault names the
  // first moment it was met at.
  if (!checker->seen.insert(std::make_tuple(path, mustBeAfter, state)).second) return;
  ++checker->check->states;
  const auto before = checker->before->find(path);
  const auto after = checker->after->find(path);
  bool whole;
  std::string found = "missing";
  if (state.node < 0) {
    // A missing file is fine if the run left it missing, or if it was missing before and the old
    // state is still allowed.
    whole = after == checker->after->end() || (!mustBeAfter && before == checker->before->end());
  } else {
    const FileNode& node = checker->replay->nodes[static_cast<size_t>(state.node)];
    Bytes bytes = node.base;
    for (size_t i : state.applied) applyDataChange(&bytes, node.changes[i]);
    whole = (after != checker->after->end() && bytes == after->second) ||
            (!mustBeAfter && before != checker->before->end() && bytes == before->second);
    found = std::to_string(bytes.size()) + " bytes, " +
            std::to_string(state.applied.size()) + " of its " + std::to_string(node.changes.size()) +
            " changes";
  }
  if (!whole && checker->check->faults.size() < MostFaultsKept)
    checker->check->faults.push_back(when + ": " + path + " can be left " + found + ", " +
                                     (mustBeAfter ? "not as the run left it" : "neither as it was nor as the run left it"));
}

// The states of path's file when the power fails before step moment.
void checkPowerFailure(Checker* checker, const std::vector<int>& nodeAfterNames, const std::string& path,
                       size_t moment, bool mustBeAfter, const std::string& when) {
  const Replay& replay = *checker->replay;
  size_t made = 0;
  while (made < replay.nameChanges.size() && replay.nameChanges[made].step < moment) ++made;
  std::set<int> nodes;
  // Name changes survive as a leading run, from the durable ones up to all made: with 1 durable of
  // 3 made, the path is looked up after 1, 2 and 3 changes. The set drops repeats of a node.
  for (size_t names = durableNameChanges(replay, moment); names <= made; ++names) nodes.insert(nodeAfterNames[names]);
  for (int node : nodes) {
    if (node < 0) {
      checkState(checker, path, {node, {}}, mustBeAfter, when);
      continue;
    }
    const std::vector<DataChange>& changes = replay.nodes[static_cast<size_t>(node)].changes;
    std::vector<size_t> durable, pending;
    // A sync that covers a change covers the file's earlier ones too, so durable is always a
    // leading run of the indexes and pending the rest.
    for (size_t i = 0; i < changes.size() && changes[i].step < moment; ++i)
      (isDurable(replay, node, changes[i], moment) ? durable : pending).push_back(i);
    for (const std::vector<bool>& kept : keptSubsets(pending.size())) {
      FileState state = {node, durable};
      for (size_t i = 0; i < pending.size(); ++i)
        if (kept[i]) state.applied.push_back(pending[i]);
      // The indexes must ascend: checkState applies them in this order, where a later write may
      // overlap an earlier one, and seen compares the lists element by element.
      std::sort(state.applied.begin(), state.applied.end());
      checkState(checker, path, state, mustBeAfter, when);
    }
  }
}

// Gives exactly one state for each moment, with every change made before it. Syncs play no part,
// and either the old or the new contents will do, even at the end.
void checkProcessCrash(Checker* checker, const std::vector<int>& nodeAfterNames, const std::string& path,
                       size_t moment, const std::string& when) {
  const Replay& replay = *checker->replay;
  size_t made = 0;
  while (made < replay.nameChanges.size() && replay.nameChanges[made].step < moment) ++made;
  FileState state = {nodeAfterNames[made], {}};
  if (state.node >= 0) {
    const std::vector<DataChange>& changes = replay.nodes[static_cast<size_t>(state.node)].changes;
    for (size_t i = 0; i < changes.size() && changes[i].step < moment; ++i) state.applied.push_back(i);
  }
  checkState(checker, path, state, false, when);
}

// The whole run replayed must give what it left.
std::string explainsTheRun(const Replay& replay, const FolderContents& after) {
  // Returns an empty string when the replay matches. Both directions are compared, so a file
  // missing from the replay and one too many are each reported; without this, the crash states
  // would rest on a wrong model.
  Names names = replay.initialNames;
  for (const NameChange& change : replay.nameChanges) applyNameChange(&names, change);
  FolderContents replayed;
  for (const auto& name : names) {
    const FileNode& node = replay.nodes[static_cast<size_t>(name.second)];
    Bytes bytes = node.base;
    for (const DataChange& change : node.changes) applyDataChange(&bytes, change);
    replayed[name.first] = bytes;
  }
  for (const auto& file : after) {
    auto found = replayed.find(file.first);
    if (found == replayed.end()) return "the record does not make " + file.first;
    if (found->second != file.second) return "the record does not give " + file.first + " its bytes";
  }
  for (const auto& file : replayed)
    if (!after.count(file.first)) return "the record leaves " + file.first + ", which the run did not";
  return "";
}

}  // namespace

// Keys are the folder as given plus "/" and the name, and are later matched with event paths as
// plain strings: "/a/" would give "/a//x", which never equals "/a/x".
FolderContents readFolderContents(const std::string& folder) {
  FolderContents contents;
  for (const std::string& name : listDirectory(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info;
    // lstat does not follow a link, so a symbolic link is neither folder nor regular file below
    // and cannot lead the recursion into a loop.
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const FolderContents inner = readFolderContents(path);
      contents.insert(inner.begin(), inner.end());
    } else if (S_ISREG(info.st_mode)) {
      contents[path] = readFile(path);
    }
  }
  return contents;
}

CrashCheck checkCrashStates(const FolderContents& before, const std::vector<FileEvent>& events,
                            const FolderContents& after, const std::vector<std::string>& files, CrashKind kind,
                            bool durableAtEnd) {
  CrashCheck check;
  const Replay replay = readEvents(before, events);
  check.problem = replay.problem.empty() ? explainsTheRun(replay, after) : replay.problem;
  // Returns with moments and states at 0, so a caller must look at problem before taking an empty
  // list of faults as success.
  if (!check.problem.empty()) return check;
  Checker checker = {&replay, &before, &after, &check, {}};
  for (const std::string& path : files) {
    // The node path names after each number of name changes.
    std::vector<int> nodeAfterNames;
    Names names = replay.initialNames;
    // Gives one entry more than there are name changes, as the entry is added before the loop
    // ends. If path names node 0, change 0 makes a temporary file as node 1 and change 1 renames
    // it to path, the list is 0, 0, 1.
    for (size_t made = 0;; ++made) {
      auto named = names.find(path);
      nodeAfterNames.push_back(named == names.end() ? -1 : named->second);
      if (made == replay.nameChanges.size()) break;
      applyNameChange(&names, replay.nameChanges[made]);
    }
    // A moment is a crash just before that step, so the last one, equal to steps, comes after the
    // whole run; only there can durableAtEnd demand the new contents.
    for (size_t moment = 0; moment <= replay.steps; ++moment) {
      const std::string when = describeStep(replay, events, moment);
      if (kind == ProcessCrash)
        checkProcessCrash(&checker, nodeAfterNames, path, moment, when);
      else
        checkPowerFailure(&checker, nodeAfterNames, path, moment, durableAtEnd && moment == replay.steps, when);
    }
  }
  check.moments = replay.steps + 1;
  return check;
}
