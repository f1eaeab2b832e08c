// The main function of the Google Benchmark programs: --help (or -h) prints what the program
// measures and then Google Benchmark's own options, exit code 0; the --benchmark_* options work
// as Google Benchmark reads them; any other argument, or a --benchmark_* option whose value it
// cannot read, is refused with one line naming it, exit code 2. A benchmark that failed
// (SkipWithError through Fail) makes the run end with 1, its reason in its row.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace varko_bench
{
inline const char* benchmarkUsage = "";
inline bool benchmarkFailed = false;

// Marks the run as failed and shows the reason in the benchmark's row.
inline void Fail(benchmark::State& state, const std::string& why)
{
  benchmarkFailed = true;
  state.SkipWithError(why.c_str());
}

inline void PrintUsageAndBenchmarkHelp()
{
  std::fputs(benchmarkUsage, stdout);
  std::fputs("\nOptions of Google Benchmark:\n", stdout);
  benchmark::PrintDefaultHelp();
}

inline int RunBenchmarkProgram(int argc, char** argv, const char* program, const char* usage)
{
  benchmarkUsage = usage;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "-h") == 0)
    {
      PrintUsageAndBenchmarkHelp();
      return 0;
    }
  }
  // Prints the usage through PrintUsageAndBenchmarkHelp and ends with 0 on --help.
  benchmark::Initialize(&argc, argv, PrintUsageAndBenchmarkHelp);
  if (argc > 1)
  {
    const std::string word = argv[1];
    const char* refusal = word.starts_with("--benchmark_") ? "cannot read option '" : "unknown option '";
    if (!word.starts_with("-"))
      refusal = "unexpected argument '";
    std::fprintf(stderr, "%s: %s%s' (see --help)\n", program, refusal, word.c_str());
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return benchmarkFailed ? 1 : 0;
}
}  // namespace varko_bench

// The program's main: usage is the text --help prints before Google Benchmark's options.
#define VARKO_BENCHMARK_MAIN(program, usage)                         \
  int main(int argc, char** argv)                                    \
  {                                                                  \
    return varko_bench::RunBenchmarkProgram(argc, argv, program, usage); \
  }
