#include "palmdb/extract.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "common/file_replacement.h"
#include "common/palm_bitmap.h"
#include "palmdb/list.h"
#include "palmdb/png.h"

namespace {

const char ExtractUsage[] = "usage: palmdb extract [-f] FILE DIR\n";

struct ExtractRun {
  bool overwrite;
  const char* databasePath;
  const char* directory;
};

// True for -h; false with *usage set for anything that is not [-f] FILE DIR.
bool parseExtractArguments(int argc, const char* const* argv, ExtractRun* run, bool* usage) {
  run->overwrite = false;
  *usage = false;
  int at = 0;
  if (at < argc && (strcmp(argv[at], "-h") == 0 || strcmp(argv[at], "--help") == 0)) return true;
  if (at < argc && strcmp(argv[at], "-f") == 0) {
    run->overwrite = true;
    ++at;
  }
  if (at < argc && strcmp(argv[at], "--") == 0) ++at;
  else if (at < argc && argv[at][0] == '-' && argv[at][1] != '\0') at = argc;  // an unknown option
  if (argc - at != 2) {
    *usage = true;
    return false;
  }
  run->databasePath = argv[at];
  run->directory = argv[at + 1];
  return false;
}

bool statPath(const std::string& path, struct stat* status) {
  return stat(path.c_str(), status) == 0;
}

// Whether the name is taken, by a symbolic link too (even one leading
// nowhere).
bool nameExists(const std::string& path) {
  struct stat status;
#ifdef _WIN32
  return statPath(path, &status);
#else
  return lstat(path.c_str(), &status) == 0;
#endif
}

bool isDirectory(const std::string& path) {
  struct stat status;
  return statPath(path, &status) && (status.st_mode & S_IFMT) == S_IFDIR;
}

bool makeDirectory(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

// Whether two paths name one file; systems without inode numbers (Windows
// gives 0) never match.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return statPath(a, &first) && statPath(b, &second) && first.st_ino != 0 && first.st_ino == second.st_ino &&
         first.st_dev == second.st_dev;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  const char last = directory.empty() ? '/' : directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The base name of entry index: its index, or its type and id.
std::string entryBaseName(const Database& database, int32_t index) {
  const RecordBlock& block = *database.records[index];
  char text[32];
  if (!database.resourceDatabase) {
    snprintf(text, sizeof text, "%04d", static_cast<int>(index));
    return text;
  }
  snprintf(text, sizeof text, "-%u", static_cast<unsigned>(block.id));
  return fileNameSafe(block.type, 4) + text;
}

// How the warning names an entry: "record 3" or "resource 2 (Tbmp 1000)".
std::string entryDescription(const Database& database, int32_t index) {
  const RecordBlock& block = *database.records[index];
  char text[48];
  if (database.resourceDatabase)
    snprintf(text, sizeof text, "resource %d (%s %u)", static_cast<int>(index), fileNameSafe(block.type, 4).c_str(),
             static_cast<unsigned>(block.id));
  else
    snprintf(text, sizeof text, "record %d", static_cast<int>(index));
  return text;
}

void addEntryFiles(const char* label, const Database& database, int32_t index, EnvelopeCoder* coder,
                   std::set<std::string>* taken, std::vector<ExtractedFile>* files, FILE* errors) {
  const RecordBlock& block = *database.records[index];
  std::string base = entryBaseName(database, index);
  if (!taken->insert(lowerCase(base)).second) base += "@" + std::to_string(index);
  unsigned char head[PalmBitmapHeaderSize] = {};
  uint32_t originalSize = 0;
  const EnvelopeState state = examineEnvelope(coder, block, &originalSize, head, sizeof head);
  if (state == DamagedEnvelope)
    fprintf(errors, "palmdb extract: %s: %s: damaged envelope, extracted as stored\n", label,
            entryDescription(database, index).c_str());
  const bool restored = state == WholeEnvelope;
  const unsigned char* body = recordBody(&block);
  const size_t size = static_cast<size_t>(block.size);
  files->push_back({base + ".bin", restored ? RestoredEnvelope : StoredBytes, body, size, restored, originalSize});
  // The header alone decides, against the restored size: a bitmap too
  // large for a preview is never restored into memory.
  const PreviewRefusal preview = restored ? checkPreview(head, originalSize) : checkPreview(body, size);
  if (preview == PreviewMade) files->push_back({base + ".png", BitmapPreview, body, size, restored, originalSize});
}

// Refuses when a name exists in the folder (unless overwriting) or is the
// database itself; every such name is reported. A symbolic link is a name
// that exists, wherever it leads.
bool namesFree(const ExtractRun& run, const std::vector<ExtractedFile>& files, FILE* errors) {
  bool allFree = true;
  for (const ExtractedFile& file : files) {
    const std::string path = joinPath(run.directory, file.name);
    if (!nameExists(path)) continue;
    if (sameFile(path, run.databasePath)) {
      fprintf(errors, "palmdb extract: %s is the database itself\n", path.c_str());
      allFree = false;
    } else if (!run.overwrite) {
      fprintf(errors, "palmdb extract: %s exists (-f overwrites)\n", path.c_str());
      allFree = false;
    }
  }
  return allFree;
}

bool writePiece(void* context, const unsigned char* bytes, size_t size) {
  return fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

// The preview of the file's bitmap, restored into memory first when it is
// an envelope (checkPreview has bounded its size).
PreviewRefusal encodePreview(const ExtractedFile& file, EnvelopeCoder* coder, std::vector<unsigned char>* png) {
  if (!file.restored) return encodePalmBitmapPng(file.bytes, file.size, png);
  unsigned char* bitmap = static_cast<unsigned char*>(malloc(file.restoredSize > 0 ? file.restoredSize : 1));
  if (!bitmap) return EncodingFailed;
  const bool whole = restoreEnvelope(coder, file.bytes, static_cast<int32_t>(file.size), bitmap);
  const PreviewRefusal refusal = whole ? encodePalmBitmapPng(bitmap, file.restoredSize, png) : NotItsStatedSize;
  free(bitmap);
  return refusal;
}

// The file's bytes on out: as stored, restored a piece at a time, or the
// preview of its bitmap (*refusal saying why there is none).
bool writeContents(const ExtractedFile& file, EnvelopeCoder* coder, FILE* out, PreviewRefusal* refusal) {
  if (file.content == RestoredEnvelope)
    return restoreEnvelopeInPieces(coder, file.bytes, static_cast<int32_t>(file.size), writePiece, out);
  if (file.content == StoredBytes) return file.size == 0 || fwrite(file.bytes, 1, file.size, out) == file.size;
  std::vector<unsigned char> png;
  *refusal = encodePreview(file, coder, &png);
  return *refusal == PreviewMade && fwrite(png.data(), 1, png.size(), out) == png.size();
}

// The file takes the name's place: whatever stood there (with -f), a
// symbolic link included, is replaced and never followed, so that nothing
// is written outside the folder.
bool writeExtractedFile(const std::string& path, const ExtractedFile& file, EnvelopeCoder* coder, FILE* errors) {
  FileReplacement replacement;
  initFileReplacement(&replacement, FileReplacementOptions{".palmdb-", false, true});
  PreviewRefusal refusal = PreviewMade;
  const bool ok = beginFileReplacement(&replacement, path.c_str()) &&
                  writeContents(file, coder, replacement.stream, &refusal) && commitFileReplacement(&replacement);
  abandonFileReplacement(&replacement);
  if (refusal != PreviewMade)
    fprintf(errors, "palmdb extract: %s: %s\n", path.c_str(),
            describePreviewRefusal(refusal, file.bytes, file.size).c_str());
  else if (!ok)
    fprintf(errors, "palmdb extract: cannot write %s\n", path.c_str());
  return ok;
}

int extractInto(const ExtractRun& run, const std::vector<ExtractedFile>& files, EnvelopeCoder* coder, FILE* errors) {
  if (!isDirectory(run.directory) && !makeDirectory(run.directory)) {
    fprintf(errors, "palmdb extract: cannot create %s\n", run.directory);
    return 1;
  }
  if (!namesFree(run, files, errors)) return 1;
  for (const ExtractedFile& file : files) {
    const std::string path = joinPath(run.directory, file.name);
    if (!writeExtractedFile(path, file, coder, errors)) return 1;
  }
  return 0;
}

}  // namespace

std::vector<ExtractedFile> planExtraction(const char* label, const Database& database, EnvelopeCoder* coder,
                                          FILE* errors) {
  std::vector<ExtractedFile> files;
  if (database.hasAppInfo)
    files.push_back(
        {"appinfo.bin", StoredBytes, database.appInfo, static_cast<size_t>(database.appInfoSize), false, 0});
  if (database.hasSortInfo)
    files.push_back(
        {"sortinfo.bin", StoredBytes, database.sortInfo, static_cast<size_t>(database.sortInfoSize), false, 0});
  // Names already given, in lower case.
  std::set<std::string> taken;
  for (int32_t i = 0; i < database.recordCount; ++i) addEntryFiles(label, database, i, coder, &taken, &files, errors);
  return files;
}

int runExtract(int argc, const char* const* argv, FILE* out, FILE* errors) {
  ExtractRun run;
  bool usage = false;
  if (parseExtractArguments(argc, argv, &run, &usage)) {
    fputs(ExtractUsage, out);
    return 0;
  }
  if (usage) {
    fputs(ExtractUsage, errors);
    return 2;
  }
  Database database;
  initDatabase(&database);
  int status = 1;
  if (loadStoredDatabase("extract", run.databasePath, &database, errors)) {
    EnvelopeCoder coder;
    initEnvelopeCoder(&coder);
    const std::vector<ExtractedFile> files = planExtraction(run.databasePath, database, &coder, errors);
    status = extractInto(run, files, &coder, errors);
    releaseEnvelopeCoder(&coder);
  }
  releaseDatabase(&database);
  return status;
}
