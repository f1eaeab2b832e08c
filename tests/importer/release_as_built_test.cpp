// The hierarchy pass that releases the scene's polygon lists and texture coordinates as it goes
// (no instance pass after it) builds exactly the document of the pass that keeps them, for every
// grouping, on a scene whose materials each hold several blocks of texture coordinates and whose
// polygons take the materials in turn, so that a block released one material too early, or a
// record read from the wrong place, shows in the texture coordinates of the objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Hierarchy.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "import_sweep_fixture.h"
#include "loader_test_support.h"
#include "plugin_folder.h"

Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
using loader_test::V;

constexpr int MATERIALS = 3;
constexpr int POLYGONS = MATERIALS * 3 * 4096 + 100;  // three blocks of texture coordinates and more per material

// Polygon i has material i % 3, element (i / 5) % 4 and texture coordinates of its own; the
// elements lie on two layers and two stories.
vf::SceneDesc ManyPolygonScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.materialLevel = 1;
  for (int m = 0; m < MATERIALS; ++m)
  {
    s.shaders.push_back({"M" + std::to_string(m), 0, 0, V(0.25 * m, 0, 0)});
    s.internalShaders.push_back(vf::ShaderInternalDesc{});
    s.shaderBlocks.push_back(vf::ParamBlockDesc{});
  }
  s.classes = {{1, "Walls"}};
  s.stories = {{0, "Ground", 0, 3}, {1, "First", 3, 6}};
  s.layers = {"Layer A", "Layer B"};
  for (int e = 0; e < 4; ++e)
  {
    vf::ElementDesc element;
    element.name = "Element " + std::to_string(e);
    element.storyIndex = e / 2;
    element.classIndex = 0;
    element.layerIndex = e % 2;
    s.elements.push_back(element);
  }
  for (int i = 0; i < POLYGONS; ++i)
  {
    const double x = i;
    const int32_t first = int32_t(s.points.size());
    s.points.push_back(V(x, 0, 0));
    s.points.push_back(V(x + 0.5, 0, 0));
    s.points.push_back(V(x + 0.5, 1, 0));
    s.polygons.push_back({i % MATERIALS, (i / 5) % 4, {first, first + 1, first + 2}});
    s.uvws.push_back({{{0.5 * i, 1.0}, {0.5 * i + 0.25, 2.0}, {0.5 * i, -0.5 * i}}});
  }
  return s;
}

struct Grouping
{
  const char* name;
  Bool material = false, story = false, layer = false, element = false;
  Bool useMaterials = true;
  Bool materialTree = false;  // the pass builds a null per material
};

const Grouping GROUPINGS[] = {
    {"material", true, false, false, false, true, true},
    {"material_layer", true, false, true, false, true, true},
    {"material_story_element", true, true, false, true, true, true},
    {"material_without_materials", true, false, true, false, false, false},
    {"layer", false, false, true, false, true, false},
    {"element", false, false, false, true, true, false},
    {"flat", false, false, false, false, true, false},
};

// What the pass left in the scene model and the index tables.
struct Leftovers
{
  Bool arranged = false;
  Bool firstMaterialReleased = false;  // polygon 0 (material 0) reads zero texture coordinates
  Bool elementListsKept = false;
};

class ReleaseAsBuiltTest : public FreshHost, public ::testing::WithParamInterface<Grouping>
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
  }

  // One hierarchy pass of the grouping on a fresh read of the scene into a document of its own,
  // as the import driver runs it; the document in the host's JSON form.
  std::string BuildDocument(Bool releaseAsBuilt, Leftovers& left)
  {
    const Grouping& g = GetParam();
    OpenScene scene(scene_);
    EXPECT_TRUE(scene.opened());
    EXPECT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    cLoader& reader = scene.reader();

    BaseDocument* document = BaseDocument::Alloc();
    EXPECT_TRUE(document->StartUndo());
    BaseObject* root = BaseObject::Alloc(Onull);
    root->SetName(String("Import"));
    document->InsertObject(root, nullptr, nullptr);
    cParameters& s = scene.settings;
    s.document = document;
    s.updateRoot = root;
    s.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
    s.groupByMaterial = g.material;
    s.groupByStory = g.story;
    s.groupByLayer = g.layer;
    s.groupByElement = g.element;
    s.useMaterials = g.useMaterials;
    s.createMaterials = false;
    s.materialTarget = 1;
    s.oneObjectPerGroup = !g.useMaterials;
    s.useInstances = false;
    s.nameSeparator = String("::");
    s.materialGroupPass = g.material;
    s.useUvw = true;
    s.usePhong = false;
    s.normalsCommand = false;
    s.moveToOrigin = false;

    cAttrib attrib(&reader, &s);
    cMemory memory(&reader, &s, &attrib);
    cStatistics statistics;
    EXPECT_EQ(memory.BuildElementPolygonLists(), 0);
    if (g.material)
    {
      EXPECT_EQ(memory.BuildMaterialPolygonLists(), 0);
      if (g.story)
      {
        EXPECT_EQ(memory.CountStoryMaterialPolygons(), 0);
      }
    }
    std::string json;
    {
      cHierarchy hierarchy(&reader, &s, &attrib, &memory, &statistics, nullptr);
      hierarchy.releaseAsBuilt = releaseAsBuilt;
      EXPECT_EQ(hierarchy.BuildHierarchy(), 0);
      hierarchy.Free();
    }
    document->EndUndo();
    json = host::DocumentToJson(document);

    UvwRecord zero;
    zero.cornerCount = 3;
    const UvwRecord first = reader.uvws.Get(0);
    left.arranged = reader.uvws.Arranged();
    left.firstMaterialReleased = first.corners[1] == zero.corners[1] && first.corners[2] == zero.corners[2];
    left.elementListsKept = memory.elementPolygons != nullptr;
    memory.Free();
    attrib.Free();
    BaseDocument::Free(document);
    return json;
  }

  PluginFolder plugin_;
  const vf::SceneDesc scene_ = ManyPolygonScene();
};

TEST_P(ReleaseAsBuiltTest, BuildsTheDocumentOfThePassThatKeepsEverything)
{
  const Grouping& g = GetParam();
  Leftovers kept;
  Leftovers released;
  const std::string keeping = BuildDocument(false, kept);
  const std::string releasing = BuildDocument(true, released);

  EXPECT_GT(keeping.size(), size_t(POLYGONS) * 20) << "the polygons and their texture coordinates are built";
  EXPECT_TRUE(keeping == releasing) << "the documents differ";
  EXPECT_FALSE(kept.arranged);
  EXPECT_TRUE(kept.elementListsKept);
  EXPECT_FALSE(released.elementListsKept) << "the element lists are read only to order the polygons";
  EXPECT_EQ(released.arranged, g.materialTree);
  EXPECT_EQ(released.firstMaterialReleased, g.materialTree)
      << "the first material's texture coordinates go once its objects are built";
}

INSTANTIATE_TEST_SUITE_P(Groupings, ReleaseAsBuiltTest, ::testing::ValuesIn(GROUPINGS),
                         [](const ::testing::TestParamInfo<Grouping>& info) { return std::string(info.param.name); });

// Whole imports of the scene (instances off, so the pass releases as it goes) with an allocation
// failing at points spread over the run, many of them after texture coordinates were released:
// each run ends with the document of the clean run or with a message, the document as it was
// and no host block left.
class ReleaseAsBuiltFailureTest : public import_sweep::ImportSweepFixture
{
protected:
  void SetUp() override { StartWithScene(ManyPolygonScene()); }
};

TEST_F(ReleaseAsBuiltFailureTest, AFailureAfterAReleaseLeavesTheDocumentAsItWas)
{
  constexpr Int64 POINTS = 16;
  for (const Bool useUndo : {true, false})
  {
    StoreOptions(useUndo, false);
    BaseDocument* document = UsersDocument();
    const Int64 before = host::AllocationRequests();
    ASSERT_TRUE(RunImport(document));
    const Int64 allocations = host::AllocationRequests() - before;
    const std::string cleanDocument = host::DocumentToJson(document);
    KillDocument(document);
    for (const import_sweep::Injection injection :
         {import_sweep::Injection::AtIndexOnly, import_sweep::Injection::FromIndexOn})
    {
      for (Int64 j = 1; j < POINTS && !HasFailure(); ++j)
      {
        const Int64 k = allocations * j / POINTS;
        const std::string where = std::string(useUndo ? "undo on, " : "undo off, ") +
                                  import_sweep::InjectionName(injection) + " " + std::to_string(k) + " of " +
                                  std::to_string(allocations);
        FaultyRun(k, injection, useUndo, cleanDocument, where);
      }
    }
  }
}
}  // namespace
