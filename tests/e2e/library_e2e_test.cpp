// The material library end to end: the headless host imports a scene whose materials carry
// parameter blocks, the plug-in loads the stand-in library from its "melange" folder, and
// the saved document holds the library's materials under the scene's names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "library_materials.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

bool HasLine(const std::string& line)
{
  const auto& lines = host::ConsoleLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class LibraryEndToEnd : public HeadlessHostTest
{
protected:
  LibraryEndToEnd() : HeadlessHostTest("varko_library_e2e") {}

  // Imports a level-three scene with the plug-in loaded by that path; every material must come
  // from the library.
  void ExpectLibraryMaterials(const std::string& pluginPath)
  {
    vf::SampleSize size;
    size.materialLevel = 3;
    const vf::SceneDesc scene = vf::MakeSampleScene(size);
    ASSERT_TRUE(vf::WriteSceneFile(scene, Path("house.VARKO")));

    headless::Options options;
    options.pluginPath = pluginPath;
    options.importFile = Path("house.VARKO");
    options.tempFolder = Path("temp");
    options.saveFile = Path("house.json");
    options.output = output_;
    fs::create_directories(options.tempFolder);
    ASSERT_EQ(headless::Run(options), headless::kExitOk);

    EXPECT_TRUE(HasLine("C4D Engine Material Mode!"));
    EXPECT_TRUE(HasLine("CreateMaterialFile: success"));
    // The host's own folder below --temp holds the material files, which stay after the run.
    const fs::path materialFolder = folder_ / "temp" / ("c4d_headless-" + std::to_string(::geteuid())) / "VarkoTempFolder";
    std::error_code error;
    EXPECT_FALSE(fs::is_empty(materialFolder, error)) << materialFolder;
    EXPECT_FALSE(error) << error.message();

    std::ifstream in(Path("house.json"));
    const json saved = json::parse(in, nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    ASSERT_EQ(saved["materials"].size(), scene.shaders.size());
    EXPECT_EQ(MaterialsNotFromLibrary(saved), std::vector<std::string>());
  }
};

TEST_F(LibraryEndToEnd, MaterialsOfALevelThreeSceneComeFromTheInstalledLibrary)
{
  ExpectLibraryMaterials(VARKO_PLUGIN_DIR "/VARKO_import_r26.so");
}

// The host names the plug-in's folder by its full path, so the library beside a plug-in
// loaded by a relative path is found all the same.
TEST_F(LibraryEndToEnd, APlugInLoadedByARelativePathFindsItsLibrary)
{
  const fs::path plugin = fs::path(VARKO_PLUGIN_DIR) / "VARKO_import_r26.so";
  ExpectLibraryMaterials(fs::relative(plugin).string());
}
}  // namespace
