// Saving and opening the document of a large import: the 4M-triangle scene of import_bench,
// run through the headless host in four ways, each in a child process of its own (the peak
// resident memory the kernel reports for the child is that run's alone):
//
//   import          --import scene.VARKO
//   import + save   --import scene.VARKO --save document.json
//   open            --open document.json
//   open + save     --open document.json --save again.json    (the round trip)
//
// Printed: the wall time and peak memory of each, the time of the save (import + save less
// the import), the size of the document against the scene file, whether the round trip gave
// the same bytes, and the ratios with their targets: the save takes at most the import's time
// and adds at most 25% to its peak memory, the document is at most 3x the scene file, and
// opening it takes at most the import's time, each with its verdict ("met" or "NOT MET").
// Every figure is the median of --repeat runs (default 3), the four runs taken in turn.
//
// Then a document whose container holds N = 100,000 entries (every kind of value, ids in no
// order) and one of 4N entries are each opened (host::LoadDocument, in a child process of its
// own): the open time grows linearly with the entries, so the ratio of the two is at most 4.4.
//
// With VARKO_BENCH_SMOKE set, the scene is a few dozen elements big, the container 1,000
// entries, and each run is made once: a check that the benchmark still works, its figures mean
// nothing.
//
// Usage: document_bench [--dir FOLDER] [--repeat N] [--plugin PATH]
//   --dir     where the scene and the documents are written (default: a new temporary folder,
//             removed at the end); a scene written there earlier is reused
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_abandon.h"
#include "bench_arguments.h"
#include "bench_child.h"
#include "bench_headless.h"
#include "bench_scenes.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "c4d.h"
#include "headless.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

constexpr double TARGET_SAVE_TIME = 1.0;    // save time / import time
constexpr double TARGET_SAVE_MEMORY = 0.25;  // peak(import + save) / peak(import) - 1
constexpr double TARGET_FILE_SIZE = 3.0;    // document bytes / scene bytes
constexpr double TARGET_OPEN_TIME = 1.0;    // open time / import time
constexpr double TARGET_CONTAINER_RATIO = 4.4;  // open time of 4N container entries / of N

struct ChildReport
{
  int exitCode = -1;
  double wallSeconds = 0;
  char failure[varko_bench::FAILURE_TEXT] = {};  // why the host run failed
};

struct Run
{
  double seconds = 0;
  double peakBytes = 0;
  bool ok = false;
  std::string failure;  // why the run failed
};

enum Kind
{
  kImport,
  kImportSave,
  kOpen,
  kOpenSave,
  kKindCount,
};
constexpr const char* KIND_NAMES[kKindCount] = {"import", "import + save", "open", "open + save"};

struct Paths
{
  std::string scene;
  std::string document;
  std::string again;
  std::string plugin;
};

// The headless host with these options, its console only echoed into a temporary file (not
// kept), so that the peak memory is the work's own.
ChildReport HeadlessInChild(Kind kind, const Paths& paths)
{
  std::FILE* sink = std::tmpfile();
  host::KeepConsoleLines(false);
  headless::Options options;
  options.pluginPath = paths.plugin;
  if (kind == kImport || kind == kImportSave)
    options.importFile = paths.scene;
  else
    options.openFile = paths.document;
  if (kind == kImportSave)
    options.saveFile = paths.document;
  if (kind == kOpenSave)
    options.saveFile = paths.again;
  options.output = sink ? sink : stdout;
  options.errors = sink ? sink : stderr;
  ChildReport report;
  const auto start = std::chrono::steady_clock::now();
  report.exitCode = headless::Run(options);
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (report.exitCode != 0)
    varko_bench::SetFailure(report.failure, varko_bench::HostFailure(sink, report.exitCode));
  return report;
}

Run Measure(Kind kind, const Paths& paths)
{
  Run run;
  ChildReport report;
  if (!varko_bench::RunInChild([&] { return HeadlessInChild(kind, paths); }, report, run.peakBytes, &run.failure))
    run.failure = "its child process failed: " + run.failure;
  else if (report.exitCode != 0)
    run.failure = report.failure;
  run.ok = run.failure.empty();
  run.seconds = report.wallSeconds;
  return run;
}

Run Median(std::vector<Run> runs)
{
  Run median;
  const auto failed = std::find_if(runs.begin(), runs.end(), [](const Run& run) { return !run.ok; });
  median.ok = failed == runs.end();
  if (!median.ok)
    median.failure = failed->failure;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  median.seconds = runs[runs.size() / 2].seconds;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.peakBytes < b.peakBytes; });
  median.peakBytes = runs[runs.size() / 2].peakBytes;
  return median;
}

bool SameBytes(const std::string& first, const std::string& second)
{
  std::ifstream a(first, std::ios::binary);
  std::ifstream b(second, std::ios::binary);
  if (!a || !b)
    return false;
  std::vector<char> blockA(1 << 20);
  std::vector<char> blockB(1 << 20);
  while (a && b)
  {
    a.read(blockA.data(), std::streamsize(blockA.size()));
    b.read(blockB.data(), std::streamsize(blockB.size()));
    if (a.gcount() != b.gcount() || !std::equal(blockA.begin(), blockA.begin() + a.gcount(), blockB.begin()))
      return false;
  }
  return a.eof() && b.eof();
}

void PrintRatio(const char* what, double value, double target, const char* unit)
{
  std::printf("  %-34s %7.2f%s (target at most %.2f%s) %s\n", what, value, unit, target, unit,
              varko_bench::Verdict(value <= target));
}

// A document whose container holds `entries` entries of every kind of value, their ids a
// permutation (so in no order).
bool WriteContainerDocument(const std::string& path, int entries)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << R"({"format":"c4dhost-document","version":1,"name":"container","path":"","container":{"id":0,"entries":[)";
  for (int i = 0; i < entries; ++i)
  {
    const long long id = (i * 7919LL) % entries;  // 7919 is a prime that divides no size used
    out << (i ? ",\n" : "\n") << R"({"id":)" << id << R"(,"type":)";
    switch (i % 5)
    {
      case 0: out << R"("float","value":)" << i << ".125}"; break;
      case 1: out << R"("int32","value":)" << i << "}"; break;
      case 2: out << R"("string","value":"entry )" << i << "\"}"; break;
      case 3: out << R"("vector","value":[)" << i << ",0.5,-1]}"; break;
      default: out << R"("container","value":{"id":)" << i << R"(,"entries":[{"id":1,"type":"int64","value":)" << i << "}]}}"; break;
    }
  }
  out << "]},\n" << R"("layers":[],"materials":[],"objects":[],"shaders":[]})" << "\n";
  return bool(out);
}

struct OpenReport
{
  bool opened = false;
  double seconds = 0;
};

// Opens the document in a child process of its own; the median open time of `repeat` runs,
// or a negative time when an open failed (a line on standard error says why).
double MedianOpenSeconds(const std::string& path, int repeat)
{
  std::vector<double> seconds;
  for (int run = 0; run < repeat; ++run)
  {
    OpenReport report;
    double peakBytes = 0;
    std::string failure;
    const bool ran = varko_bench::RunInChild(
        [&] {
          host::Reset();
          OpenReport made;
          const auto start = std::chrono::steady_clock::now();
          BaseDocument* document = host::LoadDocument(path);
          made.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          made.opened = document != nullptr;
          BaseDocument::Free(document);
          return made;
        },
        report, peakBytes, &failure);
    if (!ran || !report.opened)
    {
      std::fprintf(stderr, "document_bench: cannot open %s: %s\n", path.c_str(),
                   ran ? "the host refused it" : failure.c_str());
      return -1;
    }
    seconds.push_back(report.seconds);
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// The open time of a container of N and of 4N entries; false when a file could not be written
// or opened.
bool MeasureContainerOpen(const std::string& folder, int entries, int repeat)
{
  const std::string small = (fs::path(folder) / "container-n.json").string();
  const std::string large = (fs::path(folder) / "container-4n.json").string();
  if (!WriteContainerDocument(small, entries) || !WriteContainerDocument(large, 4 * entries))
  {
    std::fprintf(stderr, "document_bench: cannot write the container documents in %s\n", folder.c_str());
    return false;
  }
  const double smallSeconds = MedianOpenSeconds(small, repeat);
  const double largeSeconds = MedianOpenSeconds(large, repeat);
  const bool ok = smallSeconds > 0 && largeSeconds > 0;
  std::printf("container of %d entries: open %.3f s; of %d entries: open %.3f s%s\n", entries, smallSeconds, 4 * entries,
              largeSeconds, ok ? "" : "  FAILED");
  if (ok)
    PrintRatio("container open time 4N / N", largeSeconds / smallSeconds, TARGET_CONTAINER_RATIO, "");
  std::error_code ignored;
  fs::remove(small, ignored);
  fs::remove(large, ignored);
  return ok;
}

struct Arguments
{
  std::string folder;
  std::string plugin = headless::DefaultPluginPath();
  int repeat = 3;
};

constexpr const char* USAGE =
    "usage: document_bench [--dir FOLDER] [--repeat N] [--plugin PATH]\n"
    "Imports the 4M-triangle scene of import_bench, saves its document, opens it and saves it again,\n"
    "each in a child process, then opens containers of 100,000 and 400,000 entries, and prints the\n"
    "times, peak memory and ratios, each target with its verdict.\n"
    "  --dir FOLDER     where the scene and the documents are written (default: a new temporary\n"
    "                   folder, removed at the end); a scene written there earlier is used again\n"
    "  --repeat N       runs per median (1 to 1000, default 3)\n"
    "  --plugin PATH    the plug-in library to measure (default: the one of this build)\n"
    "With VARKO_BENCH_SMOKE=1 the scene and the containers are tiny, each runs once and the figures\n"
    "mean nothing. Exit codes: 0 done, 1 a run failed (a line says why) or the plug-in does not\n"
    "start, 2 wrong arguments.\n";

// Reads the command line; the exit code when the program ends here (--help, a refusal).
std::optional<int> ParseArguments(int argc, char** argv, Arguments& arguments)
{
  varko_bench::ArgumentReader reader("document_bench", USAGE);
  reader.Text("--dir", arguments.folder);
  reader.Text("--plugin", arguments.plugin);
  reader.Number("--repeat", arguments.repeat, 1, 1000);
  return reader.Read(argc, argv);
}
}  // namespace

int main(int argc, char** argv)
{
  Arguments arguments;
  if (const std::optional<int> end = ParseArguments(argc, argv, arguments))
    return *end;
  const bool temporary = varko_bench::PrepareRun(arguments.plugin, arguments.folder, "varko_document_bench");

  vf::SampleSize size = varko_bench::TriangleScene(4'000'000, false);
  std::string label = "tri-4M";
  int containerEntries = 100'000;
  if (varko_bench::SmokeRun())
  {
    std::printf("smoke run: the scene a few dozen elements big, the figures mean nothing\n");
    size = varko_bench::Tiny(size);
    label = "tiny";
    containerEntries = 1'000;
    arguments.repeat = 1;
  }
  Paths paths;
  paths.plugin = arguments.plugin;
  paths.scene = (fs::path(arguments.folder) / (label + ".VARKO")).string();
  paths.document = (fs::path(arguments.folder) / (label + ".json")).string();
  paths.again = (fs::path(arguments.folder) / (label + "-again.json")).string();
  vf::SampleSummary summary = vf::SummarizeSample(size);
  std::error_code error;
  errno = 0;
  if (!fs::exists(paths.scene, error) && !vf::WriteSampleSceneFile(size, paths.scene, &summary))
  {
    const std::string reason = std::strerror(errno);
    if (temporary)
      fs::remove_all(arguments.folder, error);
    varko_bench::Abandon("cannot write the scene " + paths.scene + ": " + reason);
  }
  const double sceneBytes = double(fs::file_size(paths.scene, error));

  std::vector<Run> runs[kKindCount];
  for (int round = 0; round < arguments.repeat; ++round)
  {
    for (int kind = 0; kind < kKindCount; ++kind)
      runs[kind].push_back(Measure(Kind(kind), paths));
  }
  Run median[kKindCount];
  bool ok = true;
  std::printf("plug-in %s, scene %s: %lld triangles, %.1f MB; medians of %d runs\n", arguments.plugin.c_str(),
              label.c_str(), (long long)summary.triangles, sceneBytes / 1e6, arguments.repeat);
  for (int kind = 0; kind < kKindCount; ++kind)
  {
    median[kind] = Median(runs[kind]);
    ok = ok && median[kind].ok;
    std::printf("  %-14s %8.2f s  peak %8.1f MB%s\n", KIND_NAMES[kind], median[kind].seconds,
                median[kind].peakBytes / 1e6, median[kind].ok ? "" : ("  FAILED: " + median[kind].failure).c_str());
  }
  // A failed run measured nothing: its ratios are no numbers and meet no target.
  const bool measured = ok;
  const double documentBytes = double(fs::file_size(paths.document, error));
  const double saveSeconds = median[kImportSave].seconds - median[kImport].seconds;
  const bool sameBytes = SameBytes(paths.document, paths.again);
  ok = ok && sameBytes;
  std::printf("  save %.2f s; document %.1f MB; open + save gives the same bytes: %s\n", saveSeconds,
              documentBytes / 1e6, sameBytes ? "yes" : "NO");
  const double importSeconds = median[kImport].seconds;
  const auto figure = [measured](double value) { return measured ? value : std::nan(""); };
  PrintRatio("save time / import time", figure(saveSeconds / importSeconds), TARGET_SAVE_TIME, "");
  PrintRatio("peak memory added by the save",
             figure((median[kImportSave].peakBytes / median[kImport].peakBytes - 1) * 100), TARGET_SAVE_MEMORY * 100,
             "%");
  PrintRatio("document size / scene size", figure(documentBytes / sceneBytes), TARGET_FILE_SIZE, "");
  PrintRatio("open time / import time", figure(median[kOpen].seconds / importSeconds), TARGET_OPEN_TIME, "");
  ok = MeasureContainerOpen(arguments.folder, containerEntries, arguments.repeat) && ok;

  if (temporary)
    fs::remove_all(arguments.folder, error);
  return ok ? 0 : 1;
}
