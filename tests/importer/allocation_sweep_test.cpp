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
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Parameters.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;
namespace fs = std::filesystem;

constexpr Int32 IMPORT_COMMAND_ID = 1027288;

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

enum class Injection { FromIndexOn, AtIndexOnly };

// Outcomes of the runs of one sweep, by kind.
struct SweepCounts
{
  int runs = 0;
  int failedCleanly = 0;
  int succeededAsClean = 0;
  std::map<std::string, int> messages;  // message box text -> runs that showed it
};

class AllocationSweepTest : public ::testing::TestWithParam<SweepScene>
{
protected:
  void SetUp() override
  {
    host::Reset();
    baselineBlocks_ = host::LiveAllocations();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    scenePath_ = (folder_ / "scene.VARKO").string();
    ASSERT_TRUE(vf::WriteSceneFile(GetParam().make(), scenePath_));
  }

  void TearDown() override
  {
    host::ClearAllocationFailure();
    host::Reset();
  }

  // The options the import takes (preset 1002), with undo as asked.
  void StoreOptions(Bool useUndo)
  {
    cParameters options;
    options.useUndo = useUndo;
    ASSERT_TRUE(options.Store(PresetId::lastUsed, true, String("Last")));
    options.Free();
  }

  // The document the import goes into, already holding an object, a material and a layer
  // of the user's; active, so the import command takes it.
  static BaseDocument* UsersDocument()
  {
    BaseDocument* document = BaseDocument::Alloc();
    document->SetDocumentName(Filename("Site"));
    InsertBaseDocument(document);
    SetActiveDocument(document);
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String("Survey"));
    document->InsertObject(object, nullptr, nullptr);
    BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
    material->SetName(String("Concrete"));
    document->InsertMaterial(material);
    LayerObject* layer = LayerObject::Alloc();
    layer->SetName(String("Survey layer"));
    document->GetLayerObjectRoot()->InsertFirst(layer);
    object->SetLayerObject(layer);
    return document;
  }

  // One import through the visible command; true when it succeeded.
  bool RunImport(BaseDocument* document)
  {
    std::error_code ignored;
    fs::remove_all(folder_ / "tex", ignored);
    host::ScriptFileSelect(scenePath_);
    BasePlugin* plugin = FindPlugin(IMPORT_COMMAND_ID, PLUGINTYPE::COMMAND);
    return plugin && plugin->GetCommandData()->Execute(document, nullptr);
  }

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

  // One run with the injected failure at index k; records its outcome.
  void FaultyRun(Int64 k, Injection injection, Bool useUndo, const std::string& cleanDocument, SweepCounts& counts)
  {
    const std::string where = std::string(GetParam().name) + (useUndo ? " undo on" : " undo off") +
                              (injection == Injection::FromIndexOn ? " from " : " at ") + std::to_string(k);
    const Int64 blocksBefore = host::LiveAllocations();
    BaseDocument* document = UsersDocument();
    const std::string before = host::DocumentToJson(document);
    const Int32 groupsBefore = document->GetUndoGroupCount();
    const size_t boxesBefore = host::ShownBoxes().size();

    if (injection == Injection::FromIndexOn)
      host::FailAllocationsAfter(k);
    else
      host::FailOneAllocationAfter(k);
    const bool succeeded = RunImport(document);
    host::ClearAllocationFailure();
    ++counts.runs;

    EXPECT_FALSE(document->IsUndoGroupOpen()) << where;
    if (succeeded)
    {
      ++counts.succeededAsClean;
      EXPECT_EQ(host::ShownBoxes().size(), boxesBefore) << where;
      EXPECT_EQ(host::DocumentToJson(document), cleanDocument) << where << ": a success unlike the clean run";
    }
    else
    {
      ++counts.failedCleanly;
      ASSERT_EQ(host::ShownBoxes().size(), boxesBefore + 1) << where;
      const std::string message = host::ShownBoxes().back().text;
      EXPECT_FALSE(message.empty()) << where;
      ++counts.messages[message];
      if (document->GetUndoGroupCount() > groupsBefore)
      {
        EXPECT_TRUE(useUndo) << where << ": an undo group without undo";
        EXPECT_TRUE(document->DoUndo()) << where;
      }
      EXPECT_EQ(host::DocumentToJson(document), before) << where << ": the document changed";
    }
    EXPECT_EQ(GetActiveDocument(), document) << where;
    KillDocument(document);
    EXPECT_EQ(host::LiveAllocations(), blocksBefore) << where << ": host blocks left";
  }

  void Sweep(Bool useUndo, Injection injection)
  {
    StoreOptions(useUndo);
    std::string cleanDocument;
    Int64 allocations = 0;
    CleanRun(cleanDocument, allocations);
    SweepCounts counts;
    for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
      FaultyRun(k, injection, useUndo, cleanDocument, counts);
    std::printf("[ sweep    ] %s undo %s %s: %lld allocations, %d runs, %d failed cleanly, %d succeeded as the "
                "clean run\n",
                GetParam().name, useUndo ? "on" : "off", injection == Injection::FromIndexOn ? "from k on" : "at k only",
                static_cast<long long>(allocations), counts.runs, counts.failedCleanly, counts.succeededAsClean);
    for (const auto& [message, runs] : counts.messages)
      std::printf("[ sweep    ]   %5d x %s\n", runs, message.c_str());
    EXPECT_GT(counts.failedCleanly, 0);
  }

  PluginFolder plugin_;
  const fs::path folder_{plugin_.Path()};
  std::string scenePath_;
  Int64 baselineBlocks_ = 0;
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
