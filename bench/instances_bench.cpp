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
// child is that import's alone. Printed per import: wall time of the import and peak memory;
// per kind the ratio time(4N) / time(N) (target: at most 4.6); the peak memory of the instance
// import against the copy import of the same scene. For the dialog: filling (nodes and rows)
// and one sort by name and one by count, and the ratio at 4x the rows (target: at most 4.6).
// Figures are medians of --repeat runs (default 3).
//
// Usage: instances_bench [--repeat N] [--small-only] [--dialog-only]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_DlgInstance.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "c4d.h"
#include "host_testing.h"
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

struct ChildResult
{
  double seconds = -1;
  long peakKb = 0;
};

// Runs work in a child process; its wall time (written back through a pipe) and peak memory.
template <typename Work>
ChildResult InChild(Work work)
{
  int channel[2];
  if (pipe(channel) != 0)
    return {};
  const pid_t child = fork();
  if (child == 0)
  {
    close(channel[0]);
    const double seconds = work();
    (void)!write(channel[1], &seconds, sizeof(seconds));
    close(channel[1]);
    _exit(seconds >= 0 ? 0 : 1);
  }
  close(channel[1]);
  ChildResult result;
  double seconds = -1;
  if (read(channel[0], &seconds, sizeof(seconds)) == ssize_t(sizeof(seconds)))
    result.seconds = seconds;
  close(channel[0]);
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  result.peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    result.seconds = -1;
  return result;
}

bool StartPlugin(const fs::path& folder)
{
  host::Reset();
  return host::StartPlugin(&c4d_main, folder.string());
}

// One import of the scene file with every part built as instances or as copies.
double ImportOnce(const fs::path& folder, const std::string& scene, bool instances)
{
  if (!StartPlugin(folder))
    return -1;
  BaseDocument* document = BaseDocument::Alloc();
  InsertBaseDocument(document);
  SetActiveDocument(document);
  host::EchoConsoleTo(nullptr);
  const auto start = std::chrono::steady_clock::now();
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != 0)
  {
    std::fprintf(stderr, "import failed with %d\n", int(result));
    return -1;
  }
  return seconds;
}

// Fills the dialog with `rows` parts and sorts it by name and by count; the fastest of five
// rounds (one round takes tens of milliseconds, too short to time once on a shared machine).
double DialogRound(int rows);

double DialogOnce(const fs::path& folder, int rows)
{
  if (!StartPlugin(folder))
    return -1;
  double best = -1;
  for (int round = 0; round < 5; ++round)
  {
    const double seconds = DialogRound(rows);
    if (seconds < 0)
      return -1;
    best = best < 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

double DialogRound(int rows)
{
  cMemory memory(nullptr, nullptr, nullptr);
  memory.parts = NewMemClear<LibraryPart>(rows);
  if (!memory.parts)
    return -1;
  for (int i = 0; i < rows; ++i)
  {
    LibraryPart* part = new (&memory.parts[i]) LibraryPart();
    part->name = String(("Part " + std::to_string((i * 7919) % rows)).c_str());
    part->occurrences = 1 + (i * 31) % 50;
    part->classIndex = i % 8;
  }
  memory.partCapacity = rows;
  memory.partCount = rows;
  const auto start = std::chrono::steady_clock::now();
  {
    cDlgInstance dialog(&memory);
    if (!dialog.CreateLayout() || !dialog.InitValues())
      return -1;
    for (Int32 column : {ROWCOLUMN::NAME, ROWCOLUMN::COUNT})
    {
      dialog.treeView->ClickHeader(column);
      dialog.CoreMessage(DLGINSTANCE::RESORT_MESSAGE, BaseContainer());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  memory.Free();
  return seconds;
}

ChildResult Median(std::vector<ChildResult> runs)
{
  std::sort(runs.begin(), runs.end(), [](const ChildResult& a, const ChildResult& b) { return a.seconds < b.seconds; });
  ChildResult median = runs[runs.size() / 2];
  for (const ChildResult& run : runs)
  {
    if (run.seconds < 0)
      return run;
  }
  return median;
}
}  // namespace

int main(int argc, char** argv)
{
  int repeat = 3;
  bool smallOnly = false;
  bool dialogOnly = false;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--small-only") == 0)
      smallOnly = true;
    else if (std::strcmp(argv[i], "--dialog-only") == 0)
      dialogOnly = true;
    else
    {
      std::fprintf(stderr, "usage: instances_bench [--repeat N] [--small-only] [--dialog-only]\n");
      return 2;
    }
  }

  std::string pattern = (fs::temp_directory_path() / "varko_instances_bench_XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return 1;
  const fs::path folder = pattern;
  fs::create_directory_symlink(fs::path(VARKO_SOURCE_DIR) / "res", folder / "res");

  struct Size
  {
    const char* name;
    int parts;
    int placements;
    int rows;
  };
  std::vector<Size> sizes = {{"N", 2000, 50000, 5000}};
  if (!smallOnly)
    sizes.push_back({"4N", 8000, 200000, 20000});

  double instanceTimes[2] = {0, 0}, copyTimes[2] = {0, 0}, dialogTimes[2] = {0, 0};
  int failures = 0;
  for (size_t k = 0; k < sizes.size(); ++k)
  {
    const Size& size = sizes[k];
    const std::string scene = (folder / (std::string("parts_") + size.name + ".VARKO")).string();
    if (!vf::WriteSceneFile(PartScene(size.parts, size.placements), scene))
      return 1;
    std::vector<ChildResult> instances, copies, dialog;
    for (int r = 0; r < repeat; ++r)
    {
      if (!dialogOnly)
      {
        instances.push_back(InChild([&] { return ImportOnce(folder, scene, true); }));
        copies.push_back(InChild([&] { return ImportOnce(folder, scene, false); }));
      }
      dialog.push_back(InChild([&] { return DialogOnce(folder, size.rows); }));
    }
    if (dialogOnly)
    {
      instances = copies = dialog;
    }
    const ChildResult i = Median(instances), c = Median(copies), d = Median(dialog);
    failures += (i.seconds < 0) + (c.seconds < 0) + (d.seconds < 0);
    std::printf("%-3s %5d parts %6d placements: instances %8.3f s %8ld KB peak | copies %8.3f s %8ld KB peak | "
                "instances/copies memory %.2f\n",
                size.name, size.parts, size.placements, i.seconds, i.peakKb, c.seconds, c.peakKb,
                c.peakKb > 0 ? double(i.peakKb) / double(c.peakKb) : 0.0);
    std::printf("%-3s dialog %6d rows: fill and two sorts %8.3f s\n", size.name, size.rows, d.seconds);
    instanceTimes[k] = i.seconds;
    copyTimes[k] = c.seconds;
    dialogTimes[k] = d.seconds;
  }
  if (sizes.size() == 2)
  {
    const auto ratio = [](const double* t) { return t[0] > 0 ? t[1] / t[0] : 0.0; };
    std::printf("ratio 4N/N: instances %.2f, copies %.2f, dialog %.2f (target at most %.1f)\n", ratio(instanceTimes),
                ratio(copyTimes), ratio(dialogTimes), TARGET_RATIO);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return failures == 0 ? 0 : 1;
}
