// Scene reader: versions, header, trailer, the info listing and the file check.
#include <cmath>

#include "loader_test_support.h"

namespace
{
using namespace loader_test;

// Radians per degree (pi / 180). The reader returns angles that the file stores in degrees as
// radians, so 90 degrees is expected back as about 1.5708.
constexpr double kDegree = 0.017453292519943295;

// One parameter set: the file version, whether Reals are written as doubles, the string mode, and
// the version text the reader should report for that version.
struct VersionCase
{
  int32_t version;
  bool doubles;
  bool stringMode;
  const char* versionText;
};

// Runs once for each case from AllAcceptedVersions, each time on the fresh host that LoaderTest
// gives.
class LoaderVersionTest : public LoaderTest, public ::testing::WithParamInterface<VersionCase>
{
};

// Every accepted version in both Real widths and both string modes: the header, the trailer of
// the version's size and every field whose presence depends on the version.
TEST_P(LoaderVersionTest, ReadsHeaderTrailerAndVersionDependentFields)
{
  const VersionCase& c = GetParam();
  const int32_t v = c.version;
  vf::SceneLayout layout;
  // WriteScene fills layout with the offsets it wrote. The assertion checks that the trailer, from
  // trailerStart to the end of the file, is exactly as long as SceneTrailerSize gives for this
  // version. It runs before the reader is involved.
  const std::vector<uint8_t> bytes = vf::WriteScene(SmallScene(v, c.doubles, c.stringMode), &layout);
  ASSERT_EQ(int64_t(layout.size - layout.trailerStart), SceneTrailerSize(v));

  OpenScene scene(bytes);
  ASSERT_TRUE(scene.opened());
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  cLoader& r = scene.reader();
  // Version thresholds: v2011 holds from 20011, v2012 from 20012, v2200 from 20200 and v2500 from
  // 20500. For example, 20013 sets the first two and clears the last two.
  const bool v2011 = v >= 20011, v2012 = v >= 20012, v2200 = v >= 20200, v2500 = v >= 20500;

  EXPECT_EQ(r.version, v);
  EXPECT_EQ(r.versionText.ToUtf8(), c.versionText);
  // Only the first 7 bytes of header are compared. They are the magic that the writer puts at the
  // start.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.header), 7), "VRKOBIN");
  EXPECT_EQ(r.headerName.ToUtf8(), "Model");
  EXPECT_EQ(r.headerInfo.ToUtf8(), "Exported from the test");
  EXPECT_EQ(r.realsAreDouble, c.doubles);
  EXPECT_EQ(r.stringMode, c.stringMode);
  EXPECT_EQ(r.fileUnitCode, 3);
  EXPECT_EQ(r.fileUnitFactor, 0.5);
  // SmallScene stores 77 here, but the reader takes it only from 20011 on. Older files leave it at
  // 0.
  EXPECT_EQ(r.materialParamId, v2011 ? 77 : 0);
  EXPECT_EQ(r.bodyValue, 5);
  EXPECT_EQ(r.materialLevel, v2200 ? 3 : 0);

  // Counts in LOADERSECTION slot order, the same order the info listing prints. Slot 3 (C4D
  // shaders) and slot 13 (camera sets) exist only from 20200 on. The uvw and polygon slots hold
  // file entries (3), not the records made from them.
  const Int32 expectedCounts[LOADERSECTION::COUNT] = {2, 1, 2, v2200 ? 2 : 0, 2, 1, 2, 3, 8, 3, 2, 3, 1, v2200 ? 1 : 0, 1};
  for (Int32 slot = 0; slot < LOADERSECTION::COUNT; ++slot)
    EXPECT_EQ(r.counts[slot], expectedCounts[slot]) << "count slot " << slot;
  EXPECT_EQ(r.shadersRead, 2);
  EXPECT_EQ(r.texturesRead, 1);
  EXPECT_EQ(r.internalShadersRead, 2);
  EXPECT_EQ(r.c4dShadersRead, v2200 ? 2 : 0);
  EXPECT_EQ(r.classesRead, 2);
  EXPECT_EQ(r.storiesRead, 1);
  EXPECT_EQ(r.layersRead, 2);
  EXPECT_EQ(r.elementsRead, 3);
  EXPECT_EQ(r.pointsRead, 8);
  EXPECT_EQ(r.normalsRead, 2);
  // The file holds 3 polygon and uvw entries, but 5 records come out: the triangle and the quad
  // stay whole, and the pentagon becomes 3 fan triangles, so 1 + 1 + 3 = 5.
  EXPECT_EQ(r.uvwRecords, 5);
  EXPECT_EQ(r.polygonRecords, 5);
  EXPECT_EQ(r.lightsRead, 1);
  EXPECT_EQ(r.cameraSetsRead, v2200 ? 1 : 0);
  EXPECT_EQ(r.camerasRead, 1);

  // Surface mirror flags from 20011, class ids from 20012.
  EXPECT_EQ(r.internalShaders[0].mirrorX, v2011);
  EXPECT_EQ(r.classes[0].classId, v2012 ? 44 : -1);
  EXPECT_EQ(r.elements[0].specialClassFlag, v2012);
  // Element 1 has class id 7. It gets hasLights from that class once class ids are read (20012),
  // or from the light that names it as its element (20200). Versions 20010 and 20011 give it
  // neither.
  EXPECT_EQ(r.elements[1].hasLights, v2012 || v2200);

  // Element names: every element from 20500, library parts only from 20011, none in 20010.
  EXPECT_EQ(r.elements[0].elementName.ToUtf8(), v2500 ? "Wall 1" : "");
  EXPECT_EQ(r.elements[2].elementName.ToUtf8(), v2011 ? "Chair 1" : "");
  // The chair is the library part. SmallScene stores its partFlag as false, and the reader returns
  // that value only from 20200 on; older versions yield true.
  EXPECT_EQ(r.elements[2].partFlag, !v2200);

  // Material blocks from 20200, named after their shader.
  if (v2200)
  {
    // Block 0 takes the name of shader 0 and the header's materialParamId. It carries the two
    // parameters of woodBlock, while block 1 is written empty.
    EXPECT_STREQ(r.c4dBlocks[0].name, "Wood");
    EXPECT_EQ(r.c4dBlocks[0].materialParamId, 77);
    EXPECT_EQ(r.c4dBlocks[0].paramCount, 2);
    EXPECT_EQ(r.c4dBlocks[1].paramCount, 0);
    EXPECT_EQ(r.cameraSets[0].ToUtf8(), "Views");
  }

  // Lights and cameras change layout at 20200.
  const LightRecord& light = r.lights[0];
  // Before 20200 a light has no element, id or parameter block, and its colour and target come
  // from Point records. colourPoint 5 is (2,1,1) and targetPoint 6 is (0,0,2). Position point 7 is
  // (1,2,3), which equals the stored position, so position matches in both layouts.
  EXPECT_EQ(light.elementIndex, v2200 ? 1 : -1);
  EXPECT_EQ(light.lightId, v2200 ? 12 : -1);
  EXPECT_EQ(light.parameters.paramCount, v2200 ? 2 : 0);
  EXPECT_EQ(light.position, Vector(1, 2, 3));
  EXPECT_EQ(light.colour, v2200 ? Vector(1, 0.5, 0.25) : Vector(2, 1, 1));
  EXPECT_EQ(light.target, v2200 ? Vector(4, 5, 6) : Vector(0, 0, 2));
  const CameraRecord& camera = r.cameras[0];
  EXPECT_EQ(camera.name.ToUtf8(), "Front");
  // Before 20200 a camera has no set, a value of -1 and empty text. Its position comes from point
  // 7 (1,2,3) and its target from point 6.
  EXPECT_EQ(camera.cameraSetIndex, v2200 ? 0 : -1);
  EXPECT_EQ(camera.cameraValue, v2200 ? 2 : -1);
  EXPECT_EQ(camera.cameraText.ToUtf8(), v2200 ? "front view" : "");
  EXPECT_EQ(camera.position, v2200 ? Vector(0, -10, 2) : Vector(1, 2, 3));
  EXPECT_DOUBLE_EQ(camera.fieldOfView, 90 * kDegree);
  // The field of view is 90 degrees in both layouts. The second angle exists only from 20200 on;
  // older files give 0.
  EXPECT_DOUBLE_EQ(camera.secondAngle, v2200 ? 45 * kDegree : 0.0);
}

// 6 versions times 2 Real widths times 2 string modes gives 24 cases.
std::vector<VersionCase> AllAcceptedVersions()
{
  const std::pair<int32_t, const char*> versions[] = {{20010, "2.10"}, {20011, "2.11"}, {20012, "2.12"},
                                                      {20013, "2.13"}, {20200, "2.20"}, {20500, "2.50"}};
  std::vector<VersionCase> cases;
  for (const auto& [version, text] : versions)
    for (bool doubles : {true, false})
      for (bool stringMode : {true, false})
        cases.push_back({version, doubles, stringMode, text});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(LoaderVersions, LoaderVersionTest, ::testing::ValuesIn(AllAcceptedVersions()),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                           // Builds test names such as 20200_double_long. Each of the 24 triples
                           // yields a distinct name, which gtest requires.
                           return std::to_string(info.param.version) + (info.param.doubles ? "_double" : "_single") +
                                  (info.param.stringMode ? "_long" : "_short");
                         });

// Refused versions stop both passes with their own code; Load keeps that code rather than
// reporting every header failure as an unknown version.
TEST_F(LoaderTest, RefusesOldAndUnknownVersions)
{
  // 20000, 20001, 20005 and 20006 are recognised but too old, and they keep their own version
  // text. Every other number here, including negatives and ones between accepted versions, gives
  // "Unknown".
  const struct
  {
    int32_t version;
    const char* text;
    LoaderResult result;
  } cases[] = {
      {20000, "2.00", LOADERRESULT::VERSION_TOO_OLD}, {20001, "2.01", LOADERRESULT::VERSION_TOO_OLD},
      {20005, "2.05", LOADERRESULT::VERSION_TOO_OLD}, {20006, "2.06", LOADERRESULT::VERSION_TOO_OLD},
      {20007, "Unknown", LOADERRESULT::VERSION_UNKNOWN}, {20100, "Unknown", LOADERRESULT::VERSION_UNKNOWN},
      {19999, "Unknown", LOADERRESULT::VERSION_UNKNOWN}, {-1, "Unknown", LOADERRESULT::VERSION_UNKNOWN},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.version);
    const std::vector<uint8_t> bytes = vf::WriteScene(SmallScene(c.version));
    {
      OpenScene scene(bytes);
      EXPECT_EQ(scene->ReadInfo(), c.result);
      EXPECT_EQ(scene->versionText.ToUtf8(), c.text);
    }
    OpenScene scene(bytes);
    EXPECT_EQ(scene->Load(), c.result);
  }
}

TEST_F(LoaderTest, UnreadableHeaderGivesItsOwnCodeInBothPasses)
{
  std::vector<uint8_t> truncated = vf::WriteScene(SmallScene(20500));
  truncated.resize(290);  // the version, then the header strings run out
  {
    OpenScene scene(truncated);
    EXPECT_EQ(scene->ReadInfo(), LOADERRESULT::HEADER_UNREADABLE);
  }
  OpenScene scene(truncated);
  EXPECT_EQ(scene->Load(), LOADERRESULT::HEADER_UNREADABLE);

  vf::SceneDesc badName = SmallScene(20500);
  // A header name stored with zero length is also refused with HEADER_UNREADABLE, even though the
  // file is complete.
  badName.headerName = vf::Text::Raw("", 0);
  OpenScene named(badName);
  EXPECT_EQ(named->ReadInfo(), LOADERRESULT::HEADER_UNREADABLE);
}

TEST_F(LoaderTest, VersionTextComesFromTheHeaderFrom2013On)
{
  const struct
  {
    int32_t version;
    std::optional<std::string> stored;
    const char* expected;
  } cases[] = {
      {20012, std::nullopt, "2.12"},
      {20013, std::string("2.13b"), "2.13b"},
      {20500, std::string("ABCDEFGH"), "ABCDEFGH"},  // 8 bytes without a zero byte
  };
  for (const auto& c : cases)
  {
    vf::SceneDesc desc = SmallScene(c.version);
    desc.versionText = c.stored;
    OpenScene scene(desc);
    EXPECT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    EXPECT_EQ(scene->versionText.ToUtf8(), c.expected);
  }
}

TEST_F(LoaderTest, InfoPassListsTheCounts)
{
  OpenScene scene(SmallScene(20200));
  ASSERT_EQ(scene->ReadInfo(), LOADERRESULT::OK);
  // The listing frames its blocks with rules of 55 dashes.
  const std::string rule(55, '-');
  const std::string file = scene.settings.fileName.GetFileString().ToUtf8();
  const std::vector<std::string> expected = {
      "Binary file version: 2.20",
      rule,
      "Filename:  " + file,
      rule,
      "Loader: Shader cnt:               2",
      "Loader: Texture cnt:              1",
      "Loader: Shader Internal cnt:      2",
      "Loader: Shader C4D cnt:           2",
      "Loader: Class cnt:                2",
      "Loader: Story cnt:                1",
      "Loader: Layer cnt:                2",
      "Loader: Element cnt:              3",
      "Loader: Point cnt:                8",
      "Loader: Uvw cnt:                  3",
      "Loader: Normal cnt:               2",
      "Loader: Polygon cnt:              3",
      "Loader: Light cnt:                1",
      "Loader: CameraSet cnt:            1",
      "Loader: Camera cnt:               1",
      rule,
  };
  // Uvw cnt and Polygon cnt show the 3 file entries, not the 5 records the load pass makes from
  // them.
  EXPECT_EQ(host::ConsoleLines(), expected);
  // After the info pass the reader is back at position 0, so Load can read from the start.
  EXPECT_EQ(scene->position, 0);
}

TEST_F(LoaderTest, LoadWithoutInfoPassFindsTheTrailerOfItsVersion)
{
  // 20010 and 20500 have trailers of different sizes. Load alone, without an info pass, must find
  // the right one for each.
  for (int32_t version : {20010, 20500})
  {
    OpenScene scene(SmallScene(version));
    ASSERT_EQ(scene->Load(), LOADERRESULT::OK) << version;
    EXPECT_EQ(scene->counts[LOADERSECTION::POINT], 8);
    EXPECT_EQ(scene->polygonRecords, 5);
  }
}

TEST_F(LoaderTest, CheckFileNeedsSuffixAndMagic)
{
  // These buffers stand for the first bytes of a file. good and bad differ only in their seventh
  // byte.
  const char good[64] = "VRKOBIN";
  const char bad[64] = "VRKOBIX";
  cLoader reader(nullptr, nullptr);
  EXPECT_TRUE(reader.CheckFile(Filename("/a/scene.VARKO"), good));
  // The suffix check ignores case.
  EXPECT_TRUE(reader.CheckFile(Filename("/a/scene.varko"), good));
  EXPECT_FALSE(reader.CheckFile(Filename("/a/scene.txt"), good));
  EXPECT_FALSE(reader.CheckFile(Filename("/a/scene"), good));
  EXPECT_FALSE(reader.CheckFile(Filename("/a/scene.VARKO"), bad));
  // With 6 as the third argument, even the good magic is refused.
  EXPECT_FALSE(reader.CheckFile(Filename("/a/scene.VARKO"), good, 6));
}

TEST_F(LoaderTest, InfoPassRefusesOtherSuffixes)
{
  // A file with the suffix txt is refused before anything is printed to the console.
  OpenScene scene(SmallScene(), "txt");
  EXPECT_EQ(scene->ReadInfo(), LOADERRESULT::NOT_SCENE_FILE);
  EXPECT_TRUE(host::ConsoleLines().empty());
}

TEST_F(LoaderTest, EmptyFileGivesItsCodeInBothPasses)
{
  // A zero-byte file gives FILE_EMPTY from both passes on the same reader.
  OpenScene scene(std::vector<uint8_t>{});
  EXPECT_EQ(scene->ReadInfo(), LOADERRESULT::FILE_EMPTY);
  EXPECT_EQ(scene->Load(), LOADERRESULT::FILE_EMPTY);
}

TEST_F(LoaderTest, FileShorterThanTheTrailerCannotBeLoaded)
{
  // 40 bytes is not empty but is too short to hold a trailer, so Load fails at the trailer.
  OpenScene scene(std::vector<uint8_t>(40, 0));
  EXPECT_EQ(scene->Load(), LOADERRESULT::TRAILER_UNREADABLE);
}
}  // namespace
