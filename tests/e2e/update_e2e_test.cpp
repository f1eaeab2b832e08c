// End-to-end update through the headless host's command line, as a person runs it: a scene is
// imported with a script that groups by story and saved; in the saved document the user
// marks a grouping null and a polygon object with the no-update tag, renames and moves what
// lies below them, spoils an untagged object and adds an object of their own; the exporter
// writes the scene again with other geometry; the saved document is opened and updated with
// a script that chooses the earlier import (the last-used options are the defaults by then).
// The saved trees are compared: the kept subtrees and the user's object exactly as they
// were, everything else as a fresh import of the new scene with the same options builds it,
// nothing doubled and nothing lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;
using json = nlohmann::json;

constexpr int NOUPDATE_TAG = 1028680;
constexpr int GROUP_BY_STORY = 12101;
constexpr int MODE_ACTIVE_DOCUMENT = 11305;
constexpr int MODE_UPDATE = 11306;
constexpr int EARLIER_IMPORTS = 11307;

json ReadJson(const std::string& path)
{
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// Path of names from the top of the document down to the object.
std::string PathOf(const json& objects, size_t index)
{
  std::string path = objects[index]["name"].get<std::string>();
  for (int up = objects[index]["parent"].get<int>(); up >= 0; up = objects[size_t(up)]["parent"].get<int>())
    path = objects[size_t(up)]["name"].get<std::string>() + "/" + path;
  return path;
}

// Object links hold indexes into the saved object list, which shift when objects are added
// or reordered: each becomes the path of the object it links.
void LinksToPaths(json& value, const json& objects)
{
  if (value.is_object() && value.size() == 1 && value.contains("object") && value["object"].is_number_integer())
  {
    const int index = value["object"].get<int>();
    if (index >= 0 && size_t(index) < objects.size())
      value["object"] = PathOf(objects, size_t(index));
    return;
  }
  if (value.is_structured())
  {
    for (json& child : value)
      LinksToPaths(child, objects);
  }
}

struct SavedObjects
{
  std::map<std::string, json> byPath;  // the object without its parent index, links as paths
  std::vector<std::string> order;      // paths in the saved (tree) order
  std::vector<std::string> doubled;    // paths that occur more than once
};

SavedObjects ObjectsOf(const json& document)
{
  SavedObjects saved;
  const json& objects = document["objects"];
  for (size_t i = 0; i < objects.size(); ++i)
  {
    const std::string path = PathOf(objects, i);
    json object = objects[i];
    object.erase("parent");
    LinksToPaths(object, objects);
    if (!saved.byPath.emplace(path, std::move(object)).second)
      saved.doubled.push_back(path);
    saved.order.push_back(path);
  }
  return saved;
}

bool IsBelowOrAt(const std::string& path, const std::string& top)
{
  return path == top || path.rfind(top + "/", 0) == 0;
}

// The index of the saved object at this path; the test fails when there is none.
size_t IndexOf(const json& document, const std::string& path)
{
  const json& objects = document["objects"];
  for (size_t i = 0; i < objects.size(); ++i)
  {
    if (PathOf(objects, i) == path)
      return i;
  }
  ADD_FAILURE() << "no object " << path;
  return 0;
}

class UpdateThroughTheHeadlessHost : public FreshHost
{
protected:
  std::string Path(const std::string& name) const { return temp_ / name; }

  std::string WriteScript(const std::string& name, const json& dialogs) const
  {
    const std::string path = Path(name);
    std::ofstream(path) << json{{"dialogs", dialogs}}.dump(1);
    return path;
  }

  // Runs the host with these arguments (and the plug-in of this build, checking for leaks);
  // the exit code, with what it wrote to its error stream kept in errors_.
  int Run(std::vector<std::string> arguments)
  {
    std::vector<std::string> words = {"c4d_headless", "--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so",
                                      "--check-leaks"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    host::Reset();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int exitCode = headless::Run(int(argv.size()), argv.data());
    ::testing::internal::GetCapturedStdout();
    errors_ = ::testing::internal::GetCapturedStderr();
    return exitCode;
  }

  TempFolder temp_{"varko_update"};
  std::string errors_;
};

TEST_F(UpdateThroughTheHeadlessHost, KeptSubtreesStayAsTheUserLeftThemAndTheRestIsRebuiltFromTheNewScene)
{
  ASSERT_FALSE(temp_.Path().empty());
  const std::string scene = Path("house.VARKO");
  vf::SampleSize firstSize;  // cameras, lights and library parts included
  ASSERT_TRUE(vf::WriteSampleSceneFile(firstSize, scene));
  const json byStory = json::array({
      {{"dialog", "options"}, {"set", MODE_ACTIVE_DOCUMENT}, {"value", true}},
      {{"dialog", "options"}, {"set", GROUP_BY_STORY}, {"value", true}},
      {{"dialog", "options"}, {"button", "ok"}},
  });
  const std::string importScript = WriteScript("import.json", byStory);
  ASSERT_EQ(Run({"--prefs", Path("first_prefs.json"), "--import", scene, "--script", importScript, "--save",
                 Path("first.json")}),
            headless::kExitOk)
      << errors_;

  // The user's edits of the saved document.
  json edited = ReadJson(Path("first.json"));
  ASSERT_FALSE(edited.is_discarded());
  const json noUpdateTag = {{"type", NOUPDATE_TAG}, {"name", ""}, {"bits", 0}, {"container", {{"id", 0}, {"entries", json::array()}}}};
  json& objects = edited["objects"];
  json& glass = objects[IndexOf(edited, "house/Glass")];  // a grouping null kept whole
  glass["tags"].push_back(noUpdateTag);
  json& glassStory = objects[IndexOf(edited, "house/Glass/Story 0")];
  glassStory["name"] = "Story 0 by hand";
  glassStory["position"] = {1.0, 2.0, 3.0};
  json& brick = objects[IndexOf(edited, "house/Brick/Story 0/Story 0 :: Layer 1 :: Brick")];  // a polygon object kept
  brick["tags"].push_back(noUpdateTag);
  brick["position"] = {5.0, 0.0, -2.0};
  ASSERT_FALSE(brick["points"].empty());
  brick["points"][0] = {7.0, 7.0, 7.0};
  const std::string spoiledPath = "house/Wood/Story 0/Story 0 :: Layer 1 :: Wood";  // no tag: rebuilt
  json& spoiled = objects[IndexOf(edited, spoiledPath)];
  ASSERT_FALSE(spoiled["points"].empty());
  spoiled["points"][0] = {999.0, 999.0, 999.0};
  const int ownIndex = int(objects.size());  // the user's own object beside the import
  json own = objects[0];
  own["name"] = "Notes";
  own["tags"] = json::array();
  objects.push_back(own);
  json ownChild = own;
  ownChild["name"] = "Site plan";
  ownChild["parent"] = ownIndex;
  ownChild["position"] = {0.0, 0.0, 40.0};
  objects.push_back(ownChild);
  std::ofstream(Path("edited.json")) << edited.dump(1);
  const std::vector<std::string> keptTops = {"house/Glass", "house/Brick/Story 0/Story 0 :: Layer 1 :: Brick", "Notes"};

  // The exporter writes the scene again with more polygons per element.
  vf::SampleSize secondSize = firstSize;
  secondSize.polysPerElement = 26;
  ASSERT_TRUE(vf::WriteSampleSceneFile(secondSize, scene));

  const std::string updateScript = WriteScript(
      "update.json", json::array({
                         {{"dialog", "options"}, {"set", MODE_UPDATE}, {"value", true}},
                         {{"dialog", "options"}, {"select", EARLIER_IMPORTS}, {"rows", {0}}},
                         {{"dialog", "options"}, {"button", "ok"}},
                     }));
  ASSERT_EQ(Run({"--prefs", Path("update_prefs.json"), "--open", Path("edited.json"), "--import", scene, "--script",
                 updateScript, "--save", Path("updated.json")}),
            headless::kExitOk)
      << errors_;
  // What the new scene gives with the same options, imported afresh.
  ASSERT_EQ(Run({"--prefs", Path("fresh_prefs.json"), "--import", scene, "--script", importScript, "--save",
                 Path("fresh.json")}),
            headless::kExitOk)
      << errors_;

  const json updatedDocument = ReadJson(Path("updated.json"));
  const json freshDocument = ReadJson(Path("fresh.json"));
  ASSERT_FALSE(updatedDocument.is_discarded());
  ASSERT_FALSE(freshDocument.is_discarded());
  const SavedObjects updated = ObjectsOf(updatedDocument);
  const SavedObjects before = ObjectsOf(edited);
  const SavedObjects fresh = ObjectsOf(freshDocument);
  const SavedObjects first = ObjectsOf(ReadJson(Path("first.json")));
  EXPECT_TRUE(updated.doubled.empty()) << updated.doubled.front();
  EXPECT_EQ(updatedDocument["materials"], freshDocument["materials"]) << "materials found again, not doubled";
  EXPECT_EQ(updatedDocument["layers"], freshDocument["layers"]);

  const auto kept = [&keptTops](const std::string& path) {
    for (const std::string& top : keptTops)
    {
      if (IsBelowOrAt(path, top))
        return true;
    }
    return false;
  };
  // Every object the update should have: the kept ones of the edited document and the rest
  // of the fresh import.
  std::vector<std::string> keptBefore;
  for (const std::string& path : before.order)
  {
    if (kept(path))
      keptBefore.push_back(path);
  }
  std::vector<std::string> expectedPaths = keptBefore;
  for (const std::string& path : fresh.order)
  {
    if (!kept(path))
      expectedPaths.push_back(path);
  }
  std::vector<std::string> keptAfter;
  for (const std::string& path : updated.order)
  {
    if (kept(path))
      keptAfter.push_back(path);
  }
  EXPECT_EQ(keptAfter, keptBefore) << "the kept subtrees keep their order";
  std::vector<std::string> updatedPaths = updated.order;
  std::sort(updatedPaths.begin(), updatedPaths.end());
  std::sort(expectedPaths.begin(), expectedPaths.end());
  EXPECT_EQ(updatedPaths, expectedPaths);

  bool newSceneDiffers = false;
  for (const auto& [path, object] : updated.byPath)
  {
    SCOPED_TRACE(path);
    const SavedObjects& source = kept(path) ? before : fresh;
    const auto expected = source.byPath.find(path);
    ASSERT_NE(expected, source.byPath.end());
    EXPECT_EQ(object, expected->second);
    const auto earlier = first.byPath.find(path);
    newSceneDiffers = newSceneDiffers || (!kept(path) && (earlier == first.byPath.end() || earlier->second != object));
  }
  EXPECT_TRUE(newSceneDiffers) << "the update took the new scene";
  EXPECT_NE(updated.byPath.at(spoiledPath), before.byPath.at(spoiledPath)) << "the spoiled object was rebuilt";
  EXPECT_EQ(updated.byPath.at("house")["tags"], fresh.byPath.at("house")["tags"])
      << "the import record holds the earlier import's options, story grouping included";
}
}  // namespace
