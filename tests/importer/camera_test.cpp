// Cameras: the focal length of a field of view, and fields of view that give none; the camera
// phase on a scene read by the scene reader: the grouping null, shared camera-set nulls,
// names, placement, focal length and film width, target nulls and tags, the binding of
// "ACCamera_0" to the view, Warning lines, and nulls that the user keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Camera.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Sort.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "loader_test_support.h"
#include "plugin_folder.h"

Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
constexpr Float pi = 3.14159265358979323846;

TEST(CameraTest, FocalLengthFollowsTheFieldOfViewAndRefusesTheImpossibleOnes)
{
  struct Case
  {
    Float fieldOfView;
    Bool usable;
    Float focalLength;
  };
  const Case cases[] = {
      {pi / 2, true, 18.0},
      {2 * std::atan(0.5), true, 36.0},
      {0.0, false, 0.0},
      {-0.5, false, 0.0},
      {pi, false, 0.0},
      {4.0, false, 0.0},
      {std::numeric_limits<Float>::quiet_NaN(), false, 0.0},
      {std::numeric_limits<Float>::infinity(), false, 0.0},
  };
  for (const Case& c : cases)
  {
    Float focalLength = -1.0;
    EXPECT_EQ(FocalLengthOf(c.fieldOfView, focalLength), c.usable) << c.fieldOfView;
    if (c.usable)
      EXPECT_NEAR(focalLength, c.focalLength, 1e-9) << c.fieldOfView;
    else
      EXPECT_EQ(focalLength, -1.0) << "untouched";
  }
}

vf::CameraDesc Camera(const char* name, double fieldOfView, int32_t set, int32_t value = 0)
{
  vf::CameraDesc camera;
  camera.name = name;
  camera.fieldOfView = fieldOfView;
  camera.cameraSetIndex = set;
  camera.cameraValue = value;
  return camera;
}

// Six cameras, two of them in the set "Views":
//   0 "Street"       90 degrees, rolled by 10 degrees, at (1, 2, 3) looking at (4, 5, 6)
//   1 "ACCamera_0"   in the set, number 3 (the camera the user looked through)
//   2 "Zero"         a field of view of 0
//   3 "Flat"         a field of view of 180 degrees
//   4 "Garden"       in the set
//   5 "ACCamera_01"  a name that only begins like the view's camera
vf::SceneDesc CameraScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.cameraSets = {"Views"};
  vf::CameraDesc street = Camera("Street", 90, -1);
  street.position = {1, 2, 3};
  street.target = {4, 5, 6};
  street.secondAngle = 10;
  s.cameras = {street,
               Camera("ACCamera_0", 60, 0, 3),
               Camera("Zero", 0, -1),
               Camera("Flat", 180, -1),
               Camera("Garden", 45, 0),
               Camera("ACCamera_01", 60, -1)};
  return s;
}

// One line per object below parent, indented by depth: type, name, and for a camera the object
// its target tag links.
void AppendTree(const BaseObject* object, Int32 depth, std::string& text)
{
  for (; object; object = object->GetNext())
  {
    text += std::string(size_t(depth) * 2, ' ') + (object->GetType() == Ocamera ? "C " : "N ") + "\"" +
            object->GetName().ToUtf8() + "\"";
    if (const BaseTag* tag = object->GetTag(Ttargetexpression))
    {
      const BaseList2D* target = tag->GetDataInstance()->GetLink(TARGETEXPRESSIONTAG_LINK);
      text += " -> " + (target ? "\"" + target->GetName().ToUtf8() + "\"" : std::string("nothing"));
    }
    text += "\n";
    AppendTree(object->GetDown(), depth + 1, text);
  }
}

BaseObject* Find(BaseObject* object, const std::string& name)
{
  for (; object; object = object->GetNext())
  {
    if (object->GetName().ToUtf8() == name)
      return object;
    if (BaseObject* below = Find(object->GetDown(), name))
      return below;
  }
  return nullptr;
}

class CameraPhaseTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    document_ = GetActiveDocument();
    ASSERT_NE(document_, nullptr);
    document_->ForceCreateBaseDraw();
    root_ = BaseObject::Alloc(Onull);
    root_->SetName(String("Import"));
    document_->InsertObject(root_, nullptr, nullptr);
    scene_ = std::make_unique<OpenScene>(CameraScene());
    ASSERT_TRUE(scene_->opened());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    ASSERT_EQ(scene_->reader().camerasRead, 6);
    cParameters& s = scene_->settings;
    s.document = document_;
    s.updateRoot = root_;
    s.importCameras = true;
    s.nameSeparator = String(" :: ");
    s.searchExisting = false;
    s.moveToOrigin = false;
  }

  void TearDown() override
  {
    scene_.reset();
    FreshHost::TearDown();
  }

  Int32 CreateCameras()
  {
    cAttrib attrib(&scene_->reader(), &scene_->settings);
    cCamera cameras(&scene_->reader(), &attrib, &scene_->settings);
    return cameras.CreateCameras();
  }

  std::string Tree() const
  {
    std::string text;
    AppendTree(root_->GetDown(), 0, text);
    return text;
  }

  PluginFolder plugin_;
  BaseDocument* document_ = nullptr;
  BaseObject* root_ = nullptr;
  std::unique_ptr<OpenScene> scene_;
};

TEST_F(CameraPhaseTest, CamerasLookAtTheirTargetsInRecordOrderWithSetsSharedAndTheViewsCameraBound)
{
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  EXPECT_EQ(Tree(),
            "N \"Varko Cameras\"\n"
            "  C \"Street\" -> \"Street :: Target\"\n"
            "  N \"Street :: Target\"\n"
            "  C \"Zero\" -> \"Zero :: Target\"\n"
            "  N \"Zero :: Target\"\n"
            "  C \"Flat\" -> \"Flat :: Target\"\n"
            "  N \"Flat :: Target\"\n"
            "  N \"Views\"\n"
            "    C \"ACCamera_0 :: 3\" -> \"ACCamera_0 :: 3 :: Target\"\n"
            "    N \"ACCamera_0 :: 3 :: Target\"\n"
            "    C \"Garden\" -> \"Garden :: Target\"\n"
            "    N \"Garden :: Target\"\n"
            "  C \"ACCamera_01\" -> \"ACCamera_01 :: Target\"\n"
            "  N \"ACCamera_01 :: Target\"\n");
  BaseObject* group = root_->GetDown();
  EXPECT_TRUE(cSorter::KeepsChildOrder(group)) << "the sort leaves the cameras in record order";

  BaseObject* street = Find(root_, "Street");
  ASSERT_NE(street, nullptr);
  const BaseContainer* data = street->GetDataInstance();
  EXPECT_NEAR(data->GetFloat(CAMERA_FOCUS), 18.0, 1e-9);
  EXPECT_EQ(data->GetFloat(CAMERA_APERTURE), CAMERA_FILM_WIDTH);
  EXPECT_EQ(data->GetInt32(CAMERA_PROJECTION, -1), 0);
  EXPECT_EQ(street->GetRelPos(), Vector(1, 2, 3));
  EXPECT_NEAR(street->GetRelRot().z, -10.0 * pi / 180.0, 1e-12);
  EXPECT_EQ(Find(root_, "Street :: Target")->GetRelPos(), Vector(4, 5, 6));

  // Fields of view that give no focal length keep the host's and say so.
  std::vector<std::string> warnings;
  for (const std::string& line : host::ConsoleLines())
  {
    if (line.rfind("Warning: ", 0) == 0)
      warnings.push_back(line);
  }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("Flat"), std::string::npos) << "last record first";
  EXPECT_NE(warnings[1].find("Zero"), std::string::npos);
  for (const char* name : {"Zero", "Flat"})
  {
    BaseObject* camera = Find(root_, name);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetDataInstance()->GetDataPointer(CAMERA_FOCUS), nullptr) << name;
    EXPECT_EQ(camera->GetDataInstance()->GetFloat(CAMERA_APERTURE), CAMERA_FILM_WIDTH) << name;
  }

  EXPECT_EQ(document_->GetActiveBaseDraw()->GetSceneCamera(document_), Find(root_, "ACCamera_0 :: 3"));
}

// The view takes "ACCamera_0" only while it shows the editor camera.
TEST_F(CameraPhaseTest, TheViewKeepsACameraItShowsOrAnotherCameraMode)
{
  BaseObject* own = BaseObject::Alloc(Ocamera);
  own->SetName(String("The user's camera"));
  document_->InsertObject(own, nullptr, nullptr);
  BaseDraw* view = document_->GetActiveBaseDraw();
  view->SetSceneCamera(own);
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  EXPECT_EQ(view->GetSceneCamera(document_), own);

  view->SetSceneCamera(nullptr);
  ASSERT_TRUE(view->SetParameter(DescID(BASEDRAW_DATA_CAMERA_MODE), GeData(Int32(1))));
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  EXPECT_EQ(view->GetSceneCamera(document_), nullptr);
}

// An update finds the grouping null and the set again; a null the user marked with the
// no-update tag keeps what lies below it, and a marked grouping null keeps everything.
TEST_F(CameraPhaseTest, NullsUnderTheNoUpdateTagKeepTheirCameras)
{
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  BaseObject* group = root_->GetDown();
  BaseObject* set = Find(root_, "Views");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  const std::string setBefore = [&] {
    std::string text;
    AppendTree(set->GetDown(), 0, text);
    return text;
  }();
  // What an update's clearing leaves of the grouping null: the nulls, the cameras deleted.
  for (BaseObject* child = group->GetDown(); child;)
  {
    BaseObject* next = child->GetNext();
    if (child->GetType() == Ocamera)
      BaseObject::Free(child);
    child = next;
  }

  scene_->settings.importMode = IMPORTMODE::UPDATE;
  ASSERT_TRUE(document_->StartUndo());  // an update records its steps in the import's group
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  EXPECT_EQ(root_->GetDown(), group);
  EXPECT_EQ(group->GetNext(), nullptr) << "found again, not doubled";
  std::string setAfter;
  AppendTree(set->GetDown(), 0, setAfter);
  EXPECT_EQ(setAfter, setBefore);
  EXPECT_NE(Find(root_, "Street"), nullptr);
  Int32 targets = 0;
  for (BaseObject* child = group->GetDown(); child; child = child->GetNext())
    targets += child->GetName() == String("Street :: Target") ? 1 : 0;
  EXPECT_EQ(targets, 1) << "the target found again, not made anew";

  ASSERT_NE(group->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  const std::string treeBefore = Tree();
  ASSERT_EQ(CreateCameras(), CAMERARESULT::OK);
  EXPECT_EQ(Tree(), treeBefore);
  ASSERT_TRUE(document_->EndUndo());
}

TEST_F(CameraPhaseTest, WithoutCamerasOrWithCamerasOffNoGroupIsMade)
{
  scene_->settings.importCameras = false;
  EXPECT_EQ(CreateCameras(), CAMERARESULT::OK);
  scene_->settings.importCameras = true;
  const Int32 read = scene_->reader().camerasRead;
  scene_->reader().camerasRead = 0;
  EXPECT_EQ(CreateCameras(), CAMERARESULT::OK);
  scene_->reader().camerasRead = read;
  EXPECT_EQ(root_->GetDown(), nullptr);
}
}  // namespace
