// End-to-end runs of the main road: the import options come from a preferences file, the
// headless host imports a small scene through the plug-in module, and the printed tree shows
// the grouping nulls, the polygon objects and their tags. Undo of a whole import and of the
// clean command brings the document back to what it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

// Where the import options live: preset 1002 (the options last confirmed) of the plug-in's
// world container 1027288, keyed by option.
constexpr Int32 PRESET_WORLD = 1027288;
constexpr Int32 LAST_USED_PRESET = 1002;
// The keys name options inside the preset container; WritePreferences stores each flag with
// SetBool and only MATERIAL_TARGET with SetInt32.
constexpr Int32 GROUP_BY_MATERIAL = 12104;
constexpr Int32 GROUP_BY_STORY = 12101;
constexpr Int32 GROUP_BY_CLASS = 12102;
constexpr Int32 GROUP_BY_LAYER = 12103;
constexpr Int32 GROUP_BY_ELEMENT = 12110;
constexpr Int32 USE_MATERIALS = 12210;
constexpr Int32 MATERIAL_TARGET = 12107;
constexpr Int32 SORT_OBJECTS = 12603;

// The options one case changes: flags go in after the sorter is switched off, and materialTarget
// is written every time, so an empty Preset stores 0, the same value the case "material, material
// on the null" gives on purpose.
struct Preset
{
  std::vector<std::pair<Int32, Bool>> flags;
  Int32 materialTarget = 0;
};

// Two materials, two stories, two classes, two layers and three named elements, every
// polygon far from the others so that only the square of "Wall A" (two triangles over a
// shared edge) is welded and untriangulated into one quadrangle.
//   Wall A   (Ground, Wall,   Layer A): two Brick triangles forming a square
//   Window B (Ground, Window, Layer B): a Glass quadrangle and a Brick triangle
//   Wall C   (First,  Wall,   Layer B): a Brick quadrangle
vf::SceneDesc SmallHouse()
{
  vf::SceneDesc s;
  // The box spans x 0 to 32: the four squares start at x 0, 10, 20 and 30 and are one unit wide,
  // so the last one ends at x 31, inside it.
  s.boxFirst = {0, 0, 0};
  s.boxSecond = {32, 2, 1};
  // Polygons pick a shader by its position here: material 0 is Brick, 1 is Glass.
  s.shaders = {{"Brick", 0, 0, {0.8, 0.3, 0.2}}, {"Glass", 0, 0, {0.6, 0.8, 0.9}}};
  // Elements refer to classes, stories and layers by their position in these lists, so class index
  // 0 is Wall even though its pair starts with 1.
  s.classes = {{1, "Wall"}, {2, "Window"}};
  s.stories = {{0, "Ground", 0, 3}, {1, "First", 3, 6}};
  s.layers = {"Layer A", "Layer B"};
  // Builds an element from its name and three indices; every other field keeps the default of
  // vf::ElementDesc.
  const auto element = [](const char* name, int32_t story, int32_t cls, int32_t layer) {
    vf::ElementDesc e;
    e.name = name;
    e.storyIndex = story;
    e.classIndex = cls;
    e.layerIndex = layer;
    return e;
  };
  s.elements = {element("Wall A", 0, 0, 0), element("Window B", 0, 1, 1), element("Wall C", 1, 0, 1)};
  // Appends a unit square at x and answers the index of its first corner, so polygons name corners
  // relative to it; square(10), called after square(0), answers 4.
  const auto square = [&s](double x) {
    const int32_t first = int32_t(s.points.size());
    s.points.insert(s.points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    return first;
  };
  // Adds one UVW entry per polygon, kept in step with s.polygons; corner k maps to (k % 2, k / 2),
  // so a quadrangle gets (0,0), (1,0), (0,1), (1,1) and a triangle the first three.
  const auto add = [&s](int32_t material, int32_t element, std::vector<int32_t> points) {
    vf::UvwEntry uvw;
    for (size_t k = 0; k < points.size(); ++k)
      uvw.corners.push_back({double(k % 2), double(k / 2)});
    s.uvws.push_back(uvw);
    s.polygons.push_back({material, element, std::move(points)});
  };
  // Both triangles use corners a and a + 2, the shared edge that lets the import weld them: Layer
  // A :: Brick is then 4 points and 1 polygon.
  const int32_t a = square(0);
  add(0, 0, {a, a + 1, a + 2});
  add(0, 0, {a, a + 2, a + 3});
  const int32_t b = square(10);
  add(1, 1, {b, b + 1, b + 2, b + 3});
  const int32_t t = square(20);
  // Only three corners of this square are used, so an object holding just this triangle reports 3
  // points, as Window :: Brick does in the class case.
  add(0, 1, {t, t + 1, t + 2});
  const int32_t c = square(30);
  add(0, 2, {c, c + 1, c + 2, c + 3});
  return s;
}

// The small house with a third material whose only polygon has all corners on one point:
// the optimisation leaves its object without points and polygons.
vf::SceneDesc SmallHouseWithSpeck()
{
  // Dust becomes material 2 and Speck element 3; Speck keeps the default story, class and layer
  // indices, and the tree printed later shows its object under Layer A.
  vf::SceneDesc s = SmallHouse();
  s.shaders.push_back({"Dust", 0, 0, {0.5, 0.5, 0.5}});
  vf::ElementDesc speck;
  speck.name = "Speck";
  s.elements.push_back(speck);
  const int32_t p = int32_t(s.points.size());
  s.points.insert(s.points.end(), 3, vf::Vec3{40, 0, 0});
  s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
  // Material 2 and element 3, with its UVW entry pushed just before so the polygon and UVW lists
  // stay in step.
  s.polygons.push_back({2, 3, {p, p + 1, p + 2}});
  return s;
}

// The object lines at the end of the output: the tree follows the console echo.
std::string TreeOf(const std::string& output)
{
  // A tree line is any indentation, a capital O, small letters, a space and a quoted name, such as
  // two spaces then Opolygon "Glass" points=4.
  static const std::regex treeLine(R"(^ *O[a-z]+ ".*)");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Walks back from the last line while lines match, so only the final run of tree lines is kept;
  // output that does not end in one answers the empty string, which the undo test expects for an
  // empty document.
  size_t first = lines.size();
  while (first > 0 && std::regex_match(lines[first - 1], treeLine))
    --first;
  std::string tree;
  for (size_t i = first; i < lines.size(); ++i)
    tree += lines[i] + "\n";
  return tree;
}

// With exceptions off, a missing file or bad text gives a discarded value instead of throwing;
// callers check is_discarded before using it.
json ReadJson(const std::string& path)
{
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

class MainRoadEndToEnd : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    // Every file the tests write lives under this folder.
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
  }

  void TearDown() override
  {
    FreshHost::TearDown();
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string WriteScene(const std::string& name, const vf::SceneDesc& scene) const
  {
    const std::string path = Path(name);
    // EXPECT_TRUE is used because ASSERT cannot stand in a function that returns a value; the path
    // is answered even when the write failed.
    EXPECT_TRUE(vf::WriteSceneFile(scene, path));
    return path;
  }

  // A preferences file whose preset 1002 holds these options (the others read as their
  // defaults). The sorter is off so the tree shows the builders' order.
  std::string WritePreferences(const Preset& preset) const
  {
    // Resetting before keeps the world data of an earlier case out of the saved file; resetting
    // after leaves only the file to carry the options into the run.
    host::Reset();
    BaseContainer options;
    // Written before the flags, so a case could still switch the sorter on by listing
    // SORT_OBJECTS.
    options.SetBool(SORT_OBJECTS, false);
    for (const auto& [key, value] : preset.flags)
      options.SetBool(key, value);
    options.SetInt32(MATERIAL_TARGET, preset.materialTarget);
    BaseContainer world;
    world.SetContainer(LAST_USED_PRESET, options);
    const std::string path = Path("prefs.json");
    EXPECT_TRUE(SetWorldPluginData(PRESET_WORLD, world, false));
    EXPECT_TRUE(host::SavePreferences(path));
    host::Reset();
    return path;
  }

  headless::Options BaseOptions(std::FILE* output) const
  {
    headless::Options options;
    // VARKO_PLUGIN_DIR is joined to the literal at compile time, so it must expand to a string
    // literal.
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.output = output;
    options.checkLeaks = true;
    return options;
  }

  // Runs the host and answers its exit code and what it wrote (console echo and tree).
  std::pair<int, std::string> Run(headless::Options options) const
  {
    // Every run writes to a fresh temporary file, replacing whatever output the caller set;
    // tmpfile removes the file when it is closed.
    std::FILE* output = std::tmpfile();
    EXPECT_NE(output, nullptr);
    if (!output)
      return {-1, std::string()};
    options.output = output;
    // Reset before each run, so cases in one loop all start from the same host state.
    host::Reset();
    ::testing::internal::CaptureStderr();
    const int exitCode = headless::Run(options);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    std::string text;
    // The host left the position at the end of the file; rewinding lets the loop read it from the
    // start in 4096-byte pieces until fread answers 0.
    std::rewind(output);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), output)) > 0;)
      text.append(buffer, n);
    std::fclose(output);
    // The error text goes after the host's output, so a run whose errors end in a line that is not
    // a tree line leaves TreeOf nothing to find.
    return {exitCode, text + errors};
  }

  // Declared before folder_, which SetUp fills from it.
  TempFolder temp_{"varko_road"};
  fs::path folder_;
};

struct GroupingCase
{
  const char* name;
  Preset preset;
  const char* tree;
};

TEST_F(MainRoadEndToEnd, EachGroupingBuildsItsTree)
{
  const std::string scene = WriteScene("house.VARKO", SmallHouse());
  // Worked sums: with no grouping Brick holds the welded Wall A quadrangle (4 points), the Window
  // B triangle (3) and Wall C (4), 11 points in 3 polygons; Wall :: Brick in the class case joins
  // Wall A and Wall C, 8 points in 2.
  const std::vector<GroupingCase> cases = {
      {"default: material and layer, material on the null",
       {},
       "Onull \"house\" tags[1027290]\n"
       "  Onull \"Glass\" tags[5616]\n"
       "    Opolygon \"Layer B :: Glass\" points=4 polys=1 tags[5612,5671]\n"
       "  Onull \"Brick\" tags[5616]\n"
       "    Opolygon \"Layer B :: Brick\" points=7 polys=2 tags[5612,5671]\n"
       "    Opolygon \"Layer A :: Brick\" points=4 polys=1 tags[5612,5671]\n"},
      {"no grouping: one object per material",
       {{{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"Glass\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Brick\" points=11 polys=3 tags[5612,5671,5616]\n"},
      {"story",
       {{{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_STORY, true}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"First :: Brick\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Ground :: Glass\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Ground :: Brick\" points=7 polys=2 tags[5612,5671,5616]\n"},
      {"class",
       {{{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_CLASS, true}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"Window :: Glass\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Window :: Brick\" points=3 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Wall :: Brick\" points=8 polys=2 tags[5612,5671,5616]\n"},
      {"layer",
       {{{GROUP_BY_MATERIAL, false}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"Layer B :: Glass\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Layer B :: Brick\" points=7 polys=2 tags[5612,5671,5616]\n"
       "  Opolygon \"Layer A :: Brick\" points=4 polys=1 tags[5612,5671,5616]\n"},
      {"element",
       {{{GROUP_BY_MATERIAL, false}, {GROUP_BY_LAYER, false}, {GROUP_BY_ELEMENT, true}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"Wall C :: Brick\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Window B :: Glass\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Window B :: Brick\" points=3 polys=1 tags[5612,5671,5616]\n"
       "  Opolygon \"Wall A :: Brick\" points=4 polys=1 tags[5612,5671,5616]\n"},
      {"material, story, class and layer",
       {{{GROUP_BY_STORY, true}, {GROUP_BY_CLASS, true}}},
       "Onull \"house\" tags[1027290]\n"
       "  Onull \"Glass\" tags[5616]\n"
       "    Onull \"Ground\"\n"
       "      Onull \"Window\"\n"
       "        Opolygon \"Ground :: Window :: Layer B :: Glass\" points=4 polys=1 tags[5612,5671]\n"
       "  Onull \"Brick\" tags[5616]\n"
       "    Onull \"First\"\n"
       "      Onull \"Wall\"\n"
       "        Opolygon \"First :: Wall :: Layer B :: Brick\" points=4 polys=1 tags[5612,5671]\n"
       "    Onull \"Ground\"\n"
       "      Onull \"Window\"\n"
       "        Opolygon \"Ground :: Window :: Layer B :: Brick\" points=3 polys=1 tags[5612,5671]\n"
       "      Onull \"Wall\"\n"
       "        Opolygon \"Ground :: Wall :: Layer A :: Brick\" points=4 polys=1 tags[5612,5671]\n"},
      // A group without a name of its own leaves the object with the host's default name.
      {"material, material on the null",
       {{{GROUP_BY_LAYER, false}}, 0},
       "Onull \"house\" tags[1027290]\n"
       "  Onull \"Glass\" tags[5616]\n"
       "    Opolygon \"\" points=4 polys=1 tags[5612,5671]\n"
       "  Onull \"Brick\" tags[5616]\n"
       "    Opolygon \"\" points=11 polys=3 tags[5612,5671]\n"},
      {"material, material on the objects",
       {{{GROUP_BY_LAYER, false}}, 1},
       "Onull \"house\" tags[1027290]\n"
       "  Onull \"Glass\"\n"
       "    Opolygon \"\" points=4 polys=1 tags[5612,5671,5616]\n"
       "  Onull \"Brick\"\n"
       "    Opolygon \"\" points=11 polys=3 tags[5612,5671,5616]\n"},
      {"materials off: one object per layer, no material",
       {{{USE_MATERIALS, false}}},
       "Onull \"house\" tags[1027290]\n"
       "  Opolygon \"Layer B\" points=11 polys=3 tags[5612,5671]\n"
       "  Opolygon \"Layer A\" points=4 polys=1 tags[5612,5671]\n"},
  };
  // Each case writes its own preferences file over the last one and imports the same scene.
  for (const GroupingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    headless::Options options = BaseOptions(nullptr);
    options.preferences = WritePreferences(c.preset);
    options.importFile = scene;
    options.printTree = true;
    const auto [exitCode, output] = Run(options);
    // An import that fails ends the test here, with the run's output in the message; later cases
    // do not run.
    ASSERT_EQ(exitCode, headless::kExitOk) << output;
    EXPECT_EQ(TreeOf(output), c.tree);
  }
}

// The layers and materials the default grouping makes, and which objects use them.
TEST_F(MainRoadEndToEnd, TheDefaultImportSavesItsMaterialsLayersAndLinks)
{
  // An empty Preset: the default grouping by material and layer, with the sorter off.
  headless::Options options = BaseOptions(nullptr);
  options.preferences = WritePreferences({});
  options.importFile = WriteScene("house.VARKO", SmallHouse());
  options.saveFile = Path("house.json");
  ASSERT_EQ(Run(options).first, headless::kExitOk);

  const json saved = ReadJson(options.saveFile);
  ASSERT_FALSE(saved.is_discarded());
  std::vector<std::string> materials;
  for (const json& material : saved["materials"])
    materials.push_back(material["name"]);
  std::vector<std::string> layers;
  for (const json& layer : saved["layers"])
    layers.push_back(layer["name"]);
  // Both lists keep the order of the saved document, the same order the default tree shows.
  EXPECT_EQ(materials, (std::vector<std::string>{"Glass", "Brick"}));
  EXPECT_EQ(layers, (std::vector<std::string>{"Layer B", "Layer A"}));

  // Polygon objects sit on the layer of their group; each material null's texture tag links
  // the material of the same name.
  for (const json& object : saved["objects"])
  {
    const std::string name = object["name"];
    SCOPED_TRACE(name);
    // Objects of type 5100 must carry a layer index and a name starting with that layer's name and
    // " :: "; rfind at position 0 tests only the start, so "Layer B :: Brick" passes with layer 0,
    // which here is Layer B.
    if (object["type"] == 5100)
    {
      ASSERT_GE(object["layer"].get<int>(), 0);
      EXPECT_EQ(name.rfind(layers[object["layer"].get<size_t>()] + " :: ", 0), 0u);
      continue;
    }
    // Every other object, the nulls here, carries layer -1, and its texture tags are checked
    // instead.
    EXPECT_EQ(object["layer"], -1);
    for (const json& tag : object["tags"])
    {
      if (tag["type"] != 5616)
        continue;
      const json links = tag["container"]["entries"];
      // Takes the first entry of type link; its material index must point at the material whose
      // name is the null's own name.
      const auto link = std::find_if(links.begin(), links.end(), [](const json& e) { return e["type"] == "link"; });
      ASSERT_NE(link, links.end());
      EXPECT_EQ(materials[(*link)["value"]["material"].get<size_t>()], name);
    }
  }
}

TEST_F(MainRoadEndToEnd, UndoOfAWholeImportLeavesTheEmptyDocument)
{
  // No preferences are given, so the import runs on the host's default options.
  headless::Options options = BaseOptions(nullptr);
  options.importFile = WriteScene("house.VARKO", SmallHouse());
  options.undo = true;
  options.printTree = true;
  options.saveFile = Path("undone.json");
  const auto [exitCode, output] = Run(options);
  ASSERT_EQ(exitCode, headless::kExitOk) << output;
  // TreeOf answers the empty string when no object line ends the output, which is what an empty
  // document prints.
  EXPECT_EQ(TreeOf(output), "");
  const json saved = ReadJson(options.saveFile);
  ASSERT_FALSE(saved.is_discarded());
  EXPECT_TRUE(saved["objects"].empty());
  EXPECT_TRUE(saved["materials"].empty());
  EXPECT_TRUE(saved["layers"].empty());
}

TEST_F(MainRoadEndToEnd, TheCleanCommandRemovesAnEmptiedGroupAndItsUndoRestoresIt)
{
  headless::Options import = BaseOptions(nullptr);
  import.importFile = WriteScene("house.VARKO", SmallHouseWithSpeck());
  import.saveFile = Path("imported.json");
  // The import's saved document is the start of every later run, so each one opens the same state.
  ASSERT_EQ(Run(import).first, headless::kExitOk);

  headless::Options open = BaseOptions(nullptr);
  open.openFile = import.saveFile;
  open.selectNames = {"Dust"};

  // The document as the clean command finds it, the selection included.
  headless::Options before = open;
  before.saveFile = Path("before.json");
  before.printTree = true;
  const auto [beforeExit, beforeOutput] = Run(before);
  ASSERT_EQ(beforeExit, headless::kExitOk) << beforeOutput;
  // The Dust null still holds its polygon object, now with no points and no polygons; this is the
  // group the clean finds empty.
  EXPECT_NE(TreeOf(beforeOutput).find("  Onull \"Dust\" tags[5616]\n    Opolygon \"Layer A :: Dust\" points=0 polys=0"),
            std::string::npos)
      << beforeOutput;

  headless::Options clean = open;
  clean.clean = true;
  clean.printTree = true;
  const auto [cleanExit, cleanOutput] = Run(clean);
  ASSERT_EQ(cleanExit, headless::kExitOk) << cleanOutput;
  EXPECT_EQ(TreeOf(cleanOutput),
            "Onull \"house\" tags[1027290]\n"
            "  Onull \"Brick\" tags[5616]\n"
            "    Opolygon \"Layer A :: Brick\" points=4 polys=1 tags[5612,5671]\n"
            "    Opolygon \"Layer B :: Brick\" points=7 polys=2 tags[5612,5671]\n"
            "  Onull \"Glass\" tags[5616]\n"
            "    Opolygon \"Layer B :: Glass\" points=4 polys=1 tags[5612,5671]\n");
  // The clean reports how many nulls it removed; one is counted, the Dust group.
  EXPECT_NE(cleanOutput.find("Removed empty Null Objects:   1\n"), std::string::npos);

  // Clean and undo in one run: the saved document must equal the reference JSON value, the
  // selection of Dust included.
  headless::Options undone = open;
  undone.clean = true;
  undone.undo = true;
  undone.saveFile = Path("undone.json");
  ASSERT_EQ(Run(undone).first, headless::kExitOk);
  const json expected = ReadJson(before.saveFile);
  ASSERT_FALSE(expected.is_discarded());
  EXPECT_EQ(ReadJson(undone.saveFile), expected);
}

TEST_F(MainRoadEndToEnd, TheSortCommandOrdersTheSelectedTreeAndOneUndoRestoresIt)
{
  BaseDocument* document = BaseDocument::Alloc();
  ASSERT_NE(document, nullptr);
  BaseObject* top = BaseObject::Alloc(Onull);
  top->SetName(String("top"));
  document->InsertObject(top, nullptr, nullptr);
  for (const char* name : {"a", "B", "A", "b"})  // each goes first: b, A, B, a
  {
    BaseObject* child = BaseObject::Alloc(Onull);
    child->SetName(String(name));
    document->InsertObject(child, top, nullptr);
    // Inserted first each time too, so each level starts as x2, x10, x.
    for (const char* inner : {"x", "x10", "x2"})
    {
      BaseObject* grandchild = BaseObject::Alloc(Onull);
      grandchild->SetName(String(inner));
      document->InsertObject(grandchild, child, nullptr);
    }
  }
  const std::string saved = Path("unsorted.json");
  ASSERT_TRUE(host::SaveDocument(document, saved));
  BaseDocument::Free(document);

  headless::Options sort = BaseOptions(nullptr);
  sort.openFile = saved;
  sort.selectNames = {"top"};
  sort.sort = true;
  sort.printTree = true;
  const auto [sortExit, sortOutput] = Run(sort);
  ASSERT_EQ(sortExit, headless::kExitOk) << sortOutput;
  std::string expected = "Onull \"top\"\n";
  // The expected order compares character codes: capitals come before small letters, and x10
  // before x2 because '1' is below '2'.
  for (const char* name : {"A", "B", "a", "b"})
    expected += std::string("  Onull \"") + name + "\"\n    Onull \"x\"\n    Onull \"x10\"\n    Onull \"x2\"\n";
  EXPECT_EQ(TreeOf(sortOutput), expected);

  // Copies the sort run, so the undo run opens the same file, selects top and sorts before
  // undoing.
  headless::Options undone = sort;
  undone.undo = true;
  undone.printTree = false;
  undone.saveFile = Path("undone.json");
  ASSERT_EQ(Run(undone).first, headless::kExitOk);
  json before = ReadJson(saved);
  before["objects"][0]["bits"] = BIT_ACTIVE;  // the run selected it
  EXPECT_EQ(ReadJson(undone.saveFile), before) << "one undo takes every level back";
}

TEST_F(MainRoadEndToEnd, AFailedActionEndsTheRunWithExitOne)
{
  headless::Options import = BaseOptions(nullptr);
  import.importFile = WriteScene("house.VARKO", SmallHouse());
  import.saveFile = Path("imported.json");
  ASSERT_EQ(Run(import).first, headless::kExitOk);
  // Text that cannot be parsed as a document, for the unreadable case.
  std::ofstream(Path("broken.json")) << "{ not a document";

  struct FailingRun
  {
    const char* name;
    headless::Options options;
  };
  headless::Options missingDocument = BaseOptions(nullptr);
  missingDocument.openFile = Path("missing.json");
  headless::Options brokenDocument = BaseOptions(nullptr);
  brokenDocument.openFile = Path("broken.json");
  headless::Options unknownName = BaseOptions(nullptr);
  unknownName.openFile = import.saveFile;
  // Brick exists and Nowhere does not; with clean also set, the check below shows the clean never
  // ran after the failed selection.
  unknownName.selectNames = {"Brick", "Nowhere"};
  unknownName.clean = true;
  // A freshly opened document has no step to take back, so the undo itself fails.
  headless::Options nothingToUndo = BaseOptions(nullptr);
  nothingToUndo.openFile = import.saveFile;
  nothingToUndo.undo = true;
  const std::vector<FailingRun> runs = {
      {"missing document", missingDocument},
      {"unreadable document", brokenDocument},
      {"unknown object name", unknownName},
      {"nothing to undo", nothingToUndo},
  };
  for (const FailingRun& run : runs)
  {
    SCOPED_TRACE(run.name);
    const auto [exitCode, output] = Run(run.options);
    EXPECT_EQ(exitCode, headless::kExitFailed) << output;
    // No failing run may reach the clean's report line.
    EXPECT_EQ(output.find("Removed empty Null Objects"), std::string::npos) << "no clean after a failed step";
  }
}
}  // namespace
