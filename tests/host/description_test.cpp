// Descriptions of plug-in node types: loading res/description/<name>.json, refusing bad
// files, parameter defaults, and the default GetDDescription of a node plug-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "../../host/src/host_internal.h"
#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace fs = std::filesystem;

namespace
{
// kSampleTag is registered for every test in SetUp; kOtherTag only in the test that registers it.
constexpr Int32 kSampleTag = 6001;
constexpr Int32 kOtherTag = 6002;

// SampleTag overrides nothing, so calls on it reach the default NodeData behaviour, including
// GetDDescription.
class SampleTag : public TagData
{
};

// The allocator passed to each RegisterTagPlugin call below.
NodeData* AllocSampleTag()
{
  return NewObj<SampleTag>();
}

// The sample covers every parameter type, bool defaults given as 0 and as true, a real default
// given as the integer 1, and entries with no name, no default or no group.
const char* const kSampleDescription = R"({"parameters": [
  {"id": 30001, "type": "group", "name": "Options"},
  {"id": 30202, "type": "bool", "name": "Group by story", "default": 0, "group": 30001},
  {"id": 30204, "type": "bool", "name": "Group by layer", "default": true, "group": 30001},
  {"id": 30209, "type": "bool", "name": "Group by element", "group": 30001},
  {"id": 30208, "type": "long", "name": "Target", "default": 30290},
  {"id": 30408, "type": "real", "name": "Phong angle", "default": 0.5},
  {"id": 30412, "type": "real", "default": 1},
  {"id": 30211, "type": "string", "name": "Separator", "default": "::"},
  {"id": 30212, "type": "string"},
  {"id": 30304, "type": "filename", "name": "Textures", "default": "tex"},
  {"id": 30002, "type": "statictext", "name": "Note", "group": 30001}
]})";

class DescriptionTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("c4dhost_desc_" + std::to_string(::getpid()) + "_" + test->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "res" / "description");
    // Descriptions are looked up below the plug-in path, so each test reads only what it wrote to
    // folder_/res/description.
    host::SetPluginPath(folder_.string());
    // "tsample" is the description name, so this tag loads tsample.json.
    ASSERT_TRUE(RegisterTagPlugin(kSampleTag, "Sample", 0, &AllocSampleTag, "tsample", nullptr, 0));
  }
  void TearDown() override
  {
    fs::remove_all(folder_);
    FreshHost::TearDown();
  }

  void WriteDescription(const std::string& name, const std::string& content) const
  {
    std::ofstream(folder_ / "res" / "description" / (name + ".json"), std::ios::binary) << content;
  }

  fs::path folder_;
};

TEST_F(DescriptionTest, LoadsEveryParameterWithTypeNameDefaultAndGroup)
{
  WriteDescription("tsample", kSampleDescription);
  Description description;
  ASSERT_TRUE(description.LoadDescription(kSampleTag));

  struct Expected
  {
    Int32 id;
    Int32 type;
    const char* name;
    std::optional<GeData> defaultValue;
    Int32 group;  // 0: none
  };
  const std::vector<Expected> expected = {
      {30001, DTYPE_GROUP, "Options", std::nullopt, 0},
      {30202, DTYPE_BOOL, "Group by story", GeData(false), 30001},
      {30204, DTYPE_BOOL, "Group by layer", GeData(true), 30001},
      {30209, DTYPE_BOOL, "Group by element", std::nullopt, 30001},
      {30208, DTYPE_LONG, "Target", GeData(Int32(30290)), 0},
      {30408, DTYPE_REAL, "Phong angle", GeData(0.5), 0},
      {30412, DTYPE_REAL, "", GeData(1.0), 0},
      {30211, DTYPE_STRING, "Separator", GeData(String("::")), 0},
      {30212, DTYPE_STRING, "", std::nullopt, 0},
      {30304, DTYPE_FILENAME, "Textures", GeData(Filename("tex")), 0},
      {30002, DTYPE_STATICTEXT, "Note", std::nullopt, 30001},
  };
  const auto& parameters = description.GetParameters();
  ASSERT_EQ(parameters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    SCOPED_TRACE(expected[i].id);
    const Description::Parameter& parameter = parameters[i];
    ASSERT_EQ(parameter.id.GetDepth(), 1);
    EXPECT_EQ(parameter.id[0].id, expected[i].id);
    // Entry 0 of a parameter's settings holds its DTYPE.
    EXPECT_EQ(parameter.settings.GetInt32(0), expected[i].type);
    EXPECT_EQ(parameter.settings.GetString(DESC_NAME), String(expected[i].name));
    const GeData* defaultValue = parameter.settings.GetDataPointer(DESC_DEFAULT);
    // A default must be present exactly when the file gave one or the parameter is expected to
    // carry one.
    ASSERT_EQ(defaultValue != nullptr, expected[i].defaultValue.has_value());
    if (defaultValue)
    {
      EXPECT_EQ(*defaultValue, *expected[i].defaultValue);
      // The type is compared too, so the real default written as 1 must load as a real, not an
      // integer.
      EXPECT_EQ(defaultValue->GetType(), expected[i].defaultValue->GetType());
    }
    // A group id of depth 0 means the parameter belongs to no group.
    EXPECT_EQ(parameter.group.GetDepth() == 0 ? 0 : parameter.group[0].id, expected[i].group);
  }
  // Find returns a pointer into GetParameters; 30211 is the eighth entry, index 7.
  EXPECT_EQ(description.Find(30211), &parameters[7]);
  EXPECT_EQ(description.Find(39999), nullptr);
}

TEST_F(DescriptionTest, ParameterDefaultsComeFromTheDescriptionOrTheTypesZero)
{
  WriteDescription("tsample", kSampleDescription);
  struct Case
  {
    Int32 nodeType;
    Int32 id;
    std::optional<GeData> expected;
  };
  const std::vector<Case> cases = {
      {kSampleTag, 30202, GeData(false)},
      {kSampleTag, 30204, GeData(true)},
      {kSampleTag, 30209, GeData(Int32(0))},
      {kSampleTag, 30208, GeData(Int32(30290))},
      {kSampleTag, 30408, GeData(0.5)},
      {kSampleTag, 30211, GeData(String("::"))},
      {kSampleTag, 30212, GeData(String())},
      {kSampleTag, 30304, GeData(Filename("tex"))},
      {kSampleTag, 30001, std::nullopt},  // groups and static texts hold no value
      {kSampleTag, 30002, std::nullopt},
      {kSampleTag, 39999, std::nullopt},
      {kOtherTag, 30202, std::nullopt},  // not registered
      {Olight, 1, std::nullopt},         // no built-in defaults yet
  };
  for (const Case& test : cases)
  {
    SCOPED_TRACE(std::to_string(test.nodeType) + " " + std::to_string(test.id));
    // The value starts at -7, so an unchanged value shows in the comparisons below.
    GeData value(Int32(-7));
    // The return value says whether a default exists; 30209 has none in the file and gets the bool
    // type's zero, Int32(0), and 30212 gets an empty String.
    EXPECT_EQ(host::detail::ParameterDefault(test.nodeType, test.id, value), test.expected.has_value());
    if (test.expected)
    {
      EXPECT_EQ(value, *test.expected);
      EXPECT_EQ(value.GetType(), test.expected->GetType());
    }
  }
}

TEST_F(DescriptionTest, BadFilesFailAndLeaveTheLoadedDescriptionAlone)
{
  // A single string default of 1 MiB pushes the file above the size the loader accepts.
  const std::string big = R"({"parameters": [{"id": 1, "type": "string", "default": ")" + std::string(1 << 20, 'x') + "\"}]}";
  struct Case
  {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt},
      {"not JSON", R"({"parameters": [)"},
      {"root not an object", R"([])"},
      {"extra root key", R"({"parameters": [], "version": 1})"},
      {"parameters not a list", R"({"parameters": {}})"},
      {"entry not an object", R"({"parameters": [30202]})"},
      {"unknown type", R"({"parameters": [{"id": 1, "type": "vector"}]})"},
      {"no type", R"({"parameters": [{"id": 1}]})"},
      {"fractional id", R"({"parameters": [{"id": 1.5, "type": "bool"}]})"},
      {"id out of range", R"({"parameters": [{"id": 4294967296, "type": "bool"}]})"},
      {"unknown key", R"({"parameters": [{"id": 1, "type": "bool", "min": 0}]})"},
      {"name not text", R"({"parameters": [{"id": 1, "type": "bool", "name": 5}]})"},
      {"bool default 2", R"({"parameters": [{"id": 1, "type": "bool", "default": 2}]})"},
      {"long default text", R"({"parameters": [{"id": 1, "type": "long", "default": "3"}]})"},
      {"long default out of range", R"({"parameters": [{"id": 1, "type": "long", "default": 2147483648}]})"},
      {"real default text", R"({"parameters": [{"id": 1, "type": "real", "default": "1.0"}]})"},
      {"string default number", R"({"parameters": [{"id": 1, "type": "string", "default": 5}]})"},
      {"default on a group", R"({"parameters": [{"id": 1, "type": "group", "default": 0}]})"},
      {"default on a static text", R"({"parameters": [{"id": 1, "type": "statictext", "default": ""}]})"},
      {"duplicate id", R"({"parameters": [{"id": 1, "type": "bool"}, {"id": 1, "type": "long"}]})"},
      {"group not defined", R"({"parameters": [{"id": 1, "type": "bool", "group": 2}]})"},
      {"group not a group", R"({"parameters": [{"id": 2, "type": "long"}, {"id": 1, "type": "bool", "group": 2}]})"},
      {"file above the size limit", big},
  };
  const std::string good = R"({"parameters": [{"id": 1000, "type": "bool", "default": 1}]})";
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.what);
    // A good file is loaded first, then removed, so the second load sees only the bad content or
    // no file at all.
    WriteDescription("tsample", good);
    Description description;
    ASSERT_TRUE(description.LoadDescription(kSampleTag));
    fs::remove(folder_ / "res" / "description" / "tsample.json");
    if (test.content)
      WriteDescription("tsample", *test.content);
    EXPECT_FALSE(description.LoadDescription(kSampleTag));
    // After the failed load, the description must still hold the one parameter from the good load.
    ASSERT_EQ(description.GetParameters().size(), 1u);
    EXPECT_EQ(description.GetParameters()[0].id[0].id, 1000);
  }
}

TEST_F(DescriptionTest, RefusedUnregisteredAndUnsafelyNamedDescriptionsFail)
{
  const std::string good = R"({"parameters": [{"id": 1000, "type": "bool"}]})";
  WriteDescription("tsample", good);
  WriteDescription("tother", good);
  // outside.json lies in res, one folder above description; the description name "../outside"
  // registered below would reach it.
  std::ofstream(folder_ / "res" / "outside.json") << good;
  ASSERT_TRUE(RegisterTagPlugin(kOtherTag, "Other", 0, &AllocSampleTag, "tother", nullptr, 0));
  ASSERT_TRUE(RegisterTagPlugin(6003, "Path", 0, &AllocSampleTag, "../outside", nullptr, 0));
  // A scene loader registered with an empty description name.
  ASSERT_TRUE(RegisterSceneLoaderPlugin(6004, "Loader", 0, &AllocSampleTag, ""));
  // kOtherTag has a valid file, but its description is refused.
  host::RefuseDescription(kOtherTag);

  struct Case
  {
    Int32 nodeType;
    Bool loads;
  };
  // 6005 is never registered.
  for (const Case& test : std::vector<Case>{{kSampleTag, true}, {kOtherTag, false}, {6003, false}, {6004, false}, {6005, false}})
  {
    Description description;
    EXPECT_EQ(description.LoadDescription(test.nodeType), test.loads) << test.nodeType;
  }
  GeData value;
  // ParameterDefault refuses the "../outside" name too.
  EXPECT_FALSE(host::detail::ParameterDefault(6003, 1000, value));
}

TEST_F(DescriptionTest, SetParameterAddsOrReplacesUnlessRefused)
{
  // Any SetParameter for id 30003 is refused from here on.
  host::RefuseDescriptionParameter(30003);
  Description description;
  BaseContainer text = GetCustomDataTypeDefault(DTYPE_STATICTEXT);
  EXPECT_EQ(text.GetInt32(0), DTYPE_STATICTEXT);
  // The static-text container from GetCustomDataTypeDefault has a name entry that is empty and no
  // default; the real type's container carries the default 0.0.
  EXPECT_TRUE(text.GetDataPointer(DESC_NAME) != nullptr && text.GetString(DESC_NAME).IsEmpty());
  EXPECT_EQ(text.GetDataPointer(DESC_DEFAULT), nullptr);
  EXPECT_EQ(GetCustomDataTypeDefault(DTYPE_REAL).GetData(DESC_DEFAULT), GeData(0.0));

  text.SetString(DESC_NAME, "first");
  EXPECT_TRUE(description.SetParameter(DescLevel(30002, DTYPE_STATICTEXT, 0), text, DescLevel(30002)));
  text.SetString(DESC_NAME, "second");
  // A second SetParameter with the same id replaces the first rather than adding a parameter, as
  // the size check below shows.
  EXPECT_TRUE(description.SetParameter(DescLevel(30002, DTYPE_STATICTEXT, 0), text, DescLevel(30002)));
  EXPECT_FALSE(description.SetParameter(DescLevel(30003, DTYPE_STATICTEXT, 0), text, DescLevel(30003)));
  ASSERT_EQ(description.GetParameters().size(), 1u);
  EXPECT_EQ(description.Find(30002)->settings.GetString(DESC_NAME), String("second"));

  // No single DescID is set until SetSingleDescID is called.
  EXPECT_EQ(description.GetSingleDescID(), nullptr);
  description.SetSingleDescID(DescLevel(30002));
  ASSERT_NE(description.GetSingleDescID(), nullptr);
  EXPECT_EQ((*description.GetSingleDescID())[0].id, 30002);
}

// A node plug-in that overrides nothing loads its registered description and marks it
// loaded; a failed load leaves the flags as they were.
TEST_F(DescriptionTest, DefaultGetDDescriptionLoadsTheRegisteredDescription)
{
  BaseTag* tag = BaseTag::Alloc(kSampleTag);
  ASSERT_NE(tag, nullptr);
  ASSERT_NE(tag->GetNodeData(), nullptr);

  Description description;
  DESCFLAGS_DESC flags = DESCFLAGS_DESC::RESOLVEMULTIPLEDATA;
  // tsample.json does not exist yet, so the load fails and flags stay as they were.
  EXPECT_FALSE(tag->GetNodeData()->GetDDescription(tag, &description, flags));
  EXPECT_EQ(flags, DESCFLAGS_DESC::RESOLVEMULTIPLEDATA);

  WriteDescription("tsample", kSampleDescription);
  EXPECT_TRUE(tag->GetNodeData()->GetDDescription(tag, &description, flags));
  // A successful load adds LOADED and keeps the flags already set.
  EXPECT_EQ(flags, DESCFLAGS_DESC::RESOLVEMULTIPLEDATA | DESCFLAGS_DESC::LOADED);
  EXPECT_EQ(description.GetParameters().size(), 11u);
  BaseTag::Free(tag);
}
}  // namespace
