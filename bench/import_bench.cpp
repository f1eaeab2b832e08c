// Whole-import benchmark: the headless host starts the plug-in module and imports generated
// scenes of about 250 thousand, 1 million and 4 million triangles (200 materials, 100 layers,
// 20 stories, 20,000 elements), with the default options and with grouping by element, each
// with the optimisation phase off and on. Every import runs in a child process of its own, so
// the peak resident memory the kernel reports for the child (wait4) is that import's alone.
//
// Every import runs --repeat times (default 3), the scenes taken in turn, and the medians are
// reported, so that a busy moment of a shared machine does not decide a figure.
// Per import it prints the wall time of the host run (start of the plug-in, read, build,
// optimise, end), the peak memory and the phase times of the import's own timing log; per
// configuration the ratio time(4M) / time(1M) (target: at most 4.6, linear), and the same
// ratio per phase so that a phase that grows faster than the scene shows at once.
//
// Usage: import_bench [--dir FOLDER] [--max-triangles N] [--repeat N]
//   --dir            where the scene files are written (default: a new temporary folder,
//                    removed at the end); existing files of the right size are reused
//   --max-triangles  leave out the scenes above N triangles (for a quick run)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// The phases of the import's timing log, in its order.
constexpr std::array<const char*, 12> PHASES = {
    "File Load Time:",       "Prepare File Time:", "Matrix Create Time:",   "Polygons Create Time:",
    "Objects Create Time:",  "Lights Create Time:", "Cameras Create Time:", "Hierarchy Clean Time:",
    "Optimizing Time:",      "Sort Time:",          "Refresh Time:",        "Total Run Time:",
};
constexpr std::array<const char*, 12> PHASE_SHORT = {"load", "prepare", "matrix", "polygons", "objects", "lights",
                                                     "cameras", "clean", "optimize", "sort", "refresh", "total"};

struct SceneSize
{
  const char* label;
  int64_t triangles;
};
constexpr SceneSize SCENES[] = {{"250k", 250'000}, {"1M", 1'000'000}, {"4M", 4'000'000}};

struct Configuration
{
  const char* label;
  bool byElement;
  bool optimise;
};
constexpr Configuration CONFIGURATIONS[] = {
    {"default, optimise off", false, false},
    {"default, optimise on", false, true},
    {"by element, optimise off", true, false},
    {"by element, optimise on", true, true},
};

// What a child reports back through its pipe.
struct ChildReport
{
  int exitCode = -1;
  double wallSeconds = 0;
  std::array<double, PHASES.size()> phaseSeconds{};
};

struct Measurement
{
  ChildReport report;
  long peakKilobytes = 0;
  bool ok = false;
};

// The run of median wall time; its phases and peak memory are the medians of their own.
Measurement Median(std::vector<Measurement> runs)
{
  Measurement median;
  std::erase_if(runs, [](const Measurement& m) { return !m.ok; });
  if (runs.empty())
    return median;
  const auto middle = [&runs](auto value) {
    std::vector<double> values;
    for (const Measurement& m : runs)
      values.push_back(value(m));
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  median.ok = true;
  median.report.exitCode = 0;
  median.report.wallSeconds = middle([](const Measurement& m) { return m.report.wallSeconds; });
  median.peakKilobytes = long(middle([](const Measurement& m) { return double(m.peakKilobytes); }));
  for (size_t phase = 0; phase < PHASES.size(); ++phase)
    median.report.phaseSeconds[phase] = middle([phase](const Measurement& m) { return m.report.phaseSeconds[phase]; });
  return median;
}

vf::SampleSize SizeFor(int64_t triangles)
{
  vf::SampleSize size;
  size.materials = 200;
  size.layers = 100;
  size.stories = 20;
  size.elements = 20'000;
  size.polysPerElement = 20;
  // Triangles grow with the entries per element; scale from a probe of 20 per element.
  const vf::SampleSummary probe = vf::SummarizeSample(size);
  const double perEntry = double(probe.triangles) / double(probe.polygonEntries);
  size.polysPerElement = std::max<int32_t>(1, int32_t(double(triangles) / perEntry / size.elements + 0.5));
  return size;
}

bool WritePreferences(const std::string& path, const Configuration& configuration)
{
  host::Reset();
  BaseContainer options;
  options.SetBool(GROUP_BY_MATERIAL, !configuration.byElement);
  options.SetBool(GROUP_BY_LAYER, !configuration.byElement);
  options.SetBool(GROUP_BY_ELEMENT, configuration.byElement);
  options.SetBool(OPTIMIZE, configuration.optimise);
  options.SetBool(UNTRIANGULATE, configuration.optimise);
  BaseContainer world;
  world.SetContainer(LAST_USED_PRESET, options);
  const bool written = SetWorldPluginData(PRESET_WORLD, world, false) && host::SavePreferences(path);
  host::Reset();
  return written;
}

// The seconds of each phase, from the timing log on the console.
void ReadPhaseTimes(ChildReport& report)
{
  for (const std::string& line : host::ConsoleLines())
  {
    for (size_t phase = 0; phase < PHASES.size(); ++phase)
    {
      if (line.rfind(PHASES[phase], 0) == 0)
        report.phaseSeconds[phase] = std::atof(line.c_str() + std::strlen(PHASES[phase]));
    }
  }
}

[[noreturn]] void RunChild(int pipe, const std::string& scene, const std::string& preferences)
{
  std::FILE* sink = std::fopen("/dev/null", "w");
  headless::Options options;
  options.preferences = preferences;
  options.importFile = scene;
  options.output = sink ? sink : stdout;
  options.errors = sink ? sink : stderr;
  ChildReport report;
  const auto start = std::chrono::steady_clock::now();
  report.exitCode = headless::Run(options);
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ReadPhaseTimes(report);
  const bool sent = ::write(pipe, &report, sizeof(report)) == ssize_t(sizeof(report));
  std::_Exit(sent ? 0 : 1);
}

Measurement MeasureImport(const std::string& scene, const std::string& preferences)
{
  Measurement measurement;
  int fds[2];
  if (::pipe(fds) != 0)
    return measurement;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(fds[0]);
    RunChild(fds[1], scene, preferences);
  }
  ::close(fds[1]);
  if (child < 0)
  {
    ::close(fds[0]);
    return measurement;
  }
  const bool received = ::read(fds[0], &measurement.report, sizeof(measurement.report)) ==
                        ssize_t(sizeof(measurement.report));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
    return measurement;
  measurement.peakKilobytes = usage.ru_maxrss;
  measurement.ok = received && WIFEXITED(status) && WEXITSTATUS(status) == 0 && measurement.report.exitCode == 0;
  return measurement;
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

bool EnsureScene(const std::string& path, const vf::SampleSize& size, vf::SampleSummary& summary)
{
  summary = vf::SummarizeSample(size);
  std::error_code error;
  if (fs::exists(path, error) && fs::file_size(path, error) == summary.bytes)
    return true;
  return vf::WriteSampleSceneFile(size, path, &summary);
}

void PrintRatios(const std::map<std::string, Measurement>& results, const Configuration& configuration)
{
  const auto large = results.find(std::string(configuration.label) + "|4M");
  const auto small = results.find(std::string(configuration.label) + "|1M");
  if (large == results.end() || small == results.end() || !large->second.ok || !small->second.ok)
    return;
  const ChildReport& l = large->second.report;
  const ChildReport& s = small->second.report;
  std::printf("%-26s time(4M)/time(1M) = %5.2f (target <= 4.6)  memory(4M)/memory(1M) = %4.2f\n", configuration.label,
              l.wallSeconds / s.wallSeconds, double(large->second.peakKilobytes) / double(small->second.peakKilobytes));
  std::printf("%-26s per phase:", "");
  for (size_t phase = 0; phase < PHASES.size(); ++phase)
  {
    if (s.phaseSeconds[phase] >= 0.05)
      std::printf(" %s %.2f", PHASE_SHORT[phase], l.phaseSeconds[phase] / s.phaseSeconds[phase]);
  }
  std::printf("\n");
}
}  // namespace

int main(int argc, char** argv)
{
  std::string folder;
  int64_t maxTriangles = INT64_MAX;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (std::strcmp(argv[i], "--dir") == 0)
      folder = argv[i + 1];
    else if (std::strcmp(argv[i], "--max-triangles") == 0)
      maxTriangles = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--repeat") == 0)
      repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  const bool temporary = folder.empty();
  if (temporary)
  {
    std::string pattern = (fs::temp_directory_path() / "varko_import_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      return 1;
    folder = pattern;
  }
  fs::create_directories(folder);

  struct PreparedScene
  {
    const SceneSize* size;
    std::string path;
    vf::SampleSummary summary;
  };
  std::vector<PreparedScene> scenes;
  for (const SceneSize& scene : SCENES)
  {
    if (scene.triangles > maxTriangles)
      continue;
    PreparedScene prepared{&scene, (fs::path(folder) / (std::string("scene_") + scene.label + ".VARKO")).string(), {}};
    if (!EnsureScene(prepared.path, SizeFor(scene.triangles), prepared.summary))
    {
      std::fprintf(stderr, "cannot write %s\n", prepared.path.c_str());
      return 1;
    }
    scenes.push_back(prepared);
  }

  const std::string preferences = (fs::path(folder) / "prefs.json").string();
  std::map<std::string, std::vector<Measurement>> runs;
  int failures = 0;
  for (int round = 0; round < repeat; ++round)
  {
    for (const PreparedScene& scene : scenes)
    {
      WarmFileCache(scene.path);
      for (const Configuration& configuration : CONFIGURATIONS)
      {
        if (!WritePreferences(preferences, configuration))
          return 1;
        const Measurement m = MeasureImport(scene.path, preferences);
        failures += m.ok ? 0 : 1;
        runs[std::string(configuration.label) + "|" + scene.size->label].push_back(m);
      }
    }
  }

  std::printf("medians of %d runs\n", repeat);
  std::printf("%-26s %-5s %10s %10s %9s %9s  phases (s)\n", "configuration", "scene", "triangles", "entries",
              "time (s)", "peak (MB)");
  std::map<std::string, Measurement> results;
  for (const Configuration& configuration : CONFIGURATIONS)
  {
    for (const PreparedScene& scene : scenes)
    {
      const std::string key = std::string(configuration.label) + "|" + scene.size->label;
      const Measurement m = Median(runs[key]);
      results[key] = m;
      std::printf("%-26s %-5s %10lld %10lld %9.2f %9.0f  ", configuration.label, scene.size->label,
                  (long long)scene.summary.triangles, (long long)scene.summary.polygonEntries, m.report.wallSeconds,
                  double(m.peakKilobytes) / 1024.0);
      for (size_t phase = 0; phase < PHASES.size(); ++phase)
      {
        if (m.report.phaseSeconds[phase] >= 0.005)
          std::printf("%s %.2f ", PHASE_SHORT[phase], m.report.phaseSeconds[phase]);
      }
      std::printf("%s\n", m.ok ? "" : "FAILED");
    }
  }
  std::printf("\n");
  for (const Configuration& configuration : CONFIGURATIONS)
    PrintRatios(results, configuration);

  if (temporary)
  {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return failures == 0 ? 0 : 1;
}
