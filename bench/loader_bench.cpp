// Scene reader benchmark: Load of a generated scene of more than 2 million triangles (with
// embedded pictures, lights with parameter blocks and material blocks), against the baseline of
// reading the same file's bytes with one fread, measured alternately in the same run.
//
// Counters:
//   load_MBps          file megabytes per second of Load
//   fread_MBps         the same for one fread of the whole file
//   ratio_to_fread     Load time / fread time (target: at most 3)
//   file_MB            size of the scene file
//   peak_MB            peak resident memory that one Load adds (measured in a child process)
//   peak_limit_MB      2.5 x file size + 64 MB (target: peak_MB at most this)
// The row's label gives each target with its verdict ("met" or "NOT MET").
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench_abandon.h"
#include "bench_main.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "varko_writer.h"

namespace
{
constexpr double kMB = 1024.0 * 1024.0;
constexpr double TARGET_RATIO_TO_FREAD = 3.0;

struct SceneFile
{
  std::string path;
  uint64_t bytes = 0;
  int64_t triangles = 0;

  ~SceneFile()
  {
    if (!path.empty())
      std::remove(path.c_str());
  }
};

varko_fixture::SampleSize BenchSceneSize()
{
  varko_fixture::SampleSize size;
  size.version = 20500;
  size.realsAreDouble = true;
  size.materialLevel = 3;
  size.materials = 16;
  size.textures = 8;
  size.classes = 6;
  size.stories = 4;
  size.layers = 8;
  size.polysPerElement = 1000;
  size.elements = varko_bench::SmokeRun() ? 2 : 1250;
  size.libraryParts = 8;
  size.lights = 40;
  size.cameraSets = 2;
  size.cameras = 8;
  return size;
}

const SceneFile& BenchScene()
{
  static SceneFile scene = [] {
    SceneFile made;
    const char* tmp = std::getenv("TMPDIR");
    made.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varko_loader_bench_" + std::to_string(getpid()) + ".VARKO";
    varko_fixture::SampleSummary summary;
    errno = 0;
    if (!varko_fixture::WriteSampleSceneFile(BenchSceneSize(), made.path, &summary))
      varko_bench::Abandon("cannot write " + made.path + ": " + std::strerror(errno));
    std::ifstream in(made.path, std::ios::binary | std::ios::ate);
    made.bytes = uint64_t(in.tellg());
    made.triangles = summary.triangles;
    return made;
  }();
  return scene;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The baseline: the whole file into freshly allocated memory with one fread (open, allocate,
// read, close; releasing the memory is not timed, as the reader's Free is not).
double TimeFread(const SceneFile& scene)
{
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(scene.path.c_str(), "rb");
  if (!in)
    varko_bench::Abandon("cannot read " + scene.path + ": " + std::strerror(errno));
  std::unique_ptr<char[]> data(new char[scene.bytes]);
  const size_t got = std::fread(data.get(), 1, scene.bytes, in);
  std::fclose(in);
  benchmark::DoNotOptimize(data.get());
  const double seconds = Seconds(start);
  if (got != scene.bytes)
    varko_bench::Abandon("cannot read the whole of " + scene.path + " with fread");
  return seconds;
}

// One import's use of the reader: open, info pass, load pass, free. The two passes are timed.
LoaderResult LoadOnce(const SceneFile& scene, double* passSeconds = nullptr, Int32* polygonRecords = nullptr)
{
  cParameters settings;
  settings.fileName = Filename(scene.path.c_str());
  BaseFile* file = BaseFile::Alloc();
  if (!file || !file->Open(settings.fileName, FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL))
    varko_bench::Abandon("the host's file object cannot open " + scene.path);
  cLoader reader(file, &settings);
  const auto start = std::chrono::steady_clock::now();
  LoaderResult result = reader.ReadInfo();
  if (result == LOADERRESULT::OK)
    result = reader.Load();
  if (passSeconds)
    *passSeconds = Seconds(start);
  if (polygonRecords)
    *polygonRecords = reader.polygonRecords;
  reader.Free();
  BaseFile::Free(file);
  return result;
}

double TimeLoad(const SceneFile& scene)
{
  double seconds = 0;
  if (const LoaderResult result = LoadOnce(scene, &seconds); result != LOADERRESULT::OK)
    varko_bench::Abandon("the reader refused " + scene.path + " (result " + std::to_string(Int32(result)) + ")");
  return seconds;
}

Int64 StatusKilobytes(const char* key)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
  {
    if (line.rfind(prefix, 0) == 0)
      return std::atoll(line.c_str() + prefix.size());
  }
  return -1;
}

// Peak resident memory a load adds, in bytes: measured in a child process whose high-water mark
// is reset to its current size just before the load. -1 when it cannot be measured.
double PeakLoadBytes(const SceneFile& scene)
{
  int channel[2];
  if (pipe(channel) != 0)
    return -1;
  const pid_t child = fork();
  if (child == 0)
  {
    close(channel[0]);
    double peak = -1;
    std::ofstream("/proc/self/clear_refs") << "5";
    const Int64 before = StatusKilobytes("VmRSS");
    const bool loaded = LoadOnce(scene) == LOADERRESULT::OK;
    const Int64 high = StatusKilobytes("VmHWM");
    if (loaded && before >= 0 && high >= 0)
      peak = double(high - before) * 1024.0;
    const ssize_t written = write(channel[1], &peak, sizeof(peak));
    _exit(written == sizeof(peak) ? 0 : 1);
  }
  close(channel[1]);
  double peak = -1;
  if (child < 0 || read(channel[0], &peak, sizeof(peak)) != sizeof(peak))
    peak = -1;
  close(channel[0]);
  if (child > 0)
    waitpid(child, nullptr, 0);
  return peak;
}

void BM_LoadScene(benchmark::State& state)
{
  const SceneFile& scene = BenchScene();
  // Measured first, before this process has held a loaded scene, so the child starts clean.
  static const double peakBytes = PeakLoadBytes(scene);
  Int32 records = 0;
  if (LoadOnce(scene, nullptr, &records) != LOADERRESULT::OK)  // warms the file cache as well
  {
    varko_bench::Fail(state, "the scene does not load");
    return;
  }
  if (peakBytes < 0)
  {
    varko_bench::Fail(state, "the peak memory of one load could not be measured in a child process");
    return;
  }

  double loadSeconds = 0;
  double freadSeconds = 0;
  for (auto _ : state)
  {
    freadSeconds += TimeFread(scene);
    const double seconds = TimeLoad(scene);
    loadSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = double(state.iterations());
  const double fileMB = double(scene.bytes) / kMB;
  state.SetBytesProcessed(int64_t(scene.bytes) * state.iterations());
  state.counters["triangles"] = double(scene.triangles);
  state.counters["polygon_records"] = records;
  state.counters["file_MB"] = fileMB;
  state.counters["load_MBps"] = fileMB * iterations / loadSeconds;
  state.counters["fread_MBps"] = fileMB * iterations / freadSeconds;
  state.counters["ratio_to_fread"] = loadSeconds / freadSeconds;
  state.counters["peak_MB"] = peakBytes / kMB;
  const double peakLimitMB = 2.5 * fileMB + 64.0;
  state.counters["peak_limit_MB"] = peakLimitMB;
  state.counters["peak_per_file"] = peakBytes / double(scene.bytes);
  const double peakMB = peakBytes >= 0 ? peakBytes / kMB : std::nan("");
  state.SetLabel(varko_bench::AtMost("ratio_to_fread", loadSeconds / freadSeconds, TARGET_RATIO_TO_FREAD) + "; " +
                 varko_bench::AtMost("peak_MB", peakMB, peakLimitMB));
}
BENCHMARK(BM_LoadScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(varko_bench::SmokeRun() ? 1 : 8);
}  // namespace

VARKO_BENCHMARK_MAIN("loader_bench",
                     "usage: loader_bench [Google Benchmark options]\n"
                     "Times the scene reader on a scene of more than 2 million triangles against one plain read\n"
                     "(fread) of the same file; the peak memory one load adds is measured in a child process\n"
                     "(target: at most 2.5 times the file's size plus 64 MB). With VARKO_BENCH_SMOKE=1 the scene\n"
                     "is tiny and the figures mean nothing. Exit codes: 0 done, 1 a benchmark failed (its row\n"
                     "says why), 2 wrong arguments.\n")
