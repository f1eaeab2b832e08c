// Modeling command benchmark: command 227 (merge points, remove degenerate polygons, remove
// unused points, tolerance 0.01) on a polygon object of N unwelded quadrangles laid out as a
// square grid, every quadrangle with 4 points of its own (4N points; the corners of
// neighbouring quadrangles coincide) and a UVW tag, as the import builds its objects.
//
// BM_Optimize/N times one command on N quadrangles. BM_OptimizeLinearity runs N = 250 000 and
// 4N = 1 000 000 alternately in the same run and reports:
//   n_ms            fastest command on N quadrangles
//   four_n_ms       fastest command on 4N quadrangles
//   ratio_4n_to_n   four_n_ms / n_ms (target: at most 4.6, i.e. linear time)
//   mean_ratio      the same ratio of the mean times
// and gives the target with its verdict ("met" or "NOT MET") in the row's label.
// The fastest runs are compared because other work on a shared machine only ever adds time.
// Building the object is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench_abandon.h"
#include "bench_main.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "c4d.h"
#include "host_testing.h"

namespace
{
const Int32 kSmallGrid = varko_bench::SmokeRun() ? 100 : 250000;
const Int32 kLargeGrid = varko_bench::SmokeRun() ? 400 : 1000000;
constexpr double TARGET_RATIO = 4.6;

struct GridMesh
{
  std::vector<Vector> points;
  std::vector<CPolygon> polygons;
  std::vector<UVWStruct> uvw;
  Int32 weldedPoints = 0;
};

// side x side quadrangles of unit size, four points each.
const GridMesh& Grid(Int32 quadrangles)
{
  static std::map<Int32, GridMesh> made;
  GridMesh& mesh = made[quadrangles];
  if (!mesh.points.empty())
    return mesh;
  const Int32 side = Int32(std::lround(std::sqrt(double(quadrangles))));
  for (Int32 row = 0; row < side; ++row)
  {
    for (Int32 column = 0; column < side; ++column)
    {
      const Int32 first = Int32(mesh.points.size());
      const Float x = column, z = row;
      mesh.points.insert(mesh.points.end(), {{x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}});
      mesh.polygons.emplace_back(first, first + 1, first + 2, first + 3);
      const Float u = x / side, v = z / side, step = 1.0 / side;
      mesh.uvw.push_back({{u, v, 0}, {u + step, v, 0}, {u + step, v + step, 0}, {u, v + step, 0}});
    }
  }
  mesh.weldedPoints = (side + 1) * (side + 1);
  return mesh;
}

PolygonObject* MakeObject(const GridMesh& mesh)
{
  PolygonObject* object = PolygonObject::Alloc(Int32(mesh.points.size()), Int32(mesh.polygons.size()));
  UVWTag* uvw = UVWTag::Alloc(Int32(mesh.polygons.size()));
  if (!object || !uvw)
    varko_bench::Abandon("cannot make a polygon object of " + std::to_string(mesh.polygons.size()) +
                         " quadrangles and its UVW tag");
  std::memcpy(object->GetPointW(), mesh.points.data(), mesh.points.size() * sizeof(Vector));
  std::memcpy(object->GetPolygonW(), mesh.polygons.data(), mesh.polygons.size() * sizeof(CPolygon));
  for (size_t i = 0; i < mesh.uvw.size(); ++i)
  {
    if (!uvw->SetSlow(Int32(i), mesh.uvw[i]))
      varko_bench::Abandon("cannot set the UVW tag's entry " + std::to_string(i));
  }
  object->InsertTag(uvw);
  return object;
}

// One command on a fresh object; its time in seconds. Ends the program when the result is wrong.
double TimeOptimize(Int32 quadrangles)
{
  const GridMesh& mesh = Grid(quadrangles);
  PolygonObject* object = MakeObject(mesh);
  BaseContainer bc;
  bc.SetBool(MDATA_OPTIMIZE_POINTS, true);
  bc.SetBool(MDATA_OPTIMIZE_POLYGONS, true);
  bc.SetBool(MDATA_OPTIMIZE_UNUSEDPOINTS, true);
  bc.SetFloat(MDATA_OPTIMIZE_TOLERANCE, 0.01);
  ModelingCommandData data;
  data.op = object;
  data.bc = &bc;

  const auto start = std::chrono::steady_clock::now();
  const Bool done = SendModelingCommand(MCOMMAND_OPTIMIZE, data);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!done || object->GetPointCount() != mesh.weldedPoints || object->GetPolygonCount() != Int32(mesh.polygons.size()))
    varko_bench::Abandon("the optimisation of " + std::to_string(quadrangles) + " quadrangles " +
                         (done ? "gave a wrong result" : "failed"));
  BaseObject* freed = object;
  BaseObject::Free(freed);
  return seconds;
}

void BM_Optimize(benchmark::State& state)
{
  host::Reset();
  const Int32 quadrangles = Int32(state.range(0));
  Grid(quadrangles);
  for (auto _ : state)
    state.SetIterationTime(TimeOptimize(quadrangles));
  state.counters["quadrangles"] = quadrangles;
  state.counters["points_per_s"] =
    benchmark::Counter(4.0 * quadrangles * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Optimize)
    ->Arg(kSmallGrid)
    ->Arg(kLargeGrid)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* run) {
      if (varko_bench::SmokeRun())
        run->Iterations(1);
    });

void BM_OptimizeLinearity(benchmark::State& state)
{
  host::Reset();
  Grid(kSmallGrid);
  Grid(kLargeGrid);
  double smallSum = 0.0, largeSum = 0.0;
  double smallBest = 1e300, largeBest = 1e300;
  for (auto _ : state)
  {
    const double small = TimeOptimize(kSmallGrid);
    const double large = TimeOptimize(kLargeGrid);
    smallSum += small;
    largeSum += large;
    smallBest = std::min(smallBest, small);
    largeBest = std::min(largeBest, large);
    state.SetIterationTime(small + large);
  }
  state.counters["n_ms"] = 1000.0 * smallBest;
  state.counters["four_n_ms"] = 1000.0 * largeBest;
  state.counters["ratio_4n_to_n"] = largeBest / smallBest;
  state.counters["mean_ratio"] = largeSum / smallSum;
  state.SetLabel(varko_bench::AtMost("ratio_4n_to_n", largeBest / smallBest, TARGET_RATIO));
}
BENCHMARK(BM_OptimizeLinearity)->Iterations(varko_bench::SmokeRun() ? 1 : 15)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

VARKO_BENCHMARK_MAIN("modeling_bench",
                     "usage: modeling_bench [Google Benchmark options]\n"
                     "Times the optimisation command on N = 250,000 and 4N unwelded quadrangles. With\n"
                     "VARKO_BENCH_SMOKE=1 each benchmark runs once and the figures mean nothing. Exit codes: 0 done,\n"
                     "1 a benchmark failed (a line says why), 2 wrong arguments.\n")
