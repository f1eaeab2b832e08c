// Scene reader: bad input. Every case ends with its result code and leaves nothing allocated
// (the fixture checks the host allocator after each test).
#include <functional>

#include "loader_test_support.h"

namespace
{
using namespace loader_test;

using Bytes = std::vector<uint8_t>;

// A fault is made in the description, or (for values the writer always writes right) patched
// into the written bytes.
struct FaultCase
{
  const char* name;
  std::function<void(vf::SceneDesc&)> spoil;
  LoaderResult expected;
  int32_t version = 20500;
  std::function<void(Bytes&, const vf::SceneLayout&)> patch = nullptr;
};

void PutInt32(Bytes& bytes, uint64_t offset, int32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes.at(offset + i) = uint8_t(uint32_t(value) >> (8 * i));
}

// Stores value at offset bytes into the section.
auto PatchSection(int section, uint64_t offset, int32_t value)
{
  return [=](Bytes& bytes, const vf::SceneLayout& layout) { PutInt32(bytes, layout.sectionStart[section] + offset, value); };
}

void Untouched(vf::SceneDesc&)
{
}

void PrintTo(const FaultCase& c, std::ostream* out)
{
  *out << c.name;
}

class LoaderFaultTest : public LoaderTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(LoaderFaultTest, EndsWithItsResultCode)
{
  vf::SceneDesc desc = SmallScene(GetParam().version);
  GetParam().spoil(desc);
  vf::SceneLayout layout;
  Bytes bytes = vf::WriteScene(desc, &layout);
  if (GetParam().patch)
    GetParam().patch(bytes, layout);
  OpenScene scene(bytes);
  EXPECT_EQ(scene.InfoAndLoad(), GetParam().expected);
}

using S = vf::SceneDesc&;
constexpr LoaderResult kBad = LOADERRESULT::WRONG_VALUE;

const FaultCase kFaults[] = {
    // Indices outside the records read.
    {"PolygonShaderIndex", [](S s) { s.polygons[1].shaderIndex = 2; }, kBad},
    {"PolygonNegativeShaderIndex", [](S s) { s.polygons[1].shaderIndex = -1; }, kBad},
    {"PolygonElementIndex", [](S s) { s.polygons[0].elementIndex = 3; }, kBad},
    {"PolygonPointIndex", [](S s) { s.polygons[2].points[4] = 8; }, kBad},
    {"PolygonNegativePointIndex", [](S s) { s.polygons[0].points[0] = -1; }, kBad},
    {"ElementLayerIndex", [](S s) { s.elements[1].layerIndex = 2; }, kBad},
    {"ElementClassIndex", [](S s) { s.elements[0].classIndex = -1; }, kBad},
    {"ElementStoryIndex", [](S s) { s.elements[2].storyIndex = 1; }, kBad},
    {"LightElementIndex", [](S s) { s.lights[0].elementIndex = 3; }, kBad},
    {"CameraSetIndex", [](S s) { s.cameras[0].cameraSetIndex = 1; }, kBad},
    {"OldLightPositionPoint", [](S s) { s.lights[0].positionPoint = 8; }, kBad, 20010},
    {"OldLightColourPoint", [](S s) { s.lights[0].colourPoint = -2; }, kBad, 20012},
    {"OldLightTargetPoint", [](S s) { s.lights[0].targetPoint = 100; }, kBad, 20013},
    {"OldCameraPoint", [](S s) { s.cameras[0].targetPoint = 9; }, kBad, 20011},
    {"MoreMaterialBlocksThanShaders", [](S s) { s.shaderBlocks.resize(3); }, kBad},
    // Counts that cannot fit into the rest of the body.
    {"NegativeCount", [](S s) { s.countOverride[vf::kPointSection] = -1; }, kBad},
    {"HugeCount", [](S s) { s.countOverride[vf::kPointSection] = 0x7fffffff; }, kBad},
    {"HugeElementCount", [](S s) { s.countOverride[vf::kElementSection] = 0x10000000; }, kBad},
    {"HugeBlockCount", [](S s) { s.shaderBlocks[1].countOverride = 0x7fffffff; }, kBad},
    {"NegativeParamCount", [](S s) { s.lights[0].params.countOverride = -3; }, kBad},
    {"NegativePolygonCorners", Untouched, kBad, 20500, PatchSection(vf::kPolygonSection, 8, -1)},
    {"HugePolygonCorners", Untouched, kBad, 20500, PatchSection(vf::kPolygonSection, 8, 0x40000000)},
    {"NegativeUvwCorners", Untouched, kBad, 20500, PatchSection(vf::kUvwSection, 0, -5)},
    {"HugeUvwCorners", Untouched, kBad, 20500, PatchSection(vf::kUvwSection, 0, 0x40000000)},
    {"NegativeTableRows",
     [](S s) {
       vf::ParamDesc table = vf::ParamDesc::RealTable("C4D_A_B", 1, 1, {1.0});
       table.rows = -1;
       table.realCells.clear();
       s.lights[0].params.params.push_back(table);
     },
     kBad},
    {"HugeTable",
     [](S s) {
       vf::ParamDesc table = vf::ParamDesc::TextTable("C4D_A_B", 1, 1, {"x"});
       table.rows = 0x10000;
       table.columns = 0x10000;
       s.lights[0].params.params.push_back(table);
     },
     kBad},
    // Strings and C strings bounded by their buffers.
    {"EmptyStringLength", [](S s) { s.layers[1] = vf::Text::Raw("", 0); }, kBad},
    {"NegativeStringLength", [](S s) { s.layers[1] = vf::Text::Raw("abc", -3); }, kBad},
    {"StringAboveLongBuffer", [](S s) { s.layers[1] = std::string(1024, 'x'); }, kBad},
    {"StringAboveShortBuffer",
     [](S s) {
       s.stringMode = false;
       s.layers[1] = std::string(256, 'x');
     },
     kBad},
    // The file ends inside the body's last String: -100 in both string modes, not the host's
    // end-of-file code.
    {"ShortStringInLongMode",
     [](S s) {
       s.cameras.clear();
       s.cameraSets[0] = vf::Text::Raw("abc", 200);
     },
     kBad},
    {"ShortStringInShortMode",
     [](S s) {
       s.stringMode = false;
       s.cameras.clear();
       s.cameraSets[0] = vf::Text::Raw("abc", 200);
     },
     kBad},
    {"ParameterNameAboveItsField",
     [](S s) { s.lights[0].params.params.push_back(vf::ParamDesc::None(std::string(64, 'n'))); }, kBad},
    {"ParameterTextAboveItsField",
     [](S s) { s.lights[0].params.params.push_back(vf::ParamDesc::String("C4D_A_B", std::string(256, 't'))); }, kBad},
    {"CellTextAboveItsField",
     [](S s) {
       s.lights[0].params.params.push_back(vf::ParamDesc::TextTable("C4D_A_B", 1, 1, {std::string(300, 't')}));
     },
     kBad},
    // Pictures.
    {"PictureShorterThanItsSize", [](S s) { s.textures[0].sizeOverride = 1u << 20; }, LOADERRESULT::READ},
    // The size field follows the 32-byte name and the path "C:\textures\wood.jpg" (4 + 21 bytes);
    // this size ends the data inside the trailer.
    {"PictureRunningIntoTheTrailer", Untouched, kBad, 20500,
     [](Bytes& bytes, const vf::SceneLayout& layout) {
       const uint64_t sizeAt = layout.sectionStart[vf::kTextureSection] + 32 + 25;
       PutInt32(bytes, sizeAt, int32_t(layout.size - (sizeAt + 4) - 30));
     }},
    // Texture coordinates that do not pair with their polygons.
    {"UvwCornersDifferFromPolygon", [](S s) { s.uvws[1].corners.pop_back(); }, LOADERRESULT::UVW_MISMATCH},
    {"UvwTriangleForPentagon", [](S s) { s.uvws[2].corners.resize(3); }, LOADERRESULT::UVW_MISMATCH},
};

INSTANTIATE_TEST_SUITE_P(LoaderBadInput, LoaderFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The body may not reach into the trailer of the file's own version: a 20500 file whose last
// section ends 5 bytes into its 60-byte trailer is refused, also though it stays clear of the
// last 52 bytes.
TEST_F(LoaderTest, BodyRunningIntoTheTrailerGivesFileEnd)
{
  vf::SceneDesc desc = SmallScene(20500);
  desc.cameras.clear();
  desc.cameraSets = {std::string(30, 'v')};
  desc.countOverride[vf::kCameraSetSection] = 2;  // the second set reads the first count as its length
  desc.shaders.resize(1);
  desc.internalShaders.resize(1);
  desc.shaderBlocks.resize(1);
  for (vf::PolygonDesc& polygon : desc.polygons)
    polygon.shaderIndex = 0;
  OpenScene scene(desc);
  EXPECT_EQ(scene.InfoAndLoad(), LOADERRESULT::FILEEND);
  EXPECT_EQ(scene->cameraSetsRead, 2);
  EXPECT_EQ(scene->position, scene->length - 60 + 5);
}

// Truncating a valid file at any byte gives a result code, never a crash or a leak, whether
// the reader takes the file in large chunks or a few bytes at a time.
TEST_F(LoaderTest, TruncatedFilesFail)
{
  const std::vector<uint8_t> bytes = vf::WriteScene(SmallScene(20500));
  for (const Int chunk : {Int(cLoaderStream::kMaxChunkSize), Int(3)})
  {
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
      OpenScene scene(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
      scene->SetReadChunkSize(chunk);
      EXPECT_NE(scene.InfoAndLoad(), LOADERRESULT::OK) << cut << " bytes, chunks of " << chunk;
    }
  }
}

// Each allocation of the load in turn fails: the load reports -7 and Free releases the rest.
TEST_F(LoaderTest, EveryFailedAllocationGivesOutOfMemory)
{
  const std::vector<uint8_t> bytes = vf::WriteScene(SmallScene(20500));
  for (Int64 successes = 0;; ++successes)
  {
    ASSERT_LT(successes, 200) << "the load never succeeded";
    host::Reset();
    OpenScene scene(bytes);
    ASSERT_EQ(scene->ReadInfo(), LOADERRESULT::OK);
    host::FailAllocationsAfter(successes);
    const LoaderResult result = scene->Load();
    host::ClearAllocationFailure();
    if (result == LOADERRESULT::OK)
    {
      EXPECT_GT(successes, 10);
      break;
    }
    EXPECT_EQ(result, LOADERRESULT::OUTOFMEMORY) << successes;
    EXPECT_GE(host::OutOfMemoryErrors(), 1);
    scene->Free();
    EXPECT_EQ(host::LiveAllocations(), 1) << "only the file object stays, after " << successes;
  }
}
}  // namespace
