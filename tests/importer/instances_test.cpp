// The instance pass through the import driver: library parts chosen as object copies or as
// instances (names, order, links, the hidden base), mirrored placement, parts kept on an
// update with a moved centre, keep switched on and off, bad placements and names, and
// failures that end the pass.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_DlgInstance.h"
#include "VARKO_import_c4d_Hierarchy.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

// The plug-in's entry point, handed to host::StartPlugin in SetUp and again after each host reset
// in the failure cases.
Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace vf = varko_fixture;
namespace fs = std::filesystem;

// Used to compare the heading of the second chair, placed at 90 degrees, with the radians the pass
// writes: 90 degrees gives PI / 2.
constexpr double PI = 3.14159265358979323846;
// Parameter ids that AppendTree reads into GeData; an object counts as hidden only when both read
// back as 1.
constexpr Int32 VISIBILITY_EDITOR = 901;
constexpr Int32 VISIBILITY_RENDER = 902;

// One placement of a library part.
struct Placement
{
  // Where the element is placed, and also where its triangles are built, unless its x is not a
  // finite number.
  vf::Vec3 position;
  // Copied to the element's rotation; THREE_CHAIRS turns its second placement by 90, which the
  // copy test reads back as PI / 2 in the x of GetRelRot.
  double rotationDegrees = 0;
  // Compared with the element's base size of (1, 1, 1): a size of (2, 1, 1) becomes an occurrence
  // scale of (2, 1, 1), and the part's points are divided by it, so a local x of 1 becomes 0.5.
  vf::Vec3 size{1, 1, 1};
  // Mirrored placements keep the file's points in copies, while instances take the mirror into a
  // negative x scale (see the mirroring test).
  bool mirrored = false;
  bool withLight = false;  // an omni light of the element, light id 7, one unit above it
};

// Materials Wood and Metal, layers "Walls" and "Furniture". Element 0 is a plain wall; then
// every placement of every part, in order. Each part element has a Wood triangle and a Metal
// triangle whose points lie around its position, so the base geometry in element space is the
// same for every placement.
vf::SceneDesc PartScene(const std::vector<std::pair<std::string, std::vector<Placement>>>& parts,
                        vf::Vec3 boxSecond = {100, 10, 10})
{
  vf::SceneDesc s;
  s.version = 20500;
  s.boxFirst = {0, 0, 0};
  s.boxSecond = boxSecond;
  // Shader 0 is Wood and shader 1 is Metal; the first argument of addTriangle indexes this list.
  s.shaders = {{"Wood", 0, 0, {1, 0.5, 0}}, {"Metal", 0, 0, {0.5, 0.5, 0.5}}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  s.classes = {{1, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}};
  // Every part element is put on layer index 1, "Furniture"; the wall element does not set a layer
  // index here.
  s.layers = {"Walls", "Furniture"};

  // Appends three new points (at, one unit along x, one unit along y), so no two triangles share
  // points. The corners are counted from the current size of the point list, and each corner gets
  // one UV.
  auto addTriangle = [&s](int32_t shader, int32_t element, vf::Vec3 at) {
    const int32_t first = int32_t(s.points.size());
    s.points.push_back(at);
    s.points.push_back({at.x + 1, at.y, at.z});
    s.points.push_back({at.x, at.y + 1, at.z});
    s.polygons.push_back({shader, element, {first, first + 1, first + 2}});
    s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
  };

  // Element 0 with one Wood triangle at (-5, 0, 0). It is the only polygon outside the parts, so
  // three placements give 1 + 3 * 2 = 7 polygons.
  vf::ElementDesc wall;
  wall.name = "Wall";
  s.elements.push_back(wall);
  addTriangle(0, 0, {-5, 0, 0});
  // Each placement becomes one element in the order given, so element indices run from 1: the
  // three Chair placements are elements 1, 2 and 3, as the console lines expect.
  for (const auto& [name, placements] : parts)
  {
    for (const Placement& p : placements)
    {
      vf::ElementDesc e;
      e.name = name;
      e.layerIndex = 1;
      e.isLibraryPart = true;
      e.libraryPartName = name;
      e.position = p.position;
      e.rotation = p.rotationDegrees;
      e.size = p.size;
      e.baseSize = {1, 1, 1};
      e.mirrored = p.mirrored;
      // Taken before push_back, so it is the index of the element added on the next line, which
      // the triangles and the light refer to.
      const int32_t index = int32_t(s.elements.size());
      s.elements.push_back(e);
      // Points are the file's own numbers: a placement that is no number keeps them finite.
      const vf::Vec3 at = std::isfinite(p.position.x) ? p.position : vf::Vec3{};
      // Wood triangle at the placement; the Metal triangle follows two units higher, so the two
      // triangles never overlap.
      addTriangle(0, index, at);
      addTriangle(1, index, {at.x, at.y + 2, at.z});
      // The light sits one unit above the triangles' origin, so in element space it lies at x = 0
      // and z = 0, which the light test checks.
      if (p.withLight)
      {
        vf::LightDesc light;
        light.name = name + " lamp";
        light.elementIndex = index;
        light.lightId = 7;
        light.position = {at.x, at.y + 1, at.z};
        light.colour = {1, 1, 1};
        s.lights.push_back(light);
      }
    }
  }
  return s;
}

// The subtree below root, one line per object indented by depth: N null, P polygon object
// (with its point count), L light, I instance (with the name of the linked object); then, when not
// neutral, position, heading and scale; "hidden" for an object off in editor and renderer;
// "+keep" for a no-update tag.
void AppendTree(const BaseObject* object, int depth, std::string& text)
{
  // Walks the siblings in document order and recurses into each child with one more level of
  // indent, so the text lists the tree depth first.
  for (; object; object = object->GetNext())
  {
    std::string line(size_t(depth) * 2, ' ');
    const auto* polygons = dynamic_cast<const PolygonObject*>(object);
    // The polygon check comes first through dynamic_cast; instances and lights are then told apart
    // by type id, and anything else is listed as N.
    const char* kind = polygons                           ? "P"
                       : object->GetType() == Oinstance ? "I"
                       : object->GetType() == Olight    ? "L"
                                                        : "N";
    line += std::string(kind) + " \"" + object->GetName().ToUtf8() + "\"";
    if (object->GetType() == Oinstance)
    {
      // An instance whose link is empty prints "none", so a missing link shows up in the tree text
      // instead of failing the test.
      const BaseList2D* link = object->GetDataInstance()->GetLink(INSTANCEOBJECT_LINK);
      line += " -> " + (link ? "\"" + link->GetName().ToUtf8() + "\"" : std::string("none"));
    }
    GeData editor;
    GeData render;
    // GetParameter is called through a non-const pointer, so the const object is cast here; the
    // values are only read.
    const_cast<BaseObject*>(object)->GetParameter(DescID(VISIBILITY_EDITOR), editor);
    const_cast<BaseObject*>(object)->GetParameter(DescID(VISIBILITY_RENDER), render);
    if (editor.GetInt32() == 1 && render.GetInt32() == 1)
      line += " hidden";
    if (object->GetTag(ID_VARKO_NOUPDATE_TAG))
      line += " +keep";
    text += line + "\n";
    AppendTree(object->GetDown(), depth + 1, text);
  }
}

// Lists only the children of object, not object itself. A null object gives an empty string, so a
// group null that was never made compares as "".
std::string Subtree(const BaseObject* object)
{
  std::string text;
  if (!object)
    return text;
  std::string line;
  AppendTree(object->GetDown(), 0, text);
  return text;
}

// Returns the first child whose UTF-8 name equals name byte for byte, so "Door" and "door" are
// different; a null parent gives nullptr.
BaseObject* Child(const BaseObject* parent, const std::string& name)
{
  for (BaseObject* child = parent ? parent->GetDown() : nullptr; child; child = child->GetNext())
  {
    if (child->GetName().ToUtf8() == name)
      return child;
  }
  return nullptr;
}

// Follows names one level at a time from root. An empty list returns root itself, and any step
// that is not found gives nullptr.
BaseObject* Path(const BaseObject* root, const std::vector<std::string>& names)
{
  const BaseObject* object = root;
  for (const std::string& name : names)
  {
    object = Child(object, name);
    if (!object)
      return nullptr;
  }
  return const_cast<BaseObject*>(object);
}

// The world position of an object: the positions of its chain added up (the objects of the
// pass carry no rotation or scale above the occurrences).
Vector WorldPosition(const BaseObject* object)
{
  // Adds the relative positions up to the top of the document, root included, so a move of the
  // import root shows in every object below it.
  Vector position;
  for (; object; object = object->GetUp())
    position += object->GetRelPos();
  return position;
}

// Polygons of every polygon object below object.
int PolygonsBelow(const BaseObject* object)
{
  // Counts polygons in every polygon object at any depth below object, but not in object itself.
  int count = 0;
  for (const BaseObject* child = object->GetDown(); child; child = child->GetNext())
  {
    if (const auto* polygons = dynamic_cast<const PolygonObject*>(child))
      count += polygons->GetPolygonCount();
    count += PolygonsBelow(child);
  }
  return count;
}

// Parts absent from the choice map are skipped by the chooser, so their flags stay as the
// controller set them; None clears all three flags.
enum class Choice { None, Objects, Instances, InstancesKept };

class InstancesTest : public FreshHost
{
protected:
  // The document is made active so the import goes into it, and the console is cleared so
  // ConsoleWith sees only this test's lines.
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    document_ = BaseDocument::Alloc();
    InsertBaseDocument(document_);
    SetActiveDocument(document_);
    host::ClearConsole();
  }


  // Writes into the plug-in's own folder. EXPECT rather than ASSERT lets the function still return
  // the path when the write fails.
  std::string WriteScene(const vf::SceneDesc& scene, const std::string& name = "house.VARKO")
  {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(vf::WriteSceneFile(scene, path));
    return path;
  }

  // One import of the scene file with the choices given per part name; `prepare` adjusts
  // the options. Returns the result; root_ is the import root afterwards.
  Int32 Import(const std::string& path, const std::map<std::string, Choice>& choices,
               const std::function<void(cParameters&)>& prepare = nullptr)
  {
    // A new controller for each import, so no state carries over between imports except what the
    // document holds and root_.
    cController controller;
    // The options are set here; the options dialog (tested on its own) is not shown.
    controller.optionsChooser = [](cParameters& options, cLoader& reader) {
      // Stands in for the options dialog: only the scale is finished from the file's unit factor,
      // and returning true lets the import go on.
      options.FinishScale(reader.fileUnitFactor);
      return true;
    };
    // Without settings the import is run as it is, so the test sees the controller's own result
    // for that case.
    if (!controller.settings)
      return controller.RunImport(document_, true, Filename(path.c_str()));
    cParameters& s = *controller.settings;
    // Once an earlier import has set root_, the next import is an update of that root, so the pass
    // can find its earlier objects again.
    s.importMode = root_ ? IMPORTMODE::UPDATE : IMPORTMODE::ACTIVE_DOCUMENT;
    s.updateRoot = root_;
    // Fixed options for every import; prepare runs afterwards and may override any of them, as
    // MoveToOrigin and the useMaterials lambdas do.
    s.useInstances = true;
    s.sortObjects = false;
    s.useUndo = true;
    s.separatorSpaces = false;
    if (prepare)
      prepare(s);
    if (!useDialog_)
      controller.instanceChooser = [&choices](cMemory& memory) {
        memory.chosenPartCount = 0;
        for (Int32 p = 0; p < memory.partCount; ++p)
        {
          LibraryPart& part = memory.parts[p];
          auto choice = choices.find(part.name.ToUtf8());
          if (choice == choices.end())
            continue;
          part.asObjects = choice->second == Choice::Objects;
          part.asInstances = choice->second == Choice::Instances || choice->second == Choice::InstancesKept;
          part.keep = choice->second == Choice::InstancesKept;
          memory.chosenPartCount += part.asObjects || part.asInstances ? 1 : 0;
        }
        return true;
      };
    const Int32 result = controller.RunImport(document_, true, Filename(path.c_str()));
    // Only a successful import moves root_ to the root the import used; a failed one leaves root_
    // as it was.
    if (result == 0)
      root_ = s.updateRoot;
    return result;
  }

  std::vector<std::string> ConsoleWith(const std::string& prefix) const
  {
    std::vector<std::string> lines;
    for (const std::string& line : host::ConsoleLines())
    {
      // rfind from position 0 can only match at the start, so this keeps the lines that begin with
      // prefix.
      if (line.rfind(prefix, 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }

  PluginFolder plugin_;
  const fs::path folder_{plugin_.Path()};
  BaseDocument* document_ = nullptr;
  BaseObject* root_ = nullptr;
  bool useDialog_ = false;  // the instance dialog chooses, answered by scripted steps
};

// Element 1 sits at x = 10 with size (2, 1, 1), element 2 at x = 20 turned by 90, and element 3 at
// x = 30, mirrored.
const std::vector<Placement> THREE_CHAIRS = {
    {{10, 0, 0}, 0, {2, 1, 1}, false},
    {{20, 0, 0}, 90, {1, 1, 1}, false},
    {{30, 0, 0}, 0, {1, 1, 1}, true},
};

TEST_F(InstancesTest, ThreeCopiesShareOnePartNullMadeLastToFirst)
{
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}})), {{"Chair", Choice::Objects}}), 0);

  EXPECT_EQ(Subtree(Child(root_, "Varko Objects")), R"(N "Chair"
  N "Chair::0"
    P "Chair::0::Metal"
    P "Chair::0::Wood"
  N "Chair::1"
    P "Chair::1::Metal"
    P "Chair::1::Wood"
  N "Chair::2"
    P "Chair::2::Metal"
    P "Chair::2::Wood"
)");
  EXPECT_EQ(Child(root_, "Varko Instances"), nullptr) << "copies only: no instances null";
  EXPECT_EQ(Child(root_, "Varko Library"), nullptr) << "copies only: no library null";
  // Three occurrences are made in reverse placement order, the last first: Chair::2 comes from
  // element index 3 and Chair::0 from element index 1.
  const std::vector<std::string> expected = {"Create Object: Chair::2  Isbase: 0  Element index 3",
                                             "Create Object: Chair::1  Isbase: 0  Element index 2",
                                             "Create Object: Chair::0  Isbase: 0  Element index 1"};
  EXPECT_EQ(ConsoleWith("Create Object: "), expected);
  EXPECT_EQ(ConsoleWith("Object number: "), std::vector<std::string>{"Object number: 1 | Instance number 0"});

  // Each occurrence is placed like its element and holds the geometry in element space.
  const BaseObject* first = Path(root_, {"Varko Objects", "Chair", "Chair::0"});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetRelPos(), Vector(10, 0, 0));
  EXPECT_EQ(first->GetRelScale(), Vector(2, 1, 1));
  const auto* wood = static_cast<const PolygonObject*>(Child(first, "Chair::0::Wood"));
  ASSERT_NE(wood, nullptr);
  // The Wood triangle starts at the element's position (10, 0, 0), so its first point is 0 in
  // element space; the second point (11, 0, 0) becomes 1, divided by the size 2.
  EXPECT_EQ(wood->GetPointR()[0], Vector(0, 0, 0));
  EXPECT_EQ(wood->GetPointR()[1], Vector(0.5, 0, 0)) << "points divided by the size";
  const BaseObject* turned = Path(root_, {"Varko Objects", "Chair", "Chair::1"});
  EXPECT_NEAR(turned->GetRelRot().x, PI / 2, 1e-12);

  // 1 wall + 3 chairs * 2 triangles; a larger count would mean the chairs were also built by the
  // hierarchy pass.
  EXPECT_EQ(PolygonsBelow(root_), 7) << "the part's elements are built once, by this pass only";
}

TEST_F(InstancesTest, ThreeInstancesLinkOneHiddenBaseOfTheFirstPlacement)
{
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}})), {{"Chair", Choice::Instances}}), 0);

  EXPECT_EQ(Subtree(Child(root_, "Varko Instances")), R"(N "Chair"
  I "Chair::0" -> "Chair"
  I "Chair::1" -> "Chair"
  I "Chair::2" -> "Chair"
)");
  EXPECT_EQ(Subtree(Child(root_, "Varko Library")), R"(N "Chair"
  P "Chair::Metal"
  P "Chair::Wood"
)");
  // The library null comes before the instances null among the root's children.
  EXPECT_EQ(root_->GetDown()->GetName().ToUtf8(), "Varko Library") << "made after the instances null";
  EXPECT_NE(Subtree(root_).find("N \"Varko Library\" hidden"), std::string::npos);
  EXPECT_EQ(Child(root_, "Varko Objects"), nullptr);

  const BaseObject* base = Path(root_, {"Varko Library", "Chair"});
  for (const char* name : {"Chair::0", "Chair::1", "Chair::2"})
  {
    const BaseObject* instance = Path(root_, {"Varko Instances", "Chair", name});
    ASSERT_NE(instance, nullptr) << name;
    EXPECT_EQ(instance->GetDataInstance()->GetLink(INSTANCEOBJECT_LINK), base) << name;
    EXPECT_EQ(instance->GetTag(ID_VARKO_NEWNULL_TAG), nullptr) << "instances never carry the new-null tag";
  }
  const BaseObject* first = Path(root_, {"Varko Instances", "Chair", "Chair::0"});
  EXPECT_EQ(first->GetRelPos(), Vector(10, 0, 0));
  EXPECT_EQ(first->GetRelScale(), Vector(2, 1, 1));
  const auto* baseWood = static_cast<const PolygonObject*>(Child(base, "Chair::Wood"));
  ASSERT_NE(baseWood, nullptr);
  // The base is built from element 1, the first placement, so its geometry matches the first
  // copy's: (11 - 10) / 2 = 0.5.
  EXPECT_EQ(baseWood->GetPointR()[1], Vector(0.5, 0, 0)) << "the base holds the first placement in its own space";
  EXPECT_EQ(ConsoleWith("Create Instace: "),
            (std::vector<std::string>{"Create Instace: Chair::2", "Create Instace: Chair::1", "Create Instace: Chair::0"}));
}

TEST_F(InstancesTest, MirroringStaysInThePointsOfCopiesAndGoesIntoTheScaleOfInstances)
{
  const std::vector<Placement> mirrored = {{{30, 0, 0}, 0, {1, 1, 1}, true}};
  const std::string path = WriteScene(PartScene({{"Chair", mirrored}, {"Lamp", mirrored}}));
  ASSERT_EQ(Import(path, {{"Chair", Choice::Objects}, {"Lamp", Choice::Instances}}), 0);

  const BaseObject* copy = Path(root_, {"Varko Objects", "Chair", "Chair::0"});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRelScale(), Vector(1, 1, 1)) << "a copy keeps a positive x scale";
  const BaseObject* instance = Path(root_, {"Varko Instances", "Lamp", "Lamp::0"});
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetRelScale(), Vector(-1, 1, 1)) << "an instance mirrors through its scale";

  // The copy keeps the file's points (mirrored as exported); the base is mirrored back.
  const auto* copyWood = static_cast<const PolygonObject*>(Child(copy, "Chair::0::Wood"));
  const auto* baseWood = static_cast<const PolygonObject*>(Path(root_, {"Varko Library", "Lamp", "Lamp::Wood"}));
  ASSERT_NE(copyWood, nullptr);
  ASSERT_NE(baseWood, nullptr);
  // With its position at x = 30, the copy's second point (31, 0, 0) stays 1 in element space,
  // while the base holds -1, mirrored back.
  EXPECT_EQ(copyWood->GetPointR()[1].x, 1.0);
  EXPECT_EQ(baseWood->GetPointR()[1].x, -1.0);
}

TEST_F(InstancesTest, OneObjectPerGroupPutsOnePlacedObjectPerCopyIntoThePartNull)
{
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}})), {{"Chair", Choice::Objects}},
                   [](cParameters& s) { s.useMaterials = false; }),
            0);
  // Without materials each copy is a single polygon object placed like its element, with no
  // occurrence null above it.
  EXPECT_EQ(Subtree(Child(root_, "Varko Objects")), R"(N "Chair"
  P "Chair::0"
  P "Chair::1"
  P "Chair::2"
)");
  const BaseObject* first = Path(root_, {"Varko Objects", "Chair", "Chair::0"});
  EXPECT_EQ(first->GetRelPos(), Vector(10, 0, 0));
  EXPECT_EQ(first->GetRelScale(), Vector(2, 1, 1));
}

TEST_F(InstancesTest, LightsOfPartsGoIntoTheBaseOfInstancesAndIntoEveryCopy)
{
  std::vector<Placement> lit = THREE_CHAIRS;
  for (Placement& p : lit)
    p.withLight = true;
  const std::string path = WriteScene(PartScene({{"Chair", lit}, {"Lamp", lit}}));
  ASSERT_EQ(Import(path, {{"Chair", Choice::Objects}, {"Lamp", Choice::Instances}}), 0);

  // Every light comes with its target null (the file's light kind 0 is directed).
  EXPECT_EQ(Subtree(Child(root_, "Varko Objects")), R"(N "Chair"
  N "Chair::0"
    P "Chair::0::Metal"
    P "Chair::0::Wood"
    L "Chair::0::Light::7"
    N "Chair::0::Light::7::Target"
  N "Chair::1"
    P "Chair::1::Metal"
    P "Chair::1::Wood"
    L "Chair::1::Light::7"
    N "Chair::1::Light::7::Target"
  N "Chair::2"
    P "Chair::2::Metal"
    P "Chair::2::Wood"
    L "Chair::2::Light::7"
    N "Chair::2::Light::7::Target"
)") << "a light per placement, in its occurrence";
  EXPECT_EQ(Subtree(Child(root_, "Varko Library")), R"(N "Lamp"
  P "Lamp::Metal"
  P "Lamp::Wood"
  L "Lamp::Light::7"
  N "Lamp::Light::7::Target"
)") << "the base's light with its target, in the base part null";
  EXPECT_EQ(Subtree(Child(root_, "Varko Instances")), R"(N "Lamp"
  I "Lamp::0" -> "Lamp"
  I "Lamp::1" -> "Lamp"
  I "Lamp::2" -> "Lamp"
)") << "the instances show the base with its light";

  // Each light sits in the space of its element: one unit above the element's origin, the
  // scale of the placement taken out (the first placement is twice as wide).
  for (const std::vector<std::string>& light :
       {std::vector<std::string>{"Varko Objects", "Chair", "Chair::0", "Chair::0::Light::7"},
        std::vector<std::string>{"Varko Objects", "Chair", "Chair::1", "Chair::1::Light::7"},
        std::vector<std::string>{"Varko Library", "Lamp", "Lamp::Light::7"}})
  {
    // y is not checked: it holds the one unit above the origin, while x and z must be 0 once the
    // position and scale are taken out.
    const BaseObject* object = Path(root_, light);
    ASSERT_NE(object, nullptr) << light.back();
    EXPECT_NEAR(object->GetRelPos().x, 0, 1e-9) << light.back();
    EXPECT_NEAR(object->GetRelPos().z, 0, 1e-9) << light.back();
  }
  // 3 Chair copies + 1 Lamp base = 4; the three Lamp instances add no light.
  EXPECT_EQ(ConsoleWith("Create Light: ").size(), 4u) << "three copies and one base, none per instance";
}

TEST_F(InstancesTest, LightsOfAPartWithOneObjectPerGroupGoIntoTheCopiesAndTheBase)
{
  std::vector<Placement> lit = THREE_CHAIRS;
  for (Placement& p : lit)
    p.withLight = true;
  const std::string path = WriteScene(PartScene({{"Chair", lit}, {"Lamp", lit}}));
  ASSERT_EQ(Import(path, {{"Chair", Choice::Objects}, {"Lamp", Choice::Instances}},
                   [](cParameters& s) { s.useMaterials = false; }),
            0);
  const std::string objects = Subtree(Child(root_, "Varko Objects"));
  const std::string library = Subtree(Child(root_, "Varko Library"));
  // Searched as substrings, because without materials the layout of each copy differs from the
  // tree above.
  for (const char* light : {"Chair::0::Light::7", "Chair::1::Light::7", "Chair::2::Light::7"})
    EXPECT_NE(objects.find(std::string("L \"") + light + "\""), std::string::npos) << light << "\n" << objects;
  EXPECT_NE(library.find("L \"Lamp::Light::7\""), std::string::npos) << library;
  EXPECT_EQ(ConsoleWith("Create Light: ").size(), 4u);
}

TEST_F(InstancesTest, NoChosenPartOrNoConfirmationSwitchesInstancesOff)
{
  const std::string path = WriteScene(PartScene({{"Chair", THREE_CHAIRS}}));
  // An empty map leaves every part unchosen, so chosenPartCount stays 0 and the instance pass does
  // not run.
  ASSERT_EQ(Import(path, {}), 0);
  EXPECT_EQ(Child(root_, "Varko Objects"), nullptr);
  EXPECT_TRUE(ConsoleWith("Object number: ").empty()) << "the pass does not run";
  EXPECT_EQ(PolygonsBelow(root_), 7) << "the chairs are built by the hierarchy pass";
}

// ---- Updates ----

// A first import with the origin moved, the user's change to a kept part, then an update of
// a scene whose centre moved by (10, 0, 0).
class KeptUpdateTest : public InstancesTest
{
protected:
  // Used as the prepare step, so both the first import and the update shift the scene to the
  // origin.
  static void MoveToOrigin(cParameters& s) { s.moveToOrigin = true; }
};

TEST_F(KeptUpdateTest, KeptCopiesStayWhereTheUserLeftThemWhenTheCentreMoves)
{
  // The first box runs from (0, 0, 0) to (100, 10, 10), with centre (50, 5, 5); the update's box
  // goes to (120, 10, 10), with centre (60, 5, 5), a delta of (10, 0, 0).
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}), "first.VARKO"), {{"Chair", Choice::Objects}},
                   MoveToOrigin),
            0);
  BaseObject* part = Path(root_, {"Varko Objects", "Chair"});
  ASSERT_NE(part, nullptr);
  // The user keeps the whole Chair part null, so the update must not rebuild or move its
  // occurrences.
  ASSERT_NE(part->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  BaseObject* occurrence = Child(part, "Chair::1");
  occurrence->SetRelPos(occurrence->GetRelPos() + Vector(0, 0, 3));  // the user's own change
  const Vector before = WorldPosition(occurrence);
  const Vector rootBefore = root_->GetRelPos();

  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}, {120, 10, 10}), "second.VARKO"),
                   {{"Chair", Choice::Objects}}, MoveToOrigin),
            0);
  EXPECT_EQ(root_->GetRelPos(), rootBefore + Vector(10, 0, 0)) << "the root follows the centre";
  // The same pointer shows that the occurrence was found again, not rebuilt.
  ASSERT_EQ(Path(root_, {"Varko Objects", "Chair", "Chair::1"}), occurrence);
  EXPECT_EQ(WorldPosition(occurrence), before) << "moved back once, not once per occurrence";
  // The root moved by +10 in x, so the kept part null is moved back by -10, leaving every world
  // position as it was.
  EXPECT_EQ(part->GetRelPos(), Vector(-10, 0, 0));
}

TEST_F(KeptUpdateTest, KeptInstancesStayAndKeepTheirBaseGeometry)
{
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}), "first.VARKO"),
                   {{"Chair", Choice::InstancesKept}}, MoveToOrigin),
            0);
  BaseObject* base = Path(root_, {"Varko Library", "Chair"});
  ASSERT_NE(base, nullptr);
  EXPECT_NE(base->GetTag(ID_VARKO_NOUPDATE_TAG), nullptr) << "keep marks the base";
  auto* baseWood = static_cast<PolygonObject*>(Child(base, "Chair::Wood"));
  ASSERT_NE(baseWood, nullptr);
  // Changes the base's geometry by hand; the update must not overwrite it, because the base
  // carries the keep tag.
  baseWood->GetPointW()[0] = Vector(0, 5, 0);  // the user's own model of the chair
  BaseObject* instances = Path(root_, {"Varko Instances", "Chair"});
  // The instances' part null is kept too, so the instances are neither rebuilt nor moved.
  ASSERT_NE(instances->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  BaseObject* instance = Child(instances, "Chair::2");
  const Vector before = WorldPosition(instance);

  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}, {120, 10, 10}), "second.VARKO"),
                   {{"Chair", Choice::InstancesKept}}, MoveToOrigin),
            0);
  ASSERT_EQ(Path(root_, {"Varko Library", "Chair", "Chair::Wood"}), baseWood);
  EXPECT_EQ(baseWood->GetPointR()[0], Vector(0, 5, 0)) << "the kept base keeps the user's geometry";
  ASSERT_EQ(Path(root_, {"Varko Instances", "Chair", "Chair::2"}), instance);
  EXPECT_EQ(WorldPosition(instance), before);
  EXPECT_EQ(instance->GetDataInstance()->GetLink(INSTANCEOBJECT_LINK), base);
}

TEST_F(KeptUpdateTest, KeepSwitchedOnLaterStillFillsTheBaseAndSwitchedOffRebuildsIt)
{
  const std::string path = WriteScene(PartScene({{"Chair", THREE_CHAIRS}}));
  ASSERT_EQ(Import(path, {{"Chair", Choice::Instances}}), 0);
  BaseObject* base = Path(root_, {"Varko Library", "Chair"});
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetTag(ID_VARKO_NOUPDATE_TAG), nullptr);

  // The same file is imported again without moving the origin, so only the keep choice changes
  // between these imports.
  ASSERT_EQ(Import(path, {{"Chair", Choice::InstancesKept}}), 0);
  auto* wood = static_cast<PolygonObject*>(Path(root_, {"Varko Library", "Chair", "Chair::Wood"}));
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(wood->GetPointCount(), 3) << "the base is filled before it is marked";
  EXPECT_NE(base->GetTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  // Altered so that the next import, with keep off, can be seen to rebuild the base from the file.
  wood->GetPointW()[0] = Vector(0, 5, 0);

  ASSERT_EQ(Import(path, {{"Chair", Choice::Instances}}), 0);
  EXPECT_EQ(base->GetTag(ID_VARKO_NOUPDATE_TAG), nullptr) << "unticking keep removes the mark";
  wood = static_cast<PolygonObject*>(Path(root_, {"Varko Library", "Chair", "Chair::Wood"}));
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(wood->GetPointR()[0], Vector(0, 0, 0)) << "and the base is built from the file again";
  EXPECT_EQ(Subtree(Child(root_, "Varko Instances")), R"(N "Chair"
  I "Chair::0" -> "Chair"
  I "Chair::1" -> "Chair"
  I "Chair::2" -> "Chair"
)") << "the update rebuilds the instances once";
}

// A kept polygon object of the hierarchy pass is left as it is: not refilled and not moved.
// Unlike a kept library part, which the instance pass moves back by the origin delta, it is
// not moved back: it follows the root, which moves by the delta of the centre.
TEST_F(KeptUpdateTest, KeptPolygonObjectsOfTheHierarchyPassFollowTheRootWhenTheCentreMoves)
{
  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}), "first.VARKO"), {{"Chair", Choice::Objects}},
                   MoveToOrigin),
            0);
  // The wall element is built by the hierarchy pass, not the instance pass, under its material and
  // grouping names.
  auto* wall = static_cast<PolygonObject*>(Path(root_, {"Wood", "Walls::Wood"}));
  ASSERT_NE(wall, nullptr);
  ASSERT_NE(wall->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  // Its position is set by hand, and the tag keeps it; the test then checks that the update leaves
  // it alone.
  wall->SetRelPos(Vector(0, 0, 3));  // the user's own change
  const Vector firstPoint = wall->GetPointR()[0];
  EXPECT_EQ(firstPoint, Vector(-55, -5, -5)) << "the wall's point less the first centre (50, 5, 5)";
  const Vector before = WorldPosition(wall);

  ASSERT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}}, {120, 10, 10}), "second.VARKO"),
                   {{"Chair", Choice::Objects}}, MoveToOrigin),
            0);
  ASSERT_EQ(Path(root_, {"Wood", "Walls::Wood"}), wall) << "the kept object is found again";
  EXPECT_EQ(wall->GetPointCount(), 3);
  EXPECT_EQ(wall->GetPointR()[0], firstPoint) << "not refilled";
  EXPECT_EQ(wall->GetRelPos(), Vector(0, 0, 3)) << "not moved back by the origin delta";
  EXPECT_EQ(WorldPosition(wall), before + Vector(10, 0, 0)) << "it moves with the root";
}

// ---- Allocation failures through the instance dialog, on an update ----

// The user's click on a cell of the row showing the part, as the dialog offers it.
host::DialogStep ClickPartCell(const std::string& part, Int32 column)
{
  // An inspection step for the dialog named "instances": it finds the tree view, walks the visible
  // rows and clicks the given column of the first row named part. If no row matches, nothing is
  // clicked.
  return host::DialogStep::Inspect("instances", [part, column](GeDialog& dialog) {
    auto* tree = static_cast<TreeViewCustomGui*>(dialog.FindCustomGui(DLGINSTANCE::TREE_VIEW, CUSTOMGUI_TREEVIEW));
    if (!tree)
      return;  // a dialog whose layout failed shows no rows
    const std::vector<void*> rows = tree->VisibleRows();
    for (size_t line = 0; line < rows.size(); ++line)
    {
      if (tree->GetFunctions()->GetName(tree->GetRoot(), tree->GetUserData(), rows[line]).ToUtf8() == part)
      {
        tree->ClickCell(Int32(line), column);
        return;
      }
    }
  });
}

// Where two saved documents first differ, with a few lines of each from there; empty when
// they are equal.
std::string FirstDifference(const std::string& actual, const std::string& expected)
{
  size_t at = 0;
  // at ends as the length of the common prefix; if both strings end there, they are equal.
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
    ++at;
  if (at == actual.size() && at == expected.size())
    return {};
  // Searches back for a line start at most 200 characters before the first difference; std::min
  // keeps the start position from going below 0 (at = 50 searches from 0). The same offset serves
  // both strings because their prefixes are equal.
  const size_t from = actual.rfind('\n', at - std::min<size_t>(at, 200));
  const size_t start = from == std::string::npos ? 0 : from;
  return "got:\n" + actual.substr(start, 400) + "\nexpected:\n" + expected.substr(start, 400);
}

// An earlier import with copies of Chair, kept instances of Lamp and the Chair part kept by
// the user, updated from a scene whose centre moved; the instance dialog offers the earlier
// choices and the user adds instances of Stool. Every allocation of the update fails in turn
// (from there on, and only there): the update either succeeds as the clean run does or fails,
// and then one undo gives back the document as it was, with no host block left.
class UpdateSweepTest : public KeptUpdateTest
{
protected:
  // A document holding the earlier import; before is its saved form.
  void EarlierImport(std::string& before)
  {
    // A fresh active document and a null root_, so the first import is not an update; useDialog_
    // is cleared so that the choice map decides.
    document_ = BaseDocument::Alloc();
    InsertBaseDocument(document_);
    SetActiveDocument(document_);
    root_ = nullptr;
    useDialog_ = false;
    ASSERT_EQ(Import(first_, {{"Chair", Choice::Objects}, {"Lamp", Choice::InstancesKept}}, MoveToOrigin), 0);
    BaseObject* chair = Path(root_, {"Varko Objects", "Chair"});
    ASSERT_NE(chair, nullptr);
    // The user's keep mark on the Chair copies; it is saved into before, so a failed update must
    // give it back too.
    ASSERT_NE(chair->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
    before = host::DocumentToJson(document_);
  }

  Int32 UpdateThroughTheDialog()
  {
    // Queues a click on Stool's instances cell and then OK. With useDialog_ set, no chooser is
    // installed, the real dialog runs and the empty map is never read.
    host::ClearDialogSteps();
    host::ScriptDialogStep(ClickPartCell("Stool", ROWCOLUMN::INSTANCES));
    host::ScriptDialogStep(host::DialogStep::Ok("instances"));
    useDialog_ = true;
    return Import(second_, {}, MoveToOrigin);
  }

  void Sweep(bool onlyAtIndex)
  {
    std::string before;
    EarlierImport(before);
    // Counts the allocation requests of one clean update, so the sweep tries every k up to that
    // count, the last one lying past the end.
    const Int64 start = host::AllocationRequests();
    ASSERT_EQ(UpdateThroughTheDialog(), 0);
    const Int64 allocations = host::AllocationRequests() - start;
    ASSERT_NE(Path(root_, {"Varko Instances", "Stool", "Stool::0"}), nullptr) << "the dialog's choice is built";
    const std::string clean = host::DocumentToJson(document_);
    KillDocument(document_);

    std::map<Int32, int> results;
    // Stops at the first failed check, so a fault does not repeat for every k.
    for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
    {
      const std::string where = (onlyAtIndex ? "at " : "from ") + std::to_string(k);
      // Taken before the earlier import, so the check after KillDocument covers blocks from both
      // imports.
      const Int64 blocks = host::LiveAllocations();
      EarlierImport(before);
      if (HasFailure())
        return;
      // An undo is only done when the update added a group; otherwise the document must already
      // equal before.
      const Int32 groups = document_->GetUndoGroupCount();
      if (onlyAtIndex)
        host::FailOneAllocationAfter(k);
      else
        host::FailAllocationsAfter(k);
      const Int32 result = UpdateThroughTheDialog();
      host::ClearAllocationFailure();
      // Clears steps left over when a failed update ended before the dialog consumed them, so they
      // do not reach the next run.
      host::ClearDialogSteps();
      ++results[result];
      EXPECT_FALSE(document_->IsUndoGroupOpen()) << where;
      if (result == 0)
      {
        EXPECT_EQ(FirstDifference(host::DocumentToJson(document_), clean), "") << where << ": a success unlike the clean run";
      }
      else
      {
        if (document_->GetUndoGroupCount() > groups)
        {
          EXPECT_TRUE(document_->DoUndo()) << where;
        }
        EXPECT_EQ(FirstDifference(host::DocumentToJson(document_), before), "") << where << " (result " << result
                                                                                << "): the document changed";
      }
      KillDocument(document_);
      EXPECT_EQ(host::LiveAllocations(), blocks) << where << ": host blocks left";
    }
    if (onlyAtIndex)
    {
      // Failing only one allocation must, for some k, hit the dialog's own allocation and end with
      // its code.
      EXPECT_GE(results[IMPORTRESULT::INSTANCE_DIALOG_ALLOC], 1) << "the dialog itself could not be allocated";
    }
    // At least one success and one failure code must have been seen, so the sweep really reached a
    // failing path.
    EXPECT_GT(int(results.size()), 1);
  }

  // Written while the fixture is built; folder_ already exists because base class members are
  // initialised first. Three parts with three placements each give elements 1 to 9.
  std::string first_ = WriteScene(PartScene({{"Chair", THREE_CHAIRS}, {"Lamp", THREE_CHAIRS}, {"Stool", THREE_CHAIRS}}),
                                  "first.VARKO");
  std::string second_ = WriteScene(
      PartScene({{"Chair", THREE_CHAIRS}, {"Lamp", THREE_CHAIRS}, {"Stool", THREE_CHAIRS}}, {120, 10, 10}),
      "second.VARKO");
};

TEST_F(UpdateSweepTest, EveryAllocationFailingFromThereOnLeavesTheDocumentAsItWas)
{
  Sweep(false);
}

TEST_F(UpdateSweepTest, EveryAllocationFailingAloneLeavesTheDocumentAsItWas)
{
  Sweep(true);
}

// ---- Bad input ----

TEST_F(InstancesTest, PlacementsThatAreNoNumbersAreBuiltNeutralAndLogged)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = 1e308;
  // The first placement has a NaN position and rotation; the second has a huge x size, a tiny y
  // size, a zero z size, and is mirrored. Odd takes elements 1 and 2, Same takes 3 and 4.
  const std::vector<Placement> odd = {
      {{nan, 0, 0}, nan, {1, 1, 1}, false},
      {{1, 2, 3}, 0, {huge, 1e-308, 0}, true},
  };
  ASSERT_EQ(Import(WriteScene(PartScene({{"Odd", odd}, {"Same", odd}})),
                   {{"Odd", Choice::Instances}, {"Same", Choice::Objects}}),
            0);
  for (const BaseObject* object :
       {Path(root_, {"Varko Instances", "Odd", "Odd::0"}), Path(root_, {"Varko Instances", "Odd", "Odd::1"}),
        Path(root_, {"Varko Objects", "Same", "Same::0"}), Path(root_, {"Varko Objects", "Same", "Same::1"})})
  {
    ASSERT_NE(object, nullptr);
    for (const Vector& v : {object->GetRelPos(), object->GetRelRot(), object->GetRelScale()})
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << object->GetName().ToUtf8();
  }
  // A position that is not a number is built as (0, 0, 0), and PartScene built that placement's
  // triangles at the origin as well.
  EXPECT_EQ(Path(root_, {"Varko Instances", "Odd", "Odd::0"})->GetRelPos(), Vector(0, 0, 0));
  const auto* base = static_cast<const PolygonObject*>(Path(root_, {"Varko Library", "Odd", "Odd::Wood"}));
  ASSERT_NE(base, nullptr);
  for (Int32 i = 0; i < base->GetPointCount(); ++i)
    EXPECT_TRUE(std::isfinite(base->GetPointR()[i].x));
  // Elements 1 and 3 are the NaN placements of Odd and Same; each is logged once.
  EXPECT_EQ(ConsoleWith("Element 1: a placement value is no finite number").size(), 1u);
  EXPECT_EQ(ConsoleWith("Element 3: a placement value is no finite number").size(), 1u);
}

TEST_F(InstancesTest, PartNamesEmptyLongWithControlCharactersOrOnlyCaseApartAreSeparateParts)
{
  const std::vector<Placement> one = {{{10, 0, 0}}};
  // A name with a carriage return and a line feed, followed by text that looks like a console line
  // of its own.
  const std::string tricky = "Door\r\nCreate Object: forged";
  ASSERT_EQ(Import(WriteScene(PartScene({{"Door", one}, {"door", one}, {tricky, one}, {std::string(1000, 'x'), one},
                                         {"", one}})),
                   {{"Door", Choice::Instances}, {"door", Choice::Instances}, {tricky, Choice::Objects},
                    {std::string(1000, 'x'), Choice::Instances}, {"", Choice::Instances}}),
            0);
  EXPECT_NE(Path(root_, {"Varko Instances", "", "::0"}), nullptr) << "a part without a name is built too";
  EXPECT_EQ(Path(root_, {"Varko Instances", "", "::0"})->GetDataInstance()->GetLink(INSTANCEOBJECT_LINK),
            Path(root_, {"Varko Library", ""}));
  EXPECT_NE(Path(root_, {"Varko Instances", "Door", "Door::0"}), nullptr);
  EXPECT_NE(Path(root_, {"Varko Instances", "door", "door::0"}), nullptr);
  EXPECT_NE(Path(root_, {"Varko Objects", tricky, tricky + "::0"}), nullptr) << "the object keeps its name";
  // The pass's own lines show such a name with '?' in place of each control character.
  EXPECT_EQ(ConsoleWith("Create Object: Door??Create Object: forged::0  Isbase: 0").size(), 1u);
  // No console line starts with the text after the line break, so the name did not split the
  // pass's output into two lines.
  EXPECT_EQ(ConsoleWith("Create Object: forged").size(), 0u);
}

// A part placed 100,000 times: every placement is found again by name among 100,000 siblings
// (instances) and every occurrence null among as many (copies). A search that walked the
// siblings would take some 10^10 steps here and never finish; indexed by name, it takes
// seconds.
TEST_F(InstancesTest, AHundredThousandPlacementsOfOnePartAreBuilt)
{
  constexpr int PLACEMENTS = 100000;
  std::vector<Placement> many(PLACEMENTS);
  // x runs through 0 to 999 and z counts thousands: i = 99999 lands at (999, 0, 99), as the last
  // check expects.
  for (int i = 0; i < PLACEMENTS; ++i)
    many[size_t(i)].position = {double(i % 1000), 0, double(i / 1000)};
  ASSERT_EQ(Import(WriteScene(PartScene({{"Stool", many}})), {{"Stool", Choice::Instances}},
                   [](cParameters& s) { s.useMaterials = false; }),
            0);
  const BaseObject* part = Path(root_, {"Varko Instances", "Stool"});
  ASSERT_NE(part, nullptr);
  const BaseObject* base = Path(root_, {"Varko Library", "Stool"});
  int count = 0;
  int linked = 0;
  for (const BaseObject* instance = part->GetDown(); instance; instance = instance->GetNext())
  {
    ++count;
    linked += instance->GetDataInstance()->GetLink(INSTANCEOBJECT_LINK) == base ? 1 : 0;
  }
  EXPECT_EQ(count, PLACEMENTS);
  EXPECT_EQ(linked, PLACEMENTS);
  // The occurrences are made last to first, so the first child is the one of placement 0.
  EXPECT_EQ(part->GetDown()->GetName().ToUtf8(), "Stool::0") << "made last to first";
  EXPECT_EQ(Child(part, "Stool::99999")->GetRelPos(), Vector(999, 0, 99));
}

// ---- Failures ----

struct FailureCase
{
  const char* name;
  // Runs before the import to change the host, here by hiding the string that names one of the
  // pass's nulls.
  std::function<void()> prepareHost;
  Choice choice;
  Int32 expected;
};

TEST_F(InstancesTest, FailuresEndThePassWithTheirCode)
{
  const std::vector<FailureCase> cases = {
      {"objects null name missing", [] { host::HideStringResource(INSTANCESTRING::OBJECTS_NULL); }, Choice::Objects,
       HIERARCHYRESULT::NO_NAME},
      {"instances null name missing", [] { host::HideStringResource(INSTANCESTRING::INSTANCES_NULL); },
       Choice::Instances, HIERARCHYRESULT::NO_NAME},
      {"library null name missing", [] { host::HideStringResource(INSTANCESTRING::LIBRARY_NULL); },
       Choice::Instances, HIERARCHYRESULT::NO_NAME},
  };
  for (const FailureCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case starts a new import rather than an update; the host is reset afterwards, so the
    // hidden string does not reach the next case.
    root_ = nullptr;
    c.prepareHost();
    EXPECT_EQ(Import(WriteScene(PartScene({{"Chair", THREE_CHAIRS}})), {{"Chair", c.choice}}), c.expected);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    document_ = BaseDocument::Alloc();
    InsertBaseDocument(document_);
  }
}

TEST_F(InstancesTest, EveryAllocationFailureEndsTheImportWithoutALeakOrACrash)
{
  const std::string path = WriteScene(PartScene({{"Chair", THREE_CHAIRS}, {"Lamp", THREE_CHAIRS}}));
  const std::map<std::string, Choice> choice = {{"Chair", Choice::Objects}, {"Lamp", Choice::Instances}};
  // A clean run first, so the loop below is known to end once successes passes the import's last
  // allocation.
  ASSERT_EQ(Import(path, choice), 0);
  root_ = nullptr;
  for (Int64 successes = 0;; ++successes)
  {
    const Int64 before = host::LiveAllocations();
    BaseDocument* document = BaseDocument::Alloc();
    document_ = document;
    host::FailAllocationsAfter(successes);
    const Int32 result = Import(path, choice);
    host::ClearAllocationFailure();
    root_ = nullptr;
    // A failed import that left objects must be undone by one step to an empty document.
    if (result != 0 && document->GetFirstObject())
    {
      EXPECT_TRUE(document->DoUndo()) << "after " << successes << " allocations";
      EXPECT_EQ(document->GetFirstObject(), nullptr) << "one undo leaves the document as it was";
    }
    BaseDocument::Free(document);
    // Freeing the document must bring the host's live blocks back to their count before the run.
    EXPECT_EQ(host::LiveAllocations(), before) << "after " << successes << " allocations";
    if (result == 0)
      break;
    // Bounds the loop in case the import never succeeds with failures injected.
    ASSERT_LT(successes, 100000) << "the import never succeeds";
  }
}
}  // namespace
