// End-to-end: the headless host imports a scene with two library parts, its script answers
// the instance dialog with instances for one part and copies for the other, and the saved
// document holds the instances linked to the hidden base and the copies, in the builders'
// order. The popups switch a column for every part. A cancelled dialog builds no instances;
// a script naming an unknown part stops the import and saves nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "headless.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
constexpr Int32 SORT_OBJECTS = 12603;
constexpr Int32 SEPARATOR_SPACES = 12113;
constexpr Int32 INSTANCE_LINK = 1001;
constexpr Int32 OBJECTS_POPUP = 20003;
constexpr Int32 INSTANCES_POPUP = 20004;
constexpr Int32 POPUP_ALL_ON = 1;
constexpr Int32 POPUP_INVERT = 3;

// A wall, three chairs (the last one mirrored) and two tables; every part element holds one
// Wood triangle at its place.
vf::SceneDesc Furniture()
{
  vf::SceneDesc s;
  s.boxFirst = {0, 0, 0};
  s.boxSecond = {50, 2, 2};
  s.shaders = {{"Wood", 0, 0, {0.6, 0.4, 0.2}}};
  s.classes = {{1, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}};
  s.layers = {"Layer"};
  auto add = [&s](const char* name, const char* part, vf::Vec3 at, bool mirrored) {
    vf::ElementDesc e;
    e.name = name;
    e.isLibraryPart = part != nullptr;
    e.libraryPartName = part ? part : "";
    e.position = at;
    e.size = {1, 1, 1};
    e.baseSize = {1, 1, 1};
    e.mirrored = mirrored;
    const int32_t element = int32_t(s.elements.size());
    s.elements.push_back(e);
    const int32_t first = int32_t(s.points.size());
    s.points.insert(s.points.end(), {at, {at.x + 1, at.y, at.z}, {at.x, at.y + 1, at.z}});
    s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
    s.polygons.push_back({0, element, {first, first + 1, first + 2}});
  };
  add("Wall", nullptr, {0, 0, 0}, false);
  add("Chair", "Chair", {10, 0, 0}, false);
  add("Chair", "Chair", {20, 0, 0}, false);
  add("Chair", "Chair", {30, 0, 0}, true);
  add("Table", "Table", {40, 0, 0}, false);
  add("Table", "Table", {45, 0, 0}, false);
  return s;
}

json ReadJson(const std::string& path)
{
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// The saved objects as an indented tree: type, name, the linked object of an instance and a
// mirrored (negative x) scale.
std::string SavedTree(const json& document)
{
  const json& objects = document["objects"];
  std::vector<int> depth(objects.size(), 0);
  std::string text;
  for (size_t i = 0; i < objects.size(); ++i)
  {
    const json& object = objects[i];
    if (object["parent"].is_number_integer() && object["parent"].get<int>() >= 0)
      depth[i] = depth[size_t(object["parent"].get<int>())] + 1;
    std::string line(size_t(depth[i]) * 2, ' ');
    line += std::to_string(object["type"].get<int>()) + " \"" + object["name"].get<std::string>() + "\"";
    for (const json& entry : object["container"]["entries"])
    {
      if (entry["id"] == INSTANCE_LINK && entry["type"] == "link")
        line += " -> \"" + objects[entry["value"]["object"].get<size_t>()]["name"].get<std::string>() + "\"";
    }
    if (object["scale"][0].get<double>() < 0)
      line += " mirrored";
    text += line + "\n";
  }
  return text;
}

class InstancesEndToEnd : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
  }

  void TearDown() override
  {
    host::Reset();
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Options last used: the sorter off (the tree keeps the builders' order), no blanks
  // around the separator.
  std::string WritePreferences() const
  {
    host::Reset();
    BaseContainer options;
    options.SetBool(SORT_OBJECTS, false);
    options.SetBool(SEPARATOR_SPACES, false);
    BaseContainer world;
    world.SetContainer(LAST_USED_PRESET, options);
    const std::string path = Path("prefs.json");
    EXPECT_TRUE(SetWorldPluginData(PRESET_WORLD, world, false));
    EXPECT_TRUE(host::SavePreferences(path));
    host::Reset();
    return path;
  }

  std::string WriteScript(const json& dialogs) const
  {
    const std::string path = Path("script.json");
    json script = json::object();
    script["dialogs"] = dialogs;
    std::ofstream(path) << script.dump(1);
    return path;
  }

  // Imports the furniture with the script; the exit code and the saved document.
  std::pair<int, json> Import(const json& dialogs)
  {
    const std::string scene = Path("furniture.VARKO");
    EXPECT_TRUE(vf::WriteSceneFile(Furniture(), scene));
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.preferences = WritePreferences();
    options.importFile = scene;
    options.scriptFile = WriteScript(dialogs);
    options.saveFile = Path("saved.json");
    options.checkLeaks = true;
    std::FILE* output = std::tmpfile();
    options.output = output;
    host::Reset();
    ::testing::internal::CaptureStderr();
    const int exitCode = headless::Run(options);
    errors_ = ::testing::internal::GetCapturedStderr();
    std::fclose(output);
    return {exitCode, ReadJson(options.saveFile)};
  }

  TempFolder temp_{"varko_instances"};
  fs::path folder_;
  std::string errors_;
};

TEST_F(InstancesEndToEnd, AScriptChoosesInstancesForOnePartAndCopiesForTheOther)
{
  const auto [exitCode, saved] = Import(json::array({
      {{"dialog", "instances"}, {"part", "Chair"}, {"choice", "instances"}},
      {{"dialog", "instances"}, {"part", "Table"}, {"choice", "copies"}},
      {{"dialog", "instances"}, {"button", "ok"}},
  }));
  ASSERT_EQ(exitCode, 0) << errors_;
  EXPECT_EQ(SavedTree(saved), R"(5140 "furniture"
  5140 "Varko Library"
    5140 "Chair"
      5100 "Chair::Wood"
  5140 "Varko Instances"
    5140 "Chair"
      5126 "Chair::0" -> "Chair"
      5126 "Chair::1" -> "Chair"
      5126 "Chair::2" -> "Chair" mirrored
  5140 "Varko Objects"
    5140 "Table"
      5140 "Table::0"
        5100 "Table::0::Wood"
      5140 "Table::1"
        5100 "Table::1::Wood"
  5140 "Wood"
    5100 "Layer::Wood"
)");
}

// How the saved tree built a part: "instances" (instance objects linked to the base),
// "copies" (occurrence nulls) or "none" (neither: the part went into the plain hierarchy).
std::string BuiltAs(const std::string& tree, const std::string& part)
{
  if (tree.find("5126 \"" + part + "::0\" -> \"" + part + "\"") != std::string::npos)
    return "instances";
  if (tree.find("5140 \"" + part + "::0\"") != std::string::npos)
    return "copies";
  return "none";
}

// The popups of the instance dialog, chosen by script, switch their column for every part.
TEST_F(InstancesEndToEnd, ThePopupsSwitchAColumnForEveryPart)
{
  struct Case
  {
    const char* name;
    json dialogs;
    const char* chair;
    const char* table;
  };
  const json ok = {{"dialog", "instances"}, {"button", "ok"}};
  auto popup = [](Int32 gadget, Int32 line) { return json{{"dialog", "instances"}, {"set", gadget}, {"value", line}}; };
  const std::vector<Case> cases = {
      {"instances all on", json::array({popup(INSTANCES_POPUP, POPUP_ALL_ON), ok}), "instances", "instances"},
      {"objects all on", json::array({popup(OBJECTS_POPUP, POPUP_ALL_ON), ok}), "copies", "copies"},
      {"instances inverted after one part was chosen",
       json::array({{{"dialog", "instances"}, {"part", "Chair"}, {"choice", "instances"}},
                    popup(INSTANCES_POPUP, POPUP_INVERT), ok}),
       "none", "instances"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto [exitCode, saved] = Import(c.dialogs);
    ASSERT_EQ(exitCode, 0) << errors_;
    const std::string tree = SavedTree(saved);
    EXPECT_EQ(BuiltAs(tree, "Chair"), c.chair) << tree;
    EXPECT_EQ(BuiltAs(tree, "Table"), c.table) << tree;
  }
}

TEST_F(InstancesEndToEnd, ACancelledDialogOrAnUnknownPartBuildsNoInstances)
{
  const auto [cancelled, saved] = Import(json::array({
      {{"dialog", "instances"}, {"part", "Chair"}, {"choice", "keep"}},
      {{"dialog", "instances"}, {"button", "cancel"}},
  }));
  ASSERT_EQ(cancelled, 0) << errors_;
  EXPECT_EQ(SavedTree(saved).find("Varko"), std::string::npos) << "instances are off for this import";

  // The refused step stops the import: nothing is built or saved.
  fs::remove(Path("saved.json"));
  const auto [unknown, unsaved] = Import(json::array({
      {{"dialog", "instances"}, {"part", "Sofa"}, {"choice", "copies"}},
  }));
  EXPECT_EQ(unknown, 2);
  EXPECT_EQ(errors_, "c4d_headless: script " + Path("script.json") +
                         ": dialog step 1: instances: part \"Sofa\" = copies: the dialog shows no part of that name\n");
  EXPECT_TRUE(unsaved.is_discarded()) << "the run saved the document";
}
}  // namespace
