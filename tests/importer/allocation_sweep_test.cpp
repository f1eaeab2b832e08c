// Allocation sweep over whole imports: for every scene of the table, with undo on and off,
// the host allocator fails from the k-th allocation on, and then only at the k-th, for every
// k until the import no longer needs that allocation. Each run must end with a message
// (a failure) or with the document of the clean run (a failure the import could live
// with); a failure must leave the document as it was (after the one undo of the import's
// group when undo is on), no undo group open and no host block left.
//
// New features join the sweep by adding what they build to a scene of the table (or a
// scene of their own): the sweep then reaches every allocation they make.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "import_sweep_fixture.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;

// A small scene of every part a file version carries: materials with texture, bump and
// alpha, classes, stories, layers, library parts, lights and cameras.
vf::SceneDesc SmallScene(int32_t version)
{
  vf::SampleSize size;
  size.version = version;
  size.materialLevel = 2;
  size.materials = 3;
  size.textures = 1;
  size.classes = 2;
  size.stories = 1;
  size.layers = 2;
  size.elements = 3;
  size.polysPerElement = 2;
  size.libraryParts = 1;
  size.lights = 1;
  size.cameraSets = 1;
  size.cameras = 1;
  vf::SceneDesc scene = vf::MakeSampleScene(size);
  scene.internalShaders[0].useAlpha = true;
  return scene;
}

struct SweepScene
{
  const char* name;
  std::function<vf::SceneDesc()> make;
};

const SweepScene SWEEP_SCENES[] = {
    {"v2_10", [] { return SmallScene(20010); }}, {"v2_11", [] { return SmallScene(20011); }},
    {"v2_12", [] { return SmallScene(20012); }}, {"v2_13", [] { return SmallScene(20013); }},
    {"v2_20", [] { return SmallScene(20200); }}, {"v2_50", [] { return SmallScene(20500); }},
};

using import_sweep::Injection;

// Outcomes of the runs of one sweep, by kind.
struct SweepCounts
{
  int runs = 0;
  int failedCleanly = 0;
  int succeededAsClean = 0;
  std::map<std::string, int> messages;  // message box text -> runs that showed it
};

class AllocationSweepTest : public import_sweep::ImportSweepFixture, public ::testing::WithParamInterface<SweepScene>
{
protected:
  void SetUp() override { StartWithScene(GetParam().make()); }

  // The clean run: the saved document to expect from a success, and how many allocations
  // the import asks for.
  void CleanRun(std::string& savedDocument, Int64& allocations)
  {
    BaseDocument* document = UsersDocument();
    const Int64 before = host::AllocationRequests();
    ASSERT_TRUE(RunImport(document));
    allocations = host::AllocationRequests() - before;
    savedDocument = host::DocumentToJson(document);
    KillDocument(document);
  }

  void Sweep(Bool useUndo, Injection injection)
  {
    StoreOptions(useUndo);
    std::string cleanDocument;
    Int64 allocations = 0;
    CleanRun(cleanDocument, allocations);
    SweepCounts counts;
    for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
    {
      const std::string where = std::string(GetParam().name) + (useUndo ? " undo on " : " undo off ") +
                                (injection == Injection::FromIndexOn ? "from " : "at ") + std::to_string(k);
      const import_sweep::RunOutcome outcome = FaultyRun(k, injection, useUndo, cleanDocument, where);
      ++counts.runs;
      if (outcome.succeeded)
      {
        ++counts.succeededAsClean;
        continue;
      }
      ++counts.failedCleanly;
      ++counts.messages[outcome.message];
    }
    std::printf("[ sweep    ] %s undo %s %s: %lld allocations, %d runs, %d failed cleanly, %d succeeded as the "
                "clean run\n",
                GetParam().name, useUndo ? "on" : "off", import_sweep::InjectionName(injection),
                static_cast<long long>(allocations), counts.runs, counts.failedCleanly, counts.succeededAsClean);
    for (const auto& [message, runs] : counts.messages)
      std::printf("[ sweep    ]   %5d x %s\n", runs, message.c_str());
    EXPECT_GT(counts.failedCleanly, 0);
    EXPECT_GT(counts.succeededAsClean, 0);
  }
};

TEST_P(AllocationSweepTest, UndoOnFailingFromEveryIndexOn)
{
  Sweep(true, Injection::FromIndexOn);
}

TEST_P(AllocationSweepTest, UndoOnFailingAtEveryIndexOnly)
{
  Sweep(true, Injection::AtIndexOnly);
}

TEST_P(AllocationSweepTest, UndoOffFailingFromEveryIndexOn)
{
  Sweep(false, Injection::FromIndexOn);
}

TEST_P(AllocationSweepTest, UndoOffFailingAtEveryIndexOnly)
{
  Sweep(false, Injection::AtIndexOnly);
}

INSTANTIATE_TEST_SUITE_P(Scenes, AllocationSweepTest, ::testing::ValuesIn(SWEEP_SCENES),
                         [](const ::testing::TestParamInfo<SweepScene>& info) { return std::string(info.param.name); });
}  // namespace
