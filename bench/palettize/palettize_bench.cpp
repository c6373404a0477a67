// Measures palettize on a reproducible 4096 x 4096 photographic-like picture
// (smooth gradients plus noise, so that the one-entry cache almost never
// hits) against, in the same run: reading the input and writing an output
// of the same size (palettize_floor), with large buffers as palettize's and
// with buffers faulted in page by page; the same program with the plain 256-entry scan; Pillow's
// quantize with the same palette and no dithering; ImageMagick's -remap
// without dithering. Prints times, peak memory, how many pixels the general
// remappers map to a colour other than the nearest, and the targets.
//
// Usage: palettize_bench [work-folder [size]]
// Without a work folder it works in a new temporary one and removes it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "palettize/bmp.h"
// --- conversion in this process: search paths and threads
#include "palettize/quantize.h"
#include "palettize/reference.h"
#include "palettize/rows.h"
// --- end
#include "common/palette.h"
#include "common/palm_bitmap.h"
#include "tests/support/programs.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Measure {
  bool ran;
  int status;
  double seconds;
  double peakMiB;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a program with its standard output and error discarded.
Measure runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  fflush(stdout);
  double start = now();
  pid_t child = fork();
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measure m;
  m.seconds = now() - start;
  m.ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

Measure bestOf(int times, const std::vector<std::string>& arguments) {
  Measure best = runProgram(arguments);
  for (int i = 1; i < times && best.status == 0; ++i) {
    Measure m = runProgram(arguments);
    if (m.seconds < best.seconds) best = m;
  }
  return best;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

Bytes readFile(const std::string& path) {
  Bytes bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  fclose(f);
  return bytes;
}

// Smooth gradients that cross the palette's cells in every direction, plus
// noise of up to 12 levels a channel from a fixed pseudo-random sequence.
Bytes makePicture(int size) {
  uint32_t stride = bmpStride(static_cast<uint16_t>(size));
  Bytes bmp(BmpHeaderSize + static_cast<size_t>(stride) * static_cast<size_t>(size), 0);
  writeBmpHeader(static_cast<uint16_t>(size), static_cast<uint16_t>(size), bmp.data());
  const double pi = 3.14159265358979;
  std::vector<double> across[3], down[3];
  for (int c = 0; c < 3; ++c) {
    across[c].resize(static_cast<size_t>(size));
    down[c].resize(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
      double t = static_cast<double>(i) / size;
      across[c][static_cast<size_t>(i)] = 70 * std::sin(2 * pi * (t * (1.3 + 0.6 * c) + 0.2 * c));
      down[c][static_cast<size_t>(i)] = 55 * std::cos(2 * pi * (t * (0.9 + 0.5 * c) + 0.3 * c));
    }
  }
  uint32_t random = 2024;
  for (int stored = 0; stored < size; ++stored) {
    uint8_t* row = &bmp[BmpHeaderSize + static_cast<size_t>(stored) * stride];
    for (int x = 0; x < size; ++x) {
      for (int c = 0; c < 3; ++c) {
        random = random * 1664525u + 1013904223u;
        int noise = static_cast<int>((random >> 16) % 25) - 12;
        double v = 128 + across[c][static_cast<size_t>(x)] + down[c][static_cast<size_t>(stored)] + noise;
        row[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return bmp;
}

bool programWorks(const std::vector<std::string>& arguments) {
  Measure m = runProgram(arguments);
  return m.ran && m.status == 0;
}

std::string findImageMagick() {
  // The real program, not a wrapper that an earlier PATH entry may hold.
  for (const char* candidate : {"/usr/bin/convert", "/usr/bin/magick", "/usr/local/bin/magick"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

std::string findPillowPython() {
  for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (access(candidate, X_OK) == 0 && programWorks({candidate, "-c", "import PIL"})) return candidate;
  return "";
}

std::string pillowVersion(const std::string& python) {
  std::string command = python + " -c 'import PIL; print(PIL.__version__)' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char line[64] = "";
  if (p) {
    if (!fgets(line, sizeof line, p)) line[0] = '\0';
    pclose(p);
  }
  std::string version = line;
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

// Pixels whose palette colour differs from the nearest one's.
double differingShare(const Bytes& exactIndices, const uint8_t* colours, bool coloursAreIndices) {
  size_t count = exactIndices.size(), differing = 0;
  for (size_t i = 0; i < count; ++i) {
    const PaletteEntry& e = PalmPalette[exactIndices[i]];
    uint8_t r, g, b;
    if (coloursAreIndices) {
      const PaletteEntry& o = PalmPalette[colours[i]];
      r = o.red, g = o.green, b = o.blue;
    } else {
      r = colours[3 * i], g = colours[3 * i + 1], b = colours[3 * i + 2];
    }
    if (r != e.red || g != e.green || b != e.blue) ++differing;
  }
  return count ? 100.0 * static_cast<double>(differing) / static_cast<double>(count) : 0;
}

// The pixel bytes of a binary PPM (P6, maxval 255), or nothing.
const uint8_t* ppmPixels(const Bytes& ppm, size_t pixels) {
  size_t pos = 0;
  int fields = 0;
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return nullptr;
  pos = 2;
  while (fields < 3 && pos < ppm.size()) {
    while (pos < ppm.size() && isspace(ppm[pos])) ++pos;
    if (pos < ppm.size() && ppm[pos] == '#') {
      while (pos < ppm.size() && ppm[pos] != '\n') ++pos;
      continue;
    }
    while (pos < ppm.size() && isdigit(ppm[pos])) ++pos;
    ++fields;
  }
  ++pos;  // the single white-space byte before the pixels
  if (pos + 3 * pixels > ppm.size()) return nullptr;
  return &ppm[pos];
}

void printRow(const char* name, const Measure& m, const std::string& note) {
  printf("  %-50s %8.3f s %9.1f MiB  %s\n", name, m.seconds, m.peakMiB, note.c_str());
}

std::string format(const char* fmt, double a) {
  char text[128];
  snprintf(text, sizeof text, fmt, a);
  return text;
}

// --- conversion in this process: search paths and threads
// The picture's rows converted in this process, best of three: each search
// path on one thread, then the chosen path on the threads the picture gets.
// The run converts its rows on one thread, so the last line estimates the
// run with its conversion done the threaded way.
double timeRows(const Bytes& bmp, bool filterOn, unsigned threads, Bytes* indices) {
  BmpHeader header = parseBmpHeader(bmp.data());
  const uint8_t* pixels = bmp.data() + header.pixelDataOffset;
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    double start = now();
    convertRowsInParallel(pixels, header.width, header.height, filterOn, convertRowWithCache, threads,
                          indices->data());
    best = std::min(best, now() - start);
  }
  return best;
}

void printConversionInProcess(const std::string& input, size_t pixels, double io, const Measure& fast,
                              const Measure& fastFiltered) {
  Bytes bmp = readFile(input);
  if (bmp.size() < BmpHeaderSize) return;
  BmpHeader header = parseBmpHeader(bmp.data());
  Bytes indices(pixels), threaded(pixels);
  SearchPath chosen = selectedSearchPath();
  printf("conversion in this process (rows only, no reading or writing):\n");
  const char* names[] = {"portable", "SSE2", "AVX2"};
  for (SearchPath path : {SearchPortable, SearchSse2, SearchAvx2}) {
    if (!selectSearchPath(path)) continue;
    double seconds = timeRows(bmp, false, 1, &indices);
    printf("  %-50s %8.3f s  %.2f ns a pixel\n", (std::string("search path ") + names[path] + ", one thread").c_str(),
           seconds, 1e9 * seconds / static_cast<double>(pixels ? pixels : 1));
  }
  selectSearchPath(chosen);
  unsigned threads = pictureThreadCount(header.width, header.height);
  for (bool filterOn : {false, true}) {
    double one = timeRows(bmp, filterOn, 1, &indices);
    double many = timeRows(bmp, filterOn, threads, &threaded);
    const Measure& run = filterOn ? fastFiltered : fast;
    // The program converts on every core; the same run on one thread differs
    // only by the conversion's time.
    double estimate = run.seconds - many + one;
    printf("  %-50s %8.3f s  (one thread %.3f s), %s\n",
           (std::string("rows in ") + std::to_string(threads) + " threads, " + names[chosen] + (filterOn ? " -f" : "")).c_str(),
           many, one, threaded == indices ? "same indices" : "INDICES DIFFER");
    printf("  %-50s %8.3f s  %.2fx the read-and-write floor\n",
           (std::string("palettize") + (filterOn ? " -f" : "") + " on one thread (estimated)").c_str(), estimate,
           estimate / io);
  }
}
// --- end

}  // namespace

int main(int argc, char** argv) {
  // Big blocks straight from and back to the system, so that the memory
  // the benchmark held is gone before it starts the programs it measures.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  std::string work;
  if (argc > 1) {
    work = argv[1];
    mkdir(work.c_str(), 0700);
  } else {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/palettize-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      perror("mkdtemp");
      return 1;
    }
    work = name.data();
  }
  int size = argc > 2 ? atoi(argv[2]) : 4096;
  if (size < 1 || size > 65535) {
    fprintf(stderr, "size must be 1 to 65535\n");
    return 1;
  }
  const std::string input = work + "/photo.bmp";
  const std::string empty = work + "/empty.bmp";
  {
    // Freed before anything is measured: a child's peak memory counts
    // what the benchmark holds when it forks.
    Bytes picture = makePicture(size);
    Bytes paletteRgb, palettePpm;
    std::string ppmHeader = "P6\n256 1\n255\n";
    palettePpm.assign(ppmHeader.begin(), ppmHeader.end());
    for (const PaletteEntry& e : PalmPalette) {
      for (uint8_t v : {e.red, e.green, e.blue}) {
        paletteRgb.push_back(v);
        palettePpm.push_back(v);
      }
    }
    if (!writeFile(input, picture) || !writeFile(empty, makePicture(0)) ||
        !writeFile(work + "/palette.rgb", paletteRgb) || !writeFile(work + "/palette.ppm", palettePpm)) {
      fprintf(stderr, "cannot write into %s\n", work.c_str());
      return 1;
    }
  }
  const size_t pixels = static_cast<size_t>(size) * static_cast<size_t>(size);
  const double bufferMiB =
      static_cast<double>(inputPixelBytes(static_cast<uint16_t>(size), static_cast<uint16_t>(size)) +
                          outputIndexBytes(static_cast<uint16_t>(size), static_cast<uint16_t>(size))) /
      (1024.0 * 1024.0);

  printf("palettize benchmark: %d x %d photographic-like 24-bit BMP (gradients plus noise), in %s\n",
         size, size, work.c_str());
  // The floor for any converter: reading the input and writing an output of
  // palettize's size, as a process (palettize_floor); once with its buffers
  // allocated as palettize's, once faulted in page by page, as the floor was
  // first measured (the page faults were then most of it).
  const std::string outputBytes = std::to_string(PalmBitmapHeaderSize + pixels);
  // The runs of a few hundredths of a second vary with how soon the system
  // finds huge pages: the best of more of them.
  const int quickRuns = 7;
  const double io = bestOf(quickRuns, {FLOOR_BINARY, input, work + "/io.bin", outputBytes}).seconds;
  const double ioPlain = bestOf(3, {FLOOR_BINARY, "-plain", input, work + "/io.bin", outputBytes}).seconds;
  Measure scan = runProgram({BASELINE_BINARY, input, work + "/scan.bin"});
  Measure scanFiltered = runProgram({BASELINE_BINARY, "-f", input, work + "/scan-f.bin"});
  Measure fast = bestOf(quickRuns, {PALETTIZE_BINARY, input, work + "/fast.bin"});
  Measure fastFiltered = bestOf(quickRuns, {PALETTIZE_BINARY, "-f", input, work + "/fast-f.bin"});
  Measure overhead = bestOf(quickRuns, {PALETTIZE_BINARY, empty, work + "/empty.bin"});
  std::string python = findPillowPython();
  Measure pillow{false, -1, 0, 0};
  if (!python.empty())
    pillow = bestOf(3, {python, PILLOW_SCRIPT, input, work + "/palette.rgb", work + "/pillow.raw"});
  std::string magick = findImageMagick();
  Measure imageMagick{false, -1, 0, 0};
  if (!magick.empty())
    imageMagick = runProgram({magick, input, "-dither", "None", "-remap", work + "/palette.ppm",
                              "ppm:" + work + "/magick.ppm"});

  Bytes exact = readFile(work + "/fast.bin");
  bool same = exact == readFile(work + "/scan.bin") && !exact.empty();
  bool sameFiltered = readFile(work + "/fast-f.bin") == readFile(work + "/scan-f.bin");
  Bytes exactIndices(exact.begin() + (exact.empty() ? 0 : static_cast<long>(PalmBitmapHeaderSize)), exact.end());

  printf("  %-50s %8.3f s\n", "read input + write output of the same size", io);
  printf("  %-50s %8.3f s\n", "  the same, buffers faulted in page by page", ioPlain);
  printRow("linear scan, one-entry cache (baseline)", scan, "");
  printRow("linear scan -f", scanFiltered, "");
  double ratio = scan.seconds / fast.seconds, ratioFiltered = scanFiltered.seconds / fastFiltered.seconds;
  printRow("palettize", fast, format("%.1fx faster than the scan", ratio) + (same ? ", same output" : ", OUTPUT DIFFERS"));
  printRow("palettize -f", fastFiltered,
           format("%.1fx faster than the scan", ratioFiltered) + (sameFiltered ? ", same output" : ", OUTPUT DIFFERS"));
  printRow("palettize on a 0 x 0 picture (process alone)", overhead, "");

  if (python.empty()) {
    printf("  Pillow: not found (Debian package python3-pil)\n");
  } else {
    Bytes remapped = readFile(work + "/pillow.raw");
    std::string note = remapped.size() == pixels
                           ? format("%.2f%% of pixels not the nearest colour", differingShare(exactIndices, remapped.data(), true))
                           : "no output";
    printRow(("Pillow " + pillowVersion(python) + " quantize, fixed palette, no dither").c_str(), pillow, note);
  }
  if (magick.empty()) {
    printf("  ImageMagick: not found (Debian package imagemagick)\n");
  } else {
    Bytes remapped = readFile(work + "/magick.ppm");
    const uint8_t* colours = ppmPixels(remapped, pixels);
    std::string note = colours && imageMagick.status == 0
                           ? format("%.2f%% of pixels not the nearest colour", differingShare(exactIndices, colours, false))
                           : "failed";
    printRow(("ImageMagick " + magick + " -dither None -remap").c_str(), imageMagick, note);
  }

  // --- conversion in this process: search paths and threads
  printf("  %-50s %8.2fx, %.2fx with -f\n", "palettize / read-and-write floor", fast.seconds / io,
         fastFiltered.seconds / io);
  printf("  %-50s %8.2fx, %.2fx with -f\n", "  to the floor with buffers faulted page by page", fast.seconds / ioPlain,
         fastFiltered.seconds / ioPlain);
  printConversionInProcess(input, pixels, io, fast, fastFiltered);
  // --- end

  printf("targets:\n");
  auto target = [](bool met, const std::string& text) { printf("  [%s] %s\n", met ? " ok " : "MISS", text.c_str()); };
  target(same && ratio >= 12, format("at least 12x the linear scan without -f: %.1fx", ratio));
  target(sameFiltered && ratioFiltered >= 12, format("at least 12x the linear scan with -f: %.1fx", ratioFiltered));
  target(fast.seconds <= 1.3 * ioPlain && fastFiltered.seconds <= 1.3 * ioPlain,
         format("at most 1.3x the read-and-write floor, its buffers faulted page by page: %.2fx",
                fast.seconds / ioPlain) +
             format(", %.2fx with -f", fastFiltered.seconds / ioPlain));
  target(fast.seconds <= 1.3 * io && fastFiltered.seconds <= 1.3 * io,
         format("at most 1.3x the read-and-write floor, its buffers as palettize's: %.2fx", fast.seconds / io) +
             format(", %.2fx with -f", fastFiltered.seconds / io));
  if (pillow.status == 0)
    target(fast.seconds < pillow.seconds && fastFiltered.seconds < pillow.seconds,
           format("faster than Pillow: %.2fx", pillow.seconds / fast.seconds) +
               format(" (%.2fx with -f)", pillow.seconds / fastFiltered.seconds));
  if (imageMagick.status == 0)
    target(fast.seconds < imageMagick.seconds && fastFiltered.seconds < imageMagick.seconds,
           format("faster than ImageMagick: %.1fx", imageMagick.seconds / fast.seconds) +
               format(" (%.1fx with -f)", imageMagick.seconds / fastFiltered.seconds));
  double peak = std::max(fast.peakMiB, fastFiltered.peakMiB);
  double extra = peak - overhead.peakMiB - bufferMiB;
  target(extra <= 1.0, format("peak memory within the two buffers + 1 MiB: %.1f MiB peak", peak) +
                           format(" - %.1f MiB for the process alone", overhead.peakMiB) +
                           format(" - %.1f MiB buffers", bufferMiB) + format(" = %.2f MiB", extra) +
                           format(" (%.2f MiB above the buffers in all)", peak - bufferMiB));
  // Files in a folder named on the command line are left for a look.
  if (argc <= 1)
  for (const char* name : {"/photo.bmp", "/empty.bmp", "/palette.rgb", "/palette.ppm", "/io.bin", "/scan.bin",
                           "/scan-f.bin", "/fast.bin", "/fast-f.bin", "/empty.bin", "/pillow.raw", "/magick.ppm"})
    unlink((work + name).c_str());
  if (argc <= 1) rmdir(work.c_str());
  return same && sameFiltered ? 0 : 1;
}
