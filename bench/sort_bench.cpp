// Sorter benchmark: the sort that ends an import (cSorter::SortTree on the import root) over
// two shapes of tree, each at a size N and at 4N:
//
//   flat     one null with N children                    N = 100,000 and 4N = 400,000
//   nested   N nulls under the root, 10 children each     N = 10,000 and 4N = 40,000
//
// The children are nulls named "Part <number>" in a scrambled order (every 50th name twice,
// so that ties are sorted too). Building the tree is not timed. Printed per shape:
//   n_ms            fastest sort of the tree of size N
//   four_n_ms       fastest sort of the tree of size 4N
//   ratio_4n_to_n   four_n_ms / n_ms (target: at most 4.6, i.e. about n log n or better)
//   mean_ratio      the same ratio of the mean times
// and the row's label gives the target with its verdict ("met" or "NOT MET").
// The fastest runs are compared because other work on a shared machine only ever adds time.
// Each sort runs in a child process of its own, on a heap that no earlier, larger tree has
// left scattered, so the two sizes are measured alike. Every sorted tree is checked (names in
// order, nothing lost); a wrong result fails the run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VARKO_import_c4d_Sort.h"
#include "bench_abandon.h"
#include "bench_child.h"
#include "bench_main.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "c4d.h"
#include "host_testing.h"

namespace
{
const Int32 kFlatChildren = varko_bench::SmokeRun() ? 100 : 100000;
const Int32 kNestedParents = varko_bench::SmokeRun() ? 10 : 10000;
constexpr Int32 kNestedChildren = 10;
constexpr double TARGET_RATIO = 4.6;

BaseObject* NewNull(const String& name)
{
  BaseObject* object = BaseObject::Alloc(Onull);
  if (!object)
    varko_bench::Abandon("cannot make a null object");
  object->SetName(name);
  return object;
}

// count children under parent, in a scrambled order of names; each is inserted after the
// one before, so building stays linear.
void AddChildren(BaseDocument* document, BaseObject* parent, Int32 count, UInt32& seed)
{
  BaseObject* last = nullptr;
  for (Int32 i = 0; i < count; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    const UInt32 number = (seed >> 8) % UInt32(count);
    const UInt32 named = number % 50 == 0 ? number + 1 : number;
    BaseObject* child = NewNull(String("Part ") + String::IntToString(Int64(named)));
    document->InsertObject(child, parent, last, false);
    last = child;
  }
}

// The children of parent are in name order (code points, a prefix first); their count.
Int32 CheckedChildren(BaseObject* parent)
{
  Int32 count = 0;
  const BaseObject* previous = nullptr;
  for (const BaseObject* child = parent->GetDown(); child; child = child->GetNext(), ++count)
  {
    if (previous && child->GetName() < previous->GetName())
      varko_bench::Abandon("the sort left children out of order");
    previous = child;
  }
  return count;
}

enum class Shape
{
  Flat,
  Nested
};

// One sort of a freshly built tree of that shape and size; its time in seconds.
double SortOnce(Shape shape, Int32 size)
{
  BaseDocument* document = BaseDocument::Alloc();
  if (!document)
    varko_bench::Abandon("cannot make a document");
  BaseObject* root = NewNull(String("root"));
  document->InsertObject(root, nullptr, nullptr, false);
  UInt32 seed = 12345u;
  if (shape == Shape::Flat)
  {
    AddChildren(document, root, size, seed);
  }
  else
  {
    AddChildren(document, root, size, seed);
    for (BaseObject* parent = root->GetDown(); parent; parent = parent->GetNext())
      AddChildren(document, parent, kNestedChildren, seed);
  }

  cSorter sorter(document, false);
  const auto start = std::chrono::steady_clock::now();
  const Int32 result = sorter.SortTree(root);
  sorter.Release();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  Bool complete = result == SORTRESULT::OK && CheckedChildren(root) == size;
  for (BaseObject* parent = root->GetDown(); shape == Shape::Nested && parent; parent = parent->GetNext())
    complete = complete && CheckedChildren(parent) == kNestedChildren;
  if (!complete)
  {
    const std::string what = result == SORTRESULT::OK ? "lost objects" : "failed (result " + std::to_string(result) + ")";
    varko_bench::Abandon("the sort of " + std::to_string(size) + " objects " + what);
  }
  BaseDocument::Free(document);
  return seconds;
}

// SortOnce in a child process; the time it reports.
double TimeSort(Shape shape, Int32 size)
{
  int channel[2];
  if (pipe(channel) != 0)
    varko_bench::Abandon(std::string("cannot make a pipe: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0)
    varko_bench::Abandon(std::string("cannot start a child process: ") + std::strerror(errno));
  if (child == 0)
  {
    close(channel[0]);
    const double seconds = SortOnce(shape, size);
    const bool written = write(channel[1], &seconds, sizeof(seconds)) == ssize_t(sizeof(seconds));
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  double seconds = -1.0;
  const bool read = ::read(channel[0], &seconds, sizeof(seconds)) == ssize_t(sizeof(seconds));
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child)
    varko_bench::Abandon("the child process of the sort of " + std::to_string(size) + " objects was lost");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read)
    varko_bench::Abandon("the child process of the sort of " + std::to_string(size) + " objects failed: " +
                         varko_bench::ChildEnding(status));
  return seconds;
}

Int32 SizeOf(Shape shape)
{
  return shape == Shape::Flat ? kFlatChildren : kNestedParents;
}

void BM_Sort(benchmark::State& state, Shape shape, Int32 factor)
{
  host::Reset();
  const Int32 size = SizeOf(shape) * factor;
  for (auto _ : state)
    state.SetIterationTime(TimeSort(shape, size));
  state.counters["objects"] = shape == Shape::Flat ? size : size * (kNestedChildren + 1);
}

void BM_SortLinearity(benchmark::State& state, Shape shape)
{
  host::Reset();
  const Int32 size = SizeOf(shape);
  double smallSum = 0.0, largeSum = 0.0;
  double smallBest = 1e300, largeBest = 1e300;
  for (auto _ : state)
  {
    const double small = TimeSort(shape, size);
    const double large = TimeSort(shape, 4 * size);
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

void SmokeOnce(benchmark::internal::Benchmark* run)
{
  if (varko_bench::SmokeRun())
    run->Iterations(1);
}

BENCHMARK_CAPTURE(BM_Sort, flat_n, Shape::Flat, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(SmokeOnce);
BENCHMARK_CAPTURE(BM_Sort, flat_4n, Shape::Flat, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(SmokeOnce);
BENCHMARK_CAPTURE(BM_Sort, nested_n, Shape::Nested, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(SmokeOnce);
BENCHMARK_CAPTURE(BM_Sort, nested_4n, Shape::Nested, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(SmokeOnce);
BENCHMARK_CAPTURE(BM_SortLinearity, flat, Shape::Flat)
    ->Iterations(varko_bench::SmokeRun() ? 1 : 10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortLinearity, nested, Shape::Nested)
    ->Iterations(varko_bench::SmokeRun() ? 1 : 10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace

VARKO_BENCHMARK_MAIN("sort_bench",
                     "usage: sort_bench [Google Benchmark options]\n"
                     "Times the sort that ends an import on one null with 100,000 children (flat) and on 10,000\n"
                     "nulls with 10 children each (nested), and on each at four times the size, every sort in a\n"
                     "child process of its own. With VARKO_BENCH_SMOKE=1 the trees are tiny, each benchmark runs\n"
                     "once and the figures mean nothing. Exit codes: 0 done, 1 a benchmark failed (a line says\n"
                     "why), 2 wrong arguments.\n")
