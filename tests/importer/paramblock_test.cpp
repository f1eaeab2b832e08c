// Parameter blocks: name splitting, the value of every parameter type, material and light blocks.
#include <cstring>

#include "VARKO_import_c4d_ParamBlock.h"
#include "loader_test_support.h"

namespace
{
using namespace loader_test;

// Blocks read from a scene file: a fresh host per test and no host allocation left behind.
using ParamBlockFileTest = LoaderTest;

// One row of the split table: the input name, whether the split should succeed, and the group,
// param, key and index the AcParam should hold afterwards. Refused rows expect every part empty
// and index 0.
struct SplitCase
{
  const char* name;
  bool valid;
  const char* group;
  const char* param;
  const char* key;
  Int64 index;
};

// Each row runs SplitParamName on a zeroed AcParam. A name is accepted only with the exact
// upper-case "C4D" prefix and three or four underscore-separated parts, and the parts come back
// upper-cased. For example, "C4D_shimage_file_2" gives group "SHIMAGE", key "C4D_SHIMAGE_FILE" and
// index 2. "C4D_a_b_1_2" has five parts and is refused, and so is "c4d_shimage_file" because of
// its lower-case prefix. An empty group, as in "C4D__b", is still accepted.
TEST(ParamBlockTest, SplitsNamesOfThreeOrFourPartsStartingWithC4D)
{
  const SplitCase cases[] = {
      {"C4D_shimage_file_2", true, "SHIMAGE", "FILE", "C4D_SHIMAGE_FILE", 2},
      {"C4D_VER_MAIN", true, "VER", "MAIN", "C4D_VER_MAIN", 0},
      {"C4D_chsize_angle_x", true, "CHSIZE", "ANGLE", "C4D_CHSIZE_ANGLE", 0},  // the host's conversion gives 0
      {"C4D__b", true, "", "B", "C4D__B", 0},
      {"C4D_caf\xC3\xA9_d\xC3\xA9", true, "CAF\xC3\x89", "D\xC3\x89", "C4D_CAF\xC3\x89_D\xC3\x89", 0},
      {"c4d_shimage_file", false, "", "", "", 0},
      {"C4D_shimage", false, "", "", "", 0},
      {"C4D_a_b_1_2", false, "", "", "", 0},
      {"XYZ_a_b", false, "", "", "", 0},
      {"", false, "", "", "", 0},
  };
  for (const SplitCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Zeroed first, so the empty-string expectations for refused names hold whether or not
    // SplitParamName writes the fields.
    AcParam param = {};
    EXPECT_EQ(SplitParamName(String(c.name), param), c.valid);
    EXPECT_EQ(param.valid, c.valid ? 1 : 0);
    // The prefix field is filled only when the split succeeds.
    EXPECT_STREQ(param.prefix, c.valid ? "C4D" : "");
    EXPECT_STREQ(param.group, c.group);
    EXPECT_STREQ(param.param, c.param);
    EXPECT_STREQ(param.key, c.key);
    EXPECT_EQ(param.index, c.index);
  }
}

// A 100-character group is cut to 63 characters in the group field. The key is cut to 63
// characters in all: the 4 characters of "C4D_" plus 59 of the group.
TEST(ParamBlockTest, LongPartsAreCutToTheirFields)
{
  AcParam param = {};
  const std::string group(100, 'g');
  ASSERT_TRUE(SplitParamName(String(("C4D_" + group + "_p").c_str()), param));
  EXPECT_EQ(std::string(param.group), std::string(63, 'G'));
  EXPECT_EQ(std::string(param.key), "C4D_" + std::string(59, 'G'));
}

// A light's block with every parameter type, read as the file stores it.
TEST_F(ParamBlockFileTest, ReadsEveryParameterType)
{
  // The same block is read from a file storing doubles and from one storing singles. The values
  // 0.5, 0.25 and 0.75 are exact in both widths, so EXPECT_EQ can compare them directly.
  for (bool doubles : {true, false})
  {
    SCOPED_TRACE(doubles ? "double" : "single");
    vf::SceneDesc desc = SmallScene(20500, doubles);
    // "Other_table" lacks the "C4D" prefix. That makes it the one name of the six that is not
    // valid, and its explicit type 9 lets the test check that the type is kept anyway.
    desc.lights[0].params.params = {
        vf::ParamDesc::None("C4D_LIGHT_NONE"),
        vf::ParamDesc::Real("C4D_LIGHT_BRIGHTNESS_1", 0.5),
        vf::ParamDesc::String("C4D_SHIMAGE_FILE", "wood.jpg"),
        vf::ParamDesc::RealTable("C4D_LIGHT_COLOR", 2, 0, {0.25, 0.75}),
        vf::ParamDesc::TextTable("C4D_LIGHT_NAMES", 1, 3, {"a", "bb", "ccc"}),
        vf::ParamDesc::RealTable("Other_table", 2, 2, {1, 2, 3, 4}, 9),
    };
    OpenScene scene(desc);
    ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
    const AcParamBlock& block = scene->lights[0].parameters;
    ASSERT_EQ(block.paramCount, 6);
    // validCount counts only the parameters whose names split, here 6 - 1 = 5.
    EXPECT_EQ(block.validCount, 5);
    // A light's block has no material id and no name; those are filled for material blocks only.
    EXPECT_EQ(block.materialParamId, 0);
    EXPECT_STREQ(block.name, "");
    const AcParam* p = block.params;

    // A NONE parameter gets no cell array.
    EXPECT_EQ(p[0].type, ACPARAMTYPE::NONE);
    EXPECT_EQ(p[0].cells, nullptr);
    EXPECT_STREQ(p[1].name, "C4D_LIGHT_BRIGHTNESS_1");
    // The trailing "_1" of the name becomes the index.
    EXPECT_EQ(p[1].index, 1);
    EXPECT_EQ(p[1].value, 0.5);
    EXPECT_STREQ(p[2].key, "C4D_SHIMAGE_FILE");
    EXPECT_STREQ(p[2].text, "wood.jpg");

    ASSERT_EQ(AcParamCellCount(p[3]), 2);  // 2 rows, no columns: one cell per row
    EXPECT_EQ(p[3].cells[0].value, 0.25);
    EXPECT_EQ(p[3].cells[1].value, 0.75);
    // A cell of a real table reads with empty text.
    EXPECT_STREQ(p[3].cells[1].text, "");

    // A text table of 1 row and 3 columns gives 3 cells, and its cells read as value 0.0.
    ASSERT_EQ(AcParamCellCount(p[4]), 3);
    EXPECT_STREQ(p[4].cells[0].text, "a");
    EXPECT_STREQ(p[4].cells[2].text, "ccc");
    EXPECT_EQ(p[4].cells[2].value, 0.0);

    // A parameter whose name is refused still keeps its type and its cells: 2 rows × 2 columns
    // give 4 cells.
    EXPECT_EQ(p[5].valid, 0);
    EXPECT_EQ(p[5].type, 9);
    ASSERT_EQ(AcParamCellCount(p[5]), 4);
    EXPECT_EQ(p[5].cells[3].value, 4.0);
  }
}

// Material blocks in c4dBlocks take their name from the matching shader and their materialParamId
// from the header.
TEST_F(ParamBlockFileTest, MaterialBlocksCarryTheirShaderNameAndTheHeaderId)
{
  vf::SceneDesc desc = SmallScene(20500);
  desc.shaders[1].name = std::string(1000, 'm');  // longer names are cut to the 2048-byte field
  desc.shaders[0].name = "Holz \xC3\xA4";
  OpenScene scene(desc);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  EXPECT_STREQ(scene->c4dBlocks[0].name, "Holz \xC3\xA4");
  EXPECT_EQ(scene->c4dBlocks[0].materialParamId, 77);
  EXPECT_EQ(scene->c4dBlocks[0].validCount, 2);
  // 1000 characters fit the field, so the name survives whole.
  EXPECT_EQ(std::strlen(scene->c4dBlocks[1].name), 1000u);
  // An empty block has no parameter array.
  EXPECT_EQ(scene->c4dBlocks[1].paramCount, 0);
  EXPECT_EQ(scene->c4dBlocks[1].params, nullptr);
}

// The second light copies the first and adds a text table, so Free has to release text cells as
// well as real ones. The whole lights and c4dBlocks arrays must then be nulled.
TEST_F(ParamBlockFileTest, FreeReleasesEveryParameterTable)
{
  vf::SceneDesc desc = SmallScene(20500);
  desc.lights.push_back(desc.lights[0]);
  desc.lights[1].params.params.push_back(vf::ParamDesc::TextTable("C4D_A_B", 2, 1, {"x", "y"}));
  OpenScene scene(desc);
  ASSERT_EQ(scene.InfoAndLoad(), LOADERRESULT::OK);
  scene->Free();
  EXPECT_EQ(scene->lights, nullptr);
  EXPECT_EQ(scene->c4dBlocks, nullptr);
  EXPECT_EQ(host::LiveAllocations(), 1);  // the file object only
}
}  // namespace
