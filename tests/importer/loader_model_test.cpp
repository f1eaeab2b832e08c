// Scene reader: what the load pass puts into the model - conversions, axis order, triangulation,
// counters, flags, textures, cancel and progress.
#include <cmath>
#include <cstring>

#include "loader_test_support.h"

namespace
{
using namespace loader_test;

// Radians per degree. Angles stored in degrees are expected back in radians.
constexpr double kDegree = 0.017453292519943295;

// Reports whether the given values appear in bytes as consecutive 8-byte doubles in host byte
// order. It is used to see in which order the writer stored the components of a vector.
bool ContainsDoubles(const std::vector<uint8_t>& bytes, std::initializer_list<double> values)
{
  std::vector<uint8_t> pattern;
  for (double value : values)
  {
    uint8_t raw[8];
    std::memcpy(raw, &value, 8);
    pattern.insert(pattern.end(), raw, raw + 8);
  }
  return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

TEST_F(LoaderTest, ScalesLengthsConvertsAnglesAndKeepsTheRest)
{
  OpenScene scene(SmallScene(20500));
  // A scale of 2 doubles lengths only. For example, boxFirst (-2,-4,0) becomes (-4,-8,0), and the
  // centre is the midpoint of the scaled box, (4,0,10). Normals, colours and the story values stay
  // as stored.
  scene.settings.scale = 2.0;
  scene.settings.uvwScale = 0.5;
  scene.settings.useFileNormals = true;
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  cLoader& r = scene.reader();

  EXPECT_EQ(r.boxFirst, Vector(-4, -8, 0));
  EXPECT_EQ(r.boxSecond, Vector(12, 8, 20));
  EXPECT_EQ(r.centre, Vector(4, 0, 10));
  EXPECT_EQ(r.points[7], Vector(2, 4, 6));
  EXPECT_EQ(r.normals[1], Vector(0, 1, 0));
  EXPECT_EQ(r.shaders[0].colour, Vector(0.5, 0.25, 1));
  EXPECT_EQ(r.stories[0].storyValue1, 1.5);
  EXPECT_EQ(r.stories[0].storyValue2, 3.0);

  const ShaderInternalRecord& surface = r.internalShaders[0];
  // The stored 30 degrees comes back negated and in radians. Width and height are not scaled.
  EXPECT_DOUBLE_EQ(surface.angle, -30 * kDegree);
  EXPECT_EQ(surface.width, 2.0);
  EXPECT_EQ(surface.height, 3.0);
  EXPECT_EQ(surface.values3to13[10], 13.0);

  const ElementRecord& chair = r.elements[2];
  EXPECT_EQ(chair.libraryPartName.ToUtf8(), "Chair");
  // Chair position (1,2,3), size (4,5,6) and baseSize (7,8,9) are each doubled. The rotation of 90
  // is converted to radians.
  EXPECT_EQ(chair.position, Vector(2, 4, 6));
  EXPECT_DOUBLE_EQ(chair.rotation, 90 * kDegree);
  EXPECT_EQ(chair.size, Vector(8, 10, 12));
  EXPECT_EQ(chair.baseSize, Vector(14, 16, 18));
  EXPECT_TRUE(chair.mirrored);
  EXPECT_EQ(r.elements[0].position, Vector());

  const LightRecord& light = r.lights[0];
  EXPECT_EQ(light.position, Vector(2, 4, 6));
  EXPECT_EQ(light.target, Vector(8, 10, 12));
  EXPECT_EQ(light.colour, Vector(1, 0.5, 0.25));
  EXPECT_EQ(light.brightness, 0.75);
  // Of the stored reals {1,30,60,4,5,6,7}: indices 0, 4 and 5 are scaled (2, 10, 12), indices 1
  // and 2 become radians, and indices 3 and 6 are kept (4, 7).
  EXPECT_EQ(light.lightReals[0], 2.0);
  EXPECT_DOUBLE_EQ(light.lightReals[1], 30 * kDegree);
  EXPECT_DOUBLE_EQ(light.lightReals[2], 60 * kDegree);
  EXPECT_EQ(light.lightReals[3], 4.0);
  EXPECT_EQ(light.lightReals[4], 10.0);
  EXPECT_EQ(light.lightReals[5], 12.0);
  EXPECT_EQ(light.lightReals[6], 7.0);

  // The camera position (0,-10,2) and target (0,0,2) are doubled.
  EXPECT_EQ(r.cameras[0].position, Vector(0, -20, 4));
  EXPECT_EQ(r.cameras[0].target, Vector(0, 0, 4));

  // Texture coordinates: u times the scale, v times minus the scale, w zero.
  EXPECT_EQ(r.uvws.Get(0).corners[2], Vector(0.5, -0.5, 0));
  EXPECT_EQ(r.uvws.Get(1).corners[3], Vector(0, -0.5, 0));
}

// The file's normals are kept only when the settings ask for them and the reader's user reads
// them; otherwise they are counted and passed over, and the rest of the model is the same.
TEST_F(LoaderTest, PassesOverTheFileNormalsUnlessAskedFor)
{
  OpenScene kept(SmallScene(20500));
  kept.settings.useFileNormals = true;
  ASSERT_EQ(kept.InfoAndLoad(), LOADERRESULT::OK);
  OpenScene passed(SmallScene(20500));
  passed.settings.useFileNormals = false;
  ASSERT_EQ(passed.InfoAndLoad(), LOADERRESULT::OK);

  ASSERT_NE(kept->normals, nullptr);
  EXPECT_EQ(passed->normals, nullptr);
  EXPECT_EQ(passed->normalsRead, kept->normalsRead);
  EXPECT_EQ(passed->normalsRead, passed->counts[LOADERSECTION::NORMAL]);
  // Even with the normals dropped, the model must still pass every check of CheckSceneModel. An
  // empty string means no failure.
  EXPECT_EQ(vf::CheckSceneModel(passed.reader()), "");
  ASSERT_EQ(passed->polygonRecords, kept->polygonRecords);
  for (Int32 k = 0; k < passed->polygonRecords; ++k)
    EXPECT_EQ(passed->polygons[k].pointIndex[0], kept->polygons[k].pointIndex[0]) << k;
  EXPECT_EQ(passed->camerasRead, kept->camerasRead);

  OpenScene unwanted(SmallScene(20500));
  // Here the reader itself is told that no one reads its normals; the settings are left as
  // constructed.
  unwanted->keepNormals = false;
  ASSERT_EQ(unwanted.InfoAndLoad(), LOADERRESULT::OK);
  EXPECT_EQ(unwanted->normals, nullptr) << "a reader whose normals nobody reads";
  EXPECT_EQ(unwanted->normalsRead, kept->normalsRead);
}

// The library-part position is stored as first, third, second component.
TEST_F(LoaderTest, LibraryPartPositionArrivesWithSecondAndThirdExchanged)
{
  vf::SceneDesc desc = SmallScene(20500);
  desc.elements[2].position = vf::Vec3{11, 22, 33};
  const std::vector<uint8_t> bytes = vf::WriteScene(desc);
  // Confirms that the file really holds 11, 33, 22 in that order, so the expected result below
  // shows the reader swapping the components back.
  ASSERT_TRUE(ContainsDoubles(bytes, {11, 33, 22}));
  OpenScene scene(bytes);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  EXPECT_EQ(scene->elements[2].position, Vector(11, 22, 33));
}

// Before 20200 lights and cameras point at Point records; the colour point is taken unscaled.
TEST_F(LoaderTest, OldLightsAndCamerasTakeTheirPoints)
{
  OpenScene scene(SmallScene(20010));
  // Scale 4 at 20010: position comes from point 7 (1,2,3) scaled to (4,8,12), and target from
  // point 6 (0,0,2) scaled to (0,0,8). Colour comes from point 5 (2,1,1) unscaled. There is no
  // parameter block, so params stays null.
  scene.settings.scale = 4.0;
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  EXPECT_EQ(scene->lights[0].position, Vector(4, 8, 12));
  EXPECT_EQ(scene->lights[0].colour, Vector(2, 1, 1));
  EXPECT_EQ(scene->lights[0].target, Vector(0, 0, 8));
  EXPECT_EQ(scene->lights[0].parameters.params, nullptr);
  EXPECT_EQ(scene->cameras[0].position, Vector(4, 8, 12));
  EXPECT_EQ(scene->cameras[0].target, Vector(0, 0, 8));
}

// A polygon's corners as written, the records the load pass should store for it, and how many fan
// triangles it should add.
struct FanCase
{
  std::vector<int32_t> corners;
  std::vector<std::vector<int32_t>> records;  // point indices of the stored records
  int32_t fanTriangles;
};

TEST_F(LoaderTest, SplitsLargePolygonsIntoFanTriangles)
{
  // Triangles and quads stay as one record. An entry with n corners, where n is 5 or more, becomes
  // n - 2 triangles fanned from its first corner: 5 corners give (0,1,2), (0,2,3), (0,3,4).
  // Entries with fewer than 3 corners store nothing.
  const FanCase cases[] = {
      {{0, 1, 2}, {{0, 1, 2}}, 0},
      {{0, 1, 2, 3}, {{0, 1, 2, 3}}, 0},
      {{0, 1, 2, 3, 4}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, 3},
      {{5, 4, 3, 2, 1, 0}, {{5, 4, 3}, {5, 3, 2}, {5, 2, 1}, {5, 1, 0}}, 4},
      {{0, 1}, {}, 0},
      {{}, {}, 0},
  };
  for (const FanCase& c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.corners));
    vf::SceneDesc desc = SmallScene(20500);
    // The single polygon uses shader 1 and element 2. Each uvw corner's u is set to that corner's
    // point index, so the test can follow which corners go into each triangle.
    desc.polygons = {{1, 2, c.corners}};
    vf::UvwEntry uvw;
    for (int32_t corner : c.corners)
      uvw.corners.push_back({double(corner), 0.0});
    desc.uvws = {uvw};
    OpenScene scene(desc);
    ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    cLoader& r = scene.reader();

    const Int32 records = Int32(c.records.size());
    Int32 corners = 0;
    ASSERT_EQ(r.polygonRecords, records);
    ASSERT_EQ(r.uvwRecords, records);
    for (Int32 k = 0; k < records; ++k)
    {
      const PolygonRecord& polygon = r.polygons[k];
      const UvwRecord uvwRecord = r.uvws.Get(k);
      ASSERT_EQ(polygon.cornerCount, Int32(c.records[k].size()));
      ASSERT_EQ(uvwRecord.cornerCount, polygon.cornerCount);
      EXPECT_EQ(polygon.shaderIndex, 1);
      EXPECT_EQ(polygon.elementIndex, 2);
      for (Int32 i = 0; i < polygon.cornerCount; ++i)
      {
        EXPECT_EQ(polygon.pointIndex[i], c.records[k][i]);
        // The coordinates follow the same corners (u holds the point index here).
        EXPECT_EQ(uvwRecord.corners[i].x, double(c.records[k][i]));
      }
      corners += polygon.cornerCount;
    }
    EXPECT_EQ(r.fanTriangles, c.fanTriangles);
    // Corners are counted after the split: a pentagon counts 3 triangles times 3 corners, which is
    // 9, not 5.
    EXPECT_EQ(r.cornerTotal, corners);
    EXPECT_EQ(r.shaders[1].polygonCount, records);
    EXPECT_EQ(r.elements[2].cornerCount, corners);
    // The chair, element 2, belongs to class 0 and layer 1, so those groups receive its counts.
    EXPECT_EQ(r.classes[0].polygonCount, records);
    EXPECT_EQ(r.layers[1].cornerCount, corners);
    EXPECT_EQ(r.stories[0].polygonCount, records);
  }
}

TEST_F(LoaderTest, CountsPolygonsAndCornersPerGroup)
{
  OpenScene scene(SmallScene(20500));
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  cLoader& r = scene.reader();
  // Triangle (shader 0, element 0), quad (shader 1, element 1), pentagon (shader 0, element 2).
  const std::pair<Int32, Int32> shaders[] = {{4, 12}, {1, 4}};
  const std::pair<Int32, Int32> elements[] = {{1, 3}, {1, 4}, {3, 9}};
  const std::pair<Int32, Int32> classes[] = {{4, 12}, {1, 4}};
  const std::pair<Int32, Int32> layers[] = {{1, 3}, {4, 13}};
  for (Int32 i = 0; i < 2; ++i)
  {
    EXPECT_EQ(std::make_pair(r.shaders[i].polygonCount, r.shaders[i].cornerCount), shaders[i]) << i;
    EXPECT_EQ(std::make_pair(r.classes[i].polygonCount, r.classes[i].cornerCount), classes[i]) << i;
    EXPECT_EQ(std::make_pair(r.layers[i].polygonCount, r.layers[i].cornerCount), layers[i]) << i;
  }
  for (Int32 i = 0; i < 3; ++i)
    EXPECT_EQ(std::make_pair(r.elements[i].polygonCount, r.elements[i].cornerCount), elements[i]) << i;
  EXPECT_EQ(std::make_pair(r.stories[0].polygonCount, r.stories[0].cornerCount), std::make_pair(5, 16));
  EXPECT_EQ(r.cornerTotal, 16);
  EXPECT_EQ(r.fanTriangles, 3);
}

// The import gives the geometry back once every object is built; what the reader holds then
// still keeps every promise of the model (the counts of what was released go with it).
TEST_F(LoaderTest, TheModelKeepsItsPromisesOnceTheGeometryIsReleased)
{
  OpenScene scene(SmallScene(20500));
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  ASSERT_GT(scene->fanTriangles, 0);
  // Releasing the geometry sets the polygon and point counts to 0. CheckSceneModel must still find
  // nothing wrong afterwards.
  scene->ReleaseGeometry();
  EXPECT_EQ(scene->polygonRecords, 0);
  EXPECT_EQ(scene->pointsRead, 0);
  EXPECT_EQ(vf::CheckSceneModel(scene.reader()), "");
}

TEST_F(LoaderTest, CountsShaderKinds)
{
  vf::SceneDesc desc = SmallScene(20500);
  // The third value of each entry is read as its kind. Kind 1 appears twice (a and b), and
  // maxKind1Value is the larger first value among them, 9. Kind 5 is kept but falls into none of
  // the four counters.
  desc.shaders = {{"a", 7, 1, {}}, {"b", 9, 1, {}}, {"c", 50, 0, {}}, {"d", 0, 2, {}}, {"e", 0, 3, {}}, {"f", 99, 5, {}}};
  // One internal shader is written per shader entry, and no parameter blocks are written.
  desc.internalShaders.resize(6);
  desc.shaderBlocks.clear();
  OpenScene scene(desc);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  EXPECT_EQ(scene->shaderKind0Count, 1);
  EXPECT_EQ(scene->shaderKind1Count, 2);
  EXPECT_EQ(scene->shaderKind2Count, 1);
  EXPECT_EQ(scene->shaderKind3Count, 1);
  EXPECT_EQ(scene->maxKind1Value, 9);
  EXPECT_EQ(scene->shaders[5].kind, 5);
}

TEST_F(LoaderTest, SetsElementFlagsFromTheClassOfPlainElements)
{
  const struct
  {
    int32_t classId;
    bool libraryPart;
    bool special;
    bool lights;
  } cases[] = {
      {4, false, true, false}, {5, false, true, false}, {44, false, true, false},
      {7, false, false, true}, {3, false, false, false}, {44, true, false, false}, {7, true, false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.classId << (c.libraryPart ? " part" : " plain"));
    vf::SceneDesc desc = SmallScene(20500);
    desc.classes[0].classId = c.classId;
    desc.elements[0].isLibraryPart = c.libraryPart;
    desc.lights.clear();
    OpenScene scene(desc);
    ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    EXPECT_EQ(scene->elements[0].specialClassFlag, c.special);
    EXPECT_EQ(scene->elements[0].hasLights, c.lights);
    EXPECT_EQ(scene->elements[0].partFlag, c.libraryPart);
  }
}

TEST_F(LoaderTest, MapsLightKindsAndMarksTheirElements)
{
  // Maps file kind to reader kind: 0 to 4, 2 to 1, and 1, 3 or any unknown value to 0. Whatever
  // the kind, instanceGroup is -1, and the light's element gets hasLights even though its class 44
  // would not set it.
  const std::pair<int32_t, Int32> kinds[] = {{0, 4}, {1, 0}, {2, 1}, {3, 0}, {-5, 0}};
  for (const auto& [fileKind, kind] : kinds)
  {
    vf::SceneDesc desc = SmallScene(20500);
    desc.lights[0].kind = fileKind;
    desc.lights[0].elementIndex = 0;
    OpenScene scene(desc);
    ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    EXPECT_EQ(scene->lights[0].kind, kind) << fileKind;
    EXPECT_EQ(scene->lights[0].instanceGroup, -1);
    EXPECT_TRUE(scene->elements[0].hasLights);
  }
}

TEST_F(LoaderTest, KeepsEmbeddedPictures)
{
  vf::SceneDesc desc = SmallScene(20500);
  // A 40-character name with an empty picture. The name is cut to the 32 bytes its field holds.
  desc.textures.push_back({std::string(40, 'n'), "/pictures/empty.png", {}, std::nullopt});
  OpenScene scene(desc);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  cLoader& r = scene.reader();
  ASSERT_EQ(r.texturesRead, 2);
  EXPECT_EQ(r.textures[0].name.ToUtf8(), "wood");
  EXPECT_EQ(r.textures[0].path.ToUtf8(), "C:\\textures\\wood.jpg");
  // The picture's file name and suffix are split from the last part of the stored path.
  EXPECT_EQ(r.textures[0].fileName.ToUtf8(), "wood");
  EXPECT_EQ(r.textures[0].suffix.ToUtf8(), "jpg");
  ASSERT_EQ(r.textures[0].size, 5u);
  EXPECT_EQ(std::vector<uint8_t>(r.textureBlocks[0], r.textureBlocks[0] + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // A name that fills all 32 bytes keeps 32 characters; an empty picture is valid.
  EXPECT_EQ(r.textures[1].name.ToUtf8(), std::string(32, 'n'));
  EXPECT_EQ(r.textures[1].size, 0u);
  EXPECT_NE(r.textureBlocks[1], nullptr);
}

// Many n-gons make the two triangulated arrays outgrow their first size several times.
TEST_F(LoaderTest, GrowsTheTriangulatedArraysWithoutLosingRecords)
{
  vf::SceneDesc desc = SmallScene(20500);
  desc.polygons.clear();
  desc.uvws.clear();
  constexpr int32_t kEntries = 3000;
  for (int32_t k = 0; k < kEntries; ++k)
  {
    // Nine corners, where the last repeats point 0, give 7 fan triangles per entry, so 21000
    // records in all. The shader alternates and the element cycles through the three elements.
    desc.polygons.push_back({k % 2, k % 3, {0, 1, 2, 3, 4, 5, 6, 7, 0}});
    vf::UvwEntry uvw;
    for (int32_t c = 0; c < 9; ++c)
      uvw.corners.push_back({double(k), double(c)});
    desc.uvws.push_back(uvw);
  }
  OpenScene scene(desc);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  cLoader& r = scene.reader();
  ASSERT_EQ(r.polygonRecords, kEntries * 7);
  ASSERT_EQ(r.uvwRecords, kEntries * 7);
  EXPECT_GE(r.polygonCapacity, r.polygonRecords);
  EXPECT_GE(r.uvwCapacity, r.uvwRecords);
  for (int32_t k = 0; k < kEntries; ++k)
  {
    for (int32_t t = 0; t < 7; ++t)
    {
      const PolygonRecord& polygon = r.polygons[k * 7 + t];
      const UvwRecord uvw = r.uvws.Get(k * 7 + t);
      ASSERT_EQ(polygon.shaderIndex, k % 2);
      // Triangle t uses corners 0, t+1 and t+2. For t = 6 the third corner is corner 8, which is
      // point 0 again, while its v is still -8.
      ASSERT_EQ(polygon.pointIndex[2], (t + 2) % 8);
      ASSERT_EQ(uvw.corners[0], Vector(k, 0, 0));
      ASSERT_EQ(uvw.corners[2], Vector(k, -(t + 2), 0));
    }
  }
}

TEST_F(LoaderTest, LoadingTwiceGivesTheSameModel)
{
  OpenScene scene(SmallScene(20500));
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  // A second Load on the same reader resets its counters rather than adding to them: shadersRead
  // stays 2, not 4.
  ASSERT_EQ(scene->Load(), LOADERRESULT::OK);
  EXPECT_EQ(scene->shadersRead, 2);
  EXPECT_EQ(scene->polygonRecords, 5);
  EXPECT_EQ(scene->shaders[0].polygonCount, 4);
}

// Escape during the load asks the user; Yes stops the load with -8, No lets it finish.
TEST_F(LoaderTest, EscapeStopsTheLoadOnlyWhenConfirmed)
{
  for (GEMB_R answer : {GEMB_R::V_YES, GEMB_R::V_NO})
  {
    host::Reset();
    OpenScene scene(SmallScene(20500));
    // The info pass runs first and the console is then cleared, so only the lines from the load
    // remain. An Escape key press is queued, and the answer to the question box is set in advance.
    ASSERT_EQ(scene->ReadInfo(), LOADERRESULT::OK);
    host::ClearConsole();
    host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
    host::ScriptBoxAnswer(answer);
    const LoaderResult expected = answer == GEMB_R::V_YES ? LOADERRESULT::USERBREAK : LOADERRESULT::OK;
    EXPECT_EQ(scene->Load(), expected);
    EXPECT_EQ(host::ShownBoxes().size(), 1u);
    // Exactly one box is shown, and the CANCELED banner, framed by rules of 37 equals signs, is
    // printed for either answer.
    EXPECT_EQ(host::ConsoleLines(), (std::vector<std::string>{std::string(37, '='), "CANCELED", std::string(37, '=')}));
  }
}

// Counts the status events of the Bar kind. The test below takes each one as a single progress
// check.
Int32 ProgressChecks()
{
  Int32 bars = 0;
  for (const host::StatusEvent& event : host::StatusEvents())
    bars += event.kind == host::StatusEvent::Bar ? 1 : 0;
  return bars;
}

// The check of the big sections runs at every multiple of 1000 records, also when a fan of
// triangles steps over it.
TEST_F(LoaderTest, ProgressCheckCannotBeSkippedByFanTriangles)
{
  // Builds a scene with the given number of triangles, then an entry with lastEntry's corners,
  // then one more triangle, with no texture coordinates. It returns the number of progress checks.
  const auto checksWith = [](int32_t triangles, std::vector<int32_t> lastEntry) {
    host::Reset();
    vf::SceneDesc desc = SmallScene(20500);
    desc.uvws.clear();
    desc.polygons.assign(size_t(triangles), {0, 0, {0, 1, 2}});
    desc.polygons.push_back({0, 0, lastEntry});
    desc.polygons.push_back({0, 0, {0, 1, 2}});
    OpenScene scene(desc);
    EXPECT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    return ProgressChecks();
  };
  const Int32 below = checksWith(10, {0, 1, 2, 3, 4, 5});   // records stay far below 1000
  const Int32 across = checksWith(998, {0, 1, 2, 3, 4, 5});  // 998 + 4 fan triangles = 1002
  // In the crossing case the six-corner entry's 4 fan triangles carry the record count from 998 to
  // 1002, past 1000. That must add exactly one progress check compared with the small scene.
  EXPECT_EQ(across, below + 1);
}
}  // namespace
