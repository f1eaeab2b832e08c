// The mapping tables: the banner of a fresh map and nothing else, the shape of the built-in
// tables, look-ups from their rows, the normalisation of defaults by the creators, and the
// refusals of the creators and look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VARKO_import_XmlMap.h"
#include "host_testing.h"

namespace
{
// Lets angle defaults be written as fractions of pi, so PI / 6 and PI / 360 below compare exactly
// against the stored defaults.
constexpr Float PI = 3.141592653589793;
// The only version key a fresh map holds, with main 0 and sub 0; every built-in table sits under
// it.
const String ALL("ALL");

// Each test starts from a reset host and ends by freeing the map and requiring zero live host
// allocations, so any test that leaks fails in TearDown.
class XmlMapTest : public ::testing::Test
{
protected:
  // Resets the host harness so the allocation and console checks see only this test's own
  // activity.
  void SetUp() override { host::Reset(); }
  void TearDown() override
  {
    // Runs even when the test has already freed the map; the last test shows that a second Free
    // leaves the map empty.
    map.Free();
    EXPECT_EQ(host::LiveAllocations(), 0) << "host allocations leaked";
  }

  // Clears the console after Init, so the banner is gone and tests compare only the lines their
  // own calls log; the default scale of 1.0 leaves distance defaults as the tables give them.
  void Init(Float scale = 1.0)
  {
    map.Init(scale);
    host::ClearConsole();
  }

  // Looks a light parameter up under ALL; a miss records a failure but returns an empty static
  // entry, so the following expectations still run instead of reading through a null pointer.
  const XmlParam& Param(const char* channel, const char* name)
  {
    const XmlParam* param = map.FindLightParam(ALL, String(channel), String(name));
    EXPECT_NE(param, nullptr) << channel << " " << name;
    static const XmlParam missing;
    return param ? *param : missing;
  }

  cXmlMap map;
};

// Reads count from any of the version-keyed tables; each is expected to hold exactly one entry,
// the one under ALL.
template <typename Map>
Int32 CountEntries(const Map& map)
{
  return Int32(map.count);
}

TEST_F(XmlMapTest, AFreshMapLogsOnlyItsBannerAndHoldsTheBuiltInTablesUnderAll)
{
  // Calls map.Init directly rather than the fixture's Init, so the banner stays in the console to
  // be compared.
  map.Init(1.0);
  const std::vector<std::string> banner = {"-------------------------------------------", "       Xml Mapper",
                                           "-------------------------------------------", ""};
  EXPECT_EQ(host::ConsoleLines(), banner);

  ASSERT_EQ(map.versionKeys.count, 1);
  EXPECT_EQ(map.versionKeys.items[0]->main, 0);
  EXPECT_EQ(map.versionKeys.items[0]->sub, 0);
  EXPECT_EQ(map.versionKeys.items[0]->key, ALL);
  for (Int32 count : {CountEntries(map.enumMap), CountEntries(map.lightChannelMap), CountEntries(map.shaderMapInt),
                      CountEntries(map.shaderMapStr), CountEntries(map.defaultMap)})
    EXPECT_EQ(count, 1);
  // Unlike the other tables, defaultChannelMap starts with no entry at all, not even one for ALL.
  EXPECT_EQ(map.defaultChannelMap.count, 0u);

  // Walks every enumeration under ALL and sums the values each one holds.
  Int32 enums = 0;
  Int32 values = 0;
  map.enumMap.Find(ALL)->value.ForEach([&](const auto& node) {
    ++enums;
    values += Int32(node.value.values.count);
  });
  EXPECT_EQ(enums, 14);
  EXPECT_EQ(values, 112);  // 110 rows and the two names entered again without their blank

  // Eight channels hold 112 parameter rows between them.
  Int32 channels = 0;
  Int32 params = 0;
  map.lightChannelMap.Find(ALL)->value.ForEach([&](const auto& node) {
    ++channels;
    params += Int32(node.value.params.count);
  });
  EXPECT_EQ(channels, 8);
  EXPECT_EQ(params, 112);

  // Three presets hold 11 values: the gradient preset holds one (KNOTS) and each of its two knot
  // presets holds five, so 1 + 5 + 5 = 11.
  EXPECT_EQ(map.shaderMapStr.Find(ALL)->value.count, 3u);
  const DefaultByName& presets = map.defaultMap.Find(ALL)->value.presets;
  EXPECT_EQ(presets.count, 3u);
  Int32 presetValues = 0;
  presets.ForEach([&](const auto& node) { presetValues += node.value.params.count; });
  EXPECT_EQ(presetValues, 11);
}

TEST_F(XmlMapTest, EnumerationValuesAreFoundInAnyCaseAndWithoutTheirBlank)
{
  Init();
  struct Case
  {
    Int32 enumId;
    const char* name;
    Int32 value;
  };
  // Lookups ignore case and the blank, and they are made per enumeration id: "Custom" gives 8 in
  // 210 and 1 in 211 and 212, and "Inverse Volumetric" and "InverseVolumetric" both give 3.
  const Case cases[] = {
      {210, "Custom", 8},          {201, "ies", 9},           {201, "Omni", 0},           {202, "Inverse Volumetric", 3},
      {202, "InverseVolumetric", 3}, {101, "linear knot", 3}, {101, "LINEARKNOT", 3},     {205, "InverseSquare", 10},
      {206, "lx", 2},              {211, "Candle", 23},       {211, "Custom", 1},         {212, "Sun2", 16},
      {212, "Custom", 1},          {213, "LightColor", 2},    {203, "ObjectSpline", 6},   {209, "WavyTurbulence", 3},
  };
  for (const Case& c : cases)
  {
    const EnumValue* value = map.FindEnumValue(ALL, c.enumId, String(c.name));
    ASSERT_NE(value, nullptr) << c.enumId << " " << c.name;
    EXPECT_EQ(value->value, c.value) << c.enumId << " " << c.name;
    EXPECT_TRUE(value->data.IsNil());
  }
  // Successful lookups log nothing.
  EXPECT_TRUE(host::ConsoleLines().empty());

  // Candle exists in 211 but not in 212, so the id matters. A missing name or enumeration logs an
  // Error, while an unknown version key logs a Fatal.
  EXPECT_EQ(map.FindEnumValue(ALL, 212, String("Candle")), nullptr);
  EXPECT_EQ(map.FindEnumValue(ALL, 300, String("None")), nullptr);
  EXPECT_EQ(map.FindEnumValue(String("V1"), 201, String("Omni")), nullptr);
  const std::vector<std::string> expected = {"Error: Cannot find Channel Enum: 212 Candle",
                                             "Error: Cannot find Channel Enum: 300 None", "Fatal: Missing EnumMap: V1"};
  EXPECT_EQ(host::ConsoleLines(), expected);
}

TEST_F(XmlMapTest, LightParametersCarryTheirIdsKindsAndDefaults)
{
  Init();
  struct Case
  {
    const char* channel;
    const char* name;
    Int32 c4dId;
    Int32 type;
    GeData defaultValue;
  };
  // The type values 201, 206, 209 and 210 match enumeration ids above, and those rows hold a
  // string default naming a value. Both COLOR rows of type 1002 default to the gradient preset
  // name LIGHTGRRGB.
  const Case cases[] = {
      {"GEN", "TYPE", 90002, 201, GeData(String("OMNI"))},
      {"GEN", "COLOR", 90000, 12, GeData(Vector(1, 1, 1))},
      {"GEN", "NOIILUMINATION", 90009, 1, GeData(Int32(0))},
      {"GEN", "GIILLUMINATION", 90034, 1, GeData(Int32(1))},
      {"DET", "OUTERANGLE", 90011, 7, GeData(PI / 6)},
      {"DET", "INFINITANGLE", 100024, 7, GeData(PI / 360)},
      {"DET", "COLOR", 100025, 1002, GeData(String("LIGHTGRRGB"))},
      {"DET", "FARTO", 90032, 4, GeData(1.0)},
      {"VIS", "COLOR", 100026, 1002, GeData(String("LIGHTGRRGB"))},
      {"VIS", "RELATIVESCALE", 70028, 10, GeData(Vector(1, 1, 1))},
      {"PHO", "FILE", 90036, 13, GeData(String())},
      {"PHO", "UNIT", 90037, 206, GeData(String("CD"))},
      {"CAU", "OUTERDISTANCE", 91008, 4, GeData(10.0)},
      {"NOI", "TYPE", 60000, 209, GeData(String("SOFTTURBULENCE"))},
      {"SHA", "SHADOWMAPSIZE", 1002, 210, GeData(String("250"))},
      {"SHA", "PARALELLWIDTH", 50002, 4, GeData(5.0)},
      {"SHA", "MINSSMPLES", 100005, 2, GeData(Int32(8))},
      {"SHA", "MAXSSMPLES", 100006, 2, GeData(Int32(100))},
      {"LEN", "REFLEXDISTANTSCALE", 80012, 1, GeData(Int32(0))},
  };
  for (const Case& c : cases)
  {
    const XmlParam& param = Param(c.channel, c.name);
    EXPECT_EQ(param.c4dId, c.c4dId) << c.channel << " " << c.name;
    EXPECT_EQ(param.type, c.type) << c.channel << " " << c.name;
    EXPECT_EQ(param.defaultValue, c.defaultValue) << c.channel << " " << c.name;
    // After Init no row carries a value or a source shader yet.
    EXPECT_TRUE(param.value.IsNil());
    EXPECT_EQ(param.sourceShaderId, 0);
  }
}

TEST_F(XmlMapTest, DistanceDefaultsAreScaledOnceAndAnglesAndRelativeScalesAreNot)
{
  // At scale 2.0, AREAX, ABSBIAS and VISIBILITYSCALE come out scaled. OUTERANGLE stays pi/6 and
  // RELATIVESCALE stays (1,1,1), the same as at scale 1 above.
  Init(2.0);
  EXPECT_EQ(Param("DET", "AREAX").defaultValue, GeData(4.0));
  EXPECT_EQ(Param("SHA", "ABSBIAS").defaultValue, GeData(0.04));
  EXPECT_EQ(Param("NOI", "VISIBILITYSCALE").defaultValue, GeData(Vector(2, 2, 2)));
  EXPECT_EQ(Param("DET", "OUTERANGLE").defaultValue, GeData(0.5235987755982988));
  EXPECT_EQ(Param("VIS", "RELATIVESCALE").defaultValue, GeData(Vector(1, 1, 1)));

  // One default handed to several rows is normalised per row and stays the caller's own.
  LightChannel* channel = map.CreateLightChannel(&map.lightChannelMap.Find(ALL)->value, String("Extra"));
  // Both type-4 rows get 3.0 * 2.0 = 6.0, while shared itself still reads 3.0, so the creator
  // scales a copy. The lookups in upper case find rows created as Extra, First and Second.
  const GeData shared(3.0);
  EXPECT_TRUE(map.AddLightParam(channel, String("First"), 1, 4, shared));
  EXPECT_TRUE(map.AddLightParam(channel, String("Second"), 2, 4, shared));
  EXPECT_EQ(shared, GeData(3.0));
  EXPECT_EQ(map.FindLightParam(ALL, String("EXTRA"), String("FIRST"))->defaultValue, GeData(6.0));
  EXPECT_EQ(map.FindLightParam(ALL, String("EXTRA"), String("SECOND"))->defaultValue, GeData(6.0));
}

TEST_F(XmlMapTest, TheGradientPresetsTakeIdAndKindFromTheirRootShader)
{
  Init();
  // The preset name matches in mixed case. Its single KNOTS value is a comma-separated list of the
  // two knot preset names, which are looked up next in lower and upper case.
  const DefaultValues* gradient = map.FindDefaultValues(ALL, String("LightGRRGB"));
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(gradient->params.count, 1);
  EXPECT_EQ(gradient->rootShaderId, 1002);
  EXPECT_EQ(gradient->channel, nullptr);
  ASSERT_NE(gradient->rootShader, nullptr);
  EXPECT_EQ(gradient->rootShader->name, String("GRADIENTRGB"));
  const DefaultParam& knots = *gradient->params.items[0];
  EXPECT_EQ(knots.name, String("KNOTS"));
  EXPECT_EQ(knots.type, 1003);
  // KNOTS has no c4dId, and its type 1003 is the id that GKRGB resolves to below.
  EXPECT_EQ(knots.c4dId, 0);
  EXPECT_EQ(knots.value, GeData(String("LIGHTGRRGBKNOTS1,LIGHTGRRGBKNOTS2")));

  // Every knot preset holds these five parameters in this order and with these types.
  const char* names[] = {"COLOR", "INTENSITY", "POSITION", "BIAS", "INTERPOL"};
  const Int32 types[] = {12, 5, 5, 5, 101};
  for (const char* preset : {"lightgrrgbknots1", "LIGHTGRRGBKNOTS2"})
  {
    const DefaultValues* knot = map.FindDefaultValues(ALL, String(preset));
    ASSERT_NE(knot, nullptr);
    ASSERT_EQ(knot->params.count, 5);
    for (Int32 i = 0; i < 5; ++i)
    {
      EXPECT_EQ(knot->params.items[i]->name, String(names[i]));
      EXPECT_EQ(knot->params.items[i]->type, types[i]);
    }
  }
  // The third parameter, POSITION, of the second knot preset is 1.0.
  EXPECT_EQ(map.FindDefaultValues(ALL, String("LightGRRGBKnots2"))->params.items[2]->value, GeData(1.0));

  const ShaderEntry* rgb = map.FindShaderById(ALL, 1002);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->parentId, 1001);
  EXPECT_EQ(map.FindShaderByName(ALL, String("gkrgb"))->id, 1003);
  // FindShaderParam is static and works on an entry; GKRGB's INTERPOL defaults to SMOOTHKNOT,
  // while KNOTS on the gradient root has no default.
  EXPECT_EQ(cXmlMap::FindShaderParam(map.FindShaderByName(ALL, String("GKRGB")), String("Interpol"))->defaultValue,
            GeData(String("SMOOTHKNOT")));
  EXPECT_TRUE(cXmlMap::FindShaderParam(map.FindShaderById(ALL, 1002), String("KNOTS"))->defaultValue.IsNil());
  EXPECT_TRUE(host::ConsoleLines().empty());
}

TEST_F(XmlMapTest, CreatorsAndLookupsReportWhatTheyRefuse)
{
  Init();
  LightChannelByName& channels = map.lightChannelMap.Find(ALL)->value;
  // Channel keys are stored upper-cased, so "gen" misses. Creating "Gen" logs a duplicate and
  // hands back the existing GEN channel.
  EXPECT_EQ(map.FindLightChannel(ALL, String("gen")), nullptr);
  EXPECT_NE(map.FindLightChannel(ALL, String("GEN")), nullptr);
  EXPECT_EQ(map.CreateLightChannel(&channels, String("Gen")), map.FindLightChannel(ALL, String("GEN")));
  // "type" clashes with the existing TYPE row, so the add is refused.
  EXPECT_FALSE(map.AddLightParam(map.FindLightChannel(ALL, String("GEN")), String("type"), 1, 2, GeData()));
  LightChannel* extra = map.CreateLightChannel(&channels, String("Extra"));
  // A type-4 row given an Int32 default is still added, but it logs a warning and keeps Int32(2)
  // as given.
  EXPECT_TRUE(map.AddLightParam(extra, String("Size"), 7, 4, GeData(Int32(2))));
  EXPECT_EQ(map.FindLightParam(ALL, String("EXTRA"), String("SIZE"))->defaultValue, GeData(Int32(2)));

  const ShaderMapPair pair{&map.shaderMapStr.Find(ALL)->value, &map.shaderMapInt.Find(ALL)->value};
  // A second shader with the already used id 1003 is accepted without a log line and takes over
  // lookups by id, while the name GKRGB still resolves to an entry with id 1003.
  ShaderEntry* second = map.CreateShaderEntry(pair, String("OtherKnot"), 1003, 0, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(map.FindShaderById(ALL, 1003), second);
  EXPECT_EQ(map.FindShaderByName(ALL, String("GKRGB"))->id, 1003);
  // A name already present in any case is refused and logged, and so is an empty pair of maps,
  // with a Fatal line.
  EXPECT_EQ(map.CreateShaderEntry(pair, String("gkrgb"), 1010, 0, 0), nullptr);
  EXPECT_EQ(map.CreateShaderEntry({}, String("Lost"), 1011, 0, 0), nullptr);

  DefaultMapEntry* presets = &map.defaultMap.Find(ALL)->value;
  // The 1003 root has no Radius parameter, so the add is refused. Creating a preset for the
  // unknown id 4711 logs that id, and adding to it logs the missing root.
  DefaultValues* knotPreset = map.CreateDefaultValues(presets, String("Mine"), 1003);
  EXPECT_FALSE(map.AddDefaultParam(knotPreset, String("Radius"), GeData(1.0)));
  DefaultValues* orphan = map.CreateDefaultValues(presets, String("Orphan"), 4711);
  EXPECT_FALSE(map.AddDefaultParam(orphan, String("Color"), GeData(1.0)));
  // An ALL entry already exists, so a second default map is refused.
  EXPECT_EQ(map.CreateDefaultMap(), nullptr);
  // These shader-parameter misses return null without logging.
  EXPECT_EQ(cXmlMap::FindShaderParam(second, String("Nothing")), nullptr);
  EXPECT_EQ(cXmlMap::FindParentShaderParam(second, String("Nothing")), nullptr);
  // defaultChannelMap holds nothing under ALL, so this lookup logs the final Fatal line.
  EXPECT_EQ(map.FindDefaultChannelValues(ALL, String("ANY")), nullptr);

  const std::vector<std::string> expected = {
      "Error: Cannot find LightChannel: gen",
      "Error: Duplicated LightChannel: Gen",
      "Error: Duplicated LightParam: type",
      "Warning: wrong default type: Size",
      "Error: Duplicated ShaderMapInt: gkrgb",
      "Fatal: Missing ShaderMapsInt:",
      "Error: Cannot found DefaultParam c4dId: Radius",
      "Error: Cannot find Shader ID: 4711",
      "Error: Cannot found ShaderRoot: Color",
      "Error: Duplicated DefaultMap: ALL",
      "Fatal: Missing DefaultMap: ALL",
  };
  // The expected lines follow the order of the calls above.
  EXPECT_EQ(host::ConsoleLines(), expected);
}

TEST_F(XmlMapTest, FreeReleasesEverythingAndASecondFreeChangesNothing)
{
  // Free empties every table and returns every host allocation; a second Free keeps the tables
  // empty, and lookups then find nothing.
  Init();
  map.Free();
  EXPECT_EQ(map.enumMap.count, 0u);
  EXPECT_EQ(map.shaderMapStr.count, 0u);
  EXPECT_EQ(map.versionKeys.count, 0);
  EXPECT_EQ(host::LiveAllocations(), 0);
  map.Free();
  EXPECT_EQ(map.defaultMap.count, 0u);
  EXPECT_EQ(map.FindLightChannel(ALL, String("GEN")), nullptr);
}
}  // namespace
