// A script step that a dialog refuses while the import runs stops the run: the dialog is
// cancelled at once, an import still running stops as a cancelled one, the document keeps
// what it held, nothing is saved, and the run exits with 2 and one line that names the script,
// the step's place, the dialog, the gadget and the value as the script wrote it, and the reason.
// The imports run with undo off: with undo on, a cancelled import leaves what it built for the
// one undo that takes it back, as every failed import does.
// A dialog that cannot be shown for want of memory while a script answers it is no fault of the
// script: it stops the script the same way, but the run fails as the action it ended, exit 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "program_run.h"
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
constexpr Int32 PRESET_NAME = 11401;

class ScriptRefusalsEndToEnd : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    // The host makes its own temporary folder in --temp: apart from the files the tests list.
    fs::create_directory(Path("temp"));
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
    // The preferences' lock file is made once, by the first run that writes them, and kept.
    const auto entriesBesideTheLock = [&] {
      std::set<std::string> names = Entries();
      names.erase("prefs.json.lock");
      return names;
    };
    const std::set<std::string> entries = entriesBesideTheLock();

    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.checkLeaks = true;
    options.tempFolder = Path("temp");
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
    EXPECT_EQ(entriesBesideTheLock(), entries);
    ASSERT_FALSE(host::ShownDialogs().empty());
    EXPECT_FALSE(host::ShownDialogs().back().result) << "the refusing dialog was not cancelled";
  }
}

// Runs the program c4d_headless with these arguments as a user does, its standard output and
// error into files of the folder.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const fs::path& folder)
{
  std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string outputFile = (folder / "stdout.txt").string();
  const std::string errorFile = (folder / "stderr.txt").string();
  ProgramRun run = ::RunProgram(std::move(words), outputFile, errorFile);
  fs::remove(outputFile);
  fs::remove(errorFile);
  return run;
}

// The entries of a container as the preferences file holds it, by id.
std::map<Int32, json> ContainerEntries(const json& container)
{
  std::map<Int32, json> entries;
  for (const json& entry : container.value("entries", json::array()))
    entries[entry.value("id", 0)] = entry.value("value", json());
  return entries;
}

// The import options' world container of a preferences file: its presets by id (1002: the
// options last used), each with its entries by id.
std::map<Int32, std::map<Int32, json>> Presets(const std::string& preferencesFile)
{
  const json preferences = json::parse(ReadFile(preferencesFile), nullptr, false);
  std::map<Int32, std::map<Int32, json>> presets;
  if (!preferences.is_object())
    return presets;
  for (const json& world : preferences.value("worldData", json::array()))
  {
    if (world.value("id", 0) != PRESET_WORLD)
      continue;
    for (const auto& [id, value] : ContainerEntries(world.value("container", json::object())))
    {
      if (value.is_object())
        presets[id] = ContainerEntries(value);
    }
  }
  return presets;
}

// Every allocation of the actions fails once in turn while a script that is right answers the
// dialogs: it makes a preset named in the rename dialog, sets options, confirms, and chooses
// instances in the instance dialog. Whichever dialog lacks memory, the script is never blamed:
// every run imports with the script's options (exit 0, saved), or fails as the import (exit 1,
// the action named, the document as it was and not saved), and the options the import last
// used are never the ones the dialog opened with.
TEST_F(ScriptRefusalsEndToEnd, ADialogThatLacksMemoryFailsTheImportNotTheScript)
{
  constexpr Int32 BY_STORY = 12101;
  constexpr Int32 BY_MATERIAL = 12104;
  const std::string script = Path("script.json");
  std::ofstream(script) << json{{"dialogs",
                                 json::array({{{"dialog", "options"}, {"press", 11408}},
                                              {{"dialog", "rename"}, {"value", "My preset"}},
                                              {{"dialog", "options"}, {"set", BY_STORY}, {"value", true}},
                                              {{"dialog", "options"}, {"set", BY_MATERIAL}, {"value", false}},
                                              {{"dialog", "options"}, {"button", "ok"}},
                                              {{"dialog", "instances"}, {"part", "Chair"}, {"choice", "instances"}},
                                              {{"dialog", "instances"}, {"button", "ok"}}})}}
                                 .dump();
  const std::string document = Path("document.json");
  const std::string preferences = Path("prefs.json");
  const std::string scene = Path("chairs.VARKO");
  const std::string documentBefore = ReadFile(document);
  const std::string preferencesBefore = ReadFile(preferences);
  const auto restore = [&] {
    std::ofstream(document, std::ios::binary | std::ios::trunc) << documentBefore;
    std::ofstream(preferences, std::ios::binary | std::ios::trunc) << preferencesBefore;
  };
  const std::vector<std::string> arguments = {"--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so",
                                              "--prefs", preferences, "--temp", Path("temp"),
                                              "--import", scene, "--script", script,
                                              "--tree", "--save", document, "--check-leaks"};

  // Without a failure: the tree the script's options build, and how many allocations the
  // whole run asks for (the start of the plug-in included), beyond which no failure falls.
  headless::Options options;
  options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
  options.preferences = preferences;
  options.tempFolder = Path("temp");
  options.importFile = scene;
  options.scriptFile = script;
  options.printTree = true;
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  options.output = output;
  options.errors = output;
  host::Reset();
  const int cleanExit = headless::Run(options);
  const Int64 allocations = host::AllocationRequests();
  const std::string importedTree = TreeLines(ReadAll(output));
  std::fclose(output);
  host::Reset();
  restore();
  ASSERT_EQ(cleanExit, headless::kExitOk);
  ASSERT_NE(importedTree.find("Oinstance \"Chair :: 0\""), std::string::npos) << importedTree;
  ASSERT_NE(importedTree.find("Opolygon \"Ground :: Layer :: Wood\""), std::string::npos)
      << "the tree does not show the script's grouping";

  const std::string failed = "c4d_headless: --import " + scene + " failed";
  const std::string lackedMemory = failed + ": not enough memory\n";
  const std::string renameBox = "c4d_headless: message box: Not enough memory to ask for the name of the preset.";
  const std::string instanceBox = "c4d_headless: message box: Not enough memory to open the instance choice.";
  int renameFailures = 0;
  int instanceDialogFailures = 0;
  int endedWell = 0;
  int failedRuns = 0;
  for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
  {
    SCOPED_TRACE("--fail-alloc-once " + std::to_string(k));
    const std::set<std::string> entries = Entries();
    std::vector<std::string> words = arguments;
    words.insert(words.end(), {"--fail-alloc-once", std::to_string(k)});
    const ProgramRun run = RunProgram(words, temp_.Path());
    ASSERT_TRUE(run.exitCode == headless::kExitOk || run.exitCode == headless::kExitFailed)
        << "exit " << run.exitCode << "\n" << run.errors;
    EXPECT_EQ(run.errors.find("c4d_headless: script "), std::string::npos) << run.errors;
    // The options the import took when it got past the dialog, never the ones it opened with.
    std::map<Int32, std::map<Int32, json>> presets = Presets(preferences);
    if (presets[LAST_USED_PRESET].count(BY_STORY) != 0)
    {
      EXPECT_EQ(presets[LAST_USED_PRESET][BY_STORY], 1) << "the import ran with options the script did not set";
      EXPECT_EQ(presets[LAST_USED_PRESET][BY_MATERIAL], 0) << "the import ran with options the script did not set";
    }
    ++(run.exitCode == headless::kExitOk ? endedWell : failedRuns);
    if (run.exitCode == headless::kExitOk)
    {
      EXPECT_EQ(TreeLines(run.output), importedTree);
      EXPECT_NE(ReadFile(document), documentBefore) << "not saved";
      const auto named = [](const auto& preset) { return preset.second.count(PRESET_NAME) != 0 &&
                                                          preset.second.at(PRESET_NAME) == "My preset"; };
      EXPECT_TRUE(std::any_of(presets.begin(), presets.end(), named)) << "the preset the script made is missing";
    }
    else
    {
      EXPECT_NE(run.errors.find(failed), std::string::npos) << run.errors;
      EXPECT_EQ(TreeLines(run.output), "") << "the failed import left something behind";
      EXPECT_EQ(ReadFile(document), documentBefore) << "a failed run saved the document";
    }
    // The plug-in's word on a dialog that lacked memory is listed; what the host's stop
    // brought about (the import cancelled) is not, for nothing was cancelled by the user.
    const bool renameFailed = run.errors.find(renameBox) != std::string::npos;
    const bool instanceDialogFailed = run.errors.find(instanceBox) != std::string::npos;
    if (renameFailed)
    {
      ++renameFailures;
      EXPECT_EQ(run.exitCode, headless::kExitFailed);
      EXPECT_TRUE(run.errors.ends_with(lackedMemory)) << run.errors;
      EXPECT_EQ(run.errors.find("cancelled"), std::string::npos) << run.errors;
    }
    instanceDialogFailures += instanceDialogFailed ? 1 : 0;
    EXPECT_EQ(Entries(), entries) << "a temporary file was left";
    restore();
  }
  EXPECT_GT(renameFailures, 0) << "no run found the rename dialog without memory";
  EXPECT_GT(instanceDialogFailures, 0) << "no run found the instance dialog without memory";
  EXPECT_GT(endedWell, 0) << "no run got through the script";
  EXPECT_GT(failedRuns, 0);
}
}  // namespace
