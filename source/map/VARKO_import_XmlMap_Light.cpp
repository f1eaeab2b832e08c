// The built-in light mapping tables: every enumeration, light channel, light parameter,
// shader definition and preset the importer knows, entered under the version key "ALL".
//
// The rows are data, entered in the order listed: that order decides the order of the hash
// chains and so the order in which a light's parameters are walked and logged. Names are the
// exporter's own, misspellings included ("ParalellWidth", "MinsSmples", "InfinitAngle", ...).
// Defaults of distances (types 4 and 11) are given unscaled; the creators scale them.
#include "VARKO_import_XmlMap.h"

namespace
{
// The type-7 defaults below are fractions of it: OuterAngle PI / 6.0 gives 0.5236 and InfinitAngle
// PI / 360.0 gives 0.00873.
constexpr Float PI = 3.141592653589793;

// A default as a row gives it.
struct RowDefault
{
  // Kind tells which one of the other fields holds the value; the rest keep their zero or null
  // initialisers, and None means the row has no default.
  enum Kind { None, Int, Real, Vec, Text } kind = None;
  Int32 integer = 0;
  Float real = 0.0;
  Vector vector;
  const Char* text = nullptr;
};

// Short makers of row defaults for the tables: each sets the kind and its own field and leaves
// every other field at zero or null, so ToData reads only the field its kind names.
constexpr RowDefault NoDefault()
{
  return {};
}
constexpr RowDefault I(Int32 value)
{
  return {RowDefault::Int, value, 0.0, {}, nullptr};
}
constexpr RowDefault R(Float value)
{
  return {RowDefault::Real, 0, value, {}, nullptr};
}
constexpr RowDefault V(Float x, Float y, Float z)
{
  return {RowDefault::Vec, 0, 0.0, Vector(x, y, z), nullptr};
}
constexpr RowDefault S(const Char* text)
{
  return {RowDefault::Text, 0, 0.0, {}, text};
}

// Switches on kind: I(40) gives an integer GeData of 40, V(1, 1, 1) a vector, and S("Omni") a
// string through MakeStringData, so enumeration defaults are stored as their names and not as
// their numbers.
GeData ToData(const RowDefault& row)
{
  switch (row.kind)
  {
    case RowDefault::Int: return GeData(row.integer);
    case RowDefault::Real: return GeData(row.real);
    case RowDefault::Vec: return GeData(row.vector);
    case RowDefault::Text: return MakeStringData(row.text);
    // None falls out of the switch to an empty GeData; the Knots row of SHADER_PARAM_ROWS is the
    // one row that gets it.
    case RowDefault::None: break;
  }
  return GeData();
}

// ---- Enumerations ----

struct EnumRow
{
  // Rows with the same enumId form one enumeration, each with its own value map, so a name such as
  // None can recur under several ids; value is the number the name maps to, and the row order need
  // not follow it (SmoothKnot 2 comes before CubicKnot 0).
  Int32 enumId;
  const Char* name;
  Int32 value;
};

// Rows of one enumId must stay next to each other: BuildEnumTables calls CreateEnumValueMap each
// time the id differs from the row before, so an id that came back later would get a second call.
constexpr EnumRow ENUM_ROWS[] = {
    // 101: "Interpol" of the gradient knot "GKRGB"
    {101, "SmoothKnot", 2}, {101, "CubicKnot", 0}, {101, "CubicBias", 1}, {101, "Linear Knot", 3},
    {101, "Linear", 4}, {101, "None", 5}, {101, "ExponentUp", 6}, {101, "ExponentDown", 7}, {101, "Blend", 8},
    // 201: "Type" of channel "GEN"
    {201, "Omni", 0}, {201, "Spot", 1}, {201, "Area", 8}, {201, "Infinite", 3}, {201, "IES", 9},
    {201, "SquareSpot", 2}, {201, "Parallel", 4}, {201, "ParallelSpot", 5}, {201, "SquareParallelSpot", 6},
    // 202: "Visibility" of channel "GEN"
    {202, "None", 0}, {202, "Visible", 1}, {202, "Volumetric", 2}, {202, "Inverse Volumetric", 3},
    // 203: "AreaShape" of channel "DET"
    {203, "Disc", 0}, {203, "Rectangle", 1}, {203, "Sphere", 2}, {203, "Cylinder", 3}, {203, "Cube", 4},
    {203, "Hemisphere", 5}, {203, "Line", 7}, {203, "PCylinder", 8}, {203, "ObjectSpline", 6},
    // 204: "ShadowType" of channel "GEN"
    {204, "None", 0}, {204, "Soft", 1}, {204, "Hard", 2}, {204, "Area", 3},
    // 205: "Falloff" of channel "DET"
    {205, "None", 0}, {205, "InverseSquare", 10}, {205, "Linear", 8}, {205, "Step", 5},
    {205, "InverseSquareClamped", 7},
    // 206: "Unit" of channel "PHO"
    {206, "lm", 0}, {206, "cd", 1}, {206, "lx", 2},
    // 207: "Falloff" of channel "CAU"
    {207, "None", 0}, {207, "Linear", 1}, {207, "Inverse", 2}, {207, "InverseSquare", 3}, {207, "InverseCubic", 4},
    {207, "Step", 5},
    // 208: "Kind" of channel "NOI"
    {208, "None", 0}, {208, "Illumination", 1}, {208, "VisibleLight", 2}, {208, "Both", 3},
    // 209: "Type" of channel "NOI"
    {209, "Noise", 0}, {209, "SoftTurbulence", 1}, {209, "HardTurbulence", 2}, {209, "WavyTurbulence", 3},
    // 210: "ShadowMapSize" of channel "SHA"
    {210, "250", 0}, {210, "500", 1}, {210, "750", 2}, {210, "1000", 3}, {210, "1250", 4}, {210, "1500", 5},
    {210, "1750", 6}, {210, "2000", 7}, {210, "Custom", 8},
    // 211: "Glow" of channel "LEN"
    {211, "Inactive", 0}, {211, "Default", 2}, {211, "CINEMAR4", 3}, {211, "WideAngle", 4}, {211, "ZOOM", 5},
    {211, "HI8", 6}, {211, "Camcorder", 7}, {211, "SearchLight", 8}, {211, "Artifact", 9}, {211, "Star1", 10},
    {211, "Star2", 11}, {211, "Star3", 12}, {211, "Purple", 13}, {211, "FlashLight", 14}, {211, "Sun1", 15},
    {211, "Sun2", 16}, {211, "Grey", 17}, {211, "Blue1", 18}, {211, "Blue2", 19}, {211, "Red", 20},
    {211, "YellowGreen1", 21}, {211, "YellowGreen2", 22}, {211, "Candle", 23}, {211, "Custom", 1},
    // 212: "Reflexes" of channel "LEN"
    {212, "Inactive", 0}, {212, "Default", 2}, {212, "CINEMAR4", 3}, {212, "WideAngle", 4}, {212, "ZOOM", 5},
    {212, "HI8", 6}, {212, "Camcorder", 7}, {212, "SearchLight", 8}, {212, "Artifact", 9}, {212, "Star1", 10},
    {212, "Star2", 11}, {212, "Star3", 12}, {212, "Purple", 13}, {212, "FlashLight", 14}, {212, "Sun1", 15},
    {212, "Sun2", 16}, {212, "Custom", 1},
    // 213: no parameter has this type
    {213, "None", 0}, {213, "LightColor", 2}, {213, "Custom", 1},
};

// ---- Light channels ----

struct LightParamRow
{
  // Rows of one channel stay together; c4dId is the parameter id the row maps to, and type is a
  // small code or, from 101 up, the id of an enumeration of ENUM_ROWS or a shader of SHADER_ROWS.
  const Char* channel;
  const Char* name;
  Int32 c4dId;
  Int32 type;
  RowDefault defaultValue;
};

// GEN Type has type 201, so its default S("Omni") names an entry of enumeration 201 (Omni is 0);
// DET Color and VIS Color have type 1002, GradientRGB, and default to the name of the LightGRRGB
// preset. The 1002 in the c4dId column of SHA ShadowMapSize is a parameter id, not that shader.
const LightParamRow LIGHT_PARAM_ROWS[] = {
    {"GEN", "Type", 90002, 201, S("Omni")},
    {"GEN", "Color", 90000, 12, V(1.0, 1.0, 1.0)},
    {"GEN", "Intensity", 90001, 5, R(1.0)},
    {"GEN", "ShadowType", 90003, 204, S("None")},
    {"GEN", "Visibility", 90004, 202, S("None")},
    {"GEN", "NoiIlumination", 90009, 1, I(0)},
    {"GEN", "AmbientOnly", 90015, 1, I(0)},
    {"GEN", "Diffuse", 100018, 1, I(1)},
    {"GEN", "Specular", 100019, 1, I(1)},
    {"GEN", "GIIllumination", 90034, 1, I(1)},

    {"DET", "UseInner", 90018, 1, I(1)},
    {"DET", "InnerAngle", 90010, 7, R(0.0)},
    {"DET", "OuterAngle", 90011, 7, R(PI / 6.0)},
    {"DET", "AspectRatio", 90022, 3, R(1.0)},
    {"DET", "Contrast", 90021, 5, R(0.0)},
    {"DET", "ShadowCaster", 100020, 1, I(0)},
    {"DET", "AreaShape", 100015, 203, S("Rectangle")},
    {"DET", "AreaX", 100010, 4, R(2.0)},
    {"DET", "AreaY", 100011, 4, R(2.0)},
    {"DET", "AreaZ", 100012, 4, R(2.0)},
    {"DET", "Samples", 100016, 2, I(40)},
    {"DET", "OnlyZ", 100007, 1, I(0)},
    {"DET", "ShowinRender", 100021, 1, I(0)},
    {"DET", "ShowinReflection", 100022, 1, I(0)},
    {"DET", "ShowInSpecular", 100032, 1, I(1)},
    {"DET", "VisibilityMultiplier", 100028, 5, R(1.0)},
    {"DET", "Falloff", 90014, 205, S("None")},
    {"DET", "InfinitAngle", 100024, 7, R(PI / 360.0)},
    {"DET", "AddGrain", 100017, 1, I(0)},
    {"DET", "IdenticalNoise", 100029, 1, I(0)},
    {"DET", "FalloffAngle", 100023, 7, R(PI)},
    {"DET", "InnerRadius", 90024, 4, R(0.0)},
    {"DET", "Radius", 90025, 4, R(5.0)},
    {"DET", "UseGradient", 90019, 1, I(0)},
    {"DET", "Color", 100025, 1002, S("LightGRRGB")},
    {"DET", "NearClip", 90027, 1, I(0)},
    {"DET", "FarClip", 90028, 1, I(0)},
    {"DET", "NearFrom", 90029, 4, R(0.0)},
    {"DET", "NearTo", 90030, 4, R(0.1)},
    {"DET", "FarFrom", 90031, 4, R(0.9)},
    {"DET", "FarTo", 90032, 4, R(1.0)},

    {"VIS", "UseFalloff", 70001, 1, I(1)},
    {"VIS", "Falloff", 70004, 5, R(1.0)},
    {"VIS", "UseEdgeFalloff", 70002, 1, I(1)},
    {"VIS", "EdgeFalloff", 70005, 5, R(0.5)},
    {"VIS", "ColoredEdge", 70003, 1, I(0)},
    {"VIS", "InnerDistance", 70009, 4, R(0.0)},
    {"VIS", "OuterDistance", 70027, 4, R(5.0)},
    {"VIS", "RelativeScale", 70028, 10, V(1.0, 1.0, 1.0)},
    {"VIS", "SampleDistance", 70020, 4, R(0.25)},
    {"VIS", "Brightness", 70019, 5, R(1.0)},
    {"VIS", "Dust", 70021, 5, R(0.0)},
    {"VIS", "Dithering", 70006, 5, R(0.0)},
    {"VIS", "UseGradient", 70000, 1, I(0)},
    {"VIS", "Color", 100026, 1002, S("LightGRRGB")},
    {"VIS", "Additive", 70022, 1, I(0)},
    {"VIS", "AdaptBrightness", 70023, 1, I(1)},

    {"PHO", "UseIES", 90042, 1, I(0)},
    {"PHO", "File", 90036, 13, S("")},
    {"PHO", "UseIESSize", 90044, 1, I(0)},
    {"PHO", "Photometric", 90046, 1, I(0)},
    {"PHO", "Intensity", 90043, 3, R(1000.0)},
    {"PHO", "Unit", 90037, 206, S("cd")},

    {"CAU", "Surface", 91000, 1, I(0)},
    {"CAU", "SurfaceEnergy", 91001, 5, R(1.0)},
    {"CAU", "SurfacePhotons", 91002, 2, I(10000)},
    {"CAU", "Volume", 91003, 1, I(0)},
    {"CAU", "VolumeEnergy", 91004, 5, R(1.0)},
    {"CAU", "VolumePhotons", 91005, 2, I(10000)},
    {"CAU", "Falloff", 91006, 207, S("None")},
    {"CAU", "InnerDistance", 91007, 4, R(0.0)},
    {"CAU", "OuterDistance", 91008, 4, R(10.0)},

    {"NOI", "Kind", 90005, 208, S("None")},
    {"NOI", "Type", 60000, 209, S("SoftTurbulence")},
    {"NOI", "Octaves", 60001, 2, I(4)},
    {"NOI", "Brightness", 60006, 5, R(0.0)},
    {"NOI", "Contrast", 60004, 5, R(1.0)},
    {"NOI", "VisibilityScale", 60009, 11, V(1.0, 1.0, 1.0)},
    {"NOI", "IlluminationScale", 60003, 3, R(4.0)},

    {"SHA", "Density", 50001, 5, R(1.0)},
    {"SHA", "Color", 50013, 12, V(0.0, 0.0, 0.0)},
    {"SHA", "Transparency", 50008, 1, I(1)},
    {"SHA", "ClippingInfluence", 50015, 1, I(0)},
    {"SHA", "ShadowMapSize", 1002, 210, S("250")},
    {"SHA", "ShadowMapX", 50005, 2, I(250)},
    {"SHA", "ShadowMapY", 50006, 2, I(250)},
    {"SHA", "SampleRadius", 50007, 2, I(3)},
    {"SHA", "AbsoluteBias", 50009, 1, I(1)},
    {"SHA", "RelBias", 50000, 5, R(0.01)},
    {"SHA", "AbsBias", 50016, 4, R(0.02)},
    {"SHA", "ParalellWidth", 50002, 4, R(5.0)},
    {"SHA", "OutlineShadow", 50010, 1, I(0)},
    {"SHA", "ShadowCone", 50011, 1, I(0)},
    {"SHA", "Angle", 50003, 7, R(PI / 2.0)},
    {"SHA", "SoftCone", 50012, 1, I(1)},
    {"SHA", "Accuracy", 100004, 5, R(0.75)},
    {"SHA", "MinsSmples", 100005, 2, I(8)},
    {"SHA", "MaxsSmples", 100006, 2, I(100)},

    {"LEN", "Glow", 80014, 211, S("Inactive")},
    {"LEN", "GlowBrightness", 80002, 5, R(1.0)},
    {"LEN", "GlowAspectRatio", 80000, 3, R(1.0)},
    {"LEN", "Reflexes", 80015, 212, S("Inactive")},
    {"LEN", "ReflexBrightness", 80003, 5, R(1.0)},
    {"LEN", "ReflexAspectRatio", 80001, 3, R(1.0)},
    {"LEN", "Scale", 80004, 5, R(1.0)},
    {"LEN", "Rotation", 80005, 7, R(0.0)},
    {"LEN", "UseLightParams", 80007, 1, I(1)},
    {"LEN", "FadeBehindObjects", 80008, 1, I(1)},
    {"LEN", "FadeNearBorders", 80010, 1, I(0)},
    {"LEN", "FadeApproachingObjs", 80009, 1, I(0)},
    {"LEN", "GlowDistantScale", 80011, 1, I(0)},
    {"LEN", "ReflexDistantScale", 80012, 1, I(0)},
};

// ---- Gradient shaders ----

struct ShaderRow
{
  // id is the number that type columns and rootShaderId refer to; parentId gives another row's id
  // (GradientRGB 1002 has GradientBase 1001), and is 0 for GradientBase and GKRGB, as thirdId is
  // for every row.
  const Char* name;
  Int32 id;
  Int32 parentId;
  Int32 thirdId;
};

// GradientRGB's Knots parameter has type 1003, so its value refers to GKRGB knots, each with
// Color, Intensity, Position, Bias and Interpol.
constexpr ShaderRow SHADER_ROWS[] = {
    {"GradientBase", 1001, 0, 0},
    {"GradientRGB", 1002, 1001, 0},
    {"GKRGB", 1003, 0, 0},
};

// Like LightParamRow, but grouped by the shader's name; c4dId is 0 in every row.
struct ShaderParamRow
{
  const Char* shader;
  const Char* name;
  Int32 c4dId;
  Int32 type;
  RowDefault defaultValue;  // None: entered through the form without a default
};

// Interpol has type 101, the enumeration of the knot's interpolation, so its default SmoothKnot is
// value 2 there.
const ShaderParamRow SHADER_PARAM_ROWS[] = {
    {"GradientRGB", "Knots", 0, 1003, NoDefault()},
    {"GKRGB", "Color", 0, 12, V(0.0, 0.0, 0.0)},
    {"GKRGB", "Intensity", 0, 5, R(1.0)},
    {"GKRGB", "Position", 0, 5, R(0.5)},
    {"GKRGB", "Bias", 0, 5, R(0.5)},
    {"GKRGB", "Interpol", 0, 101, S("SmoothKnot")},
};

// ---- Light gradient presets ----

struct PresetRow
{
  // preset names the value set, rootShaderId the shader its values fill (1002 GradientRGB or 1003
  // GKRGB), name a parameter of that shader and value what it gets.
  const Char* preset;
  Int32 rootShaderId;
  const Char* name;
  RowDefault value;
};

const PresetRow PRESET_ROWS[] = {
    {"LightGRRGBKnots1", 1003, "Color", V(1.0, 1.0, 1.0)},
    {"LightGRRGBKnots1", 1003, "Intensity", R(1.0)},
    {"LightGRRGBKnots1", 1003, "Position", R(0.0)},
    {"LightGRRGBKnots1", 1003, "Bias", R(0.5)},
    {"LightGRRGBKnots1", 1003, "Interpol", S("SmoothKnot")},
    {"LightGRRGBKnots2", 1003, "Color", V(1.0, 1.0, 1.0)},
    {"LightGRRGBKnots2", 1003, "Intensity", R(1.0)},
    {"LightGRRGBKnots2", 1003, "Position", R(1.0)},
    {"LightGRRGBKnots2", 1003, "Bias", R(0.5)},
    {"LightGRRGBKnots2", 1003, "Interpol", S("SmoothKnot")},
    {"LightGRRGB", 1002, "Knots", S("LightGRRGBKnots1,LightGRRGBKnots2")},
};

// True when the row starts a new table (its owner's name differs from the previous row's).
Bool StartsTable(const Char* previous, const Char* current)
{
  // Compares by content, so equal names from separate literals count as one owner; a null
  // previous, as at the first row, always starts a table.
  return !previous || String(previous) != String(current);
}
}  // namespace

// Creates the enumeration id map, then one value map per run of equal enumId, and adds each name
// with its value in row order.
void BuildEnumTables(cXmlMap& map)
{
  EnumIdMap* ids = map.CreateEnumMap();
  EnumValueMap* values = nullptr;
  Int32 currentId = 0;
  for (const EnumRow& row : ENUM_ROWS)
  {
    // values is null only before the first row, so the first row always opens a map, even for an
    // id of 0, the value currentId starts at.
    if (!values || row.enumId != currentId)
    {
      values = map.CreateEnumValueMap(ids, row.enumId);
      currentId = row.enumId;
    }
    map.AddEnumValue(values, String(row.name), row.value);
  }
}

// Creates the channel map and one channel per run of rows with the same channel name, adding each
// parameter with its id, type and converted default in row order.
void BuildLightTables(cXmlMap& map)
{
  LightChannelByName* channels = map.CreateLightChannelMap();
  LightChannel* channel = nullptr;
  const Char* channelName = nullptr;
  for (const LightParamRow& row : LIGHT_PARAM_ROWS)
  {
    if (StartsTable(channelName, row.channel))
    {
      channel = map.CreateLightChannel(channels, String(row.channel));
      channelName = row.channel;
    }
    map.AddLightParam(channel, String(row.name), row.c4dId, row.type, ToData(row.defaultValue));
  }
}

// The return of CreateShaderEntry is not kept: each run of parameter rows finds its shader
// afterwards through FindShaderByName under XML_KEY_ALL.
void BuildGradientShaderTables(cXmlMap& map)
{
  const ShaderMapPair maps = map.CreateShaderMap();
  for (const ShaderRow& row : SHADER_ROWS)
    map.CreateShaderEntry(maps, String(row.name), row.id, row.parentId, row.thirdId);
  // Every shader is entered before its parameters; the rows name their shader.
  ShaderEntry* entry = nullptr;
  const Char* shaderName = nullptr;
  for (const ShaderParamRow& row : SHADER_PARAM_ROWS)
  {
    if (StartsTable(shaderName, row.shader))
    {
      // Looked up once per run of rows of one shader, so GKRGB's five rows share one lookup.
      entry = map.FindShaderByName(String(XML_KEY_ALL), String(row.shader));
      shaderName = row.shader;
    }
    map.AddShaderParam(entry, String(row.name), row.c4dId, row.type, ToData(row.defaultValue));
  }
}

// Creates the default map and one value set per run of rows with a preset name, each tied to its
// root shader id, then adds the named values in row order.
void BuildLightGradientDefaults(cXmlMap& map)
{
  DefaultMapEntry* presets = map.CreateDefaultMap();
  DefaultValues* preset = nullptr;
  const Char* presetName = nullptr;
  for (const PresetRow& row : PRESET_ROWS)
  {
    // rootShaderId is read from the first row of a run only; the rows after it in the run do not
    // change the set's shader.
    if (StartsTable(presetName, row.preset))
    {
      preset = map.CreateDefaultValues(presets, String(row.preset), row.rootShaderId);
      presetName = row.preset;
    }
    map.AddDefaultParam(preset, String(row.name), ToData(row.value));
  }
}
