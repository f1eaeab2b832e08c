// The hierarchy builder on a small scene read by the scene reader: the object tree of every
// grouping (names, parents, order, the polygons of each object and their order, layers,
// materials and new-null tags), the origin shift, an update that finds the grouping nulls of the
// earlier import again, the optimisation phase, cancel, and allocation failures without leaks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Hierarchy.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Optimize.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Polygon.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "loader_test_support.h"
#include "plugin_folder.h"

Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
using loader_test::V;

// Materials Brick, Glass and Steel (Steel without polygons); stories Ground, First and Roof
// (Roof empty); classes Walls and Doors; layers "Layer A" and "Layer B".
//   e0 "Wall 1": Ground, Walls, Layer A      e1 "Door 1": Ground, Doors, Layer B
//   e2 "Wall 2": First, Walls, Layer A       e3 "Chair":  First, Doors, Layer B (a library part)
// Polygon records, in record order (material, element):
//   p0 Glass e2   p1 Brick e0 (quad)   p2 Brick e1   p3 Glass e0   p4 Brick e2 (quad)
//   p5 Brick e3   p6 Glass e1 (quad)
// Every polygon has points of its own around x = 10 * its index, so the polygons of a built
// object tell their source records, in order, after the fixed optimise run.
vf::SceneDesc GroupScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.materialLevel = 1;
  s.shaders = {{"Brick", 0, 0, V(1, 0, 0)}, {"Glass", 0, 0, V(0, 0, 1)}, {"Steel", 0, 0, V(0.5, 0.5, 0.5)}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  s.classes = {{1, "Walls"}, {2, "Doors"}};
  s.stories = {{0, "Ground", 0, 3}, {1, "First", 3, 6}, {2, "Roof", 6, 9}};
  s.layers = {"Layer A", "Layer B"};
  auto element = [](const char* name, int32_t story, int32_t cls, int32_t layer) {
    vf::ElementDesc e;
    e.name = name;
    e.storyIndex = story;
    e.classIndex = cls;
    e.layerIndex = layer;
    return e;
  };
  vf::ElementDesc chair = element("Chair", 1, 1, 1);
  chair.isLibraryPart = true;
  chair.libraryPartName = "Chair";
  chair.size = chair.baseSize = V(1, 1, 1);
  s.elements = {element("Wall 1", 0, 0, 0), element("Door 1", 0, 1, 1), element("Wall 2", 1, 0, 0), chair};

  const std::vector<std::pair<int32_t, int32_t>> records = {{1, 2}, {0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {1, 1}};
  const std::set<int> quads = {1, 4, 6};
  for (int i = 0; i < int(records.size()); ++i)
  {
    const double x = 10.0 * i;
    const int32_t first = int32_t(s.points.size());
    s.points.push_back(V(x, 0, 0));
    s.points.push_back(V(x + 1, 0, 0));
    s.points.push_back(V(x + 1, 1, 0));
    std::vector<int32_t> corners = {first, first + 1, first + 2};
    std::vector<vf::Uv> uvs = {{0, 0}, {1, 0}, {1, 1}};
    if (quads.count(i))
    {
      s.points.push_back(V(x, 1, 0));
      corners.push_back(first + 3);
      uvs.push_back({0, 1});
    }
    s.polygons.push_back({records[size_t(i)].first, records[size_t(i)].second, corners});
    s.uvws.push_back({uvs});
  }
  return s;
}

Bool HasTag(const BaseObject* object, Int32 type)
{
  return object->GetTag(type) != nullptr;
}

// One line per object below the first object of the document, indented by depth: N for a
// null, P for a polygon object with its source records in polygon order, its layer, the
// material of its texture tag, and "+new" for the new-null tag.
void AppendTree(const BaseObject* object, Int32 depth, std::string& text)
{
  for (; object; object = object->GetNext())
  {
    std::string line(size_t(depth) * 2, ' ');
    const auto* polygons = dynamic_cast<const PolygonObject*>(object);
    line += std::string(polygons ? "P" : "N") + " \"" + object->GetName().ToUtf8() + "\"";
    if (polygons)
    {
      line += " [";
      for (Int32 k = 0; k < polygons->GetPolygonCount(); ++k)
      {
        const Vector& corner = polygons->GetPointR()[polygons->GetPolygonR()[k].a];
        line += (k ? "," : "") + std::to_string(Int32(std::floor(corner.x / 10.0)));
      }
      line += "]";
    }
    if (const LayerObject* layer = object->GetLayerObject())
      line += " layer=" + layer->GetName().ToUtf8();
    if (const auto* texture = static_cast<const TextureTag*>(object->GetTag(Ttexture)))
      line += " mat=" + (texture->GetMaterial() ? texture->GetMaterial()->GetName().ToUtf8() : std::string("-"));
    if (HasTag(object, ID_VARKO_NEWNULL_TAG))
      line += " +new";
    text += line + "\n";
    AppendTree(object->GetDown(), depth + 1, text);
  }
}

std::string Tree(const BaseDocument* document)
{
  std::string text;
  AppendTree(document->GetFirstObject(), 0, text);
  return text;
}

// Grouping and object options of one case; the import driver's run-time fields follow from them.
struct Grouping
{
  Bool material = false, story = false, klass = false, layer = false, element = false;
  Bool useMaterials = true;
  Bool createMaterials = false;
  Int32 materialTarget = 1;
  Bool oneObjectPerGroup = false;
  Bool useInstances = false;  // element e3 then belongs to an instance group
  const char* separator = "::";
};

class HierarchyTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    host::SetStringResource(14000, "Stop the import?");
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    document_ = BaseDocument::Alloc();
    // The builders run inside the import's undo group, which records their materials and layers.
    ASSERT_TRUE(document_->StartUndo());
    root_ = BaseObject::Alloc(Onull);
    root_->SetName(String("Import"));
    document_->InsertObject(root_, nullptr, nullptr);
    ASSERT_NE(root_->MakeTag(ID_VARKO_TAG), nullptr);
    scene_ = std::make_unique<OpenScene>(GroupScene());
    ASSERT_TRUE(scene_->opened());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    ASSERT_EQ(Reader().polygonRecords, 7);
  }

  void TearDown() override
  {
    FreeParts();
    scene_.reset();
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  cLoader& Reader() { return scene_->reader(); }
  cParameters& Settings() { return scene_->settings; }

  // The settings of a case as the import driver leaves them for the hierarchy pass, and the
  // parts of the import with the index tables the driver builds.
  void Prepare(const Grouping& g, Int32 importMode = IMPORTMODE::ACTIVE_DOCUMENT)
  {
    FreeParts();
    cParameters& s = Settings();
    s.document = document_;
    s.updateRoot = root_;
    s.importMode = importMode;
    s.groupByMaterial = g.material;
    s.groupByStory = g.story;
    s.groupByClass = g.klass;
    s.groupByLayer = g.layer;
    s.groupByElement = g.element;
    s.useMaterials = g.useMaterials;
    s.createMaterials = g.createMaterials;
    s.materialTarget = g.materialTarget;
    s.oneObjectPerGroup = g.oneObjectPerGroup;
    s.useInstances = g.useInstances;
    s.nameSeparator = String(g.separator);
    s.searchExisting = false;
    s.materialGroupPass = g.material;
    s.useUvw = true;
    s.usePhong = false;
    s.normalsCommand = false;
    s.moveToOrigin = false;
    s.originMoved = false;
    Reader().elements[3].instanceGroup = g.useInstances ? 0 : -1;

    attrib_ = std::make_unique<cAttrib>(&Reader(), &s);
    memory_ = std::make_unique<cMemory>(&Reader(), &s, attrib_.get());
    ASSERT_EQ(memory_->BuildElementPolygonLists(), 0);
    if (g.material)
    {
      ASSERT_EQ(memory_->BuildMaterialPolygonLists(), 0);
      if (g.story)
      {
        ASSERT_EQ(memory_->CountStoryMaterialPolygons(), 0);
      }
      if (g.klass)
      {
        ASSERT_EQ(memory_->CountClassMaterialPolygons(), 0);
      }
    }
    hierarchy_ = std::make_unique<cHierarchy>(&Reader(), &s, attrib_.get(), memory_.get(), &statistics_, nullptr);
  }

  void FreeParts()
  {
    if (hierarchy_)
      hierarchy_->Free();
    hierarchy_.reset();
    if (memory_)
      memory_->Free();
    memory_.reset();
    if (attrib_)
      attrib_->Free();
    attrib_.reset();
  }

  // Removes every new-null tag below the root, as the end of an import does.
  static void RemoveNewNullTags(BaseObject* object)
  {
    for (; object; object = object->GetNext())
    {
      while (BaseTag* tag = object->GetTag(ID_VARKO_NEWNULL_TAG))
        BaseTag::Free(tag);
      RemoveNewNullTags(object->GetDown());
    }
  }

  PluginFolder plugin_;
  BaseDocument* document_ = nullptr;
  BaseObject* root_ = nullptr;
  std::unique_ptr<OpenScene> scene_;
  cStatistics statistics_;
  std::unique_ptr<cAttrib> attrib_;
  std::unique_ptr<cMemory> memory_;
  std::unique_ptr<cHierarchy> hierarchy_;
};

struct TreeCase
{
  const char* name;
  Grouping grouping;
  const char* tree;
};

const TreeCase TREE_CASES[] = {
    {"NoGroupingOneObjectPerMaterial",
     {.createMaterials = true},
     R"(N "Import"
  P "Glass" [0,3,6] mat=Glass +new
  P "Brick" [1,2,4,5] mat=Brick +new
)"},
    {"NoGroupingWithoutMaterialsOneUnnamedObject",
     {.useMaterials = false, .oneObjectPerGroup = true},
     R"(N "Import"
  P "" [0,1,2,3,4,5,6] +new
)"},
    {"NoGroupingWithInstancesTakesElementOrder",
     {.useInstances = true},
     R"(N "Import"
  P "Glass" [3,6,0] +new
  P "Brick" [1,2,4] +new
)"},
    {"StoryAloneNoNulls",
     {.story = true},
     R"(N "Import"
  P "First::Glass" [0] +new
  P "First::Brick" [4,5] +new
  P "Ground::Glass" [3,6] +new
  P "Ground::Brick" [1,2] +new
)"},
    {"EveryLevelButMaterialWithOwnSeparator",
     {.story = true, .klass = true, .layer = true, .element = true, .separator = " / "},
     R"(N "Import"
  P "First / Doors / Layer B / Chair / Brick" [5] layer=Layer B +new
  P "First / Walls / Layer A / Wall 2 / Glass" [0] layer=Layer A +new
  P "First / Walls / Layer A / Wall 2 / Brick" [4] layer=Layer A +new
  P "Ground / Doors / Layer B / Door 1 / Glass" [6] layer=Layer B +new
  P "Ground / Doors / Layer B / Door 1 / Brick" [2] layer=Layer B +new
  P "Ground / Walls / Layer A / Wall 1 / Glass" [3] layer=Layer A +new
  P "Ground / Walls / Layer A / Wall 1 / Brick" [1] layer=Layer A +new
)"},
    {"LayerAloneOneObjectPerMaterialOnItsLayer",
     {.layer = true, .createMaterials = true},
     R"(N "Import"
  P "Layer B::Glass" [6] layer=Layer B mat=Glass +new
  P "Layer B::Brick" [2,5] layer=Layer B mat=Brick +new
  P "Layer A::Glass" [3,0] layer=Layer A mat=Glass +new
  P "Layer A::Brick" [1,4] layer=Layer A mat=Brick +new
)"},
    {"ElementAloneOneObjectPerElement",
     {.element = true, .useMaterials = false, .oneObjectPerGroup = true},
     R"(N "Import"
  P "Chair" [5] +new
  P "Wall 2" [0,4] +new
  P "Door 1" [2,6] +new
  P "Wall 1" [1,3] +new
)"},
    {"ClassAndElementOneObjectPerMaterial",
     {.klass = true, .element = true},
     R"(N "Import"
  P "Doors::Chair::Brick" [5] +new
  P "Doors::Door 1::Glass" [6] +new
  P "Doors::Door 1::Brick" [2] +new
  P "Walls::Wall 2::Glass" [0] +new
  P "Walls::Wall 2::Brick" [4] +new
  P "Walls::Wall 1::Glass" [3] +new
  P "Walls::Wall 1::Brick" [1] +new
)"},
    {"MaterialAloneMaterialOnTheNullPolygonsInRecordOrder",
     {.material = true, .createMaterials = true, .materialTarget = 0, .useInstances = true},
     R"(N "Import"
  N "Glass" mat=Glass +new
    P "" [0,3,6] +new
  N "Brick" mat=Brick +new
    P "" [1,2,4] +new
)"},
    {"MaterialStoryClassMaterialOnTheNulls",
     {.material = true, .story = true, .klass = true, .createMaterials = true, .materialTarget = 0},
     R"(N "Import"
  N "Glass" mat=Glass +new
    N "First" +new
      N "Walls" +new
        P "First::Walls::Glass" [0] +new
    N "Ground" +new
      N "Doors" +new
        P "Ground::Doors::Glass" [6] +new
      N "Walls" +new
        P "Ground::Walls::Glass" [3] +new
  N "Brick" mat=Brick +new
    N "First" +new
      N "Doors" +new
        P "First::Doors::Brick" [5] +new
      N "Walls" +new
        P "First::Walls::Brick" [4] +new
    N "Ground" +new
      N "Doors" +new
        P "Ground::Doors::Brick" [2] +new
      N "Walls" +new
        P "Ground::Walls::Brick" [1] +new
)"},
    {"MaterialStoryClassLayerMaterialOnTheObjectsEmptyNullStays",
     {.material = true, .story = true, .klass = true, .layer = true, .createMaterials = true, .useInstances = true},
     R"(N "Import"
  N "Glass" +new
    N "First" +new
      N "Doors" +new
      N "Walls" +new
        P "First::Walls::Layer A::Glass" [0] layer=Layer A mat=Glass +new
    N "Ground" +new
      N "Doors" +new
        P "Ground::Doors::Layer B::Glass" [6] layer=Layer B mat=Glass +new
      N "Walls" +new
        P "Ground::Walls::Layer A::Glass" [3] layer=Layer A mat=Glass +new
  N "Brick" +new
    N "First" +new
      N "Doors" +new
      N "Walls" +new
        P "First::Walls::Layer A::Brick" [4] layer=Layer A mat=Brick +new
    N "Ground" +new
      N "Doors" +new
        P "Ground::Doors::Layer B::Brick" [2] layer=Layer B mat=Brick +new
      N "Walls" +new
        P "Ground::Walls::Layer A::Brick" [1] layer=Layer A mat=Brick +new
)"},
    {"MaterialLayerElementElementNullsOnTheirLayer",
     {.material = true, .layer = true, .element = true, .createMaterials = true},
     R"(N "Import"
  N "Glass" +new
    N "Door 1" layer=Layer B +new
      P "Layer B::Door 1::Glass" [6] layer=Layer B mat=Glass +new
    N "Wall 2" layer=Layer A +new
      P "Layer A::Wall 2::Glass" [0] layer=Layer A mat=Glass +new
    N "Wall 1" layer=Layer A +new
      P "Layer A::Wall 1::Glass" [3] layer=Layer A mat=Glass +new
  N "Brick" +new
    N "Chair" layer=Layer B +new
      P "Layer B::Chair::Brick" [5] layer=Layer B mat=Brick +new
    N "Door 1" layer=Layer B +new
      P "Layer B::Door 1::Brick" [2] layer=Layer B mat=Brick +new
    N "Wall 2" layer=Layer A +new
      P "Layer A::Wall 2::Brick" [4] layer=Layer A mat=Brick +new
    N "Wall 1" layer=Layer A +new
      P "Layer A::Wall 1::Brick" [1] layer=Layer A mat=Brick +new
)"},
    {"MaterialElementOneObjectPerGroupNoMaterialOnObjects",
     {.material = true, .element = true, .createMaterials = true, .oneObjectPerGroup = true},
     R"(N "Import"
  N "Glass" +new
    N "Wall 2" +new
      P "Wall 2::Glass" [0] +new
    N "Door 1" +new
      P "Door 1::Glass" [6] +new
    N "Wall 1" +new
      P "Wall 1::Glass" [3] +new
  N "Brick" +new
    N "Chair" +new
      P "Chair::Brick" [5] +new
    N "Wall 2" +new
      P "Wall 2::Brick" [4] +new
    N "Door 1" +new
      P "Door 1::Brick" [2] +new
    N "Wall 1" +new
      P "Wall 1::Brick" [1] +new
)"},
    {"MaterialWithoutMaterialsFallsBackToStoryAndClassNulls",
     {.material = true, .story = true, .klass = true, .layer = true, .useMaterials = false, .oneObjectPerGroup = true,
      .useInstances = true},
     R"(N "Import"
  N "First" +new
    N "Doors" +new
    N "Walls" +new
      P "First::Walls::Layer A" [0,4] layer=Layer A +new
  N "Ground" +new
    N "Doors" +new
      P "Ground::Doors::Layer B" [2,6] layer=Layer B +new
    N "Walls" +new
      P "Ground::Walls::Layer A" [1,3] layer=Layer A +new
)"},
};

class HierarchyTreeTest : public HierarchyTest, public ::testing::WithParamInterface<TreeCase>
{
};

TEST_P(HierarchyTreeTest, BuildsTheTreeOfTheGrouping)
{
  Prepare(GetParam().grouping);

  ASSERT_EQ(hierarchy_->BuildHierarchy(), 0);

  EXPECT_EQ(Tree(document_), GetParam().tree);
  EXPECT_EQ(memory_->groupList, nullptr) << "the group list is freed after the pass";
}

INSTANTIATE_TEST_SUITE_P(Groupings, HierarchyTreeTest, ::testing::ValuesIn(TREE_CASES),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST_F(HierarchyTest, OriginShiftMovesOnlyTheRootAndOnlyWhenTheOriginMoved)
{
  for (const Bool moved : {false, true})
  {
    Prepare(Grouping{.story = true});
    root_->SetRelPos(Vector(1, 1, 1));
    Settings().origin = Vector(5, 0, 0);
    Settings().previousOrigin = Vector(2, 0, -1);
    Settings().originMoved = moved;

    ASSERT_EQ(hierarchy_->BuildHierarchy(), 0);

    EXPECT_EQ(root_->GetRelPos(), moved ? Vector(4, 1, 2) : Vector(1, 1, 1)) << moved;
    for (BaseObject* child = root_->GetDown(); child; child = child->GetNext())
      EXPECT_EQ(child->GetRelPos(), Vector(0, 0, 0)) << child->GetName().ToUtf8();
    while (BaseObject* child = root_->GetDown())
    {
      child->Remove();
      BaseObject::Free(child);
    }
  }
}

// An update after the earlier import's objects were emptied: the grouping nulls are found
// again (no second null of a name), a material null found again does not get its material
// again, the emptied objects are refilled, and nothing is built below a no-update tag.
TEST_F(HierarchyTest, UpdateReusesTheGroupingNullsOfTheEarlierImport)
{
  const Grouping grouping{.material = true, .story = true, .createMaterials = true, .materialTarget = 0};
  Prepare(grouping);
  ASSERT_EQ(hierarchy_->BuildHierarchy(), 0);
  RemoveNewNullTags(root_);
  BaseObject* brick = attrib_->FindChildNull(root_, String("Brick"));
  BaseObject* glass = attrib_->FindChildNull(root_, String("Glass"));
  ASSERT_TRUE(brick && glass);
  BaseTag* brickMaterial = brick->GetTag(Ttexture);
  ASSERT_NE(brickMaterial, nullptr);
  BaseTag::Free(brickMaterial);
  BaseObject* glassFirst = attrib_->FindChildNull(glass, String("First"));
  ASSERT_NE(glassFirst, nullptr);
  ASSERT_NE(glassFirst->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  // The clearing of an update empties the polygon objects.
  for (BaseObject* material : {brick, glass})
    for (BaseObject* story = material->GetDown(); story; story = story->GetNext())
      for (BaseObject* object = story->GetDown(); object; object = object->GetNext())
        ASSERT_TRUE(static_cast<PolygonObject*>(object)->ResizeObject(0, 0));

  Prepare(grouping, IMPORTMODE::UPDATE);
  ASSERT_EQ(hierarchy_->BuildHierarchy(), 0);

  EXPECT_EQ(Tree(document_), R"(N "Import"
  N "Glass" mat=Glass
    N "First"
      P "First::Glass" []
    N "Ground"
      P "Ground::Glass" [3,6]
  N "Brick"
    N "First"
      P "First::Brick" [4,5]
    N "Ground"
      P "Ground::Brick" [1,2]
)");
  EXPECT_EQ(attrib_->FindChildNull(root_, String("Brick")), brick);
  EXPECT_EQ(attrib_->FindChildNull(glass, String("First")), glassFirst);
}

TEST_F(HierarchyTest, OptimizeObjectsRunsThePhaseWithTheGivenTotal)
{
  Prepare(Grouping{.story = true});
  ASSERT_EQ(hierarchy_->BuildHierarchy(), 0);
  Settings().optimize = true;

  EXPECT_EQ(hierarchy_->OptimizeObjects(root_, 4), 0);
  ASSERT_NE(hierarchy_->polygon, nullptr);
  EXPECT_EQ(hierarchy_->polygon->optimize->total, 4);
  EXPECT_EQ(hierarchy_->polygon->optimize->processed, 4);

  host::RefuseModelingCommand(MCOMMAND_OPTIMIZE);
  EXPECT_EQ(hierarchy_->OptimizeObjects(root_, 4), OPTIMIZERESULT::PHASE_COMMAND_FAILED);
}

TEST_F(HierarchyTest, CancelWhileGatheringEndsThePass)
{
  Prepare(Grouping{.story = true});
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::ScriptBoxAnswer(GEMB_R::V_YES);

  EXPECT_EQ(hierarchy_->BuildHierarchy(), RESULT_CANCELLED);

  EXPECT_EQ(Tree(document_), "N \"Import\"\n");
  EXPECT_EQ(memory_->groupList, nullptr);
}

// Every allocation of the pass failing in turn: the pass ends with the code of the step that
// failed (or succeeds once the failure lies past its end), and nothing it allocated is lost.
TEST_F(HierarchyTest, AllocationFailuresGiveTheirCodesWithoutLeaks)
{
  const Grouping grouping{.material = true, .story = true, .layer = true, .createMaterials = true};
  const std::set<Int32> expected = {HIERARCHYRESULT::OUT_OF_MEMORY, HIERARCHYRESULT::NO_NULL,
                                    POLYGONRESULT::OBJECT_FAILED,   POLYGONRESULT::NEWNULL_TAG_FAILED,
                                    POLYGONRESULT::UVW_TAG_FAILED,  POLYGONRESULT::FIXED_OPTIMIZE_FAILED,
                                    10034 /* layer */,              10035 /* material */,
                                    10028 /* texture tag */};
  std::set<Int32> seen;
  Int32 result = -1;
  for (Int64 successes = 0; result != 0 && successes < 2000; ++successes)
  {
    while (BaseObject* child = root_->GetDown())
    {
      child->Remove();
      BaseObject::Free(child);
    }
    Prepare(grouping);
    host::FailAllocationsAfter(successes);
    result = hierarchy_->BuildHierarchy();
    host::ClearAllocationFailure();
    if (result != 0)
    {
      EXPECT_TRUE(expected.count(result)) << "after " << successes << " allocations: " << result;
      seen.insert(result);
    }
    EXPECT_EQ(memory_->groupList, nullptr) << successes;
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(seen.count(HIERARCHYRESULT::OUT_OF_MEMORY));
  EXPECT_TRUE(seen.count(HIERARCHYRESULT::NO_NULL));
}

TEST_F(HierarchyTest, WithoutItsPolygonBuilderThePassesReportOutOfMemory)
{
  Prepare(Grouping{});
  hierarchy_.reset();
  host::FailAllocationsAfter(0);
  auto hierarchy =
      std::make_unique<cHierarchy>(&Reader(), &Settings(), attrib_.get(), memory_.get(), &statistics_, nullptr);
  host::ClearAllocationFailure();

  EXPECT_EQ(hierarchy->polygon, nullptr);
  EXPECT_EQ(hierarchy->BuildHierarchy(), HIERARCHYRESULT::OUT_OF_MEMORY);
  EXPECT_EQ(hierarchy->OptimizeObjects(root_, 1), HIERARCHYRESULT::OUT_OF_MEMORY);
  EXPECT_EQ(Tree(document_), "N \"Import\"\n");
}
}  // namespace
