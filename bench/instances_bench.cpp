// Instance benchmark: whole imports of scenes of library parts, every part chosen as instances
// or as object copies, and the instance dialog filling and sorting its rows.
//
//   scene      parts   placements   (each placement: two triangles of two materials)
//   N          2,000       50,000
//   4N         8,000      200,000
//   rows       5,000 and 20,000 parts in the dialog
//
// Each import runs in a child process of its own (the import driver through cController, the
// choice made in place of the dialog), so the peak resident memory the kernel reports for the
// child is that import's alone. Printed per import: the processor time of the import (wall time
// on a shared machine counts the waits for a processor, which made single runs differ by a
// third) and the peak memory; per kind the ratio time(4N) / time(N) (target: at most 4.6); the
// peak memory of the instance import against the copy import of the same scene. For the dialog:
// filling (layout, nodes and rows), one sort by name, one by count and the teardown, each per
// row, and the ratio at 4x the rows (target: at most 4.6); a dialog child runs five rounds and
// keeps the median round. Every figure is the median of --repeat children (default 5). For
// comparison, a plainly linear walk over as many host nodes as rows and its 4x ratio.
// Then one part placed 100,000 times, as instances and as copies. --dialog-curve prints the
// dialog's time per row from 1,250 to 80,000 rows. Each ratio with a target is printed with its
// verdict ("met" or "NOT MET").
//
// With VARKO_BENCH_SMOKE set, every size is tiny and each child runs once: a check that the
// benchmark still works, its figures mean nothing.
//
// Usage: instances_bench [--repeat N] [--small-only] [--dialog-only] [--dialog-curve]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_DlgInstance.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "c4d.h"
#include "host_testing.h"
#include "bench_abandon.h"
#include "bench_arguments.h"
#include "bench_child.h"
#include "bench_scenes.h"
#include "bench_smoke.h"
#include "bench_verdict.h"
#include "varko_writer.h"

Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

constexpr double TARGET_RATIO = 4.6;

vf::SceneDesc PartScene(int parts, int placements)
{
  vf::SceneDesc s;
  s.boxFirst = {0, 0, 0};
  s.boxSecond = {1000, 10, 1000};
  s.shaders = {{"Wood", 0, 0, {0.6, 0.4, 0.2}}, {"Metal", 0, 0, {0.5, 0.5, 0.5}}};
  s.classes = {{1, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}};
  s.layers = {"Furniture"};
  s.elements.reserve(size_t(placements));
  s.points.reserve(size_t(placements) * 6);
  s.polygons.reserve(size_t(placements) * 2);
  s.uvws.reserve(size_t(placements) * 2);
  for (int i = 0; i < placements; ++i)
  {
    const int part = i % parts;
    vf::ElementDesc e;
    e.name = "Part " + std::to_string(part);
    e.isLibraryPart = true;
    e.libraryPartName = e.name;
    e.position = {double(i % 1000), 0, double(i / 1000)};
    e.rotation = double(i % 360);
    e.size = {1, 1, 1};
    e.baseSize = {1, 1, 1};
    e.mirrored = i % 7 == 0;
    s.elements.push_back(e);
    for (int material = 0; material < 2; ++material)
    {
      const int32_t first = int32_t(s.points.size());
      const vf::Vec3 at = {e.position.x, double(material), e.position.z};
      s.points.insert(s.points.end(), {at, {at.x + 0.5, at.y, at.z}, {at.x, at.y + 0.5, at.z}});
      s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
      s.polygons.push_back({material, int32_t(i), {first, first + 1, first + 2}});
    }
  }
  return s;
}

// The processor time of this process, in seconds: a shared machine's other work does not
// count, while the time of waiting for a processor would in wall time.
double CpuSeconds()
{
  timespec spec = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
  return double(spec.tv_sec) + double(spec.tv_nsec) * 1e-9;
}

// What one child measured: the time asked for and, for the dialog, its phases (seconds).
struct Timing
{
  double seconds = -1;
  double phases[4] = {0, 0, 0, 0};
};

struct ChildResult
{
  Timing timing;
  long peakKb = 0;
  double Seconds() const { return timing.seconds; }
};

// Runs work in a child process; its timing (written back through a pipe) and peak memory.
template <typename Work>
ChildResult InChild(Work work)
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
    const Timing timing = work();
    (void)!write(channel[1], &timing, sizeof(timing));
    close(channel[1]);
    _exit(timing.seconds >= 0 ? 0 : 1);
  }
  close(channel[1]);
  ChildResult result;
  Timing timing;
  if (read(channel[0], &timing, sizeof(timing)) == ssize_t(sizeof(timing)))
    result.timing = timing;
  close(channel[0]);
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  result.peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    std::fprintf(stderr, "instances_bench: a measurement failed: %s\n", varko_bench::ChildEnding(status).c_str());
    result.timing.seconds = -1;
  }
  return result;
}

double Since(double from)
{
  return CpuSeconds() - from;
}

// Runs in a measuring child only: a plug-in that does not start ends it with a line saying so.
void StartPlugin(const fs::path& folder)
{
  host::Reset();
  if (!host::StartPlugin(&c4d_main, folder.string()))
    varko_bench::Abandon("the plug-in did not start (its resources are looked for in " + folder.string() + ")");
}

// One import of the scene file with every part built as instances or as copies.
Timing ImportOnce(const fs::path& folder, const std::string& scene, bool instances)
{
  StartPlugin(folder);
  BaseDocument* document = BaseDocument::Alloc();
  InsertBaseDocument(document);
  SetActiveDocument(document);
  host::EchoConsoleTo(nullptr);
  const auto start = CpuSeconds();
  Int32 result = 0;
  {
    cController controller;
    cParameters& s = *controller.settings;
    s.importMode = 1;
    s.useInstances = true;
    s.sortObjects = false;
    s.useUndo = false;
    controller.instanceChooser = [instances](cMemory& memory) {
      for (Int32 p = 0; p < memory.partCount; ++p)
      {
        memory.parts[p].asInstances = instances;
        memory.parts[p].asObjects = !instances;
      }
      memory.chosenPartCount = memory.partCount;
      return true;
    };
    result = controller.RunImport(document, true, Filename(scene.c_str()));
  }
  Timing timing;
  timing.seconds = Since(start);
  if (result != 0)
    varko_bench::Abandon("the import of " + scene + " failed with " + std::to_string(result));
  return timing;
}

// One round of the dialog with `rows` parts: filling, a sort by name, a sort by count and the
// teardown, each timed.
Timing DialogRound(int rows)
{
  cMemory memory(nullptr, nullptr, nullptr);
  memory.parts = NewMemClear<LibraryPart>(rows);
  if (!memory.parts)
    varko_bench::Abandon("not enough memory for " + std::to_string(rows) + " library parts");
  for (int i = 0; i < rows; ++i)
  {
    LibraryPart* part = new (&memory.parts[i]) LibraryPart();
    part->name = String(("Part " + std::to_string((i * 7919) % rows)).c_str());
    part->occurrences = 1 + (i * 31) % 50;
    part->classIndex = i % 8;
  }
  memory.partCapacity = rows;
  memory.partCount = rows;
  Timing timing;
  auto start = CpuSeconds();
  {
    cDlgInstance dialog(&memory);
    if (!dialog.CreateLayout() || !dialog.InitValues())
      varko_bench::Abandon("the instance dialog of " + std::to_string(rows) + " rows could not be made");
    timing.phases[0] = Since(start);
    for (Int32 column : {ROWCOLUMN::NAME, ROWCOLUMN::COUNT})
    {
      start = CpuSeconds();
      dialog.treeView->ClickHeader(column);
      dialog.CoreMessage(DLGINSTANCE::RESORT_MESSAGE, BaseContainer());
      timing.phases[column == ROWCOLUMN::NAME ? 1 : 2] = Since(start);
    }
    start = CpuSeconds();
  }
  timing.phases[3] = Since(start);
  memory.Free();
  timing.seconds = timing.phases[0] + timing.phases[1] + timing.phases[2] + timing.phases[3];
  return timing;
}

// The median of several dialog rounds in one child (one round takes milliseconds, too short
// to time once).
Timing DialogOnce(const fs::path& folder, int rows, int rounds)
{
  StartPlugin(folder);
  std::vector<Timing> timings;
  for (int round = 0; round < rounds; ++round)
    timings.push_back(DialogRound(rows));
  std::sort(timings.begin(), timings.end(), [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
  return timings[timings.size() / 2];
}

// For comparison with the dialog: a plainly linear walk over as many host nodes as the dialog
// has rows, each holding the dialog's eight row values; four walks read every value. Its time
// per node grows with the count as the node trees outgrow the processor's caches, so its 4x
// ratio is what a linear dialog can reach on this machine. The median of five rounds.
Timing NodeWalkOnce(const fs::path& folder, int rows)
{
  StartPlugin(folder);
  std::vector<double> times;
  for (int round = 0; round < 5; ++round)
  {
    BaseList2D* root = AllocListNode(ID_VARKO_OBJECT_NODE);
    if (!root)
      varko_bench::Abandon("cannot make a host node");
    for (int i = 0; i < rows; ++i)
    {
      BaseList2D* node = AllocListNode(ID_VARKO_OBJECT_NODE);
      if (!node)
        varko_bench::Abandon("cannot make a host node");
      for (Int32 id : {ROWVALUE::ROOT, ROWVALUE::PART, ROWVALUE::OBJECTS, ROWVALUE::INSTANCES, ROWVALUE::KEEP,
                       ROWVALUE::TYPE, ROWVALUE::COUNT})
        node->SetParameter(DescID(id), GeData(Int32(i)));
      node->SetParameter(DescID(ROWVALUE::NAME), GeData(String(("Part " + std::to_string(i)).c_str())));
      node->InsertUnderLast(root);
    }
    const double start = CpuSeconds();
    Int64 sum = 0;
    for (int walk = 0; walk < 4; ++walk)
    {
      for (GeListNode* child = root->GetDown(); child; child = child->GetNext())
      {
        const BaseContainer* data = static_cast<BaseList2D*>(child)->GetDataInstance();
        for (Int32 k = 0; k < data->GetCount(); ++k)
          sum += data->GetIndexData(k)->GetInt32();
      }
    }
    times.push_back(Since(start));
    FreeListNode(root);
    if (sum == -1)
      return {};
  }
  std::sort(times.begin(), times.end());
  Timing timing;
  timing.seconds = times[times.size() / 2];
  return timing;
}

// The median run by time; a failed run when any failed.
ChildResult Median(std::vector<ChildResult> runs)
{
  if (runs.empty())
    return {};
  for (const ChildResult& run : runs)
  {
    if (run.Seconds() < 0)
      return run;
  }
  std::sort(runs.begin(), runs.end(), [](const ChildResult& a, const ChildResult& b) { return a.Seconds() < b.Seconds(); });
  return runs[runs.size() / 2];
}

double PerItemMicroseconds(double seconds, int items)
{
  return items > 0 ? seconds / double(items) * 1e6 : 0.0;
}

void PrintDialog(const char* name, int rows, const ChildResult& run)
{
  const Timing& t = run.timing;
  std::printf("%-3s dialog %6d rows: %8.4f s | per row: fill %.2f us, sort by name %.2f us, by count %.2f us, "
              "teardown %.2f us\n",
              name, rows, t.seconds, PerItemMicroseconds(t.phases[0], rows), PerItemMicroseconds(t.phases[1], rows),
              PerItemMicroseconds(t.phases[2], rows), PerItemMicroseconds(t.phases[3], rows));
}

void WriteScene(const vf::SceneDesc& description, const std::string& path)
{
  errno = 0;
  if (!vf::WriteSceneFile(description, path))
    varko_bench::Abandon("cannot write " + path + ": " + std::strerror(errno));
}

// One library part placed many times: every placement is found again by name among all the
// others of its part null (a search that walked the siblings would make this quadratic).
int OnePart(const fs::path& folder, int placements, int repeat)
{
  const std::string scene = (folder / "one_part.VARKO").string();
  WriteScene(PartScene(1, placements), scene);
  std::vector<ChildResult> instances, copies;
  for (int r = 0; r < repeat; ++r)
  {
    instances.push_back(InChild([&] { return ImportOnce(folder, scene, true); }));
    copies.push_back(InChild([&] { return ImportOnce(folder, scene, false); }));
  }
  const ChildResult i = Median(instances), c = Median(copies);
  std::printf("one part placed %d times: instances %8.3f s %8ld KB peak | copies %8.3f s %8ld KB peak\n", placements,
              i.Seconds(), i.peakKb, c.Seconds(), c.peakKb);
  return (i.Seconds() < 0) + (c.Seconds() < 0);
}

// The dialog's time per row over a range of sizes, to tell a super-linear step from the
// slower memory that larger node trees need.
int DialogCurve(const fs::path& folder, int repeat)
{
  int failures = 0;
  for (int rows = 1250; rows <= 80000; rows *= 2)
  {
    std::vector<ChildResult> runs;
    for (int r = 0; r < repeat; ++r)
      runs.push_back(InChild([&] { return DialogOnce(folder, rows, 5); }));
    const ChildResult run = Median(runs);
    failures += run.Seconds() < 0;
    PrintDialog("", rows, run);
  }
  return failures;
}
}  // namespace

int main(int argc, char** argv)
{
  int repeat = 5;
  bool smallOnly = false;
  bool dialogOnly = false;
  bool dialogCurve = false;
  varko_bench::ArgumentReader arguments(
      "instances_bench",
      "usage: instances_bench [--repeat N] [--small-only] [--dialog-only] [--dialog-curve]\n"
      "Imports 2,000 library parts placed 50,000 times and 8,000 placed 200,000 times, as instances and\n"
      "as copies, times the instance dialog with 5,000 and 20,000 rows and prints the 4N/N ratios with\n"
      "their targets and verdicts.\n"
      "  --repeat N      runs per median (1 to 1000, default 5)\n"
      "  --small-only    only the smaller size (no ratios)\n"
      "  --dialog-only   only the dialog and the walk over host nodes\n"
      "  --dialog-curve  also the dialog's time per row from 1,250 to 80,000 rows\n"
      "With VARKO_BENCH_SMOKE=1 every size is tiny, each child runs once and the figures mean nothing.\n"
      "Exit codes: 0 done, 1 a measurement failed (a line says why), 2 wrong arguments.\n");
  arguments.Number("--repeat", repeat, 1, 1000);
  arguments.Switch("--small-only", smallOnly);
  arguments.Switch("--dialog-only", dialogOnly);
  arguments.Switch("--dialog-curve", dialogCurve);
  if (const std::optional<int> end = arguments.Read(argc, argv))
    return *end;
  const bool smoke = varko_bench::SmokeRun();
  int rounds = 5;
  if (smoke)
  {
    std::printf("smoke run: a few dozen placements and rows, the figures mean nothing\n");
    repeat = 1;
    rounds = 1;
    dialogCurve = false;
  }

  const fs::path folder = varko_bench::NewTemporaryFolder("varko_instances_bench");
  if (folder.empty())
    varko_bench::Abandon(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  std::error_code linked;
  fs::create_directory_symlink(fs::path(VARKO_SOURCE_DIR) / "res", folder / "res", linked);
  if (linked)
    varko_bench::Abandon("cannot link the plug-in's resources into " + folder.string() + ": " + linked.message());

  struct Size
  {
    const char* name;
    int parts;
    int placements;
    int rows;
  };
  std::vector<Size> sizes = {{"N", 2000, 50000, 5000}, {"4N", 8000, 200000, 20000}};
  if (smoke)
    sizes = {{"N", 5, 25, 10}, {"4N", 20, 100, 40}};
  if (smallOnly)
    sizes.pop_back();

  double instanceTimes[2] = {0, 0}, copyTimes[2] = {0, 0}, dialogTimes[2] = {0, 0};
  int failures = 0;
  for (size_t k = 0; k < sizes.size(); ++k)
  {
    const Size& size = sizes[k];
    if (!dialogOnly)
    {
      const std::string scene = (folder / (std::string("parts_") + size.name + ".VARKO")).string();
      WriteScene(PartScene(size.parts, size.placements), scene);
      std::vector<ChildResult> instances, copies;
      for (int r = 0; r < repeat; ++r)
      {
        instances.push_back(InChild([&] { return ImportOnce(folder, scene, true); }));
        copies.push_back(InChild([&] { return ImportOnce(folder, scene, false); }));
      }
      const ChildResult i = Median(instances), c = Median(copies);
      failures += (i.Seconds() < 0) + (c.Seconds() < 0);
      std::printf("%-3s %5d parts %6d placements: instances %8.3f s %8ld KB peak | copies %8.3f s %8ld KB peak | "
                  "instances/copies memory %.2f | per placement: instances %.2f us, copies %.2f us\n",
                  size.name, size.parts, size.placements, i.Seconds(), i.peakKb, c.Seconds(), c.peakKb,
                  c.peakKb > 0 ? double(i.peakKb) / double(c.peakKb) : 0.0,
                  PerItemMicroseconds(i.Seconds(), size.placements), PerItemMicroseconds(c.Seconds(), size.placements));
      instanceTimes[k] = i.Seconds();
      copyTimes[k] = c.Seconds();
    }
    std::vector<ChildResult> dialog;
    for (int r = 0; r < repeat; ++r)
      dialog.push_back(InChild([&] { return DialogOnce(folder, size.rows, rounds); }));
    const ChildResult d = Median(dialog);
    failures += d.Seconds() < 0;
    PrintDialog(size.name, size.rows, d);
    dialogTimes[k] = d.Seconds();
  }
  double walkTimes[2] = {0, 0};
  for (size_t k = 0; k < sizes.size(); ++k)
  {
    std::vector<ChildResult> walks;
    for (int r = 0; r < repeat; ++r)
      walks.push_back(InChild([&] { return NodeWalkOnce(folder, sizes[k].rows); }));
    const ChildResult w = Median(walks);
    failures += w.Seconds() < 0;
    walkTimes[k] = w.Seconds();
    std::printf("%-3s reference: linear walk over %6d host nodes %8.4f s | per node %.3f us\n", sizes[k].name,
                sizes[k].rows, w.Seconds(), PerItemMicroseconds(w.Seconds(), sizes[k].rows));
  }
  if (sizes.size() == 2)
  {
    // A failed run (a time below 0) gives no ratio, and so meets no target.
    const auto ratio = [](const double* t) { return t[0] > 0 && t[1] > 0 ? t[1] / t[0] : std::nan(""); };
    std::printf("ratio 4N/N: linear walk over host nodes %.2f (for comparison: what memory alone adds)\n",
                ratio(walkTimes));
    if (!dialogOnly)
      std::printf("ratio 4N/N: %s, %s\n", varko_bench::AtMost("instances", ratio(instanceTimes), TARGET_RATIO).c_str(),
                  varko_bench::AtMost("copies", ratio(copyTimes), TARGET_RATIO).c_str());
    std::printf("ratio 4N/N: %s\n", varko_bench::AtMost("dialog", ratio(dialogTimes), TARGET_RATIO).c_str());
  }
  if (!dialogOnly)
    failures += OnePart(folder, smoke ? 50 : 100000, repeat);
  if (dialogCurve)
    failures += DialogCurve(folder, repeat);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return failures == 0 ? 0 : 1;
}
