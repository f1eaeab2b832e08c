// The light builder on scenes read by the scene reader: plain lights with and without targets,
// their names, the light grouping null and the record order, element lights in element space,
// lights made through the parameter mapping (photometric type, photometric file from the
// scene), layers, the no-update rule, and refusals that free what was not inserted.
#include "import_tags.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Light.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Polygon.h"
#include "VARKO_import_c4d_Parameters.h"
#include "host_testing.h"
#include "loader_test_support.h"

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
using loader_test::V;

// Absolute tolerance for every position and angle comparison below, so the degree-to-radian
// products at the end of the first test compare within 1e-9.
constexpr Float EPS = 1e-9;

// Builds one light record in which only kind, name, id, element and the two points vary; colour,
// brightness, light value and reals are the same for every light, so any light can be checked
// against these fixed values.
vf::LightDesc Light(int32_t fileKind, const char* name, int32_t lightId, int32_t element, vf::Vec3 position,
                    vf::Vec3 target)
{
  vf::LightDesc light;
  light.kind = fileKind;
  light.name = name;
  light.lightId = lightId;
  light.elementIndex = element;
  light.position = position;
  light.target = target;
  light.colour = V(1, 0.5, 0.25);
  light.brightness = 0.75;
  light.lightValue = 2;
  // The spot test reads entries 1 and 2 back as angles in radians (30 and 60 degrees) and entries
  // 0, 4, 5 and 6 back unchanged; entry 3 is not checked.
  light.reals = {1, 30, 60, 4, 5, 6, 7};
  return light;
}

// A library part "Chair" turned by 90 degrees, half as wide as its base, a quarter as deep and
// without height, mirrored; a plain element; four lights: an omni, a spot with a light id, a
// light of the chair and a light of the plain element.
vf::SceneDesc LightScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.materialLevel = 3;
  s.boxFirst = V(0, 0, 0);
  s.boxSecond = V(2, 4, 6);
  s.classes = {{1, "Walls"}};
  s.stories = {{0, "Ground", 0, 0}};
  s.layers = {"Layer A", "Lamps"};
  vf::ElementDesc chair;
  chair.name = "Chair 1";
  chair.layerIndex = 1;
  chair.isLibraryPart = true;
  chair.libraryPartName = "Chair";
  chair.rotation = 90;
  chair.size = V(2, 4, 0);
  chair.baseSize = V(1, 1, 1);
  chair.mirrored = true;
  vf::ElementDesc wall;
  wall.name = "Wall";
  s.elements = {chair, wall};
  // Records 0 and 1 belong to no element (-1), record 2 to element 0 (the chair) and record 3 to
  // element 1 (the wall); kind 1 gives an omni without target, and kinds 0 and 2 give a light with
  // a target.
  s.lights = {Light(1, "Lamp", -1, -1, V(1, 2, 3), V(0, 0, 0)), Light(2, "Spot", 5, -1, V(1, 1, 1), V(4, 5, 6)),
              Light(0, "Chair lamp", 7, 0, V(1, 2, 3), V(1, 2, 0)), Light(1, "Wall lamp", -1, 1, V(0, 0, 0), V(0, 0, 0))};
  return s;
}

// Builds a document whose root null carries the import tag. Each test loads a scene and then
// drives the light builder on it; TearDown checks that the host allocator ends with nothing live.
class LightTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    ASSERT_TRUE(RegisterImportTags());
    // The builders read these four string resources; the group name and target strings show up in
    // the expected child names ("Lights", "Spot::5::Target", "Chair::1::Light::7").
    host::SetStringResource(LIGHTSTRING::STATUS, "Lights...");
    host::SetStringResource(LIGHTSTRING::GROUP_NAME, "Lights");
    host::SetStringResource(LIGHTSTRING::TARGET, "Target");
    host::SetStringResource(LIGHTSTRING::ELEMENT_LIGHT, "Light");
    document_ = BaseDocument::Alloc();
    root_ = BaseObject::Alloc(Onull);
    root_->SetName(String("Import"));
    document_->InsertObject(root_, nullptr, nullptr);
    ASSERT_NE(root_->MakeTag(ID_VARKO_TAG), nullptr);
  }

  void TearDown() override
  {
    // Release order matters: the light builder keeps a pointer to the attribute builder, and both
    // point into the reader that scene_ owns, so the scene goes last.
    light_.reset();
    if (attrib_)
      attrib_->Free();
    attrib_.reset();
    scene_.reset();
    BaseDocument::Free(document_);
    // Injected failures are cleared before the leak count, so the count sees only objects that
    // were really left behind.
    host::ClearAllocationFailure();
    host::Reset();
    EXPECT_EQ(host::LiveAllocations(), 0) << "host allocations leaked";
    // Only the photometric test sets folder_, so other tests remove nothing.
    if (!folder_.empty())
      std::filesystem::remove_all(folder_);
  }

  // The builders are made only after the scene has loaded, and they keep pointers to the reader
  // and to scene_->settings, so changing Settings() after Load still reaches them.
  void Load(const vf::SceneDesc& desc)
  {
    scene_ = std::make_unique<OpenScene>(desc);
    ASSERT_TRUE(scene_->opened());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    cParameters& s = scene_->settings;
    s.document = document_;
    s.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
    s.updateRoot = root_;
    s.importLights = true;
    // Without the move to origin, positions keep their file values, which lets the tests compare
    // against the raw record coordinates.
    s.moveToOrigin = false;
    s.groupByLayer = false;
    s.useUndo = false;
    s.nameSeparator = String("::");
    attrib_ = std::make_unique<cAttrib>(&scene_->reader(), &s);
    light_ = std::make_unique<cLight>(&scene_->reader(), attrib_.get(), &s);
  }

  cParameters& Settings() { return scene_->settings; }

  // Names of the children in order.
  static std::vector<std::string> Children(BaseObject* parent)
  {
    std::vector<std::string> names;
    for (BaseObject* child = parent ? parent->GetDown() : nullptr; child; child = child->GetNext())
      names.push_back(child->GetName().ToUtf8());
    return names;
  }

  // Returns the first child with that exact name, or null; tests then ASSERT on the result before
  // dereferencing it.
  static BaseObject* Child(BaseObject* parent, const std::string& name)
  {
    for (BaseObject* child = parent ? parent->GetDown() : nullptr; child; child = child->GetNext())
    {
      if (child->GetName().ToUtf8() == name)
        return child;
    }
    return nullptr;
  }

  static GeData Parameter(BaseObject* object, Int32 id)
  {
    GeData value;
    object->GetParameter(DescID(id), value);
    return value;
  }

  static void ExpectNear(const Vector& actual, const Vector& expected)
  {
    EXPECT_NEAR(actual.x, expected.x, EPS);
    EXPECT_NEAR(actual.y, expected.y, EPS);
    EXPECT_NEAR(actual.z, expected.z, EPS);
  }

  std::string folder_;
  std::unique_ptr<OpenScene> scene_;
  std::unique_ptr<cAttrib> attrib_;
  std::unique_ptr<cLight> light_;
  BaseDocument* document_ = nullptr;
  BaseObject* root_ = nullptr;
};

// The group null takes its name from GROUP_NAME; within it, each light is followed directly by its
// own target, and the lights stay in record order.
TEST_F(LightTest, SceneLightsGoUnderTheLightNullInRecordOrderEachBeforeItsTarget)
{
  Load(LightScene());
  ASSERT_EQ(light_->CreateLights(), LIGHTRESULT::OK);
  BaseObject* group = Child(root_, "Lights");
  ASSERT_NE(group, nullptr);
  EXPECT_NE(group->GetTag(ID_VARKO_NOSORT_TAG), nullptr);
  // An id is appended after the separator ("Spot" with id 5 gives "Spot::5"); an element light of
  // a library part takes the part name rather than its record name ("Chair lamp" becomes
  // "Chair::7").
  const std::vector<std::string> expected = {"Lamp",        "Spot::5",           "Spot::5::Target",
                                             "Chair::7",    "Chair::7::Target", "Wall lamp"};
  EXPECT_EQ(Children(group), expected);

  // File kind 1 is an omni light without target; kind 2 a spot with target null and tag.
  BaseObject* omni = Child(group, "Lamp");
  EXPECT_EQ(omni->GetType(), Olight);
  EXPECT_EQ(omni->GetTag(Ttargetexpression), nullptr);
  EXPECT_EQ(Parameter(omni, LIGHT_TYPE), GeData(Int32(0)));
  // The omni has no entry under 90011, the same parameter that holds the spot's 60-degree angle
  // further down.
  EXPECT_TRUE(omni->GetDataInstance()->GetDataPointer(90011) == nullptr);
  ExpectNear(omni->GetRelPos(), Vector(1, 2, 3));

  BaseObject* spot = Child(group, "Spot::5");
  BaseObject* target = Child(group, "Spot::5::Target");
  ASSERT_NE(spot->GetTag(Ttargetexpression), nullptr);
  EXPECT_EQ(spot->GetTag(Ttargetexpression)->GetDataInstance()->GetLink(TARGETEXPRESSIONTAG_LINK), target);
  EXPECT_EQ(target->GetType(), Onull);
  ExpectNear(target->GetRelPos(), Vector(4, 5, 6));
  // Values the test expects the builder to copy without conversion: the colour, brightness 0.75,
  // light value 2, and reals 5, 6, 7 and 1, together with fixed integer settings.
  const std::vector<std::pair<Int32, GeData>> plain = {
      {90002, GeData(Int32(1))}, {90000, GeData(Vector(1, 0.5, 0.25))}, {90001, GeData(0.75)},
      {90003, GeData(Int32(2))}, {90018, GeData(Int32(1))},             {70001, GeData(Int32(1))},
      {70009, GeData(5.0)},      {70027, GeData(6.0)},                  {70004, GeData(7.0)},
      {90012, GeData(1.0)},
  };
  for (const auto& [id, value] : plain)
    EXPECT_EQ(Parameter(spot, id), value) << id;
  // 0.017453292519943295 is pi/180, so 30 degrees should read back as about 0.5236 and 60 degrees
  // as about 1.0472.
  EXPECT_NEAR(Parameter(spot, 90010).GetFloat(), 30 * 0.017453292519943295, EPS);
  EXPECT_NEAR(Parameter(spot, 90011).GetFloat(), 60 * 0.017453292519943295, EPS);
}

TEST_F(LightTest, SceneLightsCarryTheirIdOnceWhateverTheyBelongTo)
{
  struct Case
  {
    const char* name;
    const char* recordName;
    int32_t lightId;
    int32_t element;  // 0 the library part "Chair", 1 the element "Wall" that is no library part
    const char* expected;
  };
  const Case cases[] = {
      {"plain light without id", "Lamp", -1, -1, "Lamp"},
      {"plain light with id", "Spot", 5, -1, "Spot :: 5"},
      {"element without library part, without id", "WallLamp", -1, 1, "WallLamp"},
      {"element without library part, with id", "WallLamp", 12, 1, "WallLamp :: 12"},
      {"library part without id", "Chair lamp", -1, 0, "Chair"},
      {"library part with id", "Chair lamp", 7, 0, "Chair :: 7"},
  };
  vf::SceneDesc scene = LightScene();
  scene.lights.clear();
  for (const Case& c : cases)
    scene.lights.push_back(Light(2, c.recordName, c.lightId, c.element, V(1, 1, 1), V(4, 5, 6)));
  Load(scene);
  // This is set after Load and still takes effect, because the builder reads the shared settings
  // when it builds.
  Settings().nameSeparator = String(" :: ");
  ASSERT_EQ(light_->CreateLights(), LIGHTRESULT::OK);
  BaseObject* group = Child(root_, "Lights");
  ASSERT_NE(group, nullptr);
  std::vector<std::string> expected;
  for (const Case& c : cases)
  {
    expected.push_back(c.expected);
    // The target name is the light's full name, then the separator, then the TARGET string.
    expected.push_back(std::string(c.expected) + " :: Target");
  }
  EXPECT_EQ(Children(group), expected);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    BaseObject* light = Child(group, c.expected);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->GetTag(Ttargetexpression), nullptr);
    EXPECT_EQ(light->GetTag(Ttargetexpression)->GetDataInstance()->GetLink(TARGETEXPRESSIONTAG_LINK),
              Child(group, std::string(c.expected) + " :: Target"));
  }
}

TEST_F(LightTest, ElementLightsAreNamedAfterTheirObjectAndPlacedInTheElementsSpace)
{
  Load(LightScene());
  BaseObject* holder = BaseObject::Alloc(Onull);
  holder->SetName(String("Chair::1"));
  document_->InsertObject(holder, root_, nullptr);

  // The flag marks the base object, whose placement is mirrored in x; the final String is the name
  // prefix for the new children.
  ASSERT_EQ(light_->CreateElementLights(holder, 0, true, String("Chair::1")), LIGHTRESULT::OK);
  const std::vector<std::string> expected = {"Chair::1::Light::7", "Chair::1::Light::7::Target"};
  EXPECT_EQ(Children(holder), expected);
  // Turned by -90 degrees about y, then scaled by base over size (0.5, 1 for the size 0, 0.25),
  // x mirrored for the base object.
  ExpectNear(Child(holder, "Chair::1::Light::7")->GetRelPos(), Vector(-1.5, 2, -0.25));
  // The target (1, 2, 0) turns to (0, 2, -1) and scales to (0, 2, -0.25); mirroring leaves x at 0.
  ExpectNear(Child(holder, "Chair::1::Light::7::Target")->GetRelPos(), Vector(0, 2, -0.25));

  // Not the base: x is not mirrored. An element without lights, or out of range, makes nothing.
  BaseObject* copy = BaseObject::Alloc(Onull);
  document_->InsertObject(copy, root_, nullptr);
  ASSERT_EQ(light_->CreateElementLights(copy, 0, false, String("Chair::2")), LIGHTRESULT::OK);
  ExpectNear(Child(copy, "Chair::2::Light::7")->GetRelPos(), Vector(1.5, 2, -0.25));
  // Once hasLights is cleared, element 1 produces nothing even though record 3 names it.
  scene_->reader().elements[1].hasLights = false;
  EXPECT_EQ(light_->CreateElementLights(copy, 1, false, String("Wall")), LIGHTRESULT::OK);
  // An out-of-range element index still returns OK, so the child count below covers only the two
  // children from the call on element 0.
  EXPECT_EQ(light_->CreateElementLights(copy, 7, false, String("Nothing")), LIGHTRESULT::OK);
  EXPECT_EQ(Children(copy).size(), 2u);
}

TEST_F(LightTest, ThePolygonBuilderPutsTheLightsOfAnElementWithoutGeometryIntoANullOfItsName)
{
  Load(LightScene());
  Settings().oneObjectPerGroup = true;
  cStatistics statistics;
  cMemory memory(&scene_->reader(), &Settings(), attrib_.get());
  cPolygon polygon(&scene_->reader(), &Settings(), attrib_.get(), &memory, &statistics, light_.get());
  // The scene has no polygons, so building element 0 yields a null named after the element, with
  // the chair's light and target underneath.
  ASSERT_EQ(polygon.BuildPolygonObject(String("Chair::1"), String(), root_, 0, 0, -1, 0, true), 0);
  BaseObject* holder = Child(root_, "Chair::1");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetType(), Onull);
  const std::vector<std::string> expected = {"Chair::1::Light::7", "Chair::1::Light::7::Target"};
  EXPECT_EQ(Children(holder), expected);
  // Both builders are freed here, before TearDown's leak check runs.
  polygon.Free();
  memory.Free();
}

TEST_F(LightTest, LayersAndTheNoUpdateTagDecideWhereLightsGo)
{
  Load(LightScene());
  Settings().groupByLayer = true;
  BaseObject* holder = BaseObject::Alloc(Onull);
  document_->InsertObject(holder, root_, nullptr);
  // With grouping by layer, every new child gets the layer of the chair element, which is layer
  // index 1, "Lamps".
  ASSERT_EQ(light_->CreateElementLights(holder, 0, false, String("Chair")), LIGHTRESULT::OK);
  for (BaseObject* child = holder->GetDown(); child; child = child->GetNext())
  {
    ASSERT_NE(child->GetLayerObject(), nullptr);
    EXPECT_EQ(child->GetLayerObject()->GetName(), String("Lamps"));
  }

  BaseObject* kept = BaseObject::Alloc(Onull);
  document_->InsertObject(kept, root_, nullptr);
  // A holder that carries the no-update tag is left empty, and the call still returns OK.
  ASSERT_NE(kept->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  EXPECT_EQ(light_->CreateElementLights(kept, 0, false, String("Chair")), LIGHTRESULT::OK);
  EXPECT_EQ(kept->GetDown(), nullptr);
}

TEST_F(LightTest, NoLightsMeansNoGroupNullAndAMissingNameStopsThePhase)
{
  vf::SceneDesc scene = LightScene();
  Load(scene);
  Settings().importLights = false;
  // With light import off, the call returns OK and creates no group.
  EXPECT_EQ(light_->CreateLights(), LIGHTRESULT::OK);
  EXPECT_EQ(Child(root_, "Lights"), nullptr);
  Settings().importLights = true;
  host::HideStringResource(LIGHTSTRING::GROUP_NAME);
  // A missing group name ends the phase with NO_NAME, and nothing is left under the root.
  EXPECT_EQ(light_->CreateLights(), LIGHTRESULT::NO_NAME);
  EXPECT_EQ(root_->GetDown(), nullptr);
}

TEST_F(LightTest, AMappedLightWithPhotometricDataBecomesAPhotometricLightWithItsFile)
{
  // The process id keeps concurrent runs from sharing a folder; TearDown removes the folder.
  folder_ = ::testing::TempDir() + "light_test_tex_" + std::to_string(getpid());
  std::filesystem::create_directories(folder_);
  vf::SceneDesc scene = LightScene();
  scene.textures = {{"lamp", "C:\\ies\\lamp.ies", {1, 2, 3}, std::nullopt}};
  // UseIES set to 1 turns the "Omni" type into a photometric light, and its file path leads to the
  // scene's texture "lamp", which gets written into the texture folder.
  scene.lights[0].params.params = {vf::ParamDesc::String("C4D_GEN_Type", "Omni"),
                                   vf::ParamDesc::Real("C4D_PHO_UseIES", 1),
                                   vf::ParamDesc::String("C4D_PHO_File", "..\\..\\lamp.ies")};
  scene.lights[3].params.params = {vf::ParamDesc::String("C4D_PHO_File", "missing.ies"),
                                   vf::ParamDesc::String("C4D_GEN_Type", "Area")};
  Load(scene);
  Settings().textureFolder = Filename(folder_.c_str());
  ASSERT_EQ(light_->CreateLights(), LIGHTRESULT::OK);
  BaseObject* group = Child(root_, "Lights");

  BaseObject* photometric = Child(group, "Lamp");
  ASSERT_NE(photometric, nullptr);
  EXPECT_EQ(Parameter(photometric, LIGHT_TYPE), GeData(Int32(LIGHT_TYPE_PHOTOMETRIC)));
  // Unlike the unmapped omni in the first test, both mapped lights get a target null.
  EXPECT_NE(Child(group, "Lamp::Target"), nullptr);
  const Filename file = Filename(folder_.c_str()) + Filename("lamp.ies");
  EXPECT_EQ(Parameter(photometric, LIGHT_PHOTOMETRIC_FILE), GeData(file));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/lamp.ies"));

  // A file the scene does not carry is named all the same, in the texture folder, and not
  // written; the mapped type stands.
  BaseObject* area = Child(group, "Wall lamp");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(Parameter(area, LIGHT_TYPE), GeData(Int32(LIGHT_TYPE_AREA)));
  EXPECT_EQ(Parameter(area, LIGHT_PHOTOMETRIC_FILE), GeData(Filename(folder_.c_str()) + Filename("missing.ies")));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing.ies"));
  EXPECT_NE(Child(group, "Wall lamp::Target"), nullptr);
  const auto& lines = host::ConsoleLines();
  // The missing file is reported on the console under its name as it appears in the record.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: Photometric file not available: missing.ies"), lines.end());
}

TEST_F(LightTest, AMappedLightWithoutAnInt32TypeIsRefusedAndFreed)
{
  Load(LightScene());
  BaseObject* group = BaseObject::Alloc(Onull);
  document_->InsertObject(group, root_, nullptr);
  BaseObject* mapped = BaseObject::Alloc(Olight);
  // LIGHT_TYPE holds a Float here, not an Int32.
  mapped->SetParameter(DescID(LIGHT_TYPE), GeData(1.0));
  // The refused light is never inserted under the group, and TearDown's leak check shows that it
  // was freed.
  EXPECT_EQ(light_->SetupLight(mapped, 1, false, group, -1, String("Spot"), false), LIGHTRESULT::NO_LIGHT_TYPE);
  EXPECT_EQ(group->GetDown(), nullptr);
}

TEST_F(LightTest, EveryAllocationFailureOfALightGivesItsResultAndLeaksNothing)
{
  Load(LightScene());
  // Record 1 is a spot with a target: each allocation of its light, target null and target tag
  // is refused in turn until one build gets through.
  BaseObject* group = BaseObject::Alloc(Onull);
  document_->InsertObject(group, root_, nullptr);
  // Record 0 is built once with no failures injected, so failures in the loop fall only on the
  // build of record 1.
  ASSERT_EQ(light_->CreateLight(group, 0, -1, String("Warm up"), false), LIGHTRESULT::OK);
  const Int32 result = [&] {
    // successes is the number of allocations allowed before the first refusal; it grows by one
    // each round until a build returns OK.
    for (Int64 successes = 0; successes < 200; ++successes)
    {
      host::FailAllocationsAfter(successes);
      const Int32 r = light_->CreateLight(group, 1, -1, String("Spot"), false);
      // Allocation is back to normal before the result is checked, so the checks and the next
      // round allocate freely.
      host::ClearAllocationFailure();
      if (r == LIGHTRESULT::OK)
        return r;
      EXPECT_TRUE(r == LIGHTRESULT::LIGHT_FAILED || r == LIGHTRESULT::TARGET_NULL_FAILED ||
                  r == LIGHTRESULT::TARGET_TAG_FAILED)
          << r;
    }
    // Reaching this means no build succeeded within 200 rounds, which makes the expectation below
    // fail.
    return -1;
  }();
  EXPECT_EQ(result, LIGHTRESULT::OK);
}
}  // namespace
