#include "palettize/run.h"

#include "common/large_buffer.h"

#include <cstdlib>
#include <cstring>

#include "palettize/bmp.h"
#include "palettize/quantize.h"

namespace {

constexpr size_t MessageBufferSize = 2048;
// A run killed while it writes leaves a file of this name and six more
// characters beside the output. The bitmap is small and easily made again,
// so it is not synced to disk before the rename.
const FileReplacementOptions OutputOptions = {".palettize-", false};

// Byte counts are printed as long long, 64 bits wide also on Windows (where
// long has 32), so that sizes beyond 32 bits show as they are.
static_assert(sizeof(long long) >= sizeof(int64_t), "byte counts are printed with %lld");

PalettizeFailure failed(PalettizeStatus status, int64_t byteCount = 0, const char* path = nullptr) {
  return PalettizeFailure{status, byteCount, path};
}

// The pixels are read this much at a time (whole rows, one at least) while
// the rows already read are converted.
const size_t PixelPiece = 1u << 20;

// A zero-byte request still yields a buffer; a size that size_t cannot hold
// is a failed allocation.
uint8_t* allocateBytes(int64_t size) {
  size_t count = static_cast<size_t>(size);
  if (size < 0 || static_cast<int64_t>(count) != size) return nullptr;
  return allocateLargeBuffer(count);
}

PalettizeFailure allocateBuffers(PalettizeState* state) {
  const BmpHeader& header = state->header;
  int64_t pixelBytes = inputPixelBytes(header.width, header.height);
  state->inputPixels = allocateBytes(pixelBytes);
  if (!state->inputPixels) return failed(BufferNotAllocated, pixelBytes);
  int64_t indexBytes = outputIndexBytes(header.width, header.height);
  state->outputIndices = allocateBytes(indexBytes);
  if (!state->outputIndices) return failed(BufferNotAllocated, indexBytes);
  return failed(PalettizeDone);
}

// Reads and converts the input.
PalettizeFailure readInputFile(PalettizeState* state) {
  state->inputFile = fopen(state->inputPath, "rb");
  if (!state->inputFile) return failed(InputNotOpened, 0, state->inputPath);
  PalettizeFailure failure = readBmpHeader(state->inputFile, state);
  if (failure.status == PalettizeDone) failure = readAndConvertPixels(state->inputFile, state);
  // Everything is read. Closed now, the input can be replaced by the output
  // (the same path), also on Windows, where an open file cannot be.
  fclose(state->inputFile);
  state->inputFile = nullptr;
  return failure;
}

// Opens the output once the picture is converted and commits it once every
// byte is written.
PalettizeFailure writeOutputFile(PalettizeState* state) {
  if (!beginFileReplacement(&state->output, state->outputPath))
    return failed(OutputNotOpened, 0, state->outputPath);
  const int64_t indexBytes = outputIndexBytes(state->header.width, state->header.height);
  reserveFileReplacementSpace(&state->output, PalmBitmapHeaderSize + static_cast<uint64_t>(indexBytes));
  if (!writePalmBitmap(state->output.stream, state) || !commitFileReplacement(&state->output))
    return failed(OutputNotWritten, 0, state->outputPath);
  return failed(PalettizeDone);
}

// "Fatal error: <message>." A message longer than the usual buffer (a long
// path) is formatted again into one of its size, or printed as far as it
// fitted if even that cannot be had.
void reportFailure(FILE* errors, const PalettizeFailure& failure) {
  char buffer[MessageBufferSize];
  int length = formatPalettizeFailure(failure, buffer, sizeof buffer);
  const char* message = buffer;
  char* longMessage = nullptr;
  if (length >= static_cast<int>(sizeof buffer)) {
    longMessage = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (longMessage) {
      formatPalettizeFailure(failure, longMessage, static_cast<size_t>(length) + 1);
      message = longMessage;
    }
  }
  fprintf(errors, "Fatal error: %s.\n", message);
  fflush(errors);
  free(longMessage);
}

}  // namespace

int formatPalettizeFailure(const PalettizeFailure& failure, char* text, size_t textSize) {
  long long byteCount = static_cast<long long>(failure.byteCount);
  switch (failure.status) {
    case PalettizeDone:
      return snprintf(text, textSize, "%s", "");
    case InputNotOpened:
    case OutputNotOpened:
      return snprintf(text, textSize, "Cannot open %s.", failure.path);
    case BmpHeaderShort:
      return snprintf(text, textSize, "Error reading %d x %d bytes.", static_cast<int>(BmpHeaderSize), 1);
    case BmpUnsupported:
      return snprintf(text, textSize, "Unsupported input format");
    case BufferNotAllocated:
      return snprintf(text, textSize, "Error allocating %lld bytes.", byteCount);
    case PixelsNotReached:
      return snprintf(text, textSize, "Error seeking!");
    case BmpPixelsShort:
      return snprintf(text, textSize, "Error reading %d x %lld bytes.", 1, byteCount);
    case OutputNotWritten:
      return snprintf(text, textSize, "Error writing %s.", failure.path);
  }
  return snprintf(text, textSize, "%s", "");
}

void initPalettizeState(PalettizeState* state, FILE* errorStream) {
  *state = PalettizeState{};
  initFileReplacement(&state->output, OutputOptions);
  state->errorStream = errorStream;
  state->rowConverter = convertRowWithCache;
  state->threadCount = 0;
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

PalettizeFailure readBmpHeader(FILE* in, PalettizeState* state) {
  uint8_t headerBytes[BmpHeaderSize];
  if (fread(headerBytes, BmpHeaderSize, 1, in) != 1) return failed(BmpHeaderShort);
  state->header = parseBmpHeader(headerBytes);
  const BmpHeader& header = state->header;
  if (!isSupportedBmpHeader(header)) return failed(BmpUnsupported);
  PalettizeFailure failure = allocateBuffers(state);
  if (failure.status != PalettizeDone) return failure;
  if (fseeko(in, static_cast<off_t>(header.pixelDataOffset), SEEK_SET) != 0 ||
      ftello(in) != header.pixelDataOffset)
    return failed(PixelsNotReached);
  return failed(PalettizeDone);
}

PalettizeFailure readAndConvertPixels(FILE* in, PalettizeState* state) {
  const BmpHeader& header = state->header;
  const unsigned threads = state->threadCount > 0 ? state->threadCount
                                                  : pictureThreadCount(header.width, header.height);
  const int64_t pixelBytes = inputPixelBytes(header.width, header.height);
  const size_t stride = bmpStride(header.width);
  // A picture without pixel bytes has every row read with one empty read.
  const uint32_t rowsPerPiece =
      stride == 0 ? header.height : stride >= PixelPiece ? 1 : static_cast<uint32_t>(PixelPiece / stride);
  RowConversion conversion;
  startRowConversion(&conversion, state->inputPixels, header.width, header.height, state->filterOn,
                     state->rowConverter, threads, state->outputIndices, 0);
  for (uint32_t row = 0; row < header.height;) {
    const uint32_t rows = header.height - row < rowsPerPiece ? header.height - row : rowsPerPiece;
    const size_t bytes = rows * stride;
    if (fread(state->inputPixels + row * stride, 1, bytes, in) != bytes) {
      finishRowConversion(&conversion, true);
      return failed(BmpPixelsShort, pixelBytes);
    }
    row += rows;
    publishRowsRead(&conversion, row);
  }
  finishRowConversion(&conversion, false);
  return failed(PalettizeDone);
}

bool writePalmBitmap(FILE* out, const PalettizeState* state) {
  uint16_t width = state->header.width;
  uint16_t height = state->header.height;
  uint8_t headerBytes[PalmBitmapHeaderSize];
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), headerBytes);
  size_t indexCount = static_cast<size_t>(outputIndexBytes(width, height));
  return fwrite(headerBytes, 1, sizeof headerBytes, out) == sizeof headerBytes &&
         (indexCount == 0 || fwrite(state->outputIndices, 1, indexCount, out) == indexCount);
}

void releaseRun(PalettizeState* state) {
  free(state->inputPixels);
  state->inputPixels = nullptr;
  free(state->outputIndices);
  state->outputIndices = nullptr;
  if (state->inputFile) fclose(state->inputFile);
  state->inputFile = nullptr;
  abandonFileReplacement(&state->output);
}

int runPalettize(PalettizeState* state, int argc, const char* const* argv) {
  if (!pickArguments(state, argc, argv)) {
    printUsage(state->errorStream);
    releaseRun(state);
    return 1;
  }
  PalettizeFailure failure = readInputFile(state);
  if (failure.status == PalettizeDone) failure = writeOutputFile(state);
  if (failure.status != PalettizeDone) reportFailure(state->errorStream, failure);
  releaseRun(state);
  return failure.status == PalettizeDone ? 0 : 1;
}
