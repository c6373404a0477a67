// recsqueeze against the least any program must do: the same record bodies
// compressed at level 9 (or inflated) by one reused zlib stream.
//
//   recsqueeze_bench [directory] [runs] [keep]
//
// Builds two reproducible record databases in directory (default /tmp),
// runs the program on each, compressing and then restoring, and prints the
// best of runs timings with their ratio to the bare loop and to the program
// with one thread (recsqueeze_single), and the program's peak memory against
// twice the file size plus 1 MiB plus its threads' zlib state.
//
// The program is timed as a whole process: start, reading the file, the
// work, writing the file safely (temporary file, sync, rename) and exit. The
// bare loop it is held against is timed the same way, as the process
// recsqueeze_bare, which reads the same file with one read, runs the loop
// and writes the bodies to a new file, and nothing more; the target applies
// to that ratio: with two cores or more the program's workers must bring it
// to 0.6, with one core (no worker thread made) to 1.15. The loop alone, timed in
// memory inside this process, is printed beside it to show what the start
// and the file work cost.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "recsqueeze/record_pool.h"
#include "tests/support/programs.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct Random {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  uint32_t below(uint32_t limit) { return next() % limit; }
};

// Text from a small vocabulary, interleaved with runs of binary data of
// varying randomness, as a skin or dictionary database holds.
Bytes mixedBody(Random* random, size_t size) {
  static const char* const Words[] = {"keyboard", "palm",  "record", "the",   "of",     "layout", "hexagon",
                                       "colour",   "label", "key",    "shift", "symbol", "a",      "database",
                                       "bitmap",   "pixel", "row",    "and",   "index",  "resource"};
  Bytes body;
  body.reserve(size);
  while (body.size() < size) {
    if (random->below(3) != 0) {
      size_t words = 3 + random->below(20);
      for (size_t w = 0; w < words; ++w) {
        const char* word = Words[random->below(sizeof Words / sizeof Words[0])];
        body.insert(body.end(), word, word + strlen(word));
        body.push_back(random->below(8) == 0 ? '\n' : ' ');
      }
    } else {
      size_t run = 8 + random->below(120);
      uint32_t spread = 1u << random->below(9);  // 1 to 256 different values
      for (size_t i = 0; i < run; ++i) body.push_back(static_cast<unsigned char>(random->below(spread)));
    }
  }
  body.resize(size);
  return body;
}

void appendU32BE(Bytes* out, uint32_t value) {
  unsigned char bytes[4];
  writeU32BE(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

Bytes buildFile(const std::vector<Bytes>& bodies) {
  Bytes file(DatabaseHeaderSize, 0);
  memcpy(file.data(), "Benchmark", 9);
  memcpy(file.data() + TypeField, "DATAbnch", 8);
  file.push_back(static_cast<unsigned char>(bodies.size() >> 8));
  file.push_back(static_cast<unsigned char>(bodies.size()));
  uint32_t offset = static_cast<uint32_t>(RecordListOffset + bodies.size() * RecordEntrySize);
  for (size_t i = 0; i < bodies.size(); ++i) {
    appendU32BE(&file, offset);
    appendU32BE(&file, static_cast<uint32_t>(i));  // attributes 0, unique id i
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const Bytes& body : bodies) file.insert(file.end(), body.begin(), body.end());
  return file;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(2);
  }
}

Bytes readFile(const std::string& path) {
  Bytes bytes;
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(in);
  return bytes;
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bare loop: level 9, one stream reset for every body, output room the
// body's length, as the program gives it.
double bareCompress(const std::vector<Bytes>& bodies, size_t* kept) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  deflateInit(&stream, 9);
  Bytes out(65536);
  double start = seconds();
  *kept = 0;
  for (const Bytes& body : bodies) {
    deflateReset(&stream);
    stream.next_in = const_cast<unsigned char*>(body.data());
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(body.size());
    if (deflate(&stream, Z_FINISH) == Z_STREAM_END) ++*kept;
  }
  double elapsed = seconds() - start;
  deflateEnd(&stream);
  return elapsed;
}

// The bare restoring loop: every envelope's stream inflated by one reset
// stream into a buffer of the stored size.
double bareInflate(const std::vector<Bytes>& envelopes) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  inflateInit(&stream);
  Bytes out(65536);
  double start = seconds();
  for (const Bytes& body : envelopes) {
    if (body.size() < 16) continue;
    inflateReset(&stream);
    stream.next_in = const_cast<unsigned char*>(body.data() + 16);
    stream.avail_in = static_cast<uInt>(body.size() - 16);
    stream.next_out = out.data();
    stream.avail_out = readU32BE(body.data() + 8);
    inflate(&stream, Z_FINISH);
  }
  double elapsed = seconds() - start;
  inflateEnd(&stream);
  return elapsed;
}

struct ProgramRun {
  double seconds;
  long peakKiB;
  int status;
};

// The program is started by a launcher process forked before the bench
// builds its data: a child's peak memory counts the memory of the process
// it was forked from, and the launcher's is small.
struct Launcher {
  int requests;  // the program, its arguments, each ended by a zero byte, then an empty one
  int replies;   // one ProgramRun per request
};

void launcherLoop(int requests, int replies) {
  std::string buffer;
  char c;
  while (read(requests, &c, 1) == 1) {
    if (c != '\0' || buffer.empty() || buffer.back() != '\0') {
      buffer.push_back(c);
      continue;
    }
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t i = 0; i < buffer.size(); ++i)
      if (buffer[i] == '\0') {
        arguments.push_back(buffer.substr(start, i - start));
        start = i + 1;
      }
    buffer.clear();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    ProgramRun run = {0, 0, -1};
    double begin = seconds();
    pid_t child = fork();
    if (child == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
      run.seconds = seconds() - begin;
      run.peakKiB = usage.ru_maxrss;
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (write(replies, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) break;
  }
  _exit(0);
}

Launcher startLauncher() {
  int toLauncher[2];
  int fromLauncher[2];
  if (pipe(toLauncher) != 0 || pipe(fromLauncher) != 0) exit(2);
  if (fork() == 0) {
    close(toLauncher[1]);
    close(fromLauncher[0]);
    launcherLoop(toLauncher[0], fromLauncher[1]);
  }
  close(toLauncher[0]);
  close(fromLauncher[1]);
  return Launcher{toLauncher[1], fromLauncher[0]};
}

ProgramRun runProgram(const Launcher& launcher, const std::vector<std::string>& arguments) {
  std::string request;
  for (const std::string& argument : arguments) request += argument + '\0';
  request += '\0';
  ProgramRun run = {0, 0, -1};
  if (write(launcher.requests, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
      read(launcher.replies, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) {
    fprintf(stderr, "the launcher failed\n");
    exit(2);
  }
  return run;
}

std::vector<Bytes> bodiesOf(const Bytes& file) {
  std::vector<Bytes> bodies;
  FILE* stream = tmpfile();
  fwrite(file.data(), 1, file.size(), stream);
  rewind(stream);
  Database database;
  initDatabase(&database);
  LoadFailure failure;
  if (readDatabase(stream, &database, &failure))
    for (int32_t i = 0; i < database.recordCount; ++i) {
      const RecordBlock* block = database.records[i];
      bodies.emplace_back(recordBody(block), recordBody(block) + block->size);
    }
  releaseDatabase(&database);
  fclose(stream);
  return bodies;
}

// What one worker's coder holds: a level-9 deflate stream (its window,
// hash chains and pending buffer, about 262 KiB), an inflate stream with
// its 32 KiB window, and the 65,000-byte output buffer.
const double CoderStateKiB = 384;

struct Timings {
  double inMemory;   // the bare loop in this process
  ProgramRun bare;   // recsqueeze_bare
  ProgramRun best;   // recsqueeze
  ProgramRun single; // recsqueeze_single
};

void report(const char* what, const Timings& t, size_t largerFile) {
  const int threads = machineThreadCount();
  const double limitKiB =
      (2.0 * static_cast<double>(largerFile) + 1048576.0) / 1024.0 + (threads > 1 ? threads * CoderStateKiB : 0);
  printf("  %-9s bare loop %7.3f s   recsqueeze %7.3f s (%d threads)   ratio %.3f (target <= %.2f)\n", what,
         t.bare.seconds, t.best.seconds, threads, t.best.seconds / t.bare.seconds, threads > 1 ? 0.6 : 1.15);
  printf("  %-9s one thread %7.3f s, ratio %.3f; recsqueeze takes %.3f of its time\n", "", t.single.seconds,
         t.single.seconds / t.bare.seconds, t.best.seconds / t.single.seconds);
  printf("  %-9s peak %ld KiB of %.0f KiB allowed (one thread %ld KiB, the bare loop %ld KiB)\n", "",
         t.best.peakKiB, limitKiB, t.single.peakKiB, t.bare.peakKiB);
  printf("  %-9s (the loop alone in memory %.3f s: recsqueeze %.3f times that, the bare process %.3f)\n", "",
         t.inMemory, t.best.seconds / t.inMemory, t.bare.seconds / t.inMemory);
}

// Runs the program (or its one-thread twin) on path; keeps the run when it
// is the best so far.
void timeProgram(const Launcher& launcher, const char* binary, const std::string& path, bool restoring,
                 ProgramRun* best) {
  std::vector<std::string> arguments = {binary, "-n", path};
  if (restoring) arguments.insert(arguments.begin() + 2, "-u");
  ProgramRun run = runProgram(launcher, arguments);
  if (run.status != 0) fprintf(stderr, "%s failed with status %d\n", binary, run.status);
  if (run.seconds < best->seconds) *best = run;
}

// Times runs of the bare loop in memory, the bare process, recsqueeze and
// recsqueeze_single, one after the other in every round, each on a fresh
// copy of input; keeps the best of each. The file is left as recsqueeze
// wrote it.
void timeRounds(const Launcher& launcher, const std::string& path, const Bytes& input, bool restoring,
                const std::vector<Bytes>& bodies, int runs, Timings* t) {
  const std::string barePath = path + ".bare";
  t->inMemory = 1e9;
  t->bare = {1e9, 0, 0};
  t->best = {1e9, 0, 0};
  t->single = {1e9, 0, 0};
  for (int i = 0; i < runs; ++i) {
    size_t kept = 0;
    double seconds = restoring ? bareInflate(bodies) : bareCompress(bodies, &kept);
    if (seconds < t->inMemory) t->inMemory = seconds;

    writeFile(path, input);
    unlink(barePath.c_str());
    std::vector<std::string> arguments = {RECSQUEEZE_BARE_BINARY, path, barePath};
    if (restoring) arguments.insert(arguments.begin() + 1, "-u");
    ProgramRun run = runProgram(launcher, arguments);
    if (run.status != 0) fprintf(stderr, "recsqueeze_bare failed with status %d\n", run.status);
    if (run.seconds < t->bare.seconds) t->bare = run;
    unlink(barePath.c_str());

    timeProgram(launcher, RECSQUEEZE_SINGLE_BINARY, path, restoring, &t->single);
    const Bytes single = readFile(path);
    writeFile(path, input);
    timeProgram(launcher, RECSQUEEZE_BINARY, path, restoring, &t->best);
    if (readFile(path) != single) fprintf(stderr, "recsqueeze and recsqueeze_single wrote different files\n");
  }
}

void benchmark(const Launcher& launcher, const char* name, const std::vector<Bytes>& bodies, const std::string& directory, int runs,
               bool keep) {
  const Bytes original = buildFile(bodies);
  const std::string path = directory + "/recsqueeze_bench_" + name + ".pdb";
  printf("%s: %zu records, %zu bytes\n", name, bodies.size(), original.size());

  size_t kept = 0;
  bareCompress(bodies, &kept);
  Timings t;
  timeRounds(launcher, path, original, false, bodies, runs, &t);
  const Bytes packed = readFile(path);
  printf("  compressed to %zu bytes (%zu of %zu records kept in an envelope)\n", packed.size(), kept, bodies.size());
  report("compress", t, original.size());

  const std::vector<Bytes> envelopes = bodiesOf(packed);
  timeRounds(launcher, path, packed, true, envelopes, runs, &t);
  if (readFile(path) != original) fprintf(stderr, "restoring did not give back the original file\n");
  report("restore", t, original.size());
  // Kept compressed for profiling the program by hand.
  if (keep) writeFile(path, packed); else unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Launcher launcher = startLauncher();
  const std::string directory = argc > 1 ? argv[1] : "/tmp";
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  const bool keep = argc > 3 && strcmp(argv[3], "keep") == 0;

  Random random = {0x9E3779B97F4A7C15ull};
  std::vector<Bytes> large;
  for (int i = 0; i < 10000; ++i) large.push_back(mixedBody(&random, 4096));
  benchmark(launcher, "large", large, directory, runs, keep);

  std::vector<Bytes> small;
  for (int i = 0; i < 65535; ++i) small.push_back(mixedBody(&random, 100 + random.below(101)));
  benchmark(launcher, "small", small, directory, runs, keep);
  return 0;
}
