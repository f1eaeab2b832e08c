// Attribute support on scenes read by the scene reader: named nulls and objects on a first
// import and on an update (with the child index kept in step with a changing tree), marker
// tags, layers, materials in the material modes, texture tags, texture files and the texture
// folder, the material mode, and the texture values of material parameter blocks.
#include "fresh_host.h"
#include "import_tags.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Null.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "host_testing.h"
#include "loader_test_support.h"

namespace
{
namespace vf = varko_fixture;
namespace fs = std::filesystem;
using loader_test::OpenScene;
using loader_test::V;

// Used to check that the 90 degrees of C4D_CHSIZE_ANGLE is read as PI / 2.
constexpr Float PI = 3.141592653589793;

// Stands in for the grass tag of another plug-in.
class GrassTagStandIn : public TagData
{
public:
  // Alloc is the allocation function passed to RegisterTagPlugin, so the grass tag id becomes
  // known to the host.
  static NodeData* Alloc() { return NewObj<GrassTagStandIn>(); }
};

// Param reads a value by a plain numeric id through GetParameter, so checks see the value the node
// reports rather than only its container.
GeData Param(BaseList2D* node, Int32 id)
{
  GeData value;
  node->GetParameter(DescID(id), value);
  return value;
}

// ConsoleHas looks for text as a substring of any console line, so a check can match a prefix such
// as "Warning: ".
Bool ConsoleHas(const std::string& text)
{
  for (const std::string& line : host::ConsoleLines())
  {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// The whole file is read in binary; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Counts the materials by walking the document's material list from the first one.
Int32 CountMaterials(const BaseDocument* document)
{
  Int32 count = 0;
  for (BaseMaterial* m = document->GetFirstMaterial(); m; m = m->GetNext())
    ++count;
  return count;
}

// Counts only the tags of the given type, so several tags of one type show up as a count above 1.
Int32 CountTags(const BaseObject* object, Int32 type)
{
  Int32 count = 0;
  for (BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
    count += tag->GetType() == type ? 1 : 0;
  return count;
}

// Two materials: "Wood" with a texture (bump, alpha and surface values) and a plain "Glass".
// The box puts the scene centre at (1, 2, 3).
vf::SceneDesc MaterialScene(int32_t version = 20500, int32_t materialLevel = 2)
{
  // The box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3), the value the placed-null
  // test subtracts when moving to the origin.
  vf::SceneDesc s;
  s.version = version;
  s.materialLevel = materialLevel;
  s.boxFirst = V(0, 0, 0);
  s.boxSecond = V(2, 4, 6);
  s.shaders = {{"Wood", 0, 0, V(0.5, 0.25, 1)}, {"Glass", 0, 0, V(0, 0, 1)}};
  // The texture's file part "Wood.JPG" is the name it is written under, and its five bytes 1 to 5
  // are what the material tests read back from the texture folder.
  s.textures = {{"wood", "C:\\textures\\Wood.JPG", {1, 2, 3, 4, 5}, std::nullopt}};
  vf::ShaderInternalDesc wood;
  wood.hasTexture = true;
  wood.textureName = "wood";
  wood.angle = 30;
  wood.width = 2;
  wood.height = 3;
  wood.useBump = true;
  wood.useAlpha = true;
  wood.hasValues = true;
  wood.values = {0.25, 0, 0.5, 0.1, 0.2, 0.3, 1, 1, 1, 0.3, 0.2, 0.2, 0.2};
  s.internalShaders = {wood, vf::ShaderInternalDesc{}};
  // Scenes from version 20200 on get one parameter block per shader; older versions get none.
  if (version >= 20200)
    s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  return s;
}

// Each test gets the import tags registered, a temporary folder, and a document whose path is that
// folder, so the default texture folder is folder_/tex.
class AttribTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(RegisterImportTags());
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    document_ = BaseDocument::Alloc();
    document_->SetDocumentPath(Filename(folder_.string().c_str()));
  }

  void TearDown() override
  {
    // attrib_ holds pointers into scene_'s reader and settings, so it is reset before scene_.
    attrib_.reset();
    scene_.reset();
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // Reads the scene and makes the attribute support of an import into the test's document,
  // with its texture folder and material mode settled.
  cAttrib& Load(const vf::SceneDesc& desc, Int32 importMode = 1)
  {
    // The old cAttrib is dropped before scene_ is replaced, because it points into the old scene's
    // reader and settings.
    attrib_.reset();
    scene_ = std::make_unique<OpenScene>(desc);
    EXPECT_TRUE(scene_->opened());
    EXPECT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    cParameters& settings = scene_->settings;
    settings.document = document_;
    settings.importMode = importMode;
    // Undo is off for every load; a test that needs undo steps switches useUndo on after Load.
    settings.useUndo = false;
    attrib_ = std::make_unique<cAttrib>(&scene_->reader(), &settings);
    // SetupTextureFolder returns 0 when it succeeds, and each load is expected to succeed.
    EXPECT_EQ(attrib_->SetupTextureFolder(), 0);
    return *attrib_;
  }

  cParameters& Settings() { return scene_->settings; }
  cLoader& Reader() { return scene_->reader(); }
  fs::path TextureFolder() const { return folder_ / "tex"; }

  // By default a child is inserted as the first child of parent, the way the builders insert; with
  // last set it is appended, and without a parent it goes to the top level.
  BaseObject* AddObject(Int32 type, const char* name, BaseObject* parent, Bool last = false)
  {
    BaseObject* object = BaseObject::Alloc(type);
    object->SetName(String(name));
    if (last && parent)
      object->InsertUnderLast(parent);
    else
      document_->InsertObject(object, parent, nullptr);
    return object;
  }

  TempFolder temp_{"varko_attrib"};
  fs::path folder_;
  BaseDocument* document_ = nullptr;
  std::unique_ptr<OpenScene> scene_;
  std::unique_ptr<cAttrib> attrib_;
};

// ---- Named nulls and objects ----

TEST_F(AttribTest, NamedNullsAreReusedOnlyOnAnUpdateOrWhenSearching)
{
  // nullReused and objectReused are the results expected from GetOrCreateNull and
  // GetOrCreateObject for each import mode and search setting.
  struct Case
  {
    Int32 importMode;
    Bool searchExisting;
    Bool nullReused;    // GetOrCreateNull
    Bool objectReused;  // GetOrCreateObject
  };
  // Mode 2 (an update) reuses both the null and the polygon; mode 1 reuses the null only when
  // searchExisting is set and never reuses the polygon; mode 0 reuses nothing.
  const Case cases[] = {
    {0, false, false, false},
    {1, false, false, false},
    {1, true, true, false},
    {2, false, true, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("import mode " + std::to_string(c.importMode) + (c.searchExisting ? " searching" : ""));
    cAttrib& attrib = Load(MaterialScene(), c.importMode);
    Settings().searchExisting = c.searchExisting;
    BaseObject* parent = AddObject(Onull, "Root", nullptr);
    // Child order: polygon "Story", null "Story" (the one to reuse), null "Story", null "Other".
    AddObject(Onull, "Other", parent);
    AddObject(Onull, "Story", parent);
    // Because each new child goes to the front, this null, added after the first "Story" null, is
    // the first null named "Story" and the one expected to be reused.
    BaseObject* firstNull = AddObject(Onull, "Story", parent);
    BaseObject* polygon = AddObject(Opolygon, "Story", parent);

    BaseObject* null = attrib.GetOrCreateNull("Story", parent);
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null == firstNull, c.nullReused);
    if (!c.nullReused)
    {
      // A null made new becomes the first child and carries the new-null tag; a reused null gets
      // no tag.
      EXPECT_EQ(parent->GetDown(), null) << "a new null is the first child";
      EXPECT_NE(null->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);
      EXPECT_EQ(null->GetType(), Onull);
    }
    else
    {
      EXPECT_EQ(null->GetTag(ID_VARKO_NEWNULL_TAG), nullptr) << "a found null is not changed";
    }
    // FindOrCreateNull gives the first "Story" null found by FindChildNull in every mode, and what
    // it returns is always a null, never the polygon of that name.
    EXPECT_EQ(attrib.FindOrCreateNull("Story", parent), attrib.FindChildNull(parent, "Story"))
        << "FindOrCreateNull always searches";
    EXPECT_EQ(attrib.FindOrCreateNull("Story", parent)->GetType(), Onull);

    BaseObject* object = attrib.GetOrCreateObject("Story", parent, Opolygon, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object == polygon, c.objectReused);
    if (!c.objectReused)
    {
      EXPECT_EQ(object->GetTag(ID_VARKO_NEWNULL_TAG), nullptr) << "no new-null tag unless asked";
    }
    // "Fresh" has no match under Root, so this object is always new, and with the last argument
    // true it carries the new-null tag.
    BaseObject* tagged = attrib.GetOrCreateObject("Fresh", parent, Opolygon, true);
    ASSERT_NE(tagged, nullptr);
    EXPECT_NE(tagged->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);

    // Freeing Root frees everything the case added, and the next case loads a fresh cAttrib.
    BaseObject::Free(parent);
  }
}

TEST_F(AttribTest, FindChildNullAgreesWithAScanOfTheChildrenWhileTheTreeChanges)
{
  cAttrib& attrib = Load(MaterialScene(), 2);
  BaseObject* parents[2] = {AddObject(Onull, "P", nullptr), AddObject(Onull, "Q", nullptr)};
  const char* names[] = {"A", "B", "C"};
  const auto scan = [](BaseObject* parent, const String& name) -> BaseObject* {
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
    {
      if (child->GetType() == Onull && child->GetName() == name)
        return child;
    }
    return nullptr;
  };
  const auto children = [](BaseObject* parent) {
    std::vector<BaseObject*> list;
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
      list.push_back(child);
    return list;
  };

  // A fixed seed makes the 600 steps the same on every run, so a failure at a given step can be
  // repeated.
  std::mt19937 random(12345);
  const auto pick = [&random](size_t count) { return size_t(random() % count); };
  for (int step = 0; step < 600; ++step)
  {
    BaseObject* parent = parents[pick(2)];
    const char* name = names[pick(3)];
    // About one child in four is a polygon, which the scan skips because only nulls match a name.
    const Int32 type = pick(4) == 0 ? Opolygon : Onull;
    std::vector<BaseObject*> list = children(parent);
    // Six kinds of step with equal weight: two insertions, a free and a move made behind cAttrib's
    // back, and two look-ups through cAttrib that may add nulls of their own.
    switch (pick(6))
    {
      case 0:  // inserted as first child, as the builders insert
        AddObject(type, name, parent);
        break;
      case 1:  // appended
        AddObject(type, name, parent, true);
        break;
      case 2:  // deleted by the user or the cleaner
        if (!list.empty())
          BaseObject::Free(list[pick(list.size())]);
        break;
      case 3:  // moved to the other parent
        if (!list.empty())
          list[pick(list.size())]->InsertUnder(parents[0] == parent ? parents[1] : parents[0]);
        break;
      case 4:
        attrib.GetOrCreateNull(name, parent);
        break;
      default:
        attrib.GetOrCreatePlacedNull(name, parent, Vector(1, 2, 3));
        break;
    }
    // After every step each of the two parents and each of the three names is checked, so an index
    // entry that went stale is caught at the step that made it stale.
    for (BaseObject* p : parents)
    {
      for (const char* n : names)
        ASSERT_EQ(attrib.FindChildNull(p, n), scan(p, n)) << "step " << step << ", name " << n;
    }
  }
}

TEST_F(AttribTest, AFoundNullThatWasDeletedIsNotReturned)
{
  cAttrib& attrib = Load(MaterialScene(), 2);
  BaseObject* parent = AddObject(Onull, "Root", nullptr);
  BaseObject* older = AddObject(Onull, "Group", parent);
  BaseObject* newer = AddObject(Onull, "Group", parent);
  // The newer null comes first because it was inserted at the front; once it is freed the older
  // one is found, and once both are freed nothing is.
  ASSERT_EQ(attrib.FindChildNull(parent, "Group"), newer);
  BaseObject::Free(newer);
  EXPECT_EQ(attrib.FindChildNull(parent, "Group"), older);
  BaseObject::Free(older);
  EXPECT_EQ(attrib.FindChildNull(parent, "Group"), nullptr);
  BaseObject* renamed = AddObject(Onull, "Group", parent);
  ASSERT_EQ(attrib.FindChildNull(parent, "Group"), renamed);
  // After the rename the null answers to its new name only.
  renamed->SetName("Other");
  EXPECT_EQ(attrib.FindChildNull(parent, "Group"), nullptr);
  EXPECT_EQ(attrib.FindChildNull(parent, "Other"), renamed);
  // A null parent has no children, so nothing is found.
  EXPECT_EQ(attrib.FindChildNull(nullptr, "Other"), nullptr);
}

TEST_F(AttribTest, PlacedNullsAreMovedOnAnUpdateAndShiftedByTheCentre)
{
  struct Case
  {
    Int32 importMode;
    Bool moveToOrigin;
    Bool reused;
    Vector position;
  };
  // Mode 1 always makes a new null at the given position, while mode 2 moves the existing
  // "Target"; with moveToOrigin the centre (1, 2, 3) is subtracted, so (10, 20, 30) becomes (9,
  // 18, 27).
  const Case cases[] = {
    {1, false, false, Vector(10, 20, 30)},
    {1, true, false, Vector(9, 18, 27)},
    {2, false, true, Vector(10, 20, 30)},
    {2, true, true, Vector(9, 18, 27)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("import mode " + std::to_string(c.importMode) + (c.moveToOrigin ? " to origin" : ""));
    cAttrib& attrib = Load(MaterialScene(), c.importMode);
    Settings().moveToOrigin = c.moveToOrigin;
    ASSERT_EQ(Reader().centre, Vector(1, 2, 3));
    BaseObject* parent = AddObject(Onull, "Root", nullptr);
    BaseObject* earlier = AddObject(Onull, "Target", parent);
    earlier->SetRelPos(Vector(7, 7, 7));

    BaseObject* placed = attrib.GetOrCreatePlacedNull("Target", parent, Vector(10, 20, 30));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed == earlier, c.reused);
    EXPECT_EQ(placed->GetRelPos(), c.position);
    // A placed null never carries the new-null tag, whether it is new or reused.
    EXPECT_EQ(placed->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);
    if (!c.reused)
    {
      // A new placed null leaves the earlier null at (7, 7, 7) and becomes Root's first child.
      EXPECT_EQ(earlier->GetRelPos(), Vector(7, 7, 7));
      EXPECT_EQ(parent->GetDown(), placed);
    }
    BaseObject::Free(parent);
  }
}

// One undo of an update takes its new objects away and puts a moved object back; an object
// whose step the document refuses is not made.
TEST_F(AttribTest, AnUpdateRecordsItsNewAndMovedObjectsForUndo)
{
  cAttrib& attrib = Load(MaterialScene(), 2);
  Settings().useUndo = true;
  BaseObject* root = AddObject(Onull, "Root", nullptr);
  BaseObject* target = AddObject(Onull, "Target", root);
  target->SetRelPos(Vector(1, 1, 1));

  ASSERT_TRUE(document_->StartUndo());
  BaseObject* made = attrib.GetOrCreateNull("Made", root);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(attrib.GetOrCreatePlacedNull("Target", root, Vector(10, 20, 30)), target);
  // From here the document refuses NEWOBJ steps, so GetOrCreateNull returns null and the check
  // below shows no "Refused" null was left in the tree.
  host::RefuseUndoStep(UNDOTYPE::NEWOBJ);
  EXPECT_EQ(attrib.GetOrCreateNull("Refused", root), nullptr);
  ASSERT_TRUE(document_->EndUndo());
  EXPECT_EQ(attrib.FindChildNull(root, "Refused"), nullptr);

  // One undo removes "Made" and puts Target back at (1, 1, 1) as Root's first child.
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(attrib.FindChildNull(root, "Made"), nullptr);
  ASSERT_EQ(root->GetDown(), target);
  EXPECT_EQ(target->GetRelPos(), Vector(1, 1, 1));
}

// ---- Marker tags ----

TEST_F(AttribTest, NoUpdateTestStopsAtTheImportRoot)
{
  // Root carries the import record, so the no-update tag on Above, outside the import, does not
  // count for anything below Root; Kept carries its own no-update tag, which covers Inner.
  cAttrib& attrib = Load(MaterialScene(), 2);
  // above (no-update) > root (import record) > group > leaf
  //                                         > kept (no-update) > inner
  BaseObject* above = AddObject(Onull, "Above", nullptr);
  above->MakeTag(ID_VARKO_NOUPDATE_TAG);
  BaseObject* root = AddObject(Onull, "Root", above);
  root->MakeTag(ID_VARKO_TAG);
  BaseObject* group = AddObject(Onull, "Group", root);
  BaseObject* leaf = AddObject(Onull, "Leaf", group);
  BaseObject* kept = AddObject(Onull, "Kept", root);
  kept->MakeTag(ID_VARKO_NOUPDATE_TAG);
  BaseObject* inner = AddObject(Onull, "Inner", kept);
  // A root carrying both tags: the import record is tested first.
  BaseObject* both = AddObject(Onull, "Both", nullptr);
  both->MakeTag(ID_VARKO_NOUPDATE_TAG);
  both->MakeTag(ID_VARKO_TAG);
  BaseObject* loose = AddObject(Onull, "Loose", nullptr);

  // underNoUpdate is true for Kept, Inner and Above; Both has the tag but is not under a no-update
  // object because its import record is tested first; Loose and null are false on both counts.
  const struct
  {
    const char* name;
    BaseObject* object;
    Bool underNoUpdate;
    Bool hasTag;
  } cases[] = {
    {"leaf", leaf, false, false},   {"group", group, false, false}, {"root", root, false, false},
    {"kept", kept, true, true},     {"inner", inner, true, false},  {"above", above, true, true},
    {"both", both, false, true},    {"loose", loose, false, false}, {"none", nullptr, false, false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(attrib.IsUnderNoUpdate(c.object), c.underNoUpdate) << c.name;
    EXPECT_EQ(attrib.HasNoUpdateTag(c.object), c.hasTag) << c.name;
  }
  // In import mode 1 even Inner is not counted as under a no-update object.
  Settings().importMode = 1;
  EXPECT_FALSE(attrib.IsUnderNoUpdate(inner)) << "only an update keeps objects";
}

TEST_F(AttribTest, MarkerTagsAreAddedOnceAndKeepTheirValue)
{
  cAttrib& attrib = Load(MaterialScene());
  const auto noSortValue = [](BaseObject* object) {
    return object->GetTag(ID_VARKO_NOSORT_TAG)->GetDataInstance()->GetBool(NOSORT_TAG_KEEP_ORDER);
  };
  BaseObject* on = AddObject(Onull, "On", nullptr);
  BaseObject* off = AddObject(Onull, "Off", nullptr);
  // SetNoSortTag returns 0 and sets the keep-order value only when it makes the tag; later calls
  // leave both the value and the tag count as they are.
  EXPECT_EQ(attrib.SetNoSortTag(on, true), 0);
  EXPECT_EQ(attrib.SetNoSortTag(off, false), 0);
  EXPECT_TRUE(noSortValue(on));
  EXPECT_FALSE(noSortValue(off));
  EXPECT_EQ(attrib.SetNoSortTag(on, false), 0);
  EXPECT_EQ(attrib.SetNoSortTag(off, true), 0);
  EXPECT_TRUE(noSortValue(on)) << "an existing tag keeps its value";
  EXPECT_FALSE(noSortValue(off));
  EXPECT_EQ(CountTags(on, ID_VARKO_NOSORT_TAG), 1);

  // A second AddNoUpdateTag finds the tag already there and adds none.
  EXPECT_EQ(attrib.AddNoUpdateTag(on), 0);
  EXPECT_EQ(attrib.AddNoUpdateTag(on), 0);
  EXPECT_EQ(CountTags(on, ID_VARKO_NOUPDATE_TAG), 1);

  const struct
  {
    Bool editor, render;
    Int32 editorMode, renderMode;
  } hides[] = {{false, false, 0, 0}, {true, false, 1, 0}, {false, true, 0, 1}, {true, true, 1, 1}};
  for (const auto& h : hides)
  {
    BaseObject* object = AddObject(Onull, "Hidden", nullptr);
    attrib.HideObject(object, h.editor, h.render);
    EXPECT_EQ(Param(object, 901).GetInt32(), h.editorMode);
    EXPECT_EQ(Param(object, 902).GetInt32(), h.renderMode);
  }
}

// ---- Layers ----

TEST_F(AttribTest, LayersAreFoundByNameAndMadeOnceWithAnUndoStep)
{
  cAttrib& attrib = Load(MaterialScene());
  Settings().useUndo = true;
  LayerObject* userLayer = LayerObject::Alloc();
  userLayer->SetName("Walls");
  document_->GetLayerObjectRoot()->InsertFirst(userLayer);
  BaseObject* first = AddObject(Onull, "First", nullptr);
  BaseObject* second = AddObject(Onull, "Second", nullptr);
  BaseObject* third = AddObject(Onull, "Third", nullptr);

  ASSERT_TRUE(document_->StartUndo());
  // The event count and the layer list's update count show whether a call added or inserted
  // anything.
  const Int32 events = host::EventAddCount();
  const GeListHead* layerList = document_->GetLayerObjectRoot();
  EXPECT_EQ(attrib.GetOrCreateLayer(first, "Walls"), 0);
  EXPECT_EQ(first->GetLayerObject(), userLayer);
  EXPECT_EQ(host::EventAddCount(), events) << "a found layer is not inserted";
  EXPECT_EQ(layerList->GetUpdateCount(), 0) << "a found layer changes no list";
  // "Roof" is made once: the second object gets the same layer, and the list's update count stays
  // at 1.
  EXPECT_EQ(attrib.GetOrCreateLayer(second, "Roof"), 0);
  EXPECT_EQ(layerList->GetUpdateCount(), 1) << "the layer list is told of its new layer";
  EXPECT_EQ(attrib.GetOrCreateLayer(third, "Roof"), 0);
  EXPECT_EQ(layerList->GetUpdateCount(), 1);
  ASSERT_TRUE(document_->EndUndo());

  LayerObject* roof = document_->GetFirstLayer();
  ASSERT_NE(roof, nullptr);
  // The new layer is put at the front of the list, ahead of the user's Walls, and the list then
  // holds exactly these two layers.
  EXPECT_EQ(roof->GetName(), String("Roof")) << "a new layer goes to the top";
  EXPECT_EQ(roof->GetNext(), userLayer);
  EXPECT_EQ(roof->GetNext()->GetNext(), nullptr) << "made once";
  EXPECT_EQ(second->GetLayerObject(), roof);
  EXPECT_EQ(third->GetLayerObject(), roof);
  EXPECT_GT(host::EventAddCount(), events);

  // With undo on, the new layer had a NEWOBJ step, so one undo leaves Walls first again.
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(document_->GetFirstLayer(), userLayer) << "the new layer was recorded for undo";

  // With every allocation failing, the layer cannot be made and the result is LAYER_FAILED.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(attrib.GetOrCreateLayer(first, "Doors"), ATTRIBRESULT::LAYER_FAILED);
  host::ClearAllocationFailure();
}

// ---- Materials ----

// Layers are found through an index of the layer list; when the list changes at its front, or a
// layer is freed or renamed, between two look-ups, the answer is still the layer a walk from the
// first layer would find.
TEST_F(AttribTest, LayerLookUpsAgreeWithAWalkOfTheListWhileItChanges)
{
  cAttrib& attrib = Load(MaterialScene());
  GeListHead* root = document_->GetLayerObjectRoot();
  BaseObject* object = AddObject(Onull, "Object", nullptr);
  const auto walk = [root](const char* name) {
    for (auto* layer = static_cast<LayerObject*>(root->GetFirst()); layer; layer = layer->GetNext())
    {
      if (layer->GetName() == String(name))
        return layer;
    }
    return static_cast<LayerObject*>(nullptr);
  };

  ASSERT_EQ(attrib.GetOrCreateLayer(object, "Roof"), 0);
  LayerObject* roof = walk("Roof");
  ASSERT_NE(roof, nullptr);
  // A second layer of the name put in front of it by someone else comes first now.
  LayerObject* front = LayerObject::Alloc();
  front->SetName("Roof");
  root->InsertFirst(front);
  ASSERT_EQ(attrib.GetOrCreateLayer(object, "Roof"), 0);
  EXPECT_EQ(object->GetLayerObject(), front);
  // A layer freed behind the index's back is not returned; the other one of the name is.
  front->Remove();
  LayerObject::Free(front);
  ASSERT_EQ(attrib.GetOrCreateLayer(object, "Roof"), 0);
  EXPECT_EQ(object->GetLayerObject(), roof);
  // A renamed layer no longer answers to its old name.
  roof->SetName("Attic");
  ASSERT_EQ(attrib.GetOrCreateLayer(object, "Roof"), 0);
  // After the rename, the look-up for "Roof" returns whatever layer a walk finds by that name,
  // which may be a newly made one, and never the renamed layer.
  EXPECT_NE(object->GetLayerObject(), roof);
  EXPECT_EQ(object->GetLayerObject(), walk("Roof"));
}

TEST_F(AttribTest, MaterialsCarryColourAloneInModeOneAndTextureBumpAlphaInModeTwo)
{
  for (const Int32 mode : {1, 2})
  {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Each mode gets a fresh document, because GetOrCreateMaterial would otherwise find "Wood"
    // from the first round by name and build nothing.
    BaseDocument::Free(document_);
    document_ = BaseDocument::Alloc();
    document_->SetDocumentPath(Filename(folder_.string().c_str()));
    cAttrib& attrib = Load(MaterialScene());
    // The scene's version 20500, level 2 and complete records give mode 2; the mode is then set by
    // hand for each round.
    ASSERT_EQ(attrib.materialMode, 2);
    attrib.materialMode = mode;
    Settings().useUndo = true;
    ASSERT_TRUE(document_->StartUndo());
    const Int32 updates = host::MaterialUpdateCount();

    BaseMaterial* wood = attrib.GetOrCreateMaterial(0);
    ASSERT_NE(wood, nullptr);
    ASSERT_TRUE(document_->EndUndo());
    EXPECT_EQ(wood->GetName(), String("Wood"));
    EXPECT_EQ(wood->GetType(), Mmaterial);
    // Building the material counts exactly one material update.
    EXPECT_EQ(host::MaterialUpdateCount(), updates + 1);
    EXPECT_EQ(Param(wood, 1134).GetType(), DA_LONG);
    const BaseContainer colour = wood->GetChannel(CHANNEL_COLOR)->GetData();
    EXPECT_EQ(colour.GetVector(BASECHANNEL_COLOR_EX), Vector(0.5, 0.25, 1));
    const BaseContainer alpha = wood->GetChannel(CHANNEL_ALPHA)->GetData();
    BaseShader* wrapper = wood->GetFirstShader();

    if (mode == 1)
    {
      // In mode 1 the material has its colour only: no texture name, no shader, no bump (2007) or
      // surface values (2009), and no texture file written.
      EXPECT_FALSE(colour.GetString(BASECHANNEL_TEXTURE).IsPopulated());
      EXPECT_EQ(wrapper, nullptr);
      EXPECT_EQ(Param(wood, 2007).GetInt32(), 0);
      EXPECT_EQ(Param(wood, 2009).GetInt32(), 0);
      EXPECT_FALSE(fs::exists(TextureFolder() / "Wood.JPG"));
    }
    else
    {
      // The file part of the exporter's path names the file, in the channels and the shader.
      const Filename folder = Settings().textureFolder;
      // The texture folder setting is folder_/tex, the "tex" folder beside the saved document.
      EXPECT_EQ(folder.GetString().ToUtf8(), TextureFolder().string());
      EXPECT_EQ(colour.GetString(BASECHANNEL_TEXTURE), String("Wood.JPG"));
      EXPECT_EQ(colour.GetFilename(BASECHANNEL_SUGGESTEDFOLDER), folder);
      EXPECT_EQ(ReadFile(TextureFolder() / "Wood.JPG"), std::string("\1\2\3\4\5"));
      EXPECT_TRUE(ConsoleHas("Material Use texture: wood"));
      // Bump: a wrapper shader holding the bitmap shader of the texture.
      EXPECT_EQ(Param(wood, 2007).GetInt32(), 1);
      ASSERT_NE(wrapper, nullptr);
      // The bump channel gets a wrapper shader of type 1011128, linked from entry 8006, whose link
      // 1001 names the bitmap shader under it; that bitmap shader holds the written file.
      EXPECT_EQ(wrapper->GetType(), 1011128);
      EXPECT_EQ(wood->GetDataInstance()->GetLink(8006), wrapper);
      EXPECT_EQ(Param(wrapper, 1005).GetInt32(), 1);
      BaseShader* bitmap = wrapper->GetFirstShader();
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetType(), Xbitmap);
      EXPECT_EQ(wrapper->GetDataInstance()->GetLink(1001), bitmap);
      EXPECT_EQ(bitmap->GetDataInstance()->GetFilename(BITMAPSHADER_FILENAME), folder + Filename("Wood.JPG"));
      EXPECT_DOUBLE_EQ(Param(wood, 1009).GetFloat(), -0.4) << "value11 + value12 + value13 > 0.5";
      // Alpha: the texture again, switched by the transparency.
      EXPECT_EQ(Param(wood, 2008).GetInt32(), 1);
      EXPECT_EQ(alpha.GetString(BASECHANNEL_TEXTURE), String("Wood.JPG"));
      EXPECT_EQ(alpha.GetFilename(BASECHANNEL_SUGGESTEDFOLDER), folder);
      // The alpha channel uses the same texture file name and folder as the colour channel, and
      // entry 1014 is set to 1.
      EXPECT_EQ(Param(wood, 1014).GetInt32(), 1);
      // Surface values.
      EXPECT_EQ(Param(wood, 2009).GetInt32(), 1);
    }
    // The material had an undo step, so one undo leaves the document without materials.
    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(document_->GetFirstMaterial(), nullptr) << "the material was recorded for undo";
  }
}

// Values indexed 1 and 3 .. 13 as the surface record names them (index 0 and 2 unused).
using SurfaceValues = std::array<Float, 14>;

// entry2501 and entry1016 are worked out from value10; for example value10 = 0.2 gives 0.2 / 3 =
// 0.0667 and 1 - tan(0.2) = 0.7973.
struct SurfaceCase
{
  const char* name;
  SurfaceValues values;
  std::set<Int32> switchedOn;
  Float entry2501;  // value10 / 3
  Float entry1016;  // 1 - tan(value10)
};

// Surface sets only the listed value numbers and leaves the rest at 0; for example {{7, 0.5}} sets
// value7.
SurfaceValues Surface(std::initializer_list<std::pair<int, Float>> set)
{
  SurfaceValues v{};
  for (const auto& [n, x] : set)
    v[size_t(n)] = x;
  return v;
}

// In the rows, value7, value8 and value9 switch on 1002, 1000 and 1001, value3 switches on 2002
// and value1 switches on 2003; every row has 2009 and exactly one of 2004 and 2010.
const SurfaceCase SURFACE_CASES[] = {
  {"nothing", Surface({}), {2009, 2010}, 0.0, 1.0},
  {"value7", Surface({{7, 0.5}}), {1002, 2009, 2010}, 0.0, 1.0},
  {"value8", Surface({{8, 0.5}}), {1000, 2009, 2010}, 0.0, 1.0},
  {"value9", Surface({{9, 0.5}}), {1001, 2009, 2010}, 0.0, 1.0},
  {"value3_luminance", Surface({{3, 0.5}}), {2002, 2009, 2010}, 0.0, 1.0},
  {"transparency", Surface({{1, 0.5}}), {2003, 2009, 2010}, 0.0, 1.0},
  {"reflection_at_least_value9", Surface({{9, 0.2}, {10, 0.2}}), {1001, 2004, 2009}, 0.06666666666666667,
   0.7972899644913275},
  {"reflection_below_value9", Surface({{9, 0.4}, {10, 0.3}}), {1001, 2009, 2010}, 0.09999999999999999,
   0.6906637503903768},
  {"reflection_above_one_half", Surface({{9, 0.9}, {10, 0.6}}), {1001, 2004, 2009}, 0.19999999999999998,
   0.3158631916583077},
  {"reflection_without_value9", Surface({{10, 0.6}}), {2009, 2010}, 0.19999999999999998, 0.3158631916583077},
};

class SurfaceValuesTest : public AttribTest, public ::testing::WithParamInterface<SurfaceCase>
{
};

TEST_P(SurfaceValuesTest, SwitchTheMaterialChannels)
{
  // Each of the eight switches is expected at 1 if it is in the case's set and at 0 otherwise.
  const SurfaceCase& c = GetParam();
  const Int32 switches[] = {1000, 1001, 1002, 2002, 2003, 2004, 2009, 2010};
  cAttrib& attrib = Load(MaterialScene());
  // Shader 0's surface record is overwritten after loading, so the values come from the case and
  // not from the scene.
  ShaderInternalRecord& record = Reader().internalShaders[0];
  record.value1 = c.values[1];
  for (int n = 3; n <= 13; ++n)
    record.values3to13[n - 3] = c.values[size_t(n)];
  // The material is never inserted into the document, and it is freed at the end of the case.
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  ASSERT_TRUE(attrib.SetMaterialChannels(material, 0));
  for (const Int32 id : switches)
    EXPECT_EQ(Param(material, id).GetInt32(), c.switchedOn.count(id) ? 1 : 0) << "parameter " << id;

  const BaseContainer& data = *material->GetDataInstance();
  const SurfaceValues& v = c.values;
  EXPECT_EQ(data.GetVector(2300), Vector(v[4], v[5], v[6]));
  EXPECT_EQ(data.GetFloat(2301), v[3]);
  // Entry 1005 is 1.45 whenever value1 is above 0, and 0 otherwise.
  EXPECT_EQ(data.GetFloat(1005), v[1] > 0 ? 1.45 : 0.0);
  // The colour (0.5, 0.25, 1) is Wood's shader colour from MaterialScene, not a surface value.
  EXPECT_EQ(data.GetVector(2400), Vector(0.5, 0.25, 1)) << "the material colour";
  EXPECT_EQ(data.GetFloat(2401), v[1]);
  EXPECT_DOUBLE_EQ(data.GetFloat(2501), c.entry2501);
  EXPECT_EQ(data.GetVector(2500), Vector(v[11], v[12], v[13]));
  EXPECT_DOUBLE_EQ(data.GetFloat(1016), c.entry1016);
  EXPECT_EQ(data.GetFloat(1017), v[10]);
  EXPECT_EQ(data.GetVector(3100), Vector(v[11], v[12], v[13]));
  BaseMaterial::Free(material);
}

INSTANTIATE_TEST_SUITE_P(SurfaceRecords, SurfaceValuesTest, ::testing::ValuesIn(SURFACE_CASES),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST_F(AttribTest, OneMaterialPerNameAlsoAcrossImportsAndObjectsWithATextureTagAreLeftAlone)
{
  cAttrib& attrib = Load(MaterialScene());
  BaseMaterial* wood = attrib.GetOrCreateMaterial(0);
  ASSERT_NE(wood, nullptr);
  // A second request for index 0 returns the same material.
  EXPECT_EQ(attrib.GetOrCreateMaterial(0), wood);
  BaseObject* a = AddObject(Opolygon, "A", nullptr);
  BaseObject* b = AddObject(Opolygon, "B", nullptr);
  EXPECT_EQ(attrib.ApplyMaterial(a, 0), 0);
  EXPECT_EQ(attrib.ApplyMaterial(b, 0), 0);
  // Both objects get a texture tag pointing at the one "Wood", and the document holds a single
  // material.
  EXPECT_EQ(static_cast<TextureTag*>(a->GetTag(Ttexture))->GetMaterial(), wood);
  EXPECT_EQ(static_cast<TextureTag*>(b->GetTag(Ttexture))->GetMaterial(), wood);
  EXPECT_EQ(CountMaterials(document_), 1);

  // An object that has a texture tag gets nothing.
  EXPECT_EQ(attrib.ApplyMaterial(a, 1), 0);
  EXPECT_EQ(CountTags(a, Ttexture), 1);
  EXPECT_EQ(CountMaterials(document_), 1);

  // A later import into the same document takes the material it finds by name, unchanged.
  wood->GetDataInstance()->SetInt32(777, 1);
  const Int32 updates = host::MaterialUpdateCount();
  // The later Load makes a new cAttrib for the same document, which finds "Wood" by name, leaves
  // it unchanged and counts no material update.
  cAttrib& later = Load(MaterialScene());
  EXPECT_EQ(later.GetOrCreateMaterial(0), wood);
  EXPECT_EQ(wood->GetDataInstance()->GetInt32(777), 1);
  EXPECT_EQ(host::MaterialUpdateCount(), updates);
  EXPECT_EQ(CountMaterials(document_), 1);
  // A material renamed by the user no longer counts as the material of its index.
  wood->SetName("Oak");
  // Once the name is "Oak" no material is found for index 0, so a second "Wood" is built and the
  // document holds two materials.
  BaseMaterial* rebuilt = later.GetOrCreateMaterial(0);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, wood);
  EXPECT_EQ(CountMaterials(document_), 2);

  // With material creation off, index 1 (Glass) gives no material, and ApplyMaterial returns
  // NO_MATERIAL without adding a tag.
  Settings().createMaterials = false;
  EXPECT_EQ(later.GetOrCreateMaterial(1), nullptr);
  BaseObject* c = AddObject(Opolygon, "C", nullptr);
  EXPECT_EQ(later.ApplyMaterial(c, 1), ATTRIBRESULT::NO_MATERIAL);
  EXPECT_EQ(c->GetTag(Ttexture), nullptr);
}

TEST_F(AttribTest, AMaterialWhoseTextureCannotBeProvidedIsBuiltWithoutIt)
{
  struct Case
  {
    const char* name;
    const char* textureName;
    Bool blockFolders;  // neither the texture folder nor "tex" beside the document can be made
  };
  // Either the texture name matches no texture, or both folders the file could go to are blocked.
  const Case cases[] = {
    {"unknown texture", "marble", false},
    {"folders cannot be made", "wood", true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    BaseDocument::Free(document_);
    document_ = BaseDocument::Alloc();
    const fs::path base = folder_ / c.name;
    fs::create_directories(base);
    if (c.blockFolders)
    {
      // Plain files named "tex" and "blocked" stand where the folders would have to be made, so
      // neither folder can be created.
      WriteFile(base / "tex", "a file where the folder should be");
      WriteFile(base / "blocked", "another file");
    }
    document_->SetDocumentPath(Filename(base.string().c_str()));
    vf::SceneDesc scene = MaterialScene();
    scene.internalShaders[0].textureName = c.textureName;
    cAttrib& attrib = Load(scene);
    Settings().textureFolder = Filename((base / "blocked" / "maps").string().c_str());
    host::ClearConsole();

    BaseMaterial* wood = attrib.GetOrCreateMaterial(0);
    ASSERT_NE(wood, nullptr);
    // The material is still built without the texture: a warning, no texture name, no shader, but
    // the surface values are still switched on and the material can still be applied.
    EXPECT_TRUE(ConsoleHas("Warning: "));
    EXPECT_FALSE(wood->GetChannel(CHANNEL_COLOR)->GetData().GetString(BASECHANNEL_TEXTURE).IsPopulated());
    EXPECT_EQ(wood->GetFirstShader(), nullptr);
    EXPECT_EQ(Param(wood, 2009).GetInt32(), 1) << "the surface values are still set";
    BaseObject* object = AddObject(Opolygon, "Object", nullptr);
    EXPECT_EQ(attrib.ApplyMaterial(object, 0), 0);
  }
}

TEST_F(AttribTest, AllocationFailuresNeverReturnAHalfBuiltMaterial)
{
  // Every allocation of building the material fails in turn. The texture file is there
  // already, so every failure is one of a node of the material or the tag.
  fs::create_directories(TextureFolder());
  // With the texture already on disk, each allocation that fails belongs to a node of the material
  // or to the tag, not to writing the file.
  WriteFile(TextureFolder() / "Wood.JPG", "picture");
  // Round n lets the first n allocations succeed; the first round in which ApplyMaterial returns 0
  // ends the test, and if none does within 200 rounds the test fails.
  for (Int64 successes = 0; successes < 200; ++successes)
  {
    BaseDocument::Free(document_);
    document_ = BaseDocument::Alloc();
    document_->SetDocumentPath(Filename(folder_.string().c_str()));
    cAttrib& attrib = Load(MaterialScene());
    BaseObject* object = AddObject(Opolygon, "Object", nullptr);
    host::FailAllocationsAfter(successes);
    const Int32 result = attrib.ApplyMaterial(object, 0);
    host::ClearAllocationFailure();
    if (result == 0)
    {
      TextureTag* tag = static_cast<TextureTag*>(object->GetTag(Ttexture));
      ASSERT_NE(tag, nullptr);
      BaseMaterial* material = tag->GetMaterial();
      ASSERT_NE(material, nullptr);
      // A success must be a whole material, holding its bump shader and an alpha texture.
      ASSERT_NE(material->GetFirstShader(), nullptr) << "after " << successes << " allocations";
      EXPECT_EQ(material->GetChannel(CHANNEL_ALPHA)->GetData().GetString(BASECHANNEL_TEXTURE), String("Wood.JPG"));
      return;
    }
    // A failed round may only return one of these two results, and must leave the object without a
    // texture tag.
    EXPECT_TRUE(result == ATTRIBRESULT::NO_MATERIAL || result == ATTRIBRESULT::TEXTURE_TAG_FAILED) << result;
    EXPECT_EQ(object->GetTag(Ttexture), nullptr);
  }
  FAIL() << "the material was never built";
}

TEST_F(AttribTest, ShaderIndicesBeyondTheRecordsMeanNoTextureAndNoValues)
{
  vf::SceneDesc scene = MaterialScene(20500, 3);
  scene.shaders.push_back({"Stone", 0, 0, V(0.1, 0.2, 0.3)});
  cAttrib& attrib = Load(scene);
  // The scene has three shaders but only two surface records and two library blocks, so index 2
  // (Stone) has neither.
  ASSERT_EQ(Reader().shadersRead, 3);
  ASSERT_EQ(Reader().internalShadersRead, 2);
  ASSERT_EQ(Reader().c4dShadersRead, 2);
  attrib.materialMode = 2;

  BaseMaterial* stone = attrib.GetOrCreateMaterial(2);
  // Without a record, Stone keeps its shader colour, and its surface values (2009) stay off.
  ASSERT_NE(stone, nullptr) << "a shader without surface record keeps its colour";
  EXPECT_EQ(stone->GetChannel(CHANNEL_COLOR)->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(0.1, 0.2, 0.3));
  EXPECT_EQ(Param(stone, 2009).GetInt32(), 0);
  // These calls still return true for Stone, but nothing is added to it: it has no shader, and
  // ExtractTexture also returns true for index 2 and for -1.
  EXPECT_TRUE(attrib.SetMaterialTexture(stone, 2));
  EXPECT_TRUE(attrib.SetMaterialChannels(stone, 2));
  EXPECT_EQ(stone->GetFirstShader(), nullptr);
  EXPECT_TRUE(attrib.ExtractTexture(2));
  EXPECT_TRUE(attrib.ExtractTexture(-1));

  BaseObject* object = AddObject(Opolygon, "Object", nullptr);
  EXPECT_EQ(attrib.ApplyMaterial(object, 2), 0);
  const TextureTag* tag = static_cast<TextureTag*>(object->GetTag(Ttexture));
  ASSERT_NE(tag, nullptr);
  // The tag on an object using Stone keeps a scale of 1.
  EXPECT_EQ(tag->GetScale(), Vector(1.0));

  // Each of these indices lies outside the shaders: no material, NO_MATERIAL from ApplyMaterial,
  // and CreateTextureTag still returns 0.
  for (const Int32 index : {3, -1, 1000000})
  {
    EXPECT_EQ(attrib.GetOrCreateMaterial(index), nullptr) << index;
    BaseObject* other = AddObject(Opolygon, "Other", nullptr);
    EXPECT_EQ(attrib.ApplyMaterial(other, index), ATTRIBRESULT::NO_MATERIAL) << index;
    EXPECT_EQ(attrib.CreateTextureTag(other, index, nullptr), 0) << index;
  }
}

// ---- Texture tags ----

TEST_F(AttribTest, TextureTagSizesFollowTheModeTheMirrorsAndSkipZeroSizes)
{
  struct Case
  {
    const char* name;
    Int32 mode;
    Bool fromLibrary = false;
    Bool hasSize = false;
    Bool mirrorX = false;
    Bool mirrorY = false;
    Float width = 2;
    Float height = 4;
    Float scale = 1;
    // Expected: offsets (none when empty), tag scale, rotation bank in units of the angles.
    std::optional<std::pair<Float, Float>> offsets;
    Vector tagScale = Vector(1.0);
    Float internalAngleFactor = 0;
    Float libraryAngleFactor = 0;
  };
  // Mode 2 with width 2, height 4 and scale 1 gives offsets (2, 4) and a tag scale of (0.5, 0.5,
  // 0.25); with scale 2 each part halves. Mirroring X negates the X offset and the first two scale
  // parts, mirroring Y negates the Y offset and the last one; any zero size leaves offsets unset
  // and scale 1.
  const Case cases[] = {
    {"colour only", 1, false, false, false, false, 2, 4, 1, std::nullopt, Vector(1.0), 0, 0},
    {"internal", 2, false, false, false, false, 2, 4, 1, {{2, 4}}, Vector(0.5, 0.5, 0.25), -1, 0},
    {"internal scaled", 2, false, false, false, false, 2, 4, 2, {{2, 4}}, Vector(0.25, 0.25, 0.125), -1, 0},
    {"mirror x", 2, false, false, true, false, 2, 4, 1, {{-2, 4}}, Vector(-0.5, -0.5, 0.25), -1, 0},
    {"mirror y", 2, false, false, false, true, 2, 4, 1, {{2, -4}}, Vector(0.5, 0.5, -0.25), -1, 0},
    {"zero width", 2, false, false, false, false, 0, 4, 1, std::nullopt, Vector(1.0), -1, 0},
    {"zero height", 2, false, false, false, false, 2, 0, 1, std::nullopt, Vector(1.0), -1, 0},
    {"zero scale", 2, false, false, false, false, 2, 4, 0, std::nullopt, Vector(1.0), -1, 0},
    {"library fallback", 3, false, true, false, false, 2, 4, 1, {{2, 4}}, Vector(0.5, 0.5, 0.25), -1, 0},
    {"library sizes", 3, true, true, true, true, 2, 4, 1, {{5, 7}}, Vector(1.0), 0, 1},
    {"library without sizes", 3, true, false, false, false, 2, 4, 1, std::nullopt, Vector(1.0), 0, 0},
  };
  cAttrib& attrib = Load(MaterialScene(20500, 3));
  // Projection 6 is expected on every tag made below, including the one made without a material.
  Settings().textureProjection = 6;
  ShaderInternalRecord& internal = Reader().internalShaders[0];
  ShaderC4DRecord& library = Reader().c4dShaders[0];
  library.horSize = 5;
  library.verSize = 7;
  library.angle = 0.25;
  const Float internalAngle = internal.angle;
  ASSERT_NE(internalAngle, 0.0);
  // Every case uses the material of index 1 but takes the sizes of index 0, so the tag gets the
  // material it is given, not the material of its index.
  BaseMaterial* material = attrib.GetOrCreateMaterial(1);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    attrib.materialMode = c.mode;
    library.fromLibrary = c.fromLibrary;
    library.hasSize = c.hasSize;
    internal.mirrorX = c.mirrorX;
    internal.mirrorY = c.mirrorY;
    internal.width = c.width;
    internal.height = c.height;
    Settings().scale = c.scale;
    BaseObject* object = AddObject(Opolygon, "Object", nullptr);
    // A phong tag is added first, so the new texture tag has to be put after the object's last
    // tag.
    BaseTag* phong = object->MakeTag(Tphong);

    ASSERT_EQ(attrib.CreateTextureTag(object, 0, material), 0);
    TextureTag* tag = static_cast<TextureTag*>(object->GetTag(Ttexture));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(phong->GetNext(), tag) << "after the last tag";
    EXPECT_EQ(tag->GetMaterial(), material);
    EXPECT_EQ(Param(tag, TEXTURETAG_PROJECTION).GetInt32(), 6);
    if (c.offsets)
    {
      EXPECT_DOUBLE_EQ(Param(tag, TEXTURETAG_OFFSETX).GetFloat(), c.offsets->first);
      EXPECT_DOUBLE_EQ(Param(tag, TEXTURETAG_OFFSETY).GetFloat(), c.offsets->second);
    }
    else
    {
      EXPECT_TRUE(tag->GetDataInstance()->GetData(TEXTURETAG_OFFSETX).IsNil());
      EXPECT_TRUE(tag->GetDataInstance()->GetData(TEXTURETAG_OFFSETY).IsNil());
    }
    EXPECT_EQ(tag->GetScale(), c.tagScale);
    EXPECT_EQ(tag->GetRot(), Vector(0, 0, c.internalAngleFactor * internalAngle + c.libraryAngleFactor * 0.25));
  }

  // With material creation off, the tag gets no material and no sizes, but still gets projection
  // 6.
  Settings().createMaterials = false;
  attrib.materialMode = 2;
  BaseObject* bare = AddObject(Opolygon, "Bare", nullptr);
  ASSERT_EQ(attrib.CreateTextureTag(bare, 0, material), 0);
  TextureTag* tag = static_cast<TextureTag*>(bare->GetTag(Ttexture));
  EXPECT_EQ(tag->GetMaterial(), nullptr);
  EXPECT_EQ(tag->GetScale(), Vector(1.0));
  EXPECT_EQ(Param(tag, TEXTURETAG_PROJECTION).GetInt32(), 6);

  // With every allocation failing, no tag can be made and the result is TEXTURE_TAG_FAILED.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(attrib.CreateTextureTag(bare, 0, material), ATTRIBRESULT::TEXTURE_TAG_FAILED);
  host::ClearAllocationFailure();
}

// ---- Texture files ----

TEST_F(AttribTest, TextureNamesMatchCaseInsensitivelyByPathThenByFileName)
{
  vf::SceneDesc scene = MaterialScene();
  scene.textures = {
    {"a", "C:\\maps\\wood.jpg", Bytes("first"), std::nullopt},
    {"b", "WOOD", Bytes("second"), std::nullopt},
    {"c", "stone.png", Bytes("third"), std::nullopt},
  };
  struct Case
  {
    const char* request;
    const char* file;      // nullptr: no texture of that name
    const char* contents;
  };
  // The file written takes the name of the matched path's file part, for example "wood.jpg" for
  // the whole path C:\maps\wood.jpg.
  const Case cases[] = {
    {"wood", "WOOD", "second"},                     // a path before a file name, whatever the order
    {"c:\\MAPS\\Wood.JPG", "wood.jpg", "first"},   // the whole path
    {"STONE", "stone.png", "third"},                // the file name without its suffix
    {"stone.PNG", "stone.png", "third"},
    {"marble", nullptr, nullptr},
    {"", nullptr, nullptr},
  };
  cAttrib& attrib = Load(scene);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.request);
    Filename file;
    // ResolveTextureFile returns true only when a texture matches; an empty or unknown name
    // matches none.
    ASSERT_EQ(attrib.ResolveTextureFile(c.request, file), c.file != nullptr);
    if (!c.file)
      continue;
    EXPECT_EQ(file.GetString().ToUtf8(), c.file);
    EXPECT_EQ(ReadFile(TextureFolder() / c.file), c.contents);
  }
}

TEST_F(AttribTest, TextureFileNamesAreCutToTheirFilePart)
{
  // A path is cut to what follows its last slash or backslash; it is refused when that part is
  // empty, "." or "..", carries a drive colon, or holds a control character or DEL, while UTF-8
  // letters are kept.
  const struct
  {
    const char* path;
    const char* name;  // nullptr: refused
  } cases[] = {
    {"wood.jpg", "wood.jpg"},
    {"../../x.jpg", "x.jpg"},
    {"C:\\x\\y.jpg", "y.jpg"},
    {"..\\..\\up.png", "up.png"},
    {"/etc/passwd", "passwd"},
    {"maps/", nullptr},
    {"", nullptr},
    {".", nullptr},
    {"..", nullptr},
    {"maps/..", nullptr},
    {"C:wood.jpg", nullptr},
    {"wood\x01.jpg", nullptr},
    {"wood\n.jpg", nullptr},
    {"wood\x7F.jpg", nullptr},
    {"b\xC3\xBCro.jpg", "b\xC3\xBCro.jpg"},
  };
  for (const auto& c : cases)
  {
    String name;
    EXPECT_EQ(CleanTextureFileName(c.path, name), c.name != nullptr) << c.path;
    // A refused path leaves the name empty.
    EXPECT_EQ(name.ToUtf8(), c.name ? c.name : "") << c.path;
  }
}

TEST_F(AttribTest, TexturesFromTheFileAreOnlyWrittenIntoTheTextureFolder)
{
  vf::SceneDesc scene = MaterialScene();
  // Each texture path either leads outside the texture folder or holds a part that cannot be used
  // as a file name.
  scene.textures = {
    {"up", "../../escape.jpg", Bytes("up"), std::nullopt},
    {"drive", "C:\\x\\y.jpg", Bytes("drive"), std::nullopt},
    {"dots", "..", Bytes("dots"), std::nullopt},
    {"colon", "D:evil.jpg", Bytes("colon"), std::nullopt},
    {"control", "bad\x01.jpg", Bytes("control"), std::nullopt},
  };
  cAttrib& attrib = Load(scene);
  const fs::path tex = TextureFolder();
  const struct
  {
    const char* request;
    const char* written;  // nullptr: refused
  } cases[] = {
    {"../../escape.jpg", "escape.jpg"}, {"C:\\x\\y.jpg", "y.jpg"}, {"..", nullptr},
    {"D:evil.jpg", nullptr},            {"bad\x01.jpg", nullptr},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.request);
    host::ClearConsole();
    Filename file;
    // A path that climbs or names a drive is written under its file part in the texture folder; a
    // refused one gives a warning and writes nothing.
    EXPECT_EQ(attrib.ResolveTextureFile(c.request, file), c.written != nullptr);
    if (c.written)
    {
      EXPECT_TRUE(fs::is_regular_file(tex / c.written));
    }
    else
    {
      EXPECT_TRUE(ConsoleHas("Warning: "));
    }
  }
  // Nothing but those two files anywhere in the test's folder or above it.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_))
  {
    if (entry.is_regular_file())
      files.insert(fs::relative(entry.path(), folder_).string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"tex/escape.jpg", "tex/y.jpg"}));
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "escape.jpg"));
}

TEST_F(AttribTest, TextureFilesAreWrittenWholeAndNeverOverwritten)
{
  vf::SceneDesc scene = MaterialScene();
  scene.textures = {
    {"kept", "kept.jpg", Bytes("new"), std::nullopt},
    {"stale", "stale.jpg", Bytes("complete"), std::nullopt},
    {"blocked", "blocked.jpg", Bytes("never"), std::nullopt},
    {"empty", "empty.jpg", {}, std::nullopt},
  };
  cAttrib& attrib = Load(scene);
  const fs::path tex = TextureFolder();
  fs::create_directories(tex);
  // The texture already has a file with different contents, which must be left as it is.
  WriteFile(tex / "kept.jpg", "old");
  // A part file of another run (or what an interrupted write left behind) is not a texture, and
  // is not this run's to touch: it may be another import's write under way.
  const fs::path otherPart = tex / (std::string(".0123456789abcdef") + TEXTURE_TEMP_SUFFIX);
  // A part file with a name of another run's form holds five bytes of "complete", and it must be
  // left unread and unchanged.
  WriteFile(otherPart, "compl");
  // A folder where the file should go: the rename fails and nothing is left behind.
  fs::create_directories(tex / "blocked.jpg" / "inside");

  Filename file;
  EXPECT_TRUE(attrib.ResolveTextureFile("kept", file));
  EXPECT_EQ(ReadFile(tex / "kept.jpg"), "old");
  EXPECT_TRUE(attrib.ResolveTextureFile("stale", file));
  EXPECT_EQ(ReadFile(tex / "stale.jpg"), "complete");
  host::ClearConsole();
  EXPECT_FALSE(attrib.ResolveTextureFile("blocked", file));
  EXPECT_TRUE(ConsoleHas("Warning: Texture file not written"));
  // An empty texture is still written, as an empty regular file.
  EXPECT_TRUE(attrib.ResolveTextureFile("empty", file));
  EXPECT_TRUE(fs::is_regular_file(tex / "empty.jpg"));
  EXPECT_EQ(ReadFile(otherPart), "compl");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(tex))
    left.insert(entry.path().filename().string());
  // The folder holds exactly these five names afterwards, so no part file of this run is left
  // behind.
  EXPECT_EQ(left, (std::set<std::string>{"kept.jpg", "stale.jpg", "blocked.jpg", "empty.jpg",
                                          otherPart.filename().string()}));
}

TEST_F(AttribTest, TextureFolderComesFromTheOptionTheDocumentOrTheSceneFile)
{
  const fs::path other = folder_ / "other" / "maps";
  struct Case
  {
    const char* option;
    Bool documentHasPath;
    std::optional<fs::path> expected;  // std::nullopt: "tex" beside the scene file
  };
  // A relative option, or an empty one, becomes "tex" beside the saved document, or beside the
  // scene file when the document is unsaved; an absolute folder given as the option is kept.
  const Case cases[] = {
    {"tex", true, folder_ / "tex"},
    {"", true, folder_ / "tex"},
    {"tex", false, std::nullopt},
    {"", false, std::nullopt},
    {nullptr, true, other},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.option ? c.option : "other") + (c.documentHasPath ? " saved" : " unsaved"));
    document_->SetDocumentPath(c.documentHasPath ? Filename(folder_.string().c_str()) : Filename());
    host::ClearConsole();
    scene_ = std::make_unique<OpenScene>(MaterialScene());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    Settings().document = document_;
    Settings().textureFolder = Filename(c.option ? c.option : other.string().c_str());
    // The cAttrib is made here rather than through Load, so the texture folder option is already
    // set when SetupTextureFolder runs.
    attrib_ = std::make_unique<cAttrib>(&Reader(), &Settings());
    EXPECT_EQ(attrib_->SetupTextureFolder(), 0);

    const Filename sceneFolder = Settings().fileName.GetDirectory();
    const Filename base = c.documentHasPath ? Filename(folder_.string().c_str()) : sceneFolder;
    // The base folder is the document's folder when the document has a path, and the scene file's
    // folder otherwise.
    EXPECT_EQ(attrib_->baseFolder, base);
    const Filename expected = c.expected ? Filename(c.expected->string().c_str()) : sceneFolder + Filename("tex");
    EXPECT_EQ(Settings().textureFolder, expected);
    // The "Not found previous texture path" line appears only when the document is unsaved; the
    // chosen folder is always reported.
    EXPECT_EQ(ConsoleHas("Not found previous texture path"), !c.documentHasPath);
    EXPECT_TRUE(ConsoleHas("Project texture path:" + expected.GetString().ToUtf8()));
    attrib_.reset();
  }
}

TEST_F(AttribTest, AnUnusableTextureFolderFallsBackToTexBesideTheBaseFolder)
{
  cAttrib& attrib = Load(MaterialScene());
  WriteFile(folder_ / "file", "not a folder");
  // The option names a folder inside a plain file, so it cannot be made, and ChangeTextureFolder
  // switches to folder_/tex, creates it and reports the change.
  Settings().textureFolder = Filename((folder_ / "file" / "maps").string().c_str());
  host::ClearConsole();
  EXPECT_TRUE(attrib.ChangeTextureFolder());
  EXPECT_TRUE(attrib.folderReady);
  EXPECT_EQ(Settings().textureFolder, Filename((folder_ / "tex").string().c_str()));
  EXPECT_TRUE(ConsoleHas("Texture Location Changed:" + (folder_ / "tex").string()));
  EXPECT_TRUE(fs::is_directory(folder_ / "tex"));
  Settings().textureFolder = Filename("/nonexistent/never/made");
  // Once a folder is ready, later calls return true without looking at the option again.
  EXPECT_TRUE(attrib.ChangeTextureFolder()) << "checked once";

  // Neither folder can be made: false, and the next call tries again.
  cAttrib& blocked = Load(MaterialScene());
  // The base folder is the plain file as well, so the fallback cannot be made either.
  blocked.baseFolder = Filename((folder_ / "file").string().c_str());
  Settings().textureFolder = Filename((folder_ / "file" / "maps").string().c_str());
  EXPECT_FALSE(blocked.ChangeTextureFolder());
  EXPECT_FALSE(blocked.folderReady);
  Settings().textureFolder = Filename((folder_ / "late").string().c_str());
  // After a failure folderReady stays false, so the next call tries again and succeeds with a
  // folder that can be made.
  EXPECT_TRUE(blocked.ChangeTextureFolder());
  EXPECT_TRUE(fs::is_directory(folder_ / "late"));
}

// ---- Material mode ----

TEST_F(AttribTest, MaterialModeFollowsVersionLevelAndCompleteRecords)
{
  struct Case
  {
    int32_t version;
    int32_t level;
    size_t internalRecords;  // of two shaders
    size_t libraryBlocks;
    Int32 mode;
  };
  // Without a material library installed mode 3 is never chosen.
  const Case cases[] = {
    {20013, 0, 2, 0, 2}, {20013, 0, 1, 0, 1}, {20200, 1, 2, 2, 1}, {20200, 2, 2, 2, 2}, {20200, 2, 1, 2, 1},
    {20200, 3, 2, 2, 2}, {20200, 3, 2, 1, 2}, {20500, 3, 1, 2, 1}, {20500, 2, 0, 0, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level << " internal "
                                    << c.internalRecords << " blocks " << c.libraryBlocks);
    vf::SceneDesc scene = MaterialScene(c.version, c.level);
    // The list of records is cut to the case's count, so the scene has fewer surface records than
    // shaders.
    scene.internalShaders.resize(c.internalRecords);
    if (c.version >= 20200)
      scene.shaderBlocks.resize(c.libraryBlocks);
    host::ClearConsole();
    cAttrib& attrib = Load(scene);
    EXPECT_NE(attrib.materialLibrary, nullptr);
    EXPECT_EQ(attrib.materialMode, c.mode);
    EXPECT_FALSE(ConsoleHas("C4D Engine Material Mode!"));
    const std::vector<std::string>& lines = host::ConsoleLines();
    const auto modeLine = std::find(lines.begin(), lines.end(), "Internal Engine Material Mode!");
    // Only mode 2 prints "Internal Engine Material Mode!", framed by a line of 55 dashes above and
    // below.
    ASSERT_EQ(modeLine != lines.end(), c.mode == 2);
    if (modeLine != lines.end())
    {
      ASSERT_TRUE(modeLine != lines.begin() && modeLine + 1 != lines.end());
      EXPECT_EQ(modeLine[-1], std::string(55, '-'));
      EXPECT_EQ(modeLine[1], std::string(55, '-'));
    }
  }
}

TEST_F(AttribTest, GrassTagIsKnownOnlyWhenTheHostHasIt)
{
  // Before the grass tag is registered, a load does not report it as available; after registration
  // a new load does.
  EXPECT_FALSE(Load(MaterialScene()).grassTagAvailable);
  ASSERT_TRUE(RegisterTagPlugin(ID_GRASS_TAG, "Grass", 0, GrassTagStandIn::Alloc, "", nullptr, 0));
  cAttrib& attrib = Load(MaterialScene(20500, 3));
  EXPECT_TRUE(attrib.grassTagAvailable);
  // Without a material library installed no grass step is taken, even for a grass material.
  attrib.materialMode = 3;
  // Shader 0 is marked as grass, yet with no material library installed the object gets an
  // ordinary texture tag and no grass tag.
  Reader().c4dShaders[0].state = true;
  BaseObject* object = AddObject(Opolygon, "Lawn", nullptr);
  EXPECT_EQ(attrib.ApplyMaterial(object, 0), 0);
  EXPECT_EQ(object->GetTag(ID_GRASS_TAG), nullptr);
  EXPECT_NE(object->GetTag(Ttexture), nullptr);
  // Free is called twice on the same cAttrib, so a second call must do nothing harmful.
  attrib.Free();
  attrib.Free();
}

// ---- Material parameter blocks ----

TEST_F(AttribTest, ExtractTextureReadsSizesGrassAndTextureFiles)
{
  using P = vf::ParamDesc;
  // The eight keys that give a library shader its sizes; the values are chosen to show the
  // rounding, the scale and the angle conversion.
  const std::vector<P> sizeKeys = {
    P::Real("C4D_VER_MAIN", 26.9),        P::Real("C4D_VER_SUB", -3.5),      P::Real("C4D_CHSIZE_HORSIZE", 10),
    P::Real("C4D_CHSIZE_VERSIZE", 20),    P::Real("C4D_CHSIZE_DEPSIZE", 30), P::Real("C4D_CHSIZE_ANGLE", 90),
    P::Real("C4D_CHSIZE_KEEPPROP", 1),    P::Real("C4D_CHSIZE_RANDORIG", 0),
  };
  const auto firstKeys = [&sizeKeys](size_t count) { return std::vector<P>(sizeKeys.begin(), sizeKeys.begin() + count); };
  const auto with = [](std::vector<P> params, std::initializer_list<P> more) {
    params.insert(params.end(), more);
    return params;
  };
  struct Case
  {
    const char* name;
    std::vector<P> params;
    Bool hasSize;
    Bool state;
  };
  // At least seven matching size keys set hasSize, and a duplicate key counts again. A key with an
  // index, a lower-case prefix or no value does not count, while a numeric text value does; the
  // grass state counts only as a real value not near zero.
  const Case cases[] = {
    {"all eight", firstKeys(8), true, false},
    {"seven of eight", firstKeys(7), true, false},
    {"six of eight", firstKeys(6), false, false},
    {"six and a duplicate", with(firstKeys(6), {P::Real("C4D_CHSIZE_HORSIZE", 10)}), true, false},
    {"six and the grass state", with(firstKeys(6), {P::Real("C4D_CHGRA_STATE", 1)}), false, true},
    {"grass state as text", {P::String("C4D_CHGRA_STATE", "1")}, false, false},
    {"grass state zero", {P::Real("C4D_CHGRA_STATE", 1e-7)}, false, false},
    {"six and an indexed key", with(firstKeys(6), {P::Real("C4D_CHSIZE_HORSIZE_2", 10)}), false, false},
    {"six and a lower-case prefix", with(firstKeys(6), {P::Real("c4d_CHSIZE_HORSIZE", 10)}), false, false},
    {"six and a key without value", with(firstKeys(6), {P::None("C4D_CHSIZE_HORSIZE")}), false, false},
    {"six and a key as text", with(firstKeys(6), {P::String("C4D_CHSIZE_HORSIZE", "10")}), true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    vf::SceneDesc scene = MaterialScene(20500, 3);
    scene.shaderBlocks[0].params = c.params;
    cAttrib& attrib = Load(scene);
    Settings().scale = 2;
    Settings().effectiveScale = 6;
    ShaderC4DRecord& record = Reader().c4dShaders[0];
    // Both flags start opposite to the expected results, so the checks show that ExtractTexture
    // set each of them.
    record.hasSize = !c.hasSize;
    record.state = !c.state;
    EXPECT_TRUE(attrib.ExtractTexture(0));
    EXPECT_EQ(record.hasSize, c.hasSize);
    EXPECT_EQ(record.state, c.state);
  }

  // The values of the eight keys.
  vf::SceneDesc scene = MaterialScene(20500, 3);
  scene.shaderBlocks[0].params = firstKeys(8);
  cAttrib& attrib = Load(scene);
  Settings().scale = 2;
  Settings().effectiveScale = 6;
  ASSERT_TRUE(attrib.ExtractTexture(0));
  const ShaderC4DRecord& record = Reader().c4dShaders[0];
  // The versions are cut toward zero (26.9 to 26, -3.5 to -3). With scale 2 and effective scale 6
  // the sizes 10, 20, 30 become 30, 60, 90; the angle becomes radians, and 1 and 0 become true and
  // false.
  EXPECT_EQ(record.verMain, 26);
  EXPECT_EQ(record.verSub, -3);
  EXPECT_DOUBLE_EQ(record.horSize, 30);
  EXPECT_DOUBLE_EQ(record.verSize, 60);
  EXPECT_DOUBLE_EQ(record.depSize, 90);
  EXPECT_DOUBLE_EQ(record.angle, PI / 2);
  EXPECT_TRUE(record.keepProportions);
  EXPECT_FALSE(record.randomOrigin);
}

// Material mode 3 settles, before building, only the library materials the import applies:
// with materials created, used by some polygon, and with valid parameters.
TEST_F(AttribTest, OnlyUsedLibraryMaterialsWithValidParametersAreAskedForWhileMaterialsAreCreated)
{
  vf::SceneDesc scene = MaterialScene(20500, 3);
  // Stone is index 2; its library block holds no valid parameter, while blocks 0 and 1 have a
  // valid version key.
  scene.shaders.push_back({"Stone", 0, 0, V(1, 1, 1)});
  scene.internalShaders.push_back(vf::ShaderInternalDesc{});
  scene.shaderBlocks.resize(3);
  scene.shaderBlocks[0].params = {vf::ParamDesc::Real("C4D_VER_MAIN", 26)};
  scene.shaderBlocks[1].params = {vf::ParamDesc::Real("C4D_VER_MAIN", 26)};
  scene.shaderBlocks[2].params = {vf::ParamDesc::None("no parameter")};
  scene.classes = {{1, "Walls"}};
  scene.stories = {{0, "Ground", 0, 0}};
  scene.layers = {"Layer A"};
  vf::ElementDesc element;
  element.name = "Wall";
  scene.elements = {element};
  scene.points = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)};
  scene.uvws = {{{{0, 0}, {1, 0}, {1, 1}}}, {{{0, 0}, {1, 0}, {1, 1}}}};
  // The polygons use shaders 0 and 2, so Glass (index 1) is used by none.
  scene.polygons = {{0, 0, {0, 1, 2}}, {2, 0, {0, 1, 2}}};  // Glass (1) is used by no polygon

  cAttrib& attrib = Load(scene);
  EXPECT_TRUE(attrib.BuildsLibraryMaterial(0)) << "used, valid parameters";
  EXPECT_FALSE(attrib.BuildsLibraryMaterial(1)) << "used by no polygon";
  EXPECT_FALSE(attrib.BuildsLibraryMaterial(2)) << "no valid parameter";
  EXPECT_FALSE(attrib.BuildsLibraryMaterial(3)) << "no such material";
  EXPECT_FALSE(attrib.BuildsLibraryMaterial(-1));

  // With material creation off, even index 0 is not built.
  Settings().createMaterials = false;
  EXPECT_FALSE(attrib.BuildsLibraryMaterial(0)) << "no material is created";
}

TEST_F(AttribTest, ExtractTextureClampsVersionsAndWritesTheNamedTextures)
{
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  const struct
  {
    Float value;
    Int32 expected;
  } versions[] = {{nan, 0}, {1e12, LIMIT_MAX_INT32}, {-1e12, LIMIT_MIN_INT32}, {2147483647.5, LIMIT_MAX_INT32},
                  {-0.9, 0}};
  for (const auto& v : versions)
  {
    vf::SceneDesc scene = MaterialScene(20500, 3);
    scene.shaderBlocks[0].params = {vf::ParamDesc::Real("C4D_VER_MAIN", v.value)};
    cAttrib& attrib = Load(scene);
    attrib.ExtractTexture(0);
    EXPECT_EQ(Reader().c4dShaders[0].verMain, v.expected) << v.value;
  }

  vf::SceneDesc scene = MaterialScene(20500, 3);
  // Only keys ending in an index name texture files: "wood" is found by file name and written as
  // Wood.JPG, "missing.jpg" gives a warning, and the key without an index writes nothing even
  // though a texture of that name exists.
  scene.shaderBlocks[0].params = {
    vf::ParamDesc::String("C4D_SHIMAGE_FILE_1", "wood"),        // by the texture's file name
    vf::ParamDesc::String("C4D_SHIMAGE_FILE_2", "missing.jpg"),
    vf::ParamDesc::String("C4D_SHIMAGE_FILE", "ignored.jpg"),   // no index: not a texture
    vf::ParamDesc::Real("C4D_SHIMAGE_FILE_3", 1),
  };
  scene.textures.push_back({"ignored", "ignored.jpg", Bytes("x"), std::nullopt});
  cAttrib& attrib = Load(scene);
  host::ClearConsole();
  EXPECT_TRUE(attrib.ExtractTexture(0));
  EXPECT_EQ(ReadFile(TextureFolder() / "Wood.JPG"), std::string("\1\2\3\4\5"));
  EXPECT_FALSE(fs::exists(TextureFolder() / "ignored.jpg"));
  EXPECT_TRUE(ConsoleHas("Warning: Extract texture failed: missing.jpg"));
  EXPECT_FALSE(ConsoleHas("Extract texture failed: wood"));
}
}  // namespace
