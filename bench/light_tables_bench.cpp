// Light mapping tables: the time to build the built-in tables (enumerations, light channels and
// their parameters, gradient shaders, gradient presets) of a new cXmlMap, as every import with
// lights does once for its first light. Each run makes a fresh map, times Init and frees the
// map untimed; the figure is the median of the runs (the fastest run beside it, since other
// work on a shared machine only ever adds time).
//
// Usage: light_tables_bench [RUNS]   (default 51; VARKO_BENCH_SMOKE=1 runs once)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "VARKO_import_XmlMap.h"
#include "bench_arguments.h"
#include "bench_smoke.h"
#include "host_testing.h"

namespace
{
// One table build on a fresh map at the scale of a file in centimetres; seconds, or a
// negative value when the tables could not be built whole.
double TimedTableBuild()
{
  host::ClearConsole();
  cXmlMap map;
  const auto start = std::chrono::steady_clock::now();
  map.Init(2.0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool complete = !map.outOfMemory;
  map.Free();
  return complete ? seconds : -1.0;
}
}  // namespace

int main(int argc, char** argv)
{
  int runs = 0;  // not given
  varko_bench::ArgumentReader arguments(
      "light_tables_bench",
      "usage: light_tables_bench [RUNS]\n"
      "Times the light mapping's built-in tables built on a fresh map and prints the median and the\n"
      "fastest of RUNS runs (1 to 1000000, default 51) in microseconds; it has no target. With\n"
      "VARKO_BENCH_SMOKE=1 it runs once unless RUNS is given. Exit codes: 0 done, 1 the tables were\n"
      "not built whole or host blocks were left, 2 wrong arguments.\n");
  arguments.Positional("RUNS", runs, 1, 1'000'000);
  if (const std::optional<int> end = arguments.Read(argc, argv))
    return *end;
  if (runs == 0)
    runs = varko_bench::SmokeRun() ? 1 : 51;
  host::Reset();
  const long long blocksBefore = host::LiveAllocations();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i)
  {
    const double seconds = TimedTableBuild();
    if (seconds < 0)
    {
      std::fprintf(stderr, "light_tables_bench: the tables were not built whole\n");
      return 1;
    }
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("light tables on a fresh map: median %.1f us, fastest %.1f us (%d runs)%s\n", median * 1e6,
              times.front() * 1e6, runs, varko_bench::SmokeRun() ? " [smoke run: no measurement]" : "");
  if (host::LiveAllocations() != blocksBefore)
  {
    std::fprintf(stderr, "light_tables_bench: %lld host blocks left\n", host::LiveAllocations() - blocksBefore);
    return 1;
  }
  return 0;
}
