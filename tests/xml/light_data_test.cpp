// The light worker over the collector, the value helper and the gradient builder: a light made
// from its exported parameters carries every parameter of each channel it received, gradients
// come from presets or from indexed parameter groups, and bad values (wrong kinds, NaN, huge
// numbers, cycles of shader references) give a warning and the table default, never a crash or
// a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VARKO_import_XmlHelper.h"
#include "VARKO_import_XmlMap.h"
#include "VARKO_import_XmlShader.h"
#include "VARKO_import_c4d_LightData.h"
#include "host_testing.h"
#include "param_block_builder.h"

namespace
{
using namespace xml_test;
// Reference value for the angle checks: 45 degrees is expected as PI / 4, and 180 degrees as PI.
constexpr Float PI = 3.141592653589793;

// Each test starts from a reset host, a map and a helper at scale 2 with "/textures" as the
// texture folder. TearDown frees the light, the helper and the map in that order and only then
// counts live host allocations, so any object a test keeps without freeing fails the test there.
class LightDataTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    map.Init(2.0);
    helper = NewObj<cXmlHelper>(&map, 2.0, Filename("/textures"));
    // Cleared after the map and helper are set up, so lines they log cannot satisfy a Logged
    // check.
    host::ClearConsole();
  }
  void TearDown() override
  {
    BaseObject::Free(light);
    DeleteObj(helper);
    map.Free();
    EXPECT_EQ(host::LiveAllocations(), 0) << "host allocations leaked";
  }

  // Builds the light of the parameters and keeps it.
  void Build(const std::vector<ParamSpec>& specs)
  {
    // The 3 passed to cLightData shows up in the log as "Process light: 3". TakeLightObject hands
    // the light to the fixture, which frees it in TearDown or before a rebuild; data.Free then
    // releases the worker's own state.
    ParamBlockBuilder block(specs);
    cLightData data(helper, nullptr, block.block, 3);
    ASSERT_EQ(data.IsValid(), 1);
    data.BuildLight();
    light = data.TakeLightObject();
    data.Free();
    ASSERT_NE(light, nullptr);
  }

  // A nil GeData stands for "not stored", so comparing with GeData() checks that a parameter was
  // left unset.
  GeData Value(Int32 id) const
  {
    const GeData* stored = light->GetDataInstance()->GetDataPointer(id);
    return stored ? *stored : GeData();
  }

  // Null when nothing of gradient type is stored under the id.
  const Gradient* GradientOf(Int32 id) const
  {
    return static_cast<const Gradient*>(light->GetDataInstance()->GetCustomDataType(id, CUSTOMDATATYPE::GRADIENT));
  }

  // Exact whole-line match; a line logged with extra text does not count.
  Bool Logged(const std::string& line) const
  {
    const auto& lines = host::ConsoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  cXmlMap map;
  cXmlHelper* helper = nullptr;
  BaseObject* light = nullptr;
};

TEST_F(LightDataTest, ASpotLightAtScaleTwoCarriesEveryParameterOfTheChannelsItReceived)
{
  Build({Text("C4D_GEN_Type", "Spot"), Vec("C4D_GEN_Color", 1, 0.5, 0.25), Real("C4D_DET_OuterAngle", 45),
         Real("C4D_DET_AreaX", 1.5), Real("C4D_DET_Unknown", 3), Real("C4D_XYZ_Size", 2), Real("C4D_VER_MAIN", 26),
         Real("C4D_VER_SUB", 1)});

  EXPECT_EQ(light->GetType(), Olight);
  const std::vector<std::pair<Int32, GeData>> expected = {
      // GEN: the exported values, and the defaults of the rest
      {90002, GeData(Int32(1))},
      {90000, GeData(Vector(1, 0.5, 0.25))},
      {90001, GeData(1.0)},
      {90003, GeData(Int32(0))},
      {90004, GeData(Int32(0))},
      {90009, GeData(Int32(0))},
      {90015, GeData(Int32(0))},
      {100018, GeData(Int32(1))},
      {100019, GeData(Int32(1))},
      {90034, GeData(Int32(1))},
      // DET: the angle in radians and unscaled, the area scaled; the other distances are the
      // defaults scaled by 2
      {90018, GeData(Int32(1))},
      {90010, GeData(0.0)},
      {90011, GeData(PI / 4)},
      {90022, GeData(1.0)},
      {90021, GeData(0.0)},
      {100020, GeData(Int32(0))},
      {100015, GeData(Int32(1))},
      {100010, GeData(3.0)},
      {100011, GeData(4.0)},
      {100012, GeData(4.0)},
      {100016, GeData(Int32(40))},
      {100007, GeData(Int32(0))},
      {100021, GeData(Int32(0))},
      {100022, GeData(Int32(0))},
      {100032, GeData(Int32(1))},
      {100028, GeData(1.0)},
      {90014, GeData(Int32(0))},
      {100024, GeData(PI / 360)},
      {100017, GeData(Int32(0))},
      {100029, GeData(Int32(0))},
      {100023, GeData(PI)},
      {90024, GeData(0.0)},
      {90025, GeData(10.0)},
      {90019, GeData(Int32(0))},
      {90027, GeData(Int32(0))},
      {90028, GeData(Int32(0))},
      {90029, GeData(0.0)},
      {90030, GeData(0.2)},
      {90031, GeData(1.8)},
      {90032, GeData(2.0)},
  };
  // The streamed id names the failing entry, since all entries run through the same line.
  for (const auto& [id, value] : expected)
    EXPECT_EQ(Value(id), value) << id;
  // 10 GEN, 31 DET: the DET colour is the gradient of the preset; no other channel reached the light.
  EXPECT_EQ(light->GetDataInstance()->GetCount(), 41);
  const Gradient* gradient = GradientOf(100025);
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(gradient->GetKnotCount(), 2);
  // The preset gradient has two white knots, at positions 0 and 1, with bias 0.5 and interpolation
  // 2.
  for (Int32 i = 0; i < 2; ++i)
  {
    const GradientKnot knot = gradient->GetKnot(i);
    EXPECT_EQ(knot.col, Vector(1, 1, 1));
    EXPECT_EQ(knot.brightness, 1.0);
    EXPECT_EQ(knot.pos, Float(i));
    EXPECT_EQ(knot.bias, 0.5);
    EXPECT_EQ(knot.interpolation, 2);
  }
  EXPECT_TRUE(Logged("Process light: 3"));
  EXPECT_TRUE(Logged("Error: Cannot find LightParam: UNKNOWN"));
  EXPECT_TRUE(Logged("Error: Cannot find LightChannel: XYZ"));
}

// With only version entries no channel reaches the light, so nothing is stored and GetParameter
// reads the host default, an omni light.
TEST_F(LightDataTest, ABlockOfOnlyVersionsGivesALightWithTheHostDefaults)
{
  Build({Real("C4D_VER_MAIN", 26), Real("C4D_VER_SUB", 2)});
  EXPECT_EQ(light->GetDataInstance()->GetCount(), 0);
  GeData type;
  light->GetParameter(DescID(LIGHT_TYPE), type);
  EXPECT_EQ(type, GeData(Int32(LIGHT_TYPE_OMNI)));
}

// Shader-typed values: what the DET colour (100025) of the light holds, and what is logged.
struct ShaderCase
{
  // Used by the lambda at the end of the instantiation as the test name, so it must be unique and
  // fit for a test name.
  const char* name;
  std::vector<ParamSpec> params;
  Int32 knots;  // -1: no gradient set
  // Every line here must be in the console; other lines may appear as well.
  std::vector<std::string> logged;
};

// Reuses the LightDataTest setup and teardown for each ShaderCase.
class ShaderReferenceTest : public LightDataTest, public ::testing::WithParamInterface<ShaderCase>
{
};

TEST_P(ShaderReferenceTest, TheColourGradientFollowsItsReference)
{
  Build(GetParam().params);
  const Gradient* gradient = GradientOf(100025);
  if (GetParam().knots < 0)
    EXPECT_EQ(gradient, nullptr);
  else
  {
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->GetKnotCount(), GetParam().knots);
  }
  for (const std::string& line : GetParam().logged)
    EXPECT_TRUE(Logged(line)) << line;
}

// DET_Color "1" names the index group GradientRGB_Knots_1, whose comma list names knot groups. In
// IndexGroup, "2,3,9" gives two knots because group 9 has no parameters and is then looked up as a
// preset name, which fails. A list of two roots, an empty value, an unknown preset or a knot named
// as the root all leave 100025 unset. Cycles are refused at the reference, and the gradient keeps
// one knot.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderReferenceTest,
    ::testing::Values(
        ShaderCase{"DefaultPreset", {Real("C4D_DET_UseInner", 0)}, 2, {}},
        ShaderCase{"IndexGroup",
                   {Text("C4D_DET_Color", "1"), Text("C4D_GradientRGB_Knots_1", "2,3,9"),
                    Vec("C4D_GKRGB_Color_2", 1, 0, 0), Real("C4D_GKRGB_Position_2", 0.25),
                    Real("C4D_GKRGB_Position_3", 0.75)},
                   2,
                   {"Error: Cannot find Default: 9"}},
        ShaderCase{"CommaList",
                   {Text("C4D_DET_Color", "LightGRRGB,LightGRRGB")},
                   -1,
                   {"Error: Wrong root shader count: DET_COLOR 2"}},
        ShaderCase{"EmptyValue",
                   {Text("C4D_DET_Color", "")},
                   -1,
                   {"Warning: Not found GetXmlValue: 'C4D_DET_COLOR'", "Error: Not found shader in tree: ",
                    "Error: Cannot set shader: ''", "Error: Cannot set shader: DET_COLOR "}},
        ShaderCase{"UnknownPreset", {Text("C4D_DET_Color", "Rainbow")}, -1, {"Error: Cannot find Default: Rainbow"}},
        ShaderCase{"KnotInsteadOfGradient",
                   {Text("C4D_DET_Color", "LightGRRGBKnots1")},
                   -1,
                   {"Error: Shader without allocation: GKRGB 'LightGRRGBKnots1'"}},
        ShaderCase{"SelfReference",
                   {Text("C4D_DET_Color", "1"), Text("C4D_GradientRGB_Knots_1", "1")},
                   1,
                   {"Error: Shader reference cycle refused: 1", "Error: ShaderRoot is not GradientKnot: GRADIENTRGB"}},
        ShaderCase{"MutualReference",
                   {Text("C4D_DET_Color", "1"), Text("C4D_GradientRGB_Knots_1", "2"),
                    Text("C4D_GradientRGB_Knots_2", "1")},
                   1,
                   {"Error: Shader reference cycle refused: 1", "Error: ShaderRoot is not GradientKnot: GRADIENTRGB"}}),
    [](const ::testing::TestParamInfo<ShaderCase>& info) { return std::string(info.param.name); });

// "Linear" is stored as interpolation 4. The infinite bias is refused and the default 0.5 stands.
// RADIUS is not a known knot parameter, so it is logged and skipped.
TEST_F(LightDataTest, IndexedKnotsKeepTheirValuesAndTheirInterpolation)
{
  Build({Text("C4D_DET_Color", "1"), Text("C4D_GradientRGB_Knots_1", "2"), Vec("C4D_GKRGB_Color_2", 1, 0.5, 0),
         Real("C4D_GKRGB_Position_2", 0.25), Text("C4D_GKRGB_Interpol_2", "Linear"), Real("C4D_GKRGB_Bias_2", std::numeric_limits<Float>::infinity()),
         Real("C4D_GKRGB_Radius_2", 1)});
  const Gradient* gradient = GradientOf(100025);
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(gradient->GetKnotCount(), 1);
  const GradientKnot knot = gradient->GetKnot(0);
  EXPECT_EQ(knot.col, Vector(1, 0.5, 0));
  EXPECT_EQ(knot.pos, 0.25);
  EXPECT_EQ(knot.brightness, 1.0);
  EXPECT_EQ(knot.bias, 0.5);
  EXPECT_EQ(knot.interpolation, 4);
  EXPECT_TRUE(Logged("Warning: Not found GetXmlValue: 'C4D_GKRGB_BIAS'"));
  EXPECT_TRUE(Logged("Error: not found ShaderParam: 'GKRGB'-'RADIUS'"));
}

// A chain of index groups where each names the next twice: reusing built roots keeps the work
// linear (without reuse this would take 2^40 steps), and the nesting limit ends the chain.
TEST_F(LightDataTest, LongAndBranchingReferenceChainsEndQuickly)
{
  // Group i lists group i + 1 twice, so without reuse of built roots the work would double at each
  // of the 40 levels.
  std::vector<ParamSpec> specs = {Text("C4D_DET_Color", "1")};
  for (int i = 1; i <= 40; ++i)
    specs.push_back(Text("C4D_GradientRGB_Knots_" + std::to_string(i),
                         std::to_string(i + 1) + "," + std::to_string(i + 1)));
  Build(specs);
  EXPECT_NE(GradientOf(100025), nullptr);
  // The chain is cut at depth 33, yet the gradient of the groups above the cut is still set.
  EXPECT_TRUE(Logged("Error: Shader nesting too deep, refused: 33"));
}

// Each value is refused and the table default stands. 1e20 does not fit Int32, so the samples stay
// 40. A NaN flag is refused. AreaX is infinite, and AreaY 1e308 would overflow when scaled by 2,
// so both stay 4.0. A 1 by 2 table is no colour, and a Real is no value for the text-typed Type.
// Text for the Real-typed Intensity is refused too. The malformed names (NaN version,
// nothing-typed, lower-case prefix, extra or numeric suffix) are refused as parameters, and the
// last expected line carries no name.
TEST_F(LightDataTest, ValuesThatAreNotNumbersOrDoNotFitAreRefusedAndTheDefaultsStand)
{
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  const Float inf = std::numeric_limits<Float>::infinity();
  Build({Real("C4D_DET_Samples", 1e20), Real("C4D_DET_UseInner", nan), Real("C4D_DET_AreaX", inf),
         Real("C4D_DET_AreaY", 1e308), Table("C4D_GEN_Color", 1, 2, {0.1, 0.2}), Real("C4D_GEN_Type", 1),
         Text("C4D_GEN_Intensity", "bright"), Real("C4D_VER_MAIN", nan), Nothing("C4D_GEN_Diffuse"),
         Real("c4d_GEN_Specular", 0), Real("C4D_GEN_Visibility_x_y", 0), Real("C4D_GEN_ShadowType_0", 1)});
  EXPECT_EQ(Value(100016), GeData(Int32(40)));
  EXPECT_EQ(Value(90018), GeData(Int32(1)));
  EXPECT_EQ(Value(100010), GeData(4.0));
  EXPECT_EQ(Value(100011), GeData(4.0));
  EXPECT_EQ(Value(90000), GeData(Vector(1, 1, 1)));
  EXPECT_EQ(Value(90002), GeData(Int32(0)));
  EXPECT_EQ(Value(90001), GeData(1.0));
  for (const char* line : {"Warning: Not found GetXmlValue: 'C4D_DET_SAMPLES'",
                           "Warning: Not found GetXmlValue: 'C4D_DET_USEINNER'",
                           "Warning: Not found GetXmlValue: 'C4D_DET_AREAX'",
                           "Warning: Not found GetXmlValue: 'C4D_DET_AREAY'",
                           "Warning: Not found GetXmlValue: 'C4D_GEN_COLOR'",
                           "Warning: Not found GetXmlValue: 'C4D_GEN_TYPE'",
                           "Warning: Not found GetXmlValue: 'C4D_GEN_INTENSITY'",
                           "Warning: Parameter not valid: C4D_VER_MAIN",
                           "Warning: Parameter not valid: C4D_GEN_DIFFUSE",
                           "Warning: Parameter not valid: "})
    EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(LightDataTest, ThePhotometricFileIsTheFilePartOfItsTextInTheTextureFolder)
{
  // Without the import's attribute support no file is provided: the light still names the
  // file, by the file part of the text only, inside the texture folder.
  const struct
  {
    const char* text;
    GeData expected;
  } cases[] = {
      {"../../etc/passwd", GeData(Filename("/textures") + Filename("passwd"))},
      {"C:\\ies\\lamp.ies", GeData(Filename("/textures") + Filename("lamp.ies"))},
      {"x/..", GeData()},  // no usable file part: no file
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Frees the previous case's light before the rebuild, and TearDown frees the last one.
    BaseObject::Free(light);
    Build({Text("C4D_PHO_File", c.text), Real("C4D_PHO_UseIES", 1)});
    EXPECT_EQ(Value(LIGHT_PHOTOMETRIC_FILE), c.expected);
    EXPECT_EQ(Value(LIGHT_PHOTOMETRIC_DATA), GeData(Int32(1)));
  }
}

// The first argument of GetXmlValue selects the conversion. Kind 1 truncates toward zero (2.9 to
// 2, -2.9 to -2). Kind 7 turns degrees into radians (180 to PI). Kind 4 scales by 2 (2.9 to 5.8).
// Kind 11 takes the first three cells of the 3 by 4 table scaled by 2, giving (2, 4, 6). Kind 13
// keeps the file part in the texture folder, or falls back to a plain string with a warning.
TEST(XmlHelperTest, ConversionsFollowTheKindOfTheMappedParameter)
{
  host::Reset();
  cXmlHelper helper(nullptr, 2.0, Filename("/tex"));
  ParamBlockBuilder block({Real("C4D_A_B", 2.9), Real("C4D_A_C", -2.9), Real("C4D_A_D", 180),
                           Table("C4D_A_E", 3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                           Text("C4D_PHO_FILE", "C:\\ies\\lamp.ies"), Text("C4D_SHIMAGE_FILE", "x/.."),
                           Text("C4D_A_F", "name.txt"), Table("C4D_A_G", 2, 0, {1, 2})});
  const AcParam* p = block.block.params;
  GeData out;
  EXPECT_EQ(helper.GetXmlValue(1, p[0], out), 1);
  EXPECT_EQ(out, GeData(Int32(2)));
  EXPECT_EQ(helper.GetXmlValue(2, p[1], out), 1);
  EXPECT_EQ(out, GeData(Int32(-2)));
  EXPECT_EQ(helper.GetXmlValue(7, p[2], out), 1);
  EXPECT_EQ(out, GeData(PI));
  EXPECT_EQ(helper.GetXmlValue(4, p[0], out), 1);
  EXPECT_EQ(out, GeData(5.8));
  EXPECT_EQ(helper.GetXmlValue(11, p[3], out), 1);
  EXPECT_EQ(out, GeData(Vector(2, 4, 6)));
  EXPECT_EQ(helper.GetXmlValue(13, p[4], out), 1);
  EXPECT_EQ(out, GeData(Filename("/tex") + Filename("lamp.ies")));
  // Reset so that IsNil shows the failing call left the output untouched.
  out = GeData();
  EXPECT_EQ(helper.GetXmlValue(13, p[5], out), 0);
  EXPECT_TRUE(out.IsNil());
  EXPECT_EQ(helper.GetXmlValue(13, p[6], out), 1);
  EXPECT_EQ(out, GeData(String("name.txt")));
  // Reset again: after the three failing calls (a table without columns, a Real for kind 12, and
  // kind 14) the output must still be nil.
  out = GeData();
  EXPECT_EQ(helper.GetXmlValue(12, p[7], out), 0);
  EXPECT_EQ(helper.GetXmlValue(12, p[0], out), 0);
  EXPECT_EQ(helper.GetXmlValue(14, p[0], out), 0);
  EXPECT_TRUE(out.IsNil());
  // Of these two ids, only 1001 counts as a shader type.
  EXPECT_FALSE(cXmlHelper::IsShaderType(1000));
  EXPECT_TRUE(cXmlHelper::IsShaderType(1001));
  EXPECT_FALSE(cXmlHelper::IsEnumType(100));
  EXPECT_FALSE(cXmlHelper::IsEnumType(1000));
  // An empty string or a non-string value gives -1 and a warning.
  EXPECT_EQ(helper.GetEnumValue(VersionKey(), 201, GeData(String())), -1);
  EXPECT_EQ(helper.GetEnumValue(VersionKey(), 201, GeData(1.0)), -1);
  const std::vector<std::string> expected = {
      "Warning: Not found GetXmlValue: 'C4D_SHIMAGE_FILE'", "Warning: String value set: 'C4D_A_F' 'name.txt'",
      "Warning: Not found GetXmlValue: 'C4D_A_G'",          "Warning: Not found GetXmlValue: 'C4D_A_B'",
      "Warning: Not found GetXmlValue: 'C4D_A_B'",          "Warning: Enum value is empty:",
      "Warning: Enum value is not string:"};
  // The whole console is compared in order, so an extra, missing or reordered warning fails. The
  // two A_B lines come from the kind 12 and kind 14 calls on p[0].
  EXPECT_EQ(host::ConsoleLines(), expected);
}
}  // namespace
