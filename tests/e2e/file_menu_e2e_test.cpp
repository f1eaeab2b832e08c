// Opening and merging a scene file through the headless host's File menu.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "headless.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

// Fixture on HeadlessHostTest, whose Path, folder_ and output_ are used here; each test starts
// with house.VARKO written into its folder.
class FileMenuEndToEnd : public HeadlessHostTest
{
protected:
  FileMenuEndToEnd() : HeadlessHostTest("varko_file_menu") {}

  void SetUp() override
  {
    HeadlessHostTest::SetUp();
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(vf::SampleSize{}), Path("house.VARKO")));
  }

  headless::Options Options()
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.tempFolder = folder_.string();
    // Normal and error output go to the same output_ stream.
    options.output = output_;
    options.errors = output_;
    return options;
  }

  json Saved(const std::string& name) const
  {
    std::ifstream in(Path(name));
    // Parsing without exceptions gives a discarded value for a missing or malformed file, which
    // callers check with is_discarded.
    return json::parse(in, nullptr, false);
  }

  // Top-level objects whose name starts with the file's name (a second root gets ".1").
  static size_t RootsNamed(const json& document, const std::string& name)
  {
    size_t roots = 0;
    // rfind at position 0 is a prefix test, so "house" and "house.1" both count; a result of 1
    // means the scene added exactly one root.
    for (const json& object : document["objects"])
      roots += object["parent"] == -1 && object["name"].get<std::string>().rfind(name, 0) == 0 ? 1 : 0;
    return roots;
  }

};

TEST_F(FileMenuEndToEnd, LoadImportsTheFileAndMergeImportsIntoTheActiveDocument)
{
  headless::Options load = Options();
  load.loadFile = Path("house.VARKO");
  load.saveFile = Path("loaded.json");
  ASSERT_EQ(headless::Run(load), headless::kExitOk);
  const json loaded = Saved("loaded.json");
  ASSERT_FALSE(loaded.is_discarded());
  EXPECT_EQ(RootsNamed(loaded, "house"), 1u);
  const auto& lines = host::ConsoleLines();
  // The console must hold this exact line, with the full path of the file.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "File Opened from File Menu: " + Path("house.VARKO")), lines.end());

  // Merging goes into the active document itself.
  host::Reset();
  // After the reset the same scene is merged instead of loaded, and the saved document must still
  // hold one root for it.
  headless::Options merge = Options();
  merge.mergeFile = Path("house.VARKO");
  merge.saveFile = Path("merged.json");
  ASSERT_EQ(headless::Run(merge), headless::kExitOk);
  const json merged = Saved("merged.json");
  EXPECT_EQ(RootsNamed(merged, "house"), 1u);
}

TEST_F(FileMenuEndToEnd, AFileTheLoaderRefusesOrCannotImportFails)
{
  // notes.txt has the wrong extension, junk.VARKO has the right one but bad content, and
  // missing.VARKO is never created; each must fail.
  std::ofstream(Path("notes.txt")) << "not a scene";
  std::ofstream(Path("junk.VARKO")) << "not a scene";
  for (const char* file : {"notes.txt", "junk.VARKO", "missing.VARKO"})
  {
    SCOPED_TRACE(file);
    // The reset keeps one file's run from affecting the next.
    host::Reset();
    headless::Options load = Options();
    load.loadFile = Path(file);
    EXPECT_EQ(headless::Run(load), headless::kExitFailed);
  }
}
}  // namespace
