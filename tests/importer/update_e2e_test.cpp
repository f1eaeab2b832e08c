// Update of an earlier import, end to end through the import driver: objects under a
// no-update tag survive the update exactly as the user left them, everything else is
// rebuilt in place, nothing is doubled, and a second update changes nothing more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;

std::string VectorText(const Vector& v)
{
  char text[96];
  std::snprintf(text, sizeof(text), "(%.9g %.9g %.9g)", v.x, v.y, v.z);
  return text;
}

// The subtree of object, one line per object: name, type, position, point and polygon counts,
// tag types and every point's coordinates.
std::string Dump(const BaseObject* object, int depth = 0)
{
  std::string text(size_t(depth) * 2, ' ');
  text += "\"" + object->GetName().ToUtf8() + "\" " + std::to_string(object->GetType()) + " at " +
          VectorText(object->GetRelPos());
  for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
    text += " #" + std::to_string(tag->GetType());
  if (object->GetType() == Opolygon)
  {
    const auto* polygons = static_cast<const PolygonObject*>(object);
    text += " " + std::to_string(polygons->GetPointCount()) + "/" + std::to_string(polygons->GetPolygonCount()) + ":";
    for (Int32 i = 0; i < polygons->GetPointCount(); ++i)
      text += " " + VectorText(polygons->GetPointR()[i]);
  }
  text += "\n";
  for (const BaseObject* child = object->GetDown(); child; child = child->GetNext())
    text += Dump(child, depth + 1);
  return text;
}

BaseObject* Child(BaseObject* parent, const char* name)
{
  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
  {
    if (child->GetName() == String(name))
      return child;
  }
  return nullptr;
}

// Every object below root by its path of names: the dump of the object alone (or, for a
// second object of the same path, a mark that the path is doubled).
void CollectObjects(const BaseObject* root, const std::string& prefix, std::map<std::string, std::string>& objects)
{
  for (const BaseObject* child = root->GetDown(); child; child = child->GetNext())
  {
    const std::string path = prefix + "/" + child->GetName().ToUtf8();
    std::string line = Dump(child);
    line = line.substr(0, line.find('\n'));
    const auto [entry, added] = objects.emplace(path, line);
    if (!added)
      entry->second = "doubled";
    CollectObjects(child, path, objects);
  }
}

std::map<std::string, std::string> ObjectsBelow(const BaseObject* root)
{
  std::map<std::string, std::string> objects;
  CollectObjects(root, "", objects);
  return objects;
}

class UpdateEndToEnd : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    document_ = GetActiveDocument();
    ASSERT_NE(document_, nullptr);
    scene_ = (std::filesystem::path(plugin_.Path()) / "house.VARKO").string();
    // Without cameras: an update makes its cameras anew before the target nulls it finds
    // again, so their order differs from the first import by design.
    vf::SampleSize size;
    size.cameras = 0;
    ASSERT_TRUE(vf::WriteSampleSceneFile(size, scene_));
  }


  // One import with the default options; an update when root is given.
  Int32 Import(BaseObject* root)
  {
    cController controller;
    // The options are set here; the options dialog (tested on its own) is not shown.
    controller.optionsChooser = [](cParameters& options, cLoader& reader) {
      options.FinishScale(reader.fileUnitFactor);
      return true;
    };
    controller.settings->importMode = root ? IMPORTMODE::UPDATE : IMPORTMODE::ACTIVE_DOCUMENT;
    controller.settings->updateRoot = root;
    return controller.RunImport(document_, true, Filename(scene_.c_str()));
  }

  PluginFolder plugin_;
  BaseDocument* document_ = nullptr;
  std::string scene_;
};

TEST_F(UpdateEndToEnd, NoUpdateSubtreesStayAsLeftTheRestIsRebuiltOnce)
{
  ASSERT_EQ(Import(nullptr), 0);
  BaseObject* root = document_->GetFirstObject();
  ASSERT_NE(root, nullptr);
  const std::map<std::string, std::string> firstImport = ObjectsBelow(root);

  // A grouping null kept whole, with a child the user renamed.
  BaseObject* glass = Child(root, "Glass");
  ASSERT_NE(glass, nullptr);
  ASSERT_NE(glass->GetDown(), nullptr);
  ASSERT_NE(glass->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  glass->GetDown()->SetName(String("Glass kept by hand"));
  // A polygon object kept, which the user moved.
  BaseObject* brick = Child(root, "Brick");
  ASSERT_NE(brick, nullptr);
  BaseObject* keptBrick = Child(brick, "Layer 1 :: Brick");
  ASSERT_NE(keptBrick, nullptr);
  ASSERT_NE(keptBrick->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  keptBrick->SetRelPos(Vector(5, 0, -2));
  // An object without the tag that the user spoiled: the update rebuilds its geometry.
  auto* spoiled = static_cast<PolygonObject*>(Child(brick, "Layer 2 :: Brick"));
  ASSERT_NE(spoiled, nullptr);
  ASSERT_GT(spoiled->GetPointCount(), 0);
  spoiled->GetPointW()[0] = Vector(999, 999, 999);

  const std::string glassBefore = Dump(glass);
  const std::string keptBrickBefore = Dump(keptBrick);
  const std::string treeBefore = host::TreeText(document_);

  ASSERT_EQ(Import(root), 0);
  ASSERT_EQ(document_->GetFirstObject(), root);
  EXPECT_EQ(root->GetNext(), nullptr);
  EXPECT_EQ(Dump(glass), glassBefore);
  EXPECT_EQ(Dump(keptBrick), keptBrickBefore);
  // Everything else is the first import's again, rebuilt in place; no path occurs twice.
  EXPECT_EQ(host::TreeText(document_), treeBefore);
  const std::map<std::string, std::string> updated = ObjectsBelow(root);
  EXPECT_EQ(updated.size(), firstImport.size());
  for (const auto& [path, object] : updated)
  {
    SCOPED_TRACE(path);
    if (path.rfind("/Glass", 0) == 0 || path == "/Brick/Layer 1 :: Brick")
      continue;
    const auto first = firstImport.find(path);
    ASSERT_NE(first, firstImport.end());
    EXPECT_EQ(object, first->second);
  }

  const std::string afterFirstUpdate = Dump(root);
  ASSERT_EQ(Import(root), 0);
  EXPECT_EQ(Dump(root), afterFirstUpdate);
}

// One undo after an update gives back the document as the earlier import left it, the
// geometry of the reused polygon objects included.
TEST_F(UpdateEndToEnd, OneUndoAfterAnUpdateGivesBackTheSavedDocument)
{
  ASSERT_EQ(Import(nullptr), 0);
  BaseObject* root = document_->GetFirstObject();
  ASSERT_NE(root, nullptr);
  const std::string saved = host::DocumentToJson(document_);

  vf::SampleSize changed;
  changed.polysPerElement = 26;
  ASSERT_TRUE(vf::WriteSampleSceneFile(changed, scene_));
  ASSERT_EQ(Import(root), 0);
  ASSERT_NE(host::DocumentToJson(document_), saved) << "the update changed nothing";

  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(host::DocumentToJson(document_), saved);
}

// An undo step of the clearing that the document refuses ends the update with a failure
// instead of building the new import beside the earlier object, and one undo still gives
// back the earlier import.
TEST_F(UpdateEndToEnd, ARefusedUndoStepOfTheClearingFailsTheUpdate)
{
  ASSERT_EQ(Import(nullptr), 0);
  BaseObject* root = document_->GetFirstObject();
  ASSERT_NE(root, nullptr);
  BaseObject* camera = BaseObject::Alloc(Ocamera);
  ASSERT_NE(camera, nullptr);
  camera->SetName(String("Camera of the earlier import"));
  document_->InsertObject(camera, root, nullptr);
  const std::string saved = host::DocumentToJson(document_);

  host::RefuseUndoStep(UNDOTYPE::DELETEOBJ);
  EXPECT_EQ(Import(root), IMPORTRESULT::BUILD_OUT_OF_MEMORY);
  EXPECT_EQ(camera->GetUp(), root) << "the object whose step was refused stays";
  EXPECT_EQ(root->GetDown(), camera) << "nothing was built beside it";

  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(host::DocumentToJson(document_), saved);
}
}  // namespace
