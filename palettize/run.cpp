#include "palettize/run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "palettize/bmp.h"
#include "palettize/quantize.h"

namespace {

constexpr size_t MessageBufferSize = 2048;
// The temporary output's name inside the output's directory; mkstemp fills
// in the X's. A short name of its own, so that it fits wherever the output's
// name fits.
constexpr char TemporaryName[] = ".palettize-XXXXXX";

// Byte counts are printed as long long, 64 bits wide also on Windows (where
// long has 32), so that sizes beyond 32 bits show as they are.
static_assert(sizeof(long long) >= sizeof(int64_t), "byte counts are printed with %lld");

// A zero-byte request still yields a buffer; a size that size_t cannot hold
// is a failed allocation.
uint8_t* allocateBytes(int64_t size) {
  size_t count = static_cast<size_t>(size);
  if (size < 0 || static_cast<int64_t>(count) != size) return nullptr;
  return static_cast<uint8_t*>(malloc(count > 0 ? count : 1));
}

BmpHeader readInput(PalettizeState* state) {
  state->inputFile = fopen(state->inputPath, "rb");
  if (!state->inputFile) fatalError(state, "Cannot open %s.", state->inputPath);

  uint8_t headerBytes[BmpHeaderSize];
  if (fread(headerBytes, BmpHeaderSize, 1, state->inputFile) != 1)
    fatalError(state, "Error reading %d x %d bytes.", static_cast<int>(BmpHeaderSize), 1);
  BmpHeader header = parseBmpHeader(headerBytes);
  if (!isSupportedBmpHeader(header)) fatalError(state, "Unsupported input format");

  int64_t pixelBytes = inputPixelBytes(header.width, header.height);
  state->inputPixels = allocateBytes(pixelBytes);
  if (!state->inputPixels)
    fatalError(state, "Error allocating %lld bytes.", static_cast<long long>(pixelBytes));
  int64_t indexBytes = outputIndexBytes(header.width, header.height);
  state->outputIndices = allocateBytes(indexBytes);
  if (!state->outputIndices)
    fatalError(state, "Error allocating %lld bytes.", static_cast<long long>(indexBytes));

  // One seek and one read for the whole pixel array.
  if (fseeko(state->inputFile, static_cast<off_t>(header.pixelDataOffset), SEEK_SET) != 0 ||
      ftello(state->inputFile) != header.pixelDataOffset)
    fatalError(state, "Error seeking!");
  size_t count = static_cast<size_t>(pixelBytes);
  if (fread(state->inputPixels, 1, count, state->inputFile) != count)
    fatalError(state, "Error reading %d x %lld bytes.", 1, static_cast<long long>(pixelBytes));
  // Everything is read. Closed now, the input can be replaced by the output
  // (the same path), also on Windows, where an open file cannot be.
  fclose(state->inputFile);
  state->inputFile = nullptr;
  return header;
}

#ifdef _WIN32

// Creates the temporary output beside the output path. GetTempFileNameA
// creates the file, so the name is ours alone; it is opened in binary mode
// like every file here. A directory or a read-only file at the output path
// is refused, as opening it for writing would be.
void openOutput(PalettizeState* state) {
  const char* path = state->outputPath;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    fatalError(state, "Cannot open %s.", path);

  // The directory part, up to the last separator or drive colon; "." if none.
  size_t directoryLength = 0;
  for (size_t i = 0; path[i]; ++i)
    if (path[i] == '/' || path[i] == '\\' || path[i] == ':') directoryLength = i + 1;
  char directory[MAX_PATH];
  if (directoryLength == 0) {
    memcpy(directory, ".", 2);
  } else {
    if (directoryLength >= sizeof directory) fatalError(state, "Cannot open %s.", path);
    memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
  }
  char* name = static_cast<char*>(malloc(MAX_PATH));
  if (!name) fatalError(state, "Error allocating %lld bytes.", static_cast<long long>(MAX_PATH));
  if (GetTempFileNameA(directory, "plt", 0, name) == 0) {
    free(name);
    fatalError(state, "Cannot open %s.", path);
  }
  state->temporaryPath = name;
  state->outputFile = fopen(name, "wb");
  if (!state->outputFile) fatalError(state, "Cannot open %s.", path);
}

// rename() does not replace an existing file on Windows.
bool replaceFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

bool replaceFile(const char* from, const char* to) { return rename(from, to) == 0; }

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Creates the temporary output beside the file that the output path names,
// with the mode that opening the output for writing would have left it: an
// existing file's own, else the usual mode for new files. A device or pipe
// (such as /dev/stdout) cannot be replaced by renaming and is written
// directly; a symbolic link is followed, so that the file it points to is
// replaced and the link stays.
void openOutput(PalettizeState* state) {
  const char* path = state->outputPath;
  struct stat existing;
  bool exists = stat(path, &existing) == 0;
  // What opening the output itself for writing would refuse.
  if (exists && (S_ISDIR(existing.st_mode) || access(path, W_OK) != 0))
    fatalError(state, "Cannot open %s.", path);
  if (exists && !S_ISREG(existing.st_mode)) {
    state->outputFile = fopen(path, "wb");
    if (!state->outputFile) fatalError(state, "Cannot open %s.", path);
    return;
  }
  mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~currentUmask();
  struct stat link;
  if (exists && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    state->linkTarget = realpath(path, nullptr);
    if (!state->linkTarget) fatalError(state, "Cannot open %s.", path);
  }
  const char* target = state->linkTarget ? state->linkTarget : path;

  const char* slash = strrchr(target, '/');
  size_t directoryLength = slash ? static_cast<size_t>(slash - target) + 1 : 0;
  size_t nameSize = directoryLength + sizeof TemporaryName;
  char* name = static_cast<char*>(malloc(nameSize));
  if (!name) fatalError(state, "Error allocating %lld bytes.", static_cast<long long>(nameSize));
  memcpy(name, target, directoryLength);
  memcpy(name + directoryLength, TemporaryName, sizeof TemporaryName);

  int descriptor = mkstemp(name);
  if (descriptor < 0) {
    free(name);
    fatalError(state, "Cannot open %s.", path);
  }
  state->temporaryPath = name;
  fchmod(descriptor, mode);
  state->outputFile = fdopen(descriptor, "wb");
  if (!state->outputFile) {
    close(descriptor);
    fatalError(state, "Cannot open %s.", path);
  }
}

#endif

void writeBytes(PalettizeState* state, const uint8_t* bytes, size_t count) {
  if (count > 0 && fwrite(bytes, 1, count, state->outputFile) != count)
    fatalError(state, "Error writing %s.", state->outputPath);
}

// Writes the header and the indices, each as one write, and puts the file in
// place of the output only when all of it reached the disk's cache.
void writeOutput(PalettizeState* state, const BmpHeader& header) {
  uint8_t headerBytes[PalmBitmapHeaderSize];
  writePalmBitmapHeader(makePalmBitmapHeader(header.width, header.height), headerBytes);
  writeBytes(state, headerBytes, sizeof headerBytes);
  writeBytes(state, state->outputIndices,
             static_cast<size_t>(outputIndexBytes(header.width, header.height)));
  if (fflush(state->outputFile) != 0) fatalError(state, "Error writing %s.", state->outputPath);
  FILE* file = state->outputFile;
  state->outputFile = nullptr;
  if (fclose(file) != 0) fatalError(state, "Error writing %s.", state->outputPath);
  if (!state->temporaryPath) return;  // written straight to a device or pipe
  const char* target = state->linkTarget ? state->linkTarget : state->outputPath;
  if (!replaceFile(state->temporaryPath, target)) fatalError(state, "Error writing %s.", state->outputPath);
  free(state->temporaryPath);
  state->temporaryPath = nullptr;
}

void convertPicture(PalettizeState* state, const BmpHeader& header) {
  convertPicture(state->inputPixels, header, state->filterOn, state->rowConverter,
                 state->outputIndices);
}

}  // namespace

void convertPicture(const uint8_t* pixels, const BmpHeader& header, bool filterOn,
                    RowConverter rowConverter, uint8_t* indices) {
  size_t stride = bmpStride(header.width);
  for (size_t r = 0; r < header.height; ++r) {
    size_t outputRow = header.height - 1 - r;
    rowConverter(pixels + r * stride, header.width, indices + outputRow * header.width, filterOn);
  }
}

void convertBmpInMemory(const uint8_t* file, size_t size, bool filterOn, RowConverter rowConverter,
                        MemoryConversion* result) {
  *result = MemoryConversion{};
  if (size < BmpHeaderSize) {
    result->failure = BmpHeaderShort;
    return;
  }
  BmpHeader header = parseBmpHeader(file);
  if (!isSupportedBmpHeader(header)) {
    result->failure = BmpUnsupported;
    return;
  }
  int64_t pixelBytes = inputPixelBytes(header.width, header.height);
  if (header.pixelDataOffset < 0) {
    result->failure = BmpSeekFailed;
    return;
  }
  // A seek past the end succeeds; the read then finds nothing there.
  uint64_t offset = static_cast<uint64_t>(header.pixelDataOffset);
  uint64_t available = offset <= size ? size - offset : 0;
  if (available < static_cast<uint64_t>(pixelBytes)) {
    result->failure = BmpPixelsShort;
    result->byteCount = pixelBytes;
    return;
  }
  int64_t indexBytes = outputIndexBytes(header.width, header.height);
  int64_t outputBytes = static_cast<int64_t>(PalmBitmapHeaderSize) + indexBytes;
  result->output = allocateBytes(outputBytes);
  if (!result->output) {
    result->failure = BmpAllocationFailed;
    result->byteCount = indexBytes;
    return;
  }
  result->outputSize = static_cast<size_t>(outputBytes);
  writePalmBitmapHeader(makePalmBitmapHeader(header.width, header.height), result->output);
  convertPicture(file + (pixelBytes > 0 ? offset : 0), header, filterOn, rowConverter,
                 result->output + PalmBitmapHeaderSize);
}

void initPalettizeState(PalettizeState* state, FILE* errorStream) {
  *state = PalettizeState{};
  state->errorStream = errorStream;
  state->rowConverter = convertRow;
}

bool pickArguments(PalettizeState* state, int argc, const char* const* argv) {
  if (argc == 2) {
    // Two arguments are always the two paths, even "-f x".
    state->inputPath = argv[0];
    state->outputPath = argv[1];
    return true;
  }
  if (argc == 3) {
    if (argv[0][0] == '-') {
      state->filterOn = strcmp(argv[0], "-f") == 0;
      state->inputPath = argv[1];
      state->outputPath = argv[2];
    } else {
      state->inputPath = argv[0];
      state->outputPath = argv[1];
    }
    return true;
  }
  return false;
}

void printUsage(FILE* out) {
  fputs("palettize [-f] inFileName outFileName.\n"
        "The -f parameter tries to remove black pixels due to svg artefacts.\n"
        "\n",
        out);
}

void releaseRun(PalettizeState* state) {
  free(state->inputPixels);
  state->inputPixels = nullptr;
  free(state->outputIndices);
  state->outputIndices = nullptr;
  if (state->inputFile) fclose(state->inputFile);
  state->inputFile = nullptr;
  if (state->outputFile) fclose(state->outputFile);
  state->outputFile = nullptr;
  if (state->temporaryPath) remove(state->temporaryPath);
  free(state->temporaryPath);
  state->temporaryPath = nullptr;
  free(state->linkTarget);
  state->linkTarget = nullptr;
}

void fatalError(PalettizeState* state, const char* format, ...) {
  char buffer[MessageBufferSize];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  const char* message = buffer;
  // A long path does not fit the usual buffer: format it again into one of
  // its size, or print what fitted if even that cannot be had.
  char* longMessage = nullptr;
  if (length >= static_cast<int>(sizeof buffer)) {
    longMessage = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (longMessage) {
      vsnprintf(longMessage, static_cast<size_t>(length) + 1, format, again);
      message = longMessage;
    }
  }
  va_end(again);
  fprintf(state->errorStream, "Fatal error: %s.\n", message);
  fflush(state->errorStream);
  free(longMessage);
  releaseRun(state);
  exit(1);
}

int runPalettize(PalettizeState* state, int argc, const char* const* argv) {
  if (!pickArguments(state, argc, argv)) {
    printUsage(state->errorStream);
    releaseRun(state);
    return 1;
  }
  BmpHeader header = readInput(state);
  openOutput(state);
  convertPicture(state, header);
  writeOutput(state, header);
  releaseRun(state);
  return 0;
}
