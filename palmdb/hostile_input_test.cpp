// Hostile input: databases whose envelopes claim or hold far more than a
// record, and bitmaps that claim far more pixels than they hold. Every run
// ends with its result or a message and its status, in bounded memory,
// never with an abort.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/palm_bitmap.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool Sanitized = true;
#else
const bool Sanitized = false;
#endif
#else
const bool Sanitized = false;
#endif

const uint32_t MiB = 1 << 20;

// A Palm bitmap header as palettize writes it.
Bytes bitmapHeader(uint16_t width, uint16_t height) {
  Bytes header(PalmBitmapHeaderSize);
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), header.data());
  return header;
}

// A resource database of the given resources, all of type Tbmp from id 1000.
Bytes resources(const std::vector<Bytes>& bodies) {
  TestDatabase described;
  described.resource = true;
  for (size_t i = 0; i < bodies.size(); ++i)
    described.records.push_back({bodies[i], 0, 0, "Tbmp", static_cast<uint16_t>(1000 + i)});
  return buildDatabase(described);
}

uint64_t fileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The messages without the lines the address sanitizer adds when an
// allocation fails ("==PID==WARNING: ...").
std::string withoutSanitizerWarnings(const std::string& errors) {
  std::string kept;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    end = end == std::string::npos ? errors.size() : end + 1;
    if (errors.compare(at, 2, "==") != 0) kept += errors.substr(at, end - at);
    at = end;
  }
  return kept;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }
  std::string dir;
};

// Each run under an address-space limit far below what the files claim
// (the old restore into memory ended in std::bad_alloc and SIGABRT), its
// peak memory measured.
TEST_F(HostileInput, BombsEndInBoundedMemory) {
  const uint32_t claimed = 128 * MiB;
  const Bytes claimingMuch = envelope(claimed, zlibStreamOfZeros({}, claimed));
  // The same 128 MiB behind a claim of 1.
  const Bytes holdingMore = envelope(MiB, Bytes(claimingMuch.begin() + 16, claimingMuch.end()));
  const Bytes bitmap = bitmapHeader(4096, 4096);  // the largest preview
  const uint32_t bitmapSize = PalmBitmapHeaderSize + 4096 * 4096;
  const Bytes largestPreview = envelope(bitmapSize, zlibStreamOfZeros(bitmap, bitmapSize));
  const Bytes beyond = bitmapHeader(8192, 8192);
  const uint32_t beyondSize = PalmBitmapHeaderSize + 8192 * 8192;
  const Bytes beyondPreview = envelope(beyondSize, zlibStreamOfZeros(beyond, beyondSize));
  Bytes claimingPixels = bitmapHeader(32768, 32767);  // a gigabyte claimed, a kilobyte held
  claimingPixels.resize(1024);
  writeFile(dir + "/claims.prc", resources({claimingMuch, claimingMuch}));
  writeFile(dir + "/holds.prc", resources({holdingMore}));
  writeFile(dir + "/preview.prc", resources({largestPreview}));
  writeFile(dir + "/beyond.prc", resources({beyondPreview}));
  writeFile(dir + "/claims.bitmap", claimingPixels);

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    long long addressSpace;
    int status;
    std::string errors;
    std::string inOutput;  // a piece of what it lists
  };
  const Case cases[] = {
      // Checked as they go by: listed with their size, nothing held.
      {"list of records claiming 128 MiB each", {"list", "claims.prc"}, 96LL * MiB, 0, "", " 134217728 "},
      // Inflating stops at the claim: the record is damaged.
      {"list of a stream holding more than its claim", {"list", "holds.prc"}, 96LL * MiB, 0, "", "damaged envelope"},
      // Written a piece at a time.
      {"extract of records claiming 128 MiB each", {"extract", "claims.prc", "out"}, 96LL * MiB, 0, "", ""},
      {"extract of a stream holding more than its claim", {"extract", "holds.prc", "out"}, 96LL * MiB, 0,
       "palmdb extract: holds.prc: resource 0 (Tbmp 1000): damaged envelope, extracted as stored\n", ""},
      // 64 MiB of indices: written, but no preview.
      {"extract of a bitmap too large to preview", {"extract", "beyond.prc", "out"}, 96LL * MiB, 0, "", ""},
      // The bitmap fits, the preview's 50 MiB of scan lines do not.
      {"extract of a preview without the memory for it", {"extract", "preview.prc", "out"}, 48LL * MiB, 1,
       "palmdb extract: out/Tbmp-1000.png: out of memory for the preview\n", ""},
      {"png of a bitmap claiming a gigabyte", {"png", "claims.bitmap", "claims.png"}, 96LL * MiB, 1,
       "palmdb png: claims.bitmap: claims 32768 x 32767 pixels, more than the 16777216 (4096 x 4096) a preview is "
       "made of\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(dir + "/out");
    ProgramOptions options;
    options.folder = dir;
    options.captureOutput = true;
    // The address sanitizer needs far more address space for itself: it
    // is given a limit on each allocation instead.
    const char* asanOptions = getenv("ASAN_OPTIONS");
    const std::string savedOptions = asanOptions ? asanOptions : "";
    if (Sanitized)
      setenv("ASAN_OPTIONS", (savedOptions + ":max_allocation_size_mb=" + std::to_string(c.addressSpace / MiB - 8)).c_str(),
             1);
    else
      options.addressSpaceLimit = c.addressSpace;
    options.peakPath = dir + ".peak";
    const FinishedProgram run = runProgram(PALMDB_BINARY, c.arguments, options);
    if (Sanitized) setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(withoutSanitizerWarnings(run.errors), c.errors);
    EXPECT_NE(run.output.find(c.inOutput), std::string::npos) << run.output;
    if (!Sanitized) {
      EXPECT_LT(run.peakResidentKiB, 40 * 1024);
    }
  }
  EXPECT_FALSE(fileExists(dir + "/claims.png"));
}

// What extract wrote of them: every restored byte, the bomb as stored.
TEST_F(HostileInput, ExtractWritesWhatTheEnvelopesHold) {
  const uint32_t claimed = 64 * MiB;
  const Bytes claimingMuch = envelope(claimed, zlibStreamOfZeros({}, claimed));
  const Bytes holdingMore = envelope(MiB, Bytes(claimingMuch.begin() + 16, claimingMuch.end()));
  const Bytes beyond = bitmapHeader(8192, 8192);
  const uint32_t beyondSize = PalmBitmapHeaderSize + 8192 * 8192;
  const Bytes beyondPreview = envelope(beyondSize, zlibStreamOfZeros(beyond, beyondSize));
  writeFile(dir + "/db.prc", resources({claimingMuch, holdingMore, beyondPreview}));
  ProgramOptions options;
  options.folder = dir;
  const FinishedProgram run = runProgram(PALMDB_BINARY, {"extract", "db.prc", "out"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(listDirectory(dir + "/out"), (std::vector<std::string>{"Tbmp-1000.bin", "Tbmp-1001.bin", "Tbmp-1002.bin"}));
  EXPECT_EQ(fileSize(dir + "/out/Tbmp-1000.bin"), claimed);
  EXPECT_EQ(readFile(dir + "/out/Tbmp-1001.bin"), holdingMore);
  EXPECT_EQ(fileSize(dir + "/out/Tbmp-1002.bin"), beyondSize);
  const Bytes start = readFile(dir + "/out/Tbmp-1000.bin");
  EXPECT_EQ(start, Bytes(claimed, 0));
}

}  // namespace
