// End-to-end lights: an import through the headless host keeps every light record of the file
// as a light object of the saved document, with the parameters mapped from its block and a
// target tag linking its target null where the light type needs one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "headless.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

json Entry(const json& container, int id)
{
  for (const json& entry : container["entries"])
  {
    if (entry["id"] == id)
      return entry["value"];
  }
  return nullptr;
}

TEST(LightsEndToEnd, EveryLightRecordBecomesALightOfTheSavedDocument)
{
  host::Reset();
  std::string pattern = (fs::temp_directory_path() / "varko_lights_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  vf::SampleSize size;
  size.lights = 6;
  const std::string file = (folder / "lights.VARKO").string();
  ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), file));

  headless::Options options;
  options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
  options.preferences = (folder / "prefs.json").string();
  options.importFile = file;
  options.saveFile = (folder / "result.json").string();
  std::FILE* output = std::tmpfile();
  options.output = output;
  ASSERT_EQ(headless::Run(options), headless::kExitOk);
  std::fclose(output);

  std::ifstream in(options.saveFile);
  const json saved = json::parse(in, nullptr, false);
  ASSERT_FALSE(saved.is_discarded());
  const json& objects = saved["objects"];
  int lights = 0;
  int targeted = 0;
  for (const json& object : objects)
  {
    if (object["type"] != 5102)
      continue;
    ++lights;
    // The sample's types are Omni, Spot and Area by record: every mapped type was set.
    ASSERT_FALSE(Entry(object["container"], 90002).is_null());
    for (const json& tag : object["tags"])
    {
      if (tag["type"] != 5676)
        continue;
      ++targeted;
      const json link = Entry(tag["container"], 1001);
      ASSERT_TRUE(link.is_object());
      const int index = link["object"].get<int>();
      ASSERT_LT(index, int(objects.size()));
      EXPECT_EQ(objects[size_t(index)]["type"], 5140);
      EXPECT_EQ(objects[size_t(index)]["name"].get<std::string>(), object["name"].get<std::string>() + " :: Target");
    }
  }
  EXPECT_EQ(lights, 6);
  EXPECT_EQ(targeted, 4);  // the Spot and Area lights
  for (const std::string& line : host::ConsoleLines())
    EXPECT_NE(line.rfind("Fatal:", 0), 0u) << line;
  host::Reset();
  fs::remove_all(folder);
}
}  // namespace
