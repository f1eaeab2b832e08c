// A script step that a dialog refuses while the import runs stops the run: the dialog is
// cancelled at once, an import still running stops as a cancelled one, the document keeps
// what it held, nothing is saved, and the run exits with 2 and one line that names the script,
// the step's place, the dialog, the gadget and the value as the script wrote it, and the reason.
// The imports run with undo off: with undo on, a cancelled import leaves what it built for the
// one undo that takes it back, as every failed import does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

// A wall and two chairs of one library part, so the import shows the instance dialog too.
vf::SceneDesc WallAndChairs()
{
  vf::SceneDesc s;
  s.boxFirst = {0, 0, 0};
  s.boxSecond = {30, 2, 2};
  s.shaders = {{"Wood", 0, 0, {0.6, 0.4, 0.2}}};
  s.classes = {{1, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}};
  s.layers = {"Layer"};
  auto add = [&s](const char* name, bool part, vf::Vec3 at) {
    vf::ElementDesc e;
    e.name = name;
    e.isLibraryPart = part;
    e.libraryPartName = part ? name : "";
    e.position = at;
    e.size = {1, 1, 1};
    e.baseSize = {1, 1, 1};
    const int32_t element = int32_t(s.elements.size());
    s.elements.push_back(e);
    const int32_t first = int32_t(s.points.size());
    s.points.insert(s.points.end(), {at, {at.x + 1, at.y, at.z}, {at.x, at.y + 1, at.z}});
    s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
    s.polygons.push_back({0, element, {first, first + 1, first + 2}});
  };
  add("Wall", false, {0, 0, 0});
  add("Chair", true, {10, 0, 0});
  add("Chair", true, {20, 0, 0});
  return s;
}

constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
constexpr Int32 USE_UNDO = 12601;

class ScriptRefusalsEndToEnd : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    ASSERT_TRUE(vf::WriteSceneFile(WallAndChairs(), Path("chairs.VARKO")));
    // The document the import goes into: one null, and no earlier import to update.
    BaseDocument* document = BaseDocument::Alloc();
    ASSERT_NE(document, nullptr);
    BaseObject* kept = BaseObject::Alloc(Onull);
    ASSERT_NE(kept, nullptr);
    kept->SetName(String("Kept"));
    document->InsertObject(kept, nullptr, nullptr);
    ASSERT_TRUE(host::SaveDocument(document, Path("document.json")));
    BaseDocument::Free(document);
    // The options last used: undo off.
    BaseContainer options;
    options.SetBool(USE_UNDO, false);
    BaseContainer presets;
    presets.SetContainer(LAST_USED_PRESET, options);
    ASSERT_TRUE(SetWorldPluginData(PRESET_WORLD, presets, false));
    ASSERT_TRUE(host::SavePreferences(Path("prefs.json")));
    host::Reset();
  }

  std::string Path(const std::string& name) const { return temp_ / name; }

  std::set<std::string> Entries() const
  {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempFolder temp_{"varko_refusals"};
};

TEST_F(ScriptRefusalsEndToEnd, ARefusedStepStopsTheImportAndTheRunWithOneLine)
{
  struct Case
  {
    const char* name;
    json dialogs;
    std::string line;  // what follows "script PATH: "
  };
  const Case cases[] = {
      {"the update mode on a document without an earlier import",
       json::array({{{"dialog", "options"}, {"set", 11306}, {"value", true}}}),
       "dialog step 1: options: set 11306 = true: the gadget is disabled"},
      {"a line the combo does not have",
       json::array({{{"dialog", "options"}, {"set", 12101}, {"value", true}},
                    {{"dialog", "options"}, {"set", 12206}, {"value", 42}},
                    {{"dialog", "options"}, {"button", "ok"}}}),
       "dialog step 2: options: set 12206 = 42: no such line"},
      {"a text for a field the unit option disabled",
       json::array({{{"dialog", "options"}, {"set", 12407}, {"value", true}},
                    {{"dialog", "options"}, {"set", 12405}, {"value", "2.5"}}}),
       "dialog step 2: options: set 12405 = \"2.5\": the gadget is disabled"},
      {"rows of the earlier imports' list, which is disabled",
       json::array({{{"dialog", "options"}, {"select", 11307}, {"rows", {0}}}}),
       "dialog step 1: options: select rows of 11307: 0: the gadget is disabled"},
      {"a step the rename dialog of a new preset cannot take",
       json::array({{{"dialog", "options"}, {"press", 11408}}, {{"dialog", "rename"}, {"press", 1}},
                    {{"dialog", "options"}, {"button", "ok"}}}),
       "dialog step 2: rename: press 1: the rename dialog takes a name, OK or Cancel"},
      {"a part the instance dialog does not show",
       json::array({{{"dialog", "instances"}, {"part", "Chiar"}, {"choice", "instances"}},
                    {{"dialog", "instances"}, {"button", "ok"}}}),
       "dialog step 1: instances: part \"Chiar\" = instances: the dialog shows no part of that name"},
  };
  const std::string document = Path("document.json");
  const std::string before = ReadFile(document);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string script = Path("script.json");
    std::ofstream(script) << json{{"dialogs", c.dialogs}}.dump();
    const std::set<std::string> entries = Entries();

    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.checkLeaks = true;
    options.tempFolder = temp_.Path().string();
    options.preferences = Path("prefs.json");
    options.openFile = document;
    options.importFile = Path("chairs.VARKO");
    options.scriptFile = script;
    options.printTree = true;
    options.saveFile = document;
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ASSERT_TRUE(output && errors);
    options.output = output;
    options.errors = errors;
    host::Reset();
    const int exitCode = headless::Run(options);
    const std::string printed = ReadAll(output);
    const std::string reported = ReadAll(errors);
    std::fclose(output);
    std::fclose(errors);

    EXPECT_EQ(exitCode, headless::kExitBadUsage) << reported;
    EXPECT_EQ(reported, "c4d_headless: script " + script + ": " + c.line + "\n");
    EXPECT_EQ(TreeLines(printed), "Onull \"Kept\"\n") << "the import left something behind";
    EXPECT_EQ(printed.find("Total Run Time:"), std::string::npos) << "the import ran to its end";
    EXPECT_EQ(ReadFile(document), before) << "the document was saved";
    EXPECT_EQ(Entries(), entries);
    ASSERT_FALSE(host::ShownDialogs().empty());
    EXPECT_FALSE(host::ShownDialogs().back().result) << "the refusing dialog was not cancelled";
  }
}
}  // namespace
