// Smoke runs of the benchmarks: with the environment variable VARKO_BENCH_SMOKE set (CI sets
// it), each benchmark runs once on a tiny size, only to show that it still works; its figures
// then mean nothing.
#pragma once

#include <cstdlib>

namespace varko_bench
{
inline bool SmokeRun()
{
  const char* value = std::getenv("VARKO_BENCH_SMOKE");
  return value && *value && *value != '0';
}
}  // namespace varko_bench
