// Import at scale: the headless host starts the plug-in module and imports scenes that the
// project's generator writes, in pairs whose second scene is four times the first in one
// dimension, so that a step whose cost grows faster than the scene shows in the ratio.
//
//   family      options                   small           large
//   triangles   default                   1M triangles    4M triangles
//   triangles   optimisation off          1M triangles    4M triangles
//   elements    grouped by element        20k elements    80k elements
//   layers      default                   4k layers       16k layers      (16k elements)
//   materials   default                   4k materials    16k materials   (16k elements)
//   n-gons      default, 5 to 8 corners   1M triangles    4M triangles
//   lights      default                   10k lights      40k lights      (all mapped, half on parts)
//
// Every import runs in a child process of its own, so the peak resident memory the kernel
// reports for the child (wait4) is that import's alone. Per scene it prints the wall time of the
// host run (start of the plug-in, read, build, optimise, end), the peak memory per byte of the
// scene file (target: at most 2 with the default options, at most 3 grouped by element; none
// with the optimisation off) and the phase times of the import's own timing log; per pair the
// ratio time(large) / time(small) (target: at most 4.4). The reader is set against one plain
// read of the same file into freshly allocated memory (open, allocate, read, close), also in a
// child: "File Load Time" of the timing log divided by that time (target: at most 1.3). Every
// target is printed with its verdict ("met" or "NOT MET"), and the last line counts them.
//
// Every figure is the median of --repeat runs (default 3), the scenes taken in turn, so that a
// busy moment of a shared machine does not decide it.
//
// Usage: import_bench [--dir FOLDER] [--repeat N] [--only FAMILY] [--plugin PATH] [--small-only]
//   --dir         where the scene files are written (default: a new temporary folder, removed at
//                 the end); existing files of the right size are reused
//   --only        run only the pairs whose family name starts with this text
//   --plugin      the plug-in module to load (default: the one of this build)
//   --small-only  leave out the large scene of every pair (a quick run)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

// Preset 1002 of world container 1027288 holds the options the import uses.
constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
constexpr Int32 GROUP_BY_MATERIAL = 12104;
constexpr Int32 GROUP_BY_LAYER = 12103;
constexpr Int32 GROUP_BY_ELEMENT = 12110;
constexpr Int32 OPTIMIZE = 12501;
constexpr Int32 UNTRIANGULATE = 12510;

constexpr double TARGET_RATIO = 4.4;
constexpr double TARGET_READER = 1.3;
constexpr double TARGET_PEAK_DEFAULT = 2.0;     // peak memory / file size, default options
constexpr double TARGET_PEAK_BY_ELEMENT = 3.0;  // the same, grouped by element

// The phases of the import's timing log, in its order.
constexpr std::array<const char*, 12> PHASES = {
    "File Load Time:",       "Prepare File Time:", "Matrix Create Time:",   "Polygons Create Time:",
    "Objects Create Time:",  "Lights Create Time:", "Cameras Create Time:", "Hierarchy Clean Time:",
    "Optimizing Time:",      "Sort Time:",          "Refresh Time:",        "Total Run Time:",
};
constexpr std::array<const char*, 12> PHASE_SHORT = {"load", "prepare", "matrix", "polygons", "objects", "lights",
                                                     "cameras", "clean", "optimize", "sort", "refresh", "total"};
constexpr size_t LOAD_PHASE = 0;

enum class Options
{
  Default,
  OptimisationOff,
  ByElement,
};

struct Scene
{
  std::string label;
  vf::SampleSize size;
  std::string path;
  vf::SampleSummary summary;
};

struct Pair
{
  std::string family;
  Options options;
  Scene small;
  Scene large;
};

vf::SampleSize ElementScene(int32_t elements)
{
  vf::SampleSize size;
  size.materials = 200;
  size.layers = 100;
  size.stories = 20;
  size.elements = elements;
  size.polysPerElement = 20;
  return size;
}

// 16,000 elements of 10 entries over many layers or many materials.
vf::SampleSize WideScene(int32_t layers, int32_t materials)
{
  vf::SampleSize size;
  size.materials = materials;
  size.layers = layers;
  size.stories = 20;
  size.elements = 16'000;
  size.polysPerElement = 10;
  return size;
}

// Lights over a small building: every light carries a parameter block that goes through the
// light mapping, and every second one belongs to a library part.
vf::SampleSize LightScene(int32_t lights)
{
  vf::SampleSize size;
  size.materials = 20;
  size.layers = 10;
  size.stories = 4;
  size.elements = 400;
  size.polysPerElement = 4;
  size.lights = lights;
  return size;
}


std::vector<Pair> AllPairs()
{
  const auto scene = [](const char* label, vf::SampleSize size) { return Scene{label, size, {}, {}}; };
  return {
      {"triangles", Options::Default, scene("tri-1M", varko_bench::TriangleScene(1'000'000, false)),
       scene("tri-4M", varko_bench::TriangleScene(4'000'000, false))},
      {"triangles, optimisation off", Options::OptimisationOff, scene("tri-1M", varko_bench::TriangleScene(1'000'000, false)),
       scene("tri-4M", varko_bench::TriangleScene(4'000'000, false))},
      {"elements, by element", Options::ByElement, scene("elem-20k", ElementScene(20'000)),
       scene("elem-80k", ElementScene(80'000))},
      {"layers", Options::Default, scene("layers-4k", WideScene(4'000, 200)), scene("layers-16k", WideScene(16'000, 200))},
      {"materials", Options::Default, scene("mat-4k", WideScene(100, 4'000)), scene("mat-16k", WideScene(100, 16'000))},
      {"n-gons", Options::Default, scene("ngon-1M", varko_bench::TriangleScene(1'000'000, true)),
       scene("ngon-4M", varko_bench::TriangleScene(4'000'000, true))},
      {"lights", Options::Default, scene("lights-10k", LightScene(10'000)), scene("lights-40k", LightScene(40'000))},
  };
}

// What a child reports back through its pipe.
struct ChildReport
{
  int exitCode = -1;
  double wallSeconds = 0;
  std::array<double, PHASES.size()> phaseSeconds{};
  char failure[varko_bench::FAILURE_TEXT] = {};  // why the host run failed
};

struct Measurement
{
  ChildReport report;
  double peakBytes = 0;
  double plainReadSeconds = 0;
  bool ok = false;
  std::string failure;  // why the run failed
};

double MedianOf(std::vector<double> values)
{
  if (values.empty())
    return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Each figure the median of its own over the runs that succeeded.
Measurement Median(const std::vector<Measurement>& runs)
{
  Measurement median;
  std::vector<Measurement> good;
  for (const Measurement& m : runs)
  {
    if (m.ok)
      good.push_back(m);
  }
  if (good.empty() || good.size() != runs.size())
  {
    for (const Measurement& m : runs)
    {
      if (!m.ok)
        return m;
    }
    median.failure = "nothing was measured";
    return median;
  }
  const auto middle = [&good](auto value) {
    std::vector<double> values;
    for (const Measurement& m : good)
      values.push_back(value(m));
    return MedianOf(values);
  };
  median.ok = true;
  median.report.exitCode = 0;
  median.report.wallSeconds = middle([](const Measurement& m) { return m.report.wallSeconds; });
  median.peakBytes = middle([](const Measurement& m) { return m.peakBytes; });
  median.plainReadSeconds = middle([](const Measurement& m) { return m.plainReadSeconds; });
  for (size_t phase = 0; phase < PHASES.size(); ++phase)
    median.report.phaseSeconds[phase] = middle([phase](const Measurement& m) { return m.report.phaseSeconds[phase]; });
  return median;
}

bool WritePreferences(const std::string& path, Options choice)
{
  host::Reset();
  BaseContainer options;
  if (choice == Options::ByElement)
  {
    options.SetBool(GROUP_BY_MATERIAL, false);
    options.SetBool(GROUP_BY_LAYER, false);
    options.SetBool(GROUP_BY_ELEMENT, true);
  }
  if (choice == Options::OptimisationOff)
  {
    options.SetBool(OPTIMIZE, false);
    options.SetBool(UNTRIANGULATE, false);
  }
  BaseContainer world;
  world.SetContainer(LAST_USED_PRESET, options);
  const bool written = SetWorldPluginData(PRESET_WORLD, world, false) && host::SavePreferences(path);
  host::Reset();
  return written;
}

// The seconds of each phase, from the timing log in the console's echo; -1 for a phase the
// log does not have.
void ReadPhaseTimes(std::FILE* echo, ChildReport& report)
{
  report.phaseSeconds.fill(-1);
  std::rewind(echo);
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), echo))
  {
    const std::string line(buffer);
    for (size_t phase = 0; phase < PHASES.size(); ++phase)
    {
      if (line.rfind(PHASES[phase], 0) == 0)
        report.phaseSeconds[phase] = std::atof(line.c_str() + std::strlen(PHASES[phase]));
    }
  }
}

ChildReport ImportInChild(const std::string& scene, const std::string& preferences, const std::string& plugin)
{
  // The console is only echoed into a temporary file, not kept by the host, so that the peak
  // memory is the import's own; the phase times are read back from the file.
  std::FILE* sink = std::tmpfile();
  host::KeepConsoleLines(false);
  headless::Options options;
  options.preferences = preferences;
  options.importFile = scene;
  options.pluginPath = plugin;
  options.output = sink ? sink : stdout;
  options.errors = sink ? sink : stderr;
  ChildReport report;
  const auto start = std::chrono::steady_clock::now();
  report.exitCode = headless::Run(options);
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink)
    ReadPhaseTimes(sink, report);
  if (report.exitCode != 0)
    varko_bench::SetFailure(report.failure, varko_bench::HostFailure(sink, report.exitCode));
  return report;
}

// The baseline of the reader: the whole file into freshly allocated memory with plain reads.
double PlainReadInChild(const std::string& path, uint64_t bytes)
{
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return -1;
  char* data = static_cast<char*>(std::malloc(bytes));
  uint64_t got = 0;
  while (data && got < bytes)
  {
    const ssize_t n = ::read(fd, data + got, bytes - got);
    if (n <= 0)
      break;
    got += uint64_t(n);
  }
  ::close(fd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::free(data);
  return got == bytes ? seconds : -1;
}

Measurement Measure(const Scene& scene, const std::string& preferences, const std::string& plugin)
{
  Measurement m;
  double ignoredPeak = 0;
  std::string why;
  if (!varko_bench::RunInChild([&] { return PlainReadInChild(scene.path, scene.summary.bytes); }, m.plainReadSeconds,
                               ignoredPeak, &why))
    m.failure = "the plain read of the scene: " + why;
  else if (m.plainReadSeconds <= 0)
    m.failure = "the plain read of the scene did not read it whole";
  else if (!varko_bench::RunInChild([&] { return ImportInChild(scene.path, preferences, plugin); }, m.report,
                                    m.peakBytes, &why))
    m.failure = "the import: " + why;
  else if (m.report.exitCode != 0)
    m.failure = m.report.failure;
  m.ok = m.failure.empty();
  return m;
}

// Reads the file once so every import finds it in the page cache, not only the later ones.
void WarmFileCache(const std::string& path)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return;
  std::vector<char> buffer(1 << 20);
  while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size())
  {
  }
  std::fclose(file);
}

bool EnsureScene(const std::string& folder, Scene& scene)
{
  scene.path = (fs::path(folder) / (scene.label + ".VARKO")).string();
  scene.summary = vf::SummarizeSample(scene.size);
  std::error_code error;
  // A scene written by an earlier run under the same name is the same scene.
  if (fs::exists(scene.path, error))
  {
    scene.summary.bytes = fs::file_size(scene.path, error);
    return !error;
  }
  return vf::WriteSampleSceneFile(scene.size, scene.path, &scene.summary);
}

// The peak memory per file byte that the options may take; none for the optimisation off.
std::optional<double> PeakTarget(Options options)
{
  switch (options)
  {
    case Options::Default: return TARGET_PEAK_DEFAULT;
    case Options::ByElement: return TARGET_PEAK_BY_ELEMENT;
    case Options::OptimisationOff: return std::nullopt;
  }
  return std::nullopt;
}

// How many printed targets were met, of how many.
struct Tally
{
  int met = 0;
  int printed = 0;

  std::string Check(const std::string& name, double value, double limit)
  {
    ++printed;
    met += value <= limit ? 1 : 0;
    return varko_bench::AtMost(name, value, limit);
  }
};

// The phases of the import's timing log: in a measuring run those of 5 ms or more (shorter
// ones are noise at these sizes); in a smoke run, where every phase is that short, all of them
// in the log's resolution (milliseconds).
std::string PhaseCells(const Measurement& m)
{
  if (!m.ok)
    return std::string();
  const ChildReport& report = m.report;
  const bool smoke = varko_bench::SmokeRun();
  bool logged = false;
  std::string cells;
  for (size_t phase = 0; phase < PHASES.size(); ++phase)
  {
    const double seconds = report.phaseSeconds[phase];
    logged = logged || seconds >= 0;
    if (seconds < 0 || (!smoke && seconds < 0.005))
      continue;
    char cell[48];
    std::snprintf(cell, sizeof(cell), smoke ? "%s %.3f " : "%s %.2f ", PHASE_SHORT[phase], seconds);
    cells += cell;
  }
  if (!logged)
    return "(no timing log) ";
  return cells.empty() ? "(every phase under 5 ms) " : cells;
}

// A failed run measured nothing: its figures are no numbers and meet no target.
void PrintScene(const Scene& scene, const Measurement& m, Options options, Tally& tally)
{
  const double nothing = std::nan("");
  const double peakPerByte = m.ok ? m.peakBytes / double(scene.summary.bytes) : nothing;
  const double reader = m.ok ? m.report.phaseSeconds[LOAD_PHASE] / m.plainReadSeconds : nothing;
  std::printf("  %-11s %10lld %8.1f %9.2f %8.2f %8.2f  %s", scene.label.c_str(), (long long)scene.summary.triangles,
              double(scene.summary.bytes) / 1e6, m.report.wallSeconds, peakPerByte, reader, PhaseCells(m).c_str());
  std::printf("%s\n", m.ok ? "" : ("FAILED: " + m.failure).c_str());
  const std::optional<double> peakTarget = PeakTarget(options);
  const std::string peak =
      peakTarget ? tally.Check("peak/file", peakPerByte, *peakTarget) : "peak/file (no target with these options)";
  std::printf("  %-11s %s; %s\n", "", peak.c_str(), tally.Check("reader", reader, TARGET_READER).c_str());
}

void PrintRatio(const Measurement& small, const Measurement& large, Tally& tally)
{
  if (!small.ok || !large.ok)
  {
    std::printf("  4x ratio: %s\n", tally.Check("time", std::nan(""), TARGET_RATIO).c_str());
    return;
  }
  const double ratio = large.report.wallSeconds / small.report.wallSeconds;
  std::printf("  4x ratio: %s, memory %.2f; per phase:", tally.Check("time", ratio, TARGET_RATIO).c_str(),
              large.peakBytes / small.peakBytes);
  // A ratio of phases shorter than 50 ms is noise: those phases are left out.
  bool printed = false;
  for (size_t phase = 0; phase < PHASES.size(); ++phase)
  {
    if (small.report.phaseSeconds[phase] < 0.05)
      continue;
    std::printf(" %s %.2f", PHASE_SHORT[phase], large.report.phaseSeconds[phase] / small.report.phaseSeconds[phase]);
    printed = true;
  }
  std::printf("%s\n", printed ? "" : " none (every phase of the smaller scene under 50 ms)");
}

struct Arguments
{
  std::string folder;
  std::string only;
  std::string plugin = headless::DefaultPluginPath();
  int repeat = 3;
  bool smallOnly = false;
};

constexpr const char* USAGE =
    "usage: import_bench [--dir FOLDER] [--repeat N] [--only FAMILY] [--plugin PATH] [--small-only]\n"
    "Imports scenes of every size family, each pair four times apart, in child processes, and prints\n"
    "per scene its time, peak memory per file byte, reader time against a plain read and the phases\n"
    "of the import's timing log, per pair the 4x ratios, each target with its verdict.\n"
    "  --dir FOLDER     where the scenes are written (default: a new temporary folder, removed at\n"
    "                   the end); scenes found there under their names are used again\n"
    "  --repeat N       runs per median (1 to 1000, default 3)\n"
    "  --only FAMILY    only the families whose name starts with FAMILY\n"
    "  --plugin PATH    the plug-in library to measure (default: the one of this build)\n"
    "  --small-only     leave out the large scene of every pair\n"
    "With VARKO_BENCH_SMOKE=1 every scene is tiny, each runs once and the figures mean nothing.\n"
    "Exit codes: 0 done, 1 a run failed (its row says why) or the plug-in does not start,\n"
    "2 wrong arguments.\n";

// Reads the command line; the exit code when the program ends here (--help, a refusal).
std::optional<int> ParseArguments(int argc, char** argv, Arguments& arguments)
{
  varko_bench::ArgumentReader reader("import_bench", USAGE);
  reader.Text("--dir", arguments.folder);
  reader.Text("--only", arguments.only);
  reader.Text("--plugin", arguments.plugin);
  reader.Number("--repeat", arguments.repeat, 1, 1000);
  reader.Switch("--small-only", arguments.smallOnly);
  return reader.Read(argc, argv);
}
}  // namespace

int main(int argc, char** argv)
{
  Arguments arguments;
  if (const std::optional<int> end = ParseArguments(argc, argv, arguments))
    return *end;
  const bool temporary = varko_bench::PrepareRun(arguments.plugin, arguments.folder, "varko_import_bench");

  if (varko_bench::SmokeRun())
  {
    std::printf("smoke run: every scene a few dozen elements big, the figures mean nothing\n");
    arguments.repeat = 1;
  }
  std::vector<Pair> pairs;
  for (Pair& pair : AllPairs())
  {
    if (varko_bench::SmokeRun())
    {
      pair.small.size = varko_bench::Tiny(pair.small.size);
      pair.large.size = varko_bench::Tiny(pair.large.size);
    }
    if (pair.family.rfind(arguments.only, 0) != 0)
      continue;
    errno = 0;
    if (!EnsureScene(arguments.folder, pair.small) || (!arguments.smallOnly && !EnsureScene(arguments.folder, pair.large)))
    {
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      if (temporary)
        fs::remove_all(arguments.folder, ignored);
      varko_bench::Abandon("cannot write the scenes of " + pair.family + " into " + arguments.folder + ": " + reason);
    }
    pairs.push_back(pair);
  }

  const std::string preferences = (fs::path(arguments.folder) / "prefs.json").string();
  std::map<std::string, std::vector<Measurement>> runs;
  int failures = 0;
  for (int round = 0; round < arguments.repeat; ++round)
  {
    for (const Pair& pair : pairs)
    {
      if (!WritePreferences(preferences, pair.options))
        varko_bench::Abandon("cannot write the preferences " + preferences);
      for (const Scene* scene : {&pair.small, &pair.large})
      {
        if (arguments.smallOnly && scene == &pair.large)
          continue;
        WarmFileCache(scene->path);
        const Measurement m = Measure(*scene, preferences, arguments.plugin);
        failures += m.ok ? 0 : 1;
        runs[pair.family + "|" + scene->label].push_back(m);
      }
    }
  }

  Tally tally;
  std::printf("plug-in %s, medians of %d runs\n", arguments.plugin.c_str(), arguments.repeat);
  std::printf("  %-11s %10s %8s %9s %8s %8s  phases (s)\n", "scene", "triangles", "file MB", "time (s)", "peak/file",
              "reader");
  for (const Pair& pair : pairs)
  {
    std::printf("%s\n", pair.family.c_str());
    const Measurement small = Median(runs[pair.family + "|" + pair.small.label]);
    PrintScene(pair.small, small, pair.options, tally);
    if (arguments.smallOnly)
      continue;
    const Measurement large = Median(runs[pair.family + "|" + pair.large.label]);
    PrintScene(pair.large, large, pair.options, tally);
    PrintRatio(small, large, tally);
  }
  if (varko_bench::SmokeRun())
    std::printf("targets: %d printed (smoke run: no verdict)\n", tally.printed);
  else
    std::printf("targets: %d of %d met, %d NOT MET\n", tally.met, tally.printed, tally.printed - tally.met);

  if (temporary)
  {
    std::error_code ignored;
    fs::remove_all(arguments.folder, ignored);
  }
  return failures == 0 ? 0 : 1;
}
