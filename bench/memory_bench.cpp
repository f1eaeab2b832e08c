// Index table benchmark: the tables of one import (element and material polygon lists, story
// and class counts per material; library parts and instance groups) for two generated scenes
// of N and 4N polygon records (about 500 thousand and 2 million). The larger scene has four
// times the elements, materials and library-part names as well, so that a cost growing with
// the product of two of them would show. Each scene is loaded once; the builds of the two are
// then timed alternately in the same run, each starting from cold caches (a buffer larger than
// the last-level cache is walked first), as in an import, where the tables follow the load
// and the dialogs.
//
// The four tables each read all polygon records. Built back to back, as the import driver
// builds them, the records of the smaller scene (about 14 MB) stay cached from one table to
// the next while those of the larger one (about 56 MB) do not, which alone lifts the ratio
// above 4. Two figures separate this from the cost of the algorithms:
//   - stream: four plain passes over the records, back to back (the least the four tables
//     must read), measured the same way: its ratio is the memory system's share;
//   - tables_cold: each table built from cold caches on its own: its ratio is the algorithms'.
//
// Counters (milliseconds are medians over the iterations):
//   records_N, records_4N         polygon records of the two scenes
//   tables_N_ms, tables_4N_ms     the four tables back to back
//   tables_ratio                  tables_4N_ms / tables_N_ms
//   stream_ratio                  the same for the four plain passes
//   tables_vs_stream              tables_ratio / stream_ratio (target: at most 1.15, linear)
//   tables_cold_ratio             4N / N of the tables built from cold caches one by one
//                                 (target: at most 4.6, linear)
//   parts_N_ms, parts_4N_ms       library parts and instance groups (every part chosen)
//   parts_ratio                   parts_4N_ms / parts_N_ms (target: at most 4.6, linear)
// The row's label gives the three targets with their verdicts ("met" or "NOT MET").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_abandon.h"
#include "bench_main.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "varko_writer.h"

namespace
{
constexpr double TARGET_TABLES_VS_STREAM = 1.15;
constexpr double TARGET_RATIO = 4.6;

// One scene loaded into a scene model that stays for the whole run.
struct LoadedScene
{
  std::string path;
  cParameters settings;
  BaseFile* file = nullptr;
  std::unique_ptr<cLoader> reader;

  ~LoadedScene()
  {
    if (reader)
      reader->Free();
    BaseFile::Free(file);
    if (!path.empty())
      std::remove(path.c_str());
  }
};

// Scale 1 gives about 500 thousand polygon records, scale 4 four times as many.
varko_fixture::SampleSize SceneSize(int32_t scale)
{
  varko_fixture::SampleSize size;
  size.version = 20500;
  size.materialLevel = 2;
  size.textures = 0;
  size.stories = 4;
  size.classes = 6;
  size.layers = 8;
  size.materials = 16 * scale;
  size.elements = (varko_bench::SmokeRun() ? 4 : 4000) * scale;
  size.polysPerElement = 100;
  size.libraryParts = 500 * scale;
  size.lights = 200 * scale;
  size.cameras = 0;
  return size;
}

std::unique_ptr<LoadedScene> LoadScene(int32_t scale)
{
  auto scene = std::make_unique<LoadedScene>();
  const char* tmp = std::getenv("TMPDIR");
  scene->path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varko_memory_bench_" + std::to_string(getpid()) + "_" +
                std::to_string(scale) + ".VARKO";
  errno = 0;
  if (!varko_fixture::WriteSampleSceneFile(SceneSize(scale), scene->path))
    varko_bench::Abandon("cannot write " + scene->path + ": " + std::strerror(errno));
  scene->settings.fileName = Filename(scene->path.c_str());
  scene->file = BaseFile::Alloc();
  if (!scene->file ||
      !scene->file->Open(scene->settings.fileName, FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL))
    varko_bench::Abandon("the host's file object cannot open " + scene->path);
  scene->reader = std::make_unique<cLoader>(scene->file, &scene->settings);
  if (scene->reader->ReadInfo() != LOADERRESULT::OK || scene->reader->Load() != LOADERRESULT::OK)
    varko_bench::Abandon("the scene of scale " + std::to_string(scale) + " does not load");
  return scene;
}

// Evicts the scene model from the caches.
void ColdCaches()
{
  static std::vector<char> buffer(size_t(varko_bench::SmokeRun() ? 1 : 640) << 20, 1);
  for (size_t i = 0; i < buffer.size(); i += 64)
    ++buffer[i];
  benchmark::DoNotOptimize(buffer.data());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

using TableBuild = Int32 (cMemory::*)();
constexpr TableBuild kTables[] = {&cMemory::BuildElementPolygonLists, &cMemory::BuildMaterialPolygonLists,
                                  &cMemory::CountStoryMaterialPolygons, &cMemory::CountClassMaterialPolygons};

// The tables the import driver builds with every grouping option on; with coldEach every table
// starts from cold caches, else only the first.
double TimeTables(LoadedScene& scene, bool coldEach)
{
  cMemory memory(scene.reader.get(), &scene.settings, nullptr);
  double seconds = 0;
  ColdCaches();
  for (TableBuild build : kTables)
  {
    if (coldEach)
      ColdCaches();
    const auto start = std::chrono::steady_clock::now();
    const Int32 result = (memory.*build)();
    seconds += Seconds(start);
    if (result != 0)
      varko_bench::Abandon("an index table failed (result " + std::to_string(result) + ")");
  }
  benchmark::DoNotOptimize(memory.elementPolygons);
  memory.Free();
  return seconds;
}

// Four plain passes over the fields of the records that the tables read.
double TimeStream(LoadedScene& scene)
{
  const PolygonRecord* polygons = scene.reader->polygons;
  const Int32 count = scene.reader->polygonRecords;
  ColdCaches();
  const auto start = std::chrono::steady_clock::now();
  Int64 sum = 0;
  for (int pass = 0; pass < 4; ++pass)
  {
    for (Int32 i = 0; i < count; ++i)
      sum += polygons[i].elementIndex + polygons[i].shaderIndex;
    benchmark::DoNotOptimize(sum);
  }
  return Seconds(start);
}

// Library parts, then every part chosen as instances.
double TimeParts(LoadedScene& scene)
{
  scene.settings.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
  cMemory memory(scene.reader.get(), &scene.settings, nullptr);
  ColdCaches();
  const auto start = std::chrono::steady_clock::now();
  Int32 result = memory.CollectLibraryParts();
  for (Int32 p = 0; result == 0 && p < memory.partCount; ++p)
    memory.parts[p].asInstances = true;
  memory.chosenPartCount = memory.partCount;
  if (result == 0)
    result = memory.BuildInstanceGroups();
  const double seconds = Seconds(start);
  if (result != 0)
    varko_bench::Abandon("the library parts or instance groups failed (result " + std::to_string(result) + ")");
  memory.Free();
  return seconds;
}

double MedianMs(std::vector<double> seconds)
{
  std::sort(seconds.begin(), seconds.end());
  return seconds.empty() ? 0.0 : seconds[seconds.size() / 2] * 1000.0;
}

struct Samples
{
  std::vector<double> tables, cold, stream, parts;
};

void BM_IndexTables(benchmark::State& state)
{
  static const std::unique_ptr<LoadedScene> small = LoadScene(1);
  static const std::unique_ptr<LoadedScene> large = LoadScene(4);

  Samples n, n4;
  for (auto _ : state)
  {
    for (auto [scene, samples] : {std::pair{small.get(), &n}, std::pair{large.get(), &n4}})
    {
      samples->tables.push_back(TimeTables(*scene, false));
      samples->cold.push_back(TimeTables(*scene, true));
      samples->stream.push_back(TimeStream(*scene));
      samples->parts.push_back(TimeParts(*scene));
    }
    state.SetIterationTime(n4.tables.back());
  }
  const double tablesRatio = MedianMs(n4.tables) / MedianMs(n.tables);
  const double streamRatio = MedianMs(n4.stream) / MedianMs(n.stream);
  state.counters["records_N"] = small->reader->polygonRecords;
  state.counters["records_4N"] = large->reader->polygonRecords;
  state.counters["tables_N_ms"] = MedianMs(n.tables);
  state.counters["tables_4N_ms"] = MedianMs(n4.tables);
  state.counters["tables_ratio"] = tablesRatio;
  state.counters["stream_ratio"] = streamRatio;
  state.counters["tables_vs_stream"] = tablesRatio / streamRatio;
  state.counters["tables_cold_ratio"] = MedianMs(n4.cold) / MedianMs(n.cold);
  state.counters["parts_N_ms"] = MedianMs(n.parts);
  state.counters["parts_4N_ms"] = MedianMs(n4.parts);
  state.counters["parts_ratio"] = MedianMs(n4.parts) / MedianMs(n.parts);
  state.SetLabel(varko_bench::AtMost("tables_vs_stream", tablesRatio / streamRatio, TARGET_TABLES_VS_STREAM) + "; " +
                 varko_bench::AtMost("tables_cold_ratio", MedianMs(n4.cold) / MedianMs(n.cold), TARGET_RATIO) + "; " +
                 varko_bench::AtMost("parts_ratio", MedianMs(n4.parts) / MedianMs(n.parts), TARGET_RATIO));
}
BENCHMARK(BM_IndexTables)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(varko_bench::SmokeRun() ? 1 : 9);
}  // namespace

VARKO_BENCHMARK_MAIN("memory_bench",
                     "usage: memory_bench [Google Benchmark options]\n"
                     "Times the index tables of one import for scenes of N and 4N polygon records (about 500\n"
                     "thousand and 2 million), and the library parts and instance groups. With VARKO_BENCH_SMOKE=1\n"
                     "the scenes are tiny and the figures mean nothing. Exit codes: 0 done, 1 a benchmark failed\n"
                     "(a line says why), 2 wrong arguments.\n")
