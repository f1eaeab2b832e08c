// Index tables and library parts, on a small scene read by the scene reader: the polygon lists
// (and their order), the story and class counts, the group list, the library parts with the
// earlier import's choices, the instance groups, allocation failures and release.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Memory.h"
#include "fresh_host.h"
#include "loader_test_support.h"
#include "plugin_folder.h"

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
using loader_test::V;

using List = std::vector<Int32>;

// Three materials, two stories, two classes and six elements:
//   e0 plain (story 0, class 0)       e1 library part "Chair" (story 0, class 1)
//   e2 plain without polygons         e3 library part "Table" (story 1, class 1)
//   e4 library part "Chair" (story 1, class 0)
//   e5 library part with an empty name (story 0, class 0)
// Polygon records (the pentagon becomes the fan triangles 3, 4, 5):
//   0 M0 e0   1 M1 e1   2 M0 e3   3-5 M2 e0   6 M1 e4   7 M0 e1   8 M1 e0   9 M2 e5
// Lights on e1, e0 and e3, and one without an element.
vf::SceneDesc MemoryScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.shaders = {{"Brick", 1, 0, V(1, 0, 0)}, {"Glass", 2, 0, V(0, 1, 0)}, {"Wood", 3, 0, V(0, 0, 1)}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  s.classes = {{1, "Walls"}, {2, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}, {1, "First", 3, 3}};
  s.layers = {"Layer"};

  // Passing a part name, even an empty one, makes a library part with unit sizes. Passing nullptr
  // makes a plain element.
  auto element = [](const char* name, int32_t story, int32_t cls, const char* part) {
    vf::ElementDesc e;
    e.name = name;
    e.storyIndex = story;
    e.classIndex = cls;
    if (part)
    {
      e.isLibraryPart = true;
      e.libraryPartName = part;
      e.size = e.baseSize = V(1, 1, 1);
    }
    return e;
  };
  // The order here fixes the element indices e0 to e5 that the lists and counts below use.
  s.elements = {element("Wall", 0, 0, nullptr),   element("Chair 1", 0, 1, "Chair"), element("Slab", 1, 0, nullptr),
                element("Table 1", 1, 1, "Table"), element("Chair 2", 1, 0, "Chair"), element("Nameless", 0, 0, "")};

  s.points = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(2, 0, 0)};
  const std::vector<int32_t> triangle = {0, 1, 2};
  const std::vector<int32_t> quad = {0, 1, 2, 3};
  // With five points, this polygon splits into three fan triangles. The eight descriptions
  // therefore read as ten polygon records.
  const std::vector<int32_t> pentagon = {0, 1, 4, 2, 3};
  // Each entry is material, element, points. For example, the fourth entry (M2, e0, pentagon)
  // becomes records 3 to 5.
  s.polygons = {{0, 0, triangle}, {1, 1, quad}, {0, 3, triangle}, {2, 0, pentagon},
                {1, 4, triangle}, {0, 1, triangle}, {1, 0, quad}, {2, 5, triangle}};
  // One zero UV per point keeps every polygon's UV set the same size as its point list.
  for (const vf::PolygonDesc& polygon : s.polygons)
    s.uvws.push_back({std::vector<vf::Uv>(polygon.points.size())});

  auto light = [](const char* name, int32_t element) {
    vf::LightDesc l;
    l.name = name;
    l.elementIndex = element;
    return l;
  };
  // An element index of -1 gives a light that belongs to no element, so it never joins an instance
  // group.
  s.lights = {light("Chair light", 1), light("Wall light", 0), light("Table light", 3), light("Sun", -1)};
  return s;
}

// A null list gives an empty vector whatever the count, so a missing table compares equal to an
// empty expectation.
List ListOf(const Int32* list, Int32 count)
{
  return list ? List(list, list + count) : List();
}

// A fresh host and the small scene read into a scene model.
class MemoryTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    Load();
  }
  void TearDown() override
  {
    scene.reset();
    FreshHost::TearDown();
  }

  // Reading the scene again discards the earlier reader. The instance group test needs this,
  // because building groups writes into the reader's elements and lights.
  void Load()
  {
    scene.reset();
    scene = std::make_unique<OpenScene>(MemoryScene());
    ASSERT_EQ(scene->InfoAndLoad(), LOADERRESULT::OK);
    // Eight descriptions plus two extra triangles from the pentagon give ten records.
    ASSERT_EQ(reader().polygonRecords, 10);
  }
  cLoader& reader() { return scene->reader(); }

  std::unique_ptr<OpenScene> scene;
};

TEST_F(MemoryTest, PolygonListsKeepRecordOrderPerElementAndMaterial)
{
  // No cAttrib is passed here. Only the update tests below pass one.
  cMemory memory(&reader(), &scene->settings, nullptr);

  ASSERT_EQ(memory.BuildElementPolygonLists(), 0);
  ASSERT_EQ(memory.BuildMaterialPolygonLists(), 0);

  // e0 owns records 0, 3, 4, 5 and 8. e1 owns 1 and 7. e2 owns none. e3 owns 2, e4 owns 6, and e5
  // owns 9. Each list follows ascending record order.
  const std::vector<List> byElement = {{0, 3, 4, 5, 8}, {1, 7}, {}, {2}, {6}, {9}};
  for (Int32 e = 0; e < 6; ++e)
  {
    ASSERT_EQ(reader().elements[e].polygonCount, Int32(byElement[e].size())) << "element " << e;
    EXPECT_EQ(ListOf(memory.elementPolygons[e], reader().elements[e].polygonCount), byElement[e]) << "element " << e;
  }
  // An element without polygons gets a null list, not an empty allocation. ListOf still turns it
  // into an empty vector.
  EXPECT_EQ(memory.elementPolygons[2], nullptr) << "an element without polygons has no list";

  // Read off the record table: M0 is records 0, 2 and 7. M1 is 1, 6 and 8. M2 is 3, 4, 5 and 9.
  const std::vector<List> byMaterial = {{0, 2, 7}, {1, 6, 8}, {3, 4, 5, 9}};
  for (Int32 m = 0; m < 3; ++m)
  {
    ASSERT_EQ(reader().shaders[m].polygonCount, Int32(byMaterial[m].size())) << "material " << m;
    EXPECT_EQ(ListOf(memory.materialPolygons[m], reader().shaders[m].polygonCount), byMaterial[m]) << "material " << m;
  }
}

TEST_F(MemoryTest, StoryAndClassCountsPerMaterial)
{
  cMemory memory(&reader(), &scene->settings, nullptr);

  ASSERT_EQ(memory.CountStoryMaterialPolygons(), 0);
  ASSERT_EQ(memory.CountClassMaterialPolygons(), 0);

  // Story 0 holds e0, e1 and e5, and story 1 holds e2, e3 and e4. So M0's records 0 (e0), 2 (e3)
  // and 7 (e1) count 2 for story 0 and 1 for story 1. M2's four records all fall in story 0.
  const std::vector<List> byStory = {{2, 2, 4}, {1, 1, 0}};
  // Class 0 holds e0, e2, e4 and e5, and class 1 holds e1 and e3. So M0 counts 1 for class 0
  // (record 0) and 2 for class 1 (records 2 and 7).
  const std::vector<List> byClass = {{1, 2, 4}, {2, 1, 0}};
  for (Int32 row = 0; row < 2; ++row)
  {
    EXPECT_EQ(ListOf(memory.storyMaterialCounts[row], 3), byStory[row]) << "story " << row;
    EXPECT_EQ(ListOf(memory.classMaterialCounts[row], 3), byClass[row]) << "class " << row;
  }
  // Per material, the rows whose cell is not zero, ascending.
  const std::vector<List> storiesOf = {{0, 1}, {0, 1}, {0}};
  const std::vector<List> classesOf = {{0, 1}, {0, 1}, {0}};
  for (Int32 m = 0; m < 3; ++m)
  {
    const Int32* rows = nullptr;
    // The call points rows at the material's list and returns its length. M2 gets only row 0,
    // because its story 1 cell is zero.
    Int32 count = memory.StoriesOfMaterial(m, rows);
    EXPECT_EQ(ListOf(rows, count), storiesOf[m]) << "material " << m;
    count = memory.ClassesOfMaterial(m, rows);
    EXPECT_EQ(ListOf(rows, count), classesOf[m]) << "material " << m;
  }
  const Int32* none = nullptr;
  // Material 3 is past the three materials. It answers 0 and leaves the pointer null.
  EXPECT_EQ(memory.StoriesOfMaterial(3, none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(MemoryTest, GroupListHoldsAtMostItsCapacity)
{
  cMemory memory(&reader(), &scene->settings, nullptr);

  // With capacity 2, the third append is refused. The list keeps the first two values in append
  // order.
  ASSERT_EQ(memory.AllocGroupList(2), 0);
  EXPECT_TRUE(memory.AppendGroupPolygon(7));
  EXPECT_TRUE(memory.AppendGroupPolygon(3));
  EXPECT_FALSE(memory.AppendGroupPolygon(9));
  EXPECT_EQ(ListOf(memory.groupList, memory.groupListCount), (List{7, 3}));

  // A new list drops the old one; capacity 0 makes none.
  ASSERT_EQ(memory.AllocGroupList(0), 0);
  // A capacity of 0 leaves no list at all, so the next append is refused.
  EXPECT_EQ(memory.groupList, nullptr);
  EXPECT_EQ(memory.groupListCount, 0);
  EXPECT_FALSE(memory.AppendGroupPolygon(1));

  ASSERT_EQ(memory.AllocGroupList(1), 0);
  // Freeing resets both the pointer and the count, just as a zero-capacity allocation does.
  memory.FreeGroupList();
  EXPECT_EQ(memory.groupList, nullptr);
  EXPECT_EQ(memory.groupListCount, 0);
}

TEST_F(MemoryTest, LibraryPartsAreCollectedOncePerNameWithoutFlagsOutsideAnUpdate)
{
  // Both modes are ones without an update. The loop checks that neither takes flags from an
  // earlier import.
  for (Int32 mode : {IMPORTMODE::NEW_DOCUMENT, IMPORTMODE::ACTIVE_DOCUMENT})
  {
    scene->settings.importMode = mode;
    cMemory memory(&reader(), &scene->settings, nullptr);

    ASSERT_EQ(memory.CollectLibraryParts(), 0);

    // There are three names for four library-part elements. Chair is shared by e1 and e4, and the
    // empty name counts as a name of its own.
    ASSERT_EQ(memory.partCount, 3) << mode;
    struct Expected
    {
      const char* name;
      Int32 classIndex, occurrences;
    };
    // Chair's class is 1, although e4 is in class 0. The part keeps the class of its first
    // element, e1.
    const Expected expected[] = {{"Chair", 1, 2}, {"Table", 1, 1}, {"", 0, 1}};
    for (Int32 p = 0; p < 3; ++p)
    {
      const LibraryPart& part = memory.parts[p];
      EXPECT_EQ(part.name.ToUtf8(), expected[p].name) << mode;
      EXPECT_EQ(part.classIndex, expected[p].classIndex) << part.name.ToUtf8();
      EXPECT_EQ(part.occurrences, expected[p].occurrences) << part.name.ToUtf8();
      EXPECT_FALSE(part.asObjects || part.asInstances || part.keep) << part.name.ToUtf8();
    }
    // Without an update, the earlier import's nulls are never searched.
    EXPECT_FALSE(memory.libraryNullLookedUp);
    EXPECT_FALSE(memory.objectsNullLookedUp);
  }
}

TEST_F(MemoryTest, InstanceGroupsTakeOnlyTheChosenLibraryParts)
{
  struct Choice
  {
    Int32 part;
    Bool asObjects, asInstances, keep;
  };
  struct Group
  {
    const char* name;
    Int32 kind;
    Bool keep;
    List elements;
  };
  struct Case
  {
    const char* what;
    std::vector<Choice> choices;
    Int32 chosenPartCount;
    Int32 result;
    std::vector<Group> groups;
    Int32 objectGroups, instanceGroups, instancePolygons;
    List elementGroups;  // instanceGroup of e0..e5
    List lightGroups;    // instanceGroup of the four lights
  };
  // In the first case, Chair is chosen as instances with keep, giving e1 and e4, and Table as
  // objects, where keep is dropped. This gives 4 instance polygons: records 1, 7 and 6 for Chair
  // plus record 2 for Table. The lights of e1 and e3 join groups 0 and 1. A count that differs
  // from the parts chosen, or is negative, gives GROUPS_MISMATCH.
  const Case cases[] = {
    {"instances with keep, objects drop keep",
     {{0, false, true, true}, {1, true, false, true}}, 2, 0,
     {{"Chair", INSTANCEKIND::INSTANCES, true, {1, 4}}, {"Table", INSTANCEKIND::OBJECTS, false, {3}}},
     1, 1, 4, {-1, 0, -1, 1, 0, -1}, {0, -1, 1, -1}},
    {"an empty part name takes only its library-part element",
     {{2, true, false, false}}, 1, 0,
     {{"", INSTANCEKIND::OBJECTS, false, {5}}},
     1, 0, 1, {-1, -1, -1, -1, -1, 0}, {-1, -1, -1, -1}},
    {"nothing chosen", {}, 0, 0, {}, 0, 0, 0, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1}},
    {"count above the chosen parts", {{0, false, true, false}}, 2, MEMORYRESULT::GROUPS_MISMATCH, {}, 0, 0, 0, {}, {}},
    {"more chosen parts than the count", {{0, false, true, false}, {1, true, false, false}}, 1,
     MEMORYRESULT::GROUPS_MISMATCH, {}, 0, 0, 0, {}, {}},
    {"negative count", {{0, true, false, false}}, -1, MEMORYRESULT::GROUPS_MISMATCH, {}, 0, 0, 0, {}, {}},
  };
  for (const Case& c : cases)
  {
    // Each case reads the scene again, because an earlier case has written group indices into the
    // reader.
    Load();
    cMemory memory(&reader(), &scene->settings, nullptr);
    ASSERT_EQ(memory.CollectLibraryParts(), 0) << c.what;
    for (const Choice& choice : c.choices)
    {
      memory.parts[choice.part].asObjects = choice.asObjects;
      memory.parts[choice.part].asInstances = choice.asInstances;
      memory.parts[choice.part].keep = choice.keep;
    }
    // The count must equal the number of parts flagged as objects or instances, or building is
    // refused.
    memory.chosenPartCount = c.chosenPartCount;

    ASSERT_EQ(memory.BuildInstanceGroups(), c.result) << c.what;
    if (c.result != 0)
      continue;

    ASSERT_EQ(memory.groupCount, Int32(c.groups.size())) << c.what;
    for (size_t g = 0; g < c.groups.size(); ++g)
    {
      const InstanceGroup& group = memory.groups[g];
      EXPECT_EQ(group.name.ToUtf8(), c.groups[g].name) << c.what;
      EXPECT_EQ(group.kind, c.groups[g].kind) << c.what;
      EXPECT_EQ(group.keep, c.groups[g].keep) << c.what;
      EXPECT_EQ(group.count, Int32(c.groups[g].elements.size())) << c.what;
      // The list up to filled must equal the expected elements, and count must equal their number.
      // Together these mean every slot was filled.
      EXPECT_EQ(ListOf(group.elements, group.filled), c.groups[g].elements) << c.what;
    }
    EXPECT_EQ(memory.objectGroupCount, c.objectGroups) << c.what;
    EXPECT_EQ(memory.instanceGroupCount, c.instanceGroups) << c.what;
    EXPECT_EQ(memory.instancePolygonCount, c.instancePolygons) << c.what;
    List elementGroups, lightGroups;
    for (Int32 e = 0; e < reader().elementsRead; ++e)
      elementGroups.push_back(reader().elements[e].instanceGroup);
    for (Int32 k = 0; k < reader().lightsRead; ++k)
      lightGroups.push_back(reader().lights[k].instanceGroup);
    EXPECT_EQ(elementGroups, c.elementGroups) << c.what;
    EXPECT_EQ(lightGroups, c.lightGroups) << c.what;
  }
}

// Every allocation of every operation fails in turn: the operation answers 10005 with the
// host's out-of-memory error, and Free releases what it had taken.
TEST_F(MemoryTest, AllocationFailuresGive10005AndFreeReleasesEverything)
{
  enum Operation { ElementLists, MaterialLists, StoryCounts, ClassCounts, GroupList, Parts, Groups };
  struct Case
  {
    const char* what;
    Operation operation;
  };
  const Case cases[] = {
    {"element lists", ElementLists}, {"material lists", MaterialLists}, {"story counts", StoryCounts},
    {"class counts", ClassCounts},   {"group list", GroupList},         {"library parts", Parts},
    {"instance groups", Groups},
  };
  for (const Case& c : cases)
  {
    Int32 failures = 0;
    // successes is how many allocations may succeed before the next one fails. Raising it until
    // the operation succeeds makes each allocation point fail once.
    for (Int64 successes = 0;; ++successes)
    {
      // The count is taken before the cMemory is made, so anything its construction allocates must
      // be released too.
      const Int64 before = host::LiveAllocations();
      cMemory memory(&reader(), &scene->settings, nullptr);
      // Parts are collected before failures are switched on. Only the group building itself is
      // exposed.
      if (c.operation == Groups)
      {
        ASSERT_EQ(memory.CollectLibraryParts(), 0);
        memory.parts[0].asInstances = true;
        memory.parts[1].asObjects = true;
        memory.chosenPartCount = 2;
      }
      const Int64 errorsBefore = host::OutOfMemoryErrors();
      host::FailAllocationsAfter(successes);
      Int32 result = 0;
      switch (c.operation)
      {
        case ElementLists: result = memory.BuildElementPolygonLists(); break;
        case MaterialLists: result = memory.BuildMaterialPolygonLists(); break;
        case StoryCounts: result = memory.CountStoryMaterialPolygons(); break;
        case ClassCounts: result = memory.CountClassMaterialPolygons(); break;
        case GroupList: result = memory.AllocGroupList(4); break;
        case Parts: result = memory.CollectLibraryParts(); break;
        case Groups: result = memory.BuildInstanceGroups(); break;
      }
      // Failure injection is cleared before Free and before the next round, so later allocations
      // succeed again.
      host::ClearAllocationFailure();
      memory.Free();
      // Even an operation that failed halfway leaves nothing behind once Free has run.
      EXPECT_EQ(host::LiveAllocations(), before) << c.what << " after " << successes;
      if (result == 0)
        break;
      ++failures;
      EXPECT_EQ(result, MEMORYRESULT::OUT_OF_MEMORY) << c.what << " after " << successes;
      EXPECT_GT(host::OutOfMemoryErrors(), errorsBefore) << c.what << " after " << successes;
      // The bound of 50 ends the loop if an operation keeps failing.
      ASSERT_LT(successes, 50) << c.what;
    }
    // Each operation allocates at least once, so each must have failed at least one time.
    EXPECT_GE(failures, 1) << c.what;
  }
}

TEST_F(MemoryTest, FreeReleasesEveryTableAndCanRunTwice)
{
  const Int64 before = host::LiveAllocations();
  cMemory memory(&reader(), &scene->settings, nullptr);
  ASSERT_EQ(memory.CollectLibraryParts(), 0);
  memory.parts[0].asInstances = true;
  memory.chosenPartCount = 1;
  ASSERT_EQ(memory.BuildInstanceGroups(), 0);
  ASSERT_EQ(memory.BuildElementPolygonLists(), 0);
  ASSERT_EQ(memory.BuildMaterialPolygonLists(), 0);
  ASSERT_EQ(memory.CountStoryMaterialPolygons(), 0);
  ASSERT_EQ(memory.CountClassMaterialPolygons(), 0);
  ASSERT_EQ(memory.AllocGroupList(3), 0);

  memory.Free();
  // A second Free must find every table already null and release nothing twice.
  memory.Free();

  EXPECT_EQ(host::LiveAllocations(), before);
  EXPECT_EQ(memory.elementPolygons, nullptr);
  EXPECT_EQ(memory.materialPolygons, nullptr);
  EXPECT_EQ(memory.storyMaterialCounts, nullptr);
  EXPECT_EQ(memory.classMaterialCounts, nullptr);
  EXPECT_EQ(memory.groupList, nullptr);
  EXPECT_EQ(memory.parts, nullptr);
  EXPECT_EQ(memory.groups, nullptr);
}

// An update: the plug-in runs (its no-update tag and its strings are the host's), and the
// earlier import's root holds the library null (string 13004) and the objects null (13002).
class MemoryUpdateTest : public MemoryTest
{
protected:
  void SetUp() override
  {
    MemoryTest::SetUp();
    // The plug-in is started, so the no-update tag can be made and GeLoadString returns the
    // plug-in's own strings for the null names.
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder.Path()));
    document = BaseDocument::Alloc();
    root = AddNull("Model", nullptr);
    // Only an update looks at the earlier import. The update root is where its nulls are searched.
    scene->settings.importMode = IMPORTMODE::UPDATE;
    scene->settings.document = document;
    scene->settings.updateRoot = root;
  }
  void TearDown() override
  {
    // The document, with any tags on its nulls, is freed before the plug-ins end.
    BaseDocument::Free(document);
    host::EndPlugins();
    MemoryTest::TearDown();
  }

  BaseObject* AddNull(const std::string& name, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    document->InsertObject(object, parent, nullptr);
    return object;
  }
  // The earlier import's null of that string under the root, with one child null per part name;
  // a name starting with '!' carries the no-update tag.
  void AddEarlierNull(Int32 nameId, const std::vector<std::string>& partNulls)
  {
    BaseObject* earlier = AddNull(GeLoadString(nameId).ToUtf8(), root);
    for (const std::string& name : partNulls)
    {
      // rfind with position 0 matches only a leading '!'. The name is inserted without it, and the
      // tag marks the null instead.
      const Bool protectedNull = name.rfind('!', 0) == 0;
      BaseObject* partNull = AddNull(protectedNull ? name.substr(1) : name, earlier);
      if (protectedNull)
      {
        ASSERT_NE(partNull->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
      }
    }
  }

  PluginFolder folder;
  BaseDocument* document = nullptr;
  BaseObject* root = nullptr;
};

TEST_F(MemoryUpdateTest, PartsOfTheEarlierImportAreOfferedAsTheyWereBuilt)
{
  struct Flags
  {
    Bool asObjects, asInstances, keep;
    bool operator==(const Flags&) const = default;
  };
  struct Case
  {
    const char* what;
    std::vector<std::string> libraryNull;  // absent when empty
    std::vector<std::string> objectsNull;
    Flags chair, table, nameless;
  };
  // Chair appears under both nulls, and the library null wins. Chair becomes instances, with keep
  // from its tag, while Table under the objects null becomes objects. The nameless part matches no
  // null in any case.
  const Case cases[] = {
    {"library null wins over objects null; keep from the tag",
     {"!Chair"}, {"Chair", "Table"}, {false, true, true}, {true, false, false}, {false, false, false}},
    {"instances without keep; no objects null",
     {"Table"}, {}, {false, false, false}, {false, true, false}, {false, false, false}},
    {"no earlier nulls", {}, {}, {false, false, false}, {false, false, false}, {false, false, false}},
  };
  for (const Case& c : cases)
  {
    // Each case gets a new document, plug-in start and scene, so the nulls of one case are absent
    // from the next.
    TearDown();
    SetUp();
    if (!c.libraryNull.empty())
      AddEarlierNull(MEMORYSTRING::LIBRARY_NULL, c.libraryNull);
    if (!c.objectsNull.empty())
      AddEarlierNull(MEMORYSTRING::OBJECTS_NULL, c.objectsNull);
    cAttrib attrib(&reader(), &scene->settings);
    cMemory memory(&reader(), &scene->settings, &attrib);

    ASSERT_EQ(memory.CollectLibraryParts(), 0) << c.what;

    ASSERT_EQ(memory.partCount, 3) << c.what;
    auto flags = [&](Int32 p) {
      return Flags{memory.parts[p].asObjects, memory.parts[p].asInstances, memory.parts[p].keep};
    };
    EXPECT_EQ(flags(0), c.chair) << c.what;
    EXPECT_EQ(flags(1), c.table) << c.what;
    EXPECT_EQ(flags(2), c.nameless) << c.what;
    // Both flags are set once the search has been made, even when it found nothing.
    EXPECT_TRUE(memory.libraryNullLookedUp) << c.what;
    EXPECT_TRUE(memory.objectsNullLookedUp) << c.what;
    EXPECT_EQ(memory.previousLibraryNull != nullptr, !c.libraryNull.empty()) << c.what;
    EXPECT_EQ(memory.previousObjectsNull != nullptr, !c.objectsNull.empty()) << c.what;
    attrib.Free();
  }
}

// The earlier nulls are searched once per import: a search already made (here: found
// nothing) is not repeated, even though the nulls exist by now.
TEST_F(MemoryUpdateTest, EarlierNullsAreSearchedOnlyOnce)
{
  AddEarlierNull(MEMORYSTRING::LIBRARY_NULL, {"Chair"});
  AddEarlierNull(MEMORYSTRING::OBJECTS_NULL, {"Table"});
  cAttrib attrib(&reader(), &scene->settings);
  cMemory memory(&reader(), &scene->settings, &attrib);
  // Setting the flags by hand marks the searches as already made. Collecting then leaves the nulls
  // unfound and the parts unflagged.
  memory.libraryNullLookedUp = true;
  memory.objectsNullLookedUp = true;

  ASSERT_EQ(memory.CollectLibraryParts(), 0);

  for (Int32 p = 0; p < memory.partCount; ++p)
    EXPECT_FALSE(memory.parts[p].asObjects || memory.parts[p].asInstances) << memory.parts[p].name.ToUtf8();
  EXPECT_EQ(memory.previousLibraryNull, nullptr);
  EXPECT_EQ(memory.previousObjectsNull, nullptr);
  attrib.Free();
}
}  // namespace
