// Byte-identical saved documents. One small scene is imported with each grouping kind
// (material, story, class, layer, element, none) and with the optimisation off, and the saved
// document must equal, byte for byte, the expected document in tests/e2e/golden/. Changes meant
// to make an import faster or leaner must leave these documents exactly as they are.
//
// When a change of the output is intended, regenerate the expected documents with one command
// (it builds what it needs first), review the difference with git diff, and commit them:
//
//     scripts/regenerate-golden.sh
//
// (the same as: VARKO_REGENERATE_GOLDEN=1 build/tests/e2e_tests --gtest_filter='EachGrouping/GoldenDocuments.*').
//
// The scene is the generator's sample scene with a few hand-made faults of geometry that the
// polygon builder and the welding must treat alike however they are built: a point repeated at
// a second index, a polygon naming one point twice, and a polygon on points shared with another
// element. The absolute folder of the scene file (it appears in the texture folder and the file
// name of the import record) is written as "<scene folder>" in the expected documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "c4d.h"
#include "headless.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
constexpr Int32 GROUP_BY_STORY = 12101;
constexpr Int32 GROUP_BY_CLASS = 12102;
constexpr Int32 GROUP_BY_LAYER = 12103;
constexpr Int32 GROUP_BY_MATERIAL = 12104;
constexpr Int32 GROUP_BY_ELEMENT = 12110;
constexpr Int32 OPTIMIZE = 12501;
constexpr Int32 UNTRIANGULATE = 12510;

constexpr const char* FOLDER_PLACEHOLDER = "<scene folder>";

struct GoldenCase
{
  const char* file;  // expected document in tests/e2e/golden/
  std::vector<std::pair<Int32, Bool>> flags;  // every other option keeps its default
};

void PrintTo(const GoldenCase& c, std::ostream* out)
{
  *out << c.file;
}

const std::vector<GoldenCase>& Cases()
{
  static const std::vector<GoldenCase> cases = {
      {"material.json", {}},  // the defaults: material and layer
      {"story.json", {{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_STORY, true}}},
      {"class.json", {{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_CLASS, true}}},
      {"layer.json", {{GROUP_BY_MATERIAL, false}}},
      {"element.json", {{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_ELEMENT, true}}},
      {"material_story_class.json", {{GROUP_BY_STORY, true}, {GROUP_BY_CLASS, true}}},
      {"flat.json", {{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}}},
      {"optimisation_off.json", {{OPTIMIZE, false}, {UNTRIANGULATE, false}}},
  };
  return cases;
}

vf::SceneDesc GoldenScene()
{
  vf::SampleSize size;
  size.stories = 2;
  size.layers = 3;
  size.materials = 5;
  size.classes = 3;
  size.textures = 2;
  size.elements = 6;
  size.polysPerElement = 16;
  size.libraryParts = 2;
  size.lights = 2;
  size.cameras = 2;
  vf::SceneDesc scene = vf::MakeSampleScene(size);

  // The first corner of polygon 1 moves to a copy of its point at a new index: the same
  // position under two indices.
  const int32_t copy = int32_t(scene.points.size());
  scene.points.push_back(scene.points[size_t(scene.polygons[1].points[0])]);
  scene.polygons[1].points[0] = copy;
  // Polygon 2 names its first point twice.
  scene.polygons[2].points[1] = scene.polygons[2].points[0];
  // A triangle of the second element on points of the first.
  vf::PolygonDesc borrowed = scene.polygons[0];
  borrowed.elementIndex = 1;
  borrowed.points.resize(3);
  scene.polygons.push_back(borrowed);
  scene.uvws.push_back({{{0.25, 0.5}, {0.75, 0.5}, {0.5, 1.0}}});
  return scene;
}

std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const fs::path& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The first line where the two texts differ, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int line = 1;; ++line)
  {
    const bool moreE = bool(std::getline(e, le)), moreA = bool(std::getline(a, la));
    if (!moreE && !moreA)
      return "texts differ only in their line ends";
    if (!moreE || !moreA || le != la)
      return "line " + std::to_string(line) + ":\n  expected: " + (moreE ? le : "<end>") +
             "\n  actual:   " + (moreA ? la : "<end>");
  }
}

class GoldenDocuments : public ::testing::TestWithParam<GoldenCase>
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

  std::string WritePreferences(const GoldenCase& c) const
  {
    host::Reset();
    BaseContainer options;
    for (const auto& [key, value] : c.flags)
      options.SetBool(key, value);
    BaseContainer world;
    world.SetContainer(LAST_USED_PRESET, options);
    const std::string path = (folder_ / "prefs.json").string();
    EXPECT_TRUE(SetWorldPluginData(PRESET_WORLD, world, false));
    EXPECT_TRUE(host::SavePreferences(path));
    host::Reset();
    return path;
  }

  // Imports the golden scene with the case's options and answers the saved document with the
  // scene folder replaced by the placeholder.
  std::string ImportAndSave(const GoldenCase& c)
  {
    const fs::path scene = folder_ / "golden.VARKO";
    EXPECT_TRUE(vf::WriteSceneFile(GoldenScene(), scene.string()));
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.preferences = WritePreferences(c);
    options.checkLeaks = true;
    options.importFile = scene.string();
    options.saveFile = (folder_ / "saved.json").string();
    std::FILE* sink = std::tmpfile();
    options.output = sink ? sink : stdout;
    options.errors = sink ? sink : stderr;
    host::Reset();
    const int exitCode = headless::Run(options);
    if (sink)
      std::fclose(sink);
    EXPECT_EQ(exitCode, headless::kExitOk);
    return ReplaceAll(ReadFile(options.saveFile), folder_.string(), FOLDER_PLACEHOLDER);
  }

  TempFolder temp_{"varko_golden"};
  fs::path folder_;
};

TEST_P(GoldenDocuments, SavedDocumentIsByteIdentical)
{
  const GoldenCase& c = GetParam();
  const std::string actual = ImportAndSave(c);
  ASSERT_FALSE(actual.empty());
  const fs::path expectedPath = fs::path(VARKO_SOURCE_DIR) / "tests" / "e2e" / "golden" / c.file;
  const char* regenerate = std::getenv("VARKO_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1")
  {
    ASSERT_TRUE(WriteFile(expectedPath, actual)) << expectedPath;
    return;
  }
  const std::string expected = ReadFile(expectedPath);
  ASSERT_FALSE(expected.empty()) << "missing " << expectedPath << "; run scripts/regenerate-golden.sh";
  EXPECT_TRUE(actual == expected) << c.file << " differs from the saved document, "
                                  << FirstDifference(expected, actual)
                                  << "\n(if the change is intended: scripts/regenerate-golden.sh)";
}

INSTANTIATE_TEST_SUITE_P(EachGrouping, GoldenDocuments, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });
}  // namespace
