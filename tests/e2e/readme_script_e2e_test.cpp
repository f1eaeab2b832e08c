// The example script of the headless host's manual runs as written: the test takes the script
// out of docs/headless-host.md itself, writes the sample scene as scripts/run-sample.sh does (the
// scene generator with no options), and runs the program c4d_headless with it as a user does,
// with a fresh preferences file. Every step must be taken (no refusal, no step left over), the
// run must succeed, and what the steps chose must show in the preferences and the saved
// document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "fresh_host.h"
#include "headless_output.h"
#include "program_run.h"


namespace
{
namespace fs = std::filesystem;
using json = nlohmann::json;

// The manual's line after which the example script follows as an indented block.
constexpr const char* kManual = "docs/headless-host.md";
constexpr const char* kExampleLine = "The script `sample-script.json` for the sample scene:";
constexpr size_t kBlockIndent = 4;

constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
constexpr Int32 PRESET_NAME = 11401;
// The import mode's radio buttons set no option of their own.
constexpr Int32 MODE_NEW_DOCUMENT = 11304;
constexpr Int32 MODE_UPDATE = 11306;

std::string Trimmed(const std::string& line)
{
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : line.substr(first);
}

// The indented block after the example line, without its indent; empty when there is none.
std::string ExampleScript(const std::string& manual)
{
  std::istringstream lines(manual);
  std::string line;
  while (std::getline(lines, line) && Trimmed(line) != kExampleLine)
  {
  }
  std::string block;
  while (std::getline(lines, line))
  {
    const bool blank = Trimmed(line).empty();
    if (blank && block.empty())
      continue;
    if (!blank && line.compare(0, kBlockIndent, std::string(kBlockIndent, ' ')) != 0)
      break;
    block += (blank ? std::string() : line.substr(kBlockIndent)) + "\n";
  }
  return block;
}

// Runs a program as a user does, its standard output and error into files in the folder.
ProgramRun RunProgram(std::vector<std::string> words, const fs::path& folder)
{
  return ::RunProgram(std::move(words), (folder / "stdout.txt").string(), (folder / "stderr.txt").string());
}

// The entries of a container as the host's JSON files write it, by id.
std::map<Int32, json> EntriesById(const json& container)
{
  std::map<Int32, json> entries;
  for (const json& entry : container.at("entries"))
    entries[entry.at("id").get<Int32>()] = entry.at("value");
  return entries;
}

// The presets of the import options in the preferences, by id.
std::map<Int32, std::map<Int32, json>> ImportPresets(const json& preferences)
{
  std::map<Int32, std::map<Int32, json>> presets;
  for (const json& world : preferences.at("worldData"))
  {
    if (world.at("id").get<Int32>() != PRESET_WORLD)
      continue;
    for (const json& entry : world.at("container").at("entries"))
    {
      if (entry.at("type") == "container")
        presets[entry.at("id").get<Int32>()] = EntriesById(entry.at("value"));
    }
  }
  return presets;
}

// A preset holds a check box as 0 or 1, a number or combo line as it is.
bool Holds(const std::map<Int32, json>& preset, Int32 gadget, const json& value)
{
  const auto found = preset.find(gadget);
  if (found == preset.end() || !found->second.is_number())
    return false;
  const double held = found->second.get<double>();
  const double wanted = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
  return std::fabs(held - wanted) <= 1e-9 * std::max(1.0, std::fabs(wanted));
}

struct PartObjects
{
  int instances = 0;  // instance objects of the part's placements
  int copies = 0;     // the part's null among the object copies
};

// How the saved document holds the placements of a library part: instance objects named
// "PART :: n", or a null named PART among the copies.
PartObjects ObjectsOfPart(const json& document, const std::string& part)
{
  const json& objects = document.at("objects");
  PartObjects found;
  for (const json& object : objects)
  {
    const std::string name = object.at("name").get<std::string>();
    if (object.at("type").get<Int32>() == Oinstance && name.rfind(part + " :: ", 0) == 0)
      ++found.instances;
    const int parent = object.at("parent").get<int>();
    if (name == part && parent >= 0 && objects.at(size_t(parent)).at("name") == "Varko Objects")
      ++found.copies;
  }
  return found;
}

TEST(ReadmeScript, TheExampleRunsAsWrittenOnTheSampleScene)
{
  const std::string manual = ReadFile(std::string(VARKO_SOURCE_DIR) + "/" + kManual);
  ASSERT_FALSE(manual.empty()) << kManual;
  const std::string scriptText = ExampleScript(manual);
  ASSERT_FALSE(scriptText.empty()) << kManual << " has no indented block after \"" << kExampleLine << "\"";
  const json script = json::parse(scriptText, nullptr, false);
  ASSERT_FALSE(script.is_discarded()) << "the manual's example is not JSON:\n" << scriptText;

  const TempFolder temp("varko_readme_script");
  ASSERT_FALSE(temp.Path().empty());
  const std::string scene = temp / "sample.VARKO";
  const std::string scriptFile = temp / "sample-script.json";
  const std::string preferences = temp / "prefs.json";
  const std::string saved = temp / "sample.json";
  {
    std::ofstream out(scriptFile, std::ios::binary);
    out << scriptText;
    ASSERT_TRUE(out.good());
  }
  const ProgramRun generated = RunProgram({VARKO_SCENE_GEN_PROGRAM, "--out", scene}, temp.Path());
  ASSERT_EQ(generated.exitCode, 0) << generated.errors;

  const ProgramRun run = RunProgram(
      {C4D_HEADLESS_PROGRAM, "--prefs", preferences, "--import", scene, "--script", scriptFile, "--save", saved},
      temp.Path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors.find("dialog step"), std::string::npos) << "a step was refused or left over:\n" << run.errors;
  ASSERT_TRUE(fs::is_regular_file(saved)) << run.errors;
  const json document = json::parse(ReadFile(saved), nullptr, false);
  const json prefs = json::parse(ReadFile(preferences), nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  ASSERT_FALSE(prefs.is_discarded());

  // The options the steps set are those of the import (the last used preset) and of every
  // preset the steps named; each part got its choice.
  const auto presets = ImportPresets(prefs);
  std::vector<const std::map<Int32, json>*> optionSets;
  ASSERT_TRUE(presets.count(LAST_USED_PRESET)) << "no last used options in the preferences";
  optionSets.push_back(&presets.at(LAST_USED_PRESET));
  for (const json& step : script.at("dialogs"))
  {
    if (step.at("dialog") != "rename" || !step.contains("value"))
      continue;
    const std::string name = step.at("value").get<std::string>();
    const auto named = std::find_if(presets.begin(), presets.end(), [&name](const auto& preset) {
      const auto found = preset.second.find(PRESET_NAME);
      return found != preset.second.end() && found->second == name;
    });
    ASSERT_NE(named, presets.end()) << "no preset named \"" << name << "\"";
    optionSets.push_back(&named->second);
  }
  for (const json& step : script.at("dialogs"))
  {
    SCOPED_TRACE(step.dump());
    const std::string dialog = step.at("dialog").get<std::string>();
    if (dialog == "options" && step.contains("set"))
    {
      const Int32 gadget = step.at("set").get<Int32>();
      if (gadget >= MODE_NEW_DOCUMENT && gadget <= MODE_UPDATE)
        continue;
      for (const auto* options : optionSets)
        EXPECT_TRUE(Holds(*options, gadget, step.at("value"))) << "the options do not hold the value set";
    }
    if (dialog == "instances" && step.contains("part"))
    {
      const PartObjects objects = ObjectsOfPart(document, step.at("part").get<std::string>());
      const std::string choice = step.at("choice").get<std::string>();
      if (choice == "instances")
      {
        EXPECT_GT(objects.instances, 0) << "not built as instances";
        EXPECT_EQ(objects.copies, 0) << "built as copies too";
      }
      if (choice == "copies")
      {
        EXPECT_EQ(objects.instances, 0) << "built as instances";
        EXPECT_EQ(objects.copies, 1) << "not built as copies";
      }
    }
  }
}
}  // namespace
