// A failed update leaves the document as it was, without undo at once and with undo after
// the one undo of its group, and one undo takes a successful update back exactly.
//
// The host allocator fails from every index on, and then only at every index, over the whole
// update of an earlier import. Each run ends either as the clean update or with a failure
// whose document is byte for byte the one before the update, and leaves no host block behind.
// Two earlier imports are swept: one of plain and mapped lights with target nulls, lights of
// library parts and cameras, updated from the same file; and one of library parts found again
// (copies, instances, and instances the update is told to keep), updated from a file that
// moves, turns and scales every placement and moves the scene's centre.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Optimize.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;

enum class Choice { Objects, Instances, InstancesKept };
using Choices = std::map<std::string, Choice>;

// Where two saved documents first differ, with a few lines of each from there; empty when
// they are equal.
std::string FirstDifference(const std::string& actual, const std::string& expected)
{
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
    ++at;
  if (at == actual.size() && at == expected.size())
    return {};
  const size_t from = actual.rfind('\n', at - std::min<size_t>(at, 300));
  const size_t start = from == std::string::npos ? 0 : from;
  return "got:\n" + actual.substr(start, 600) + "\nexpected:\n" + expected.substr(start, 600);
}

// Library parts Chair, Table and Lamp placed three times each beside a wall, with a spot
// light (and its target) in the first chair and a camera. The update's file (moved) places
// every part elsewhere, turned and scaled, and its bounding box moves the centre.
vf::SceneDesc PartsScene(bool moved)
{
  vf::SceneDesc s;
  s.version = 20500;
  s.boxFirst = {0, 0, 0};
  s.boxSecond = moved ? vf::Vec3{130, 10, 10} : vf::Vec3{100, 10, 10};
  s.shaders = {{"Wood", 0, 0, {1, 0.5, 0}}, {"Metal", 0, 0, {0.5, 0.5, 0.5}}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  s.classes = {{1, "Furniture"}};
  s.stories = {{0, "Ground", 0, 3}};
  s.layers = {"Walls", "Furniture"};

  auto addTriangle = [&s](int32_t shader, int32_t element, vf::Vec3 at) {
    const int32_t first = int32_t(s.points.size());
    s.points.push_back(at);
    s.points.push_back({at.x + 1, at.y, at.z});
    s.points.push_back({at.x, at.y + 1, at.z});
    s.polygons.push_back({shader, element, {first, first + 1, first + 2}});
    s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
  };

  vf::ElementDesc wall;
  wall.name = "Wall";
  s.elements.push_back(wall);
  addTriangle(0, 0, {-5, 0, 0});
  const char* const parts[] = {"Chair", "Table", "Lamp"};
  for (int p = 0; p < 3; ++p)
  {
    for (int n = 0; n < 3; ++n)
    {
      vf::ElementDesc e;
      e.name = parts[p];
      e.layerIndex = 1;
      e.isLibraryPart = true;
      e.libraryPartName = parts[p];
      e.position = {10.0 * (3 * p + n + 1) + (moved ? 2 : 0), moved ? 1.0 : 0.0, moved ? 3.0 : 0.0};
      e.rotation = moved ? 30.0 * (n + 1) : 0.0;
      e.size = moved ? vf::Vec3{1.5, 1, 2} : vf::Vec3{1, 1, 1};
      e.baseSize = {1, 1, 1};
      e.mirrored = moved && n == 1;
      const int32_t index = int32_t(s.elements.size());
      s.elements.push_back(e);
      addTriangle(0, index, e.position);
      addTriangle(1, index, {e.position.x, e.position.y + 2, e.position.z});
      if (p == 0 && n == 0)
      {
        vf::LightDesc light;
        light.kind = 1;
        light.name = "Chair lamp";
        light.elementIndex = index;
        light.lightId = 7;
        light.position = {e.position.x, e.position.y + 1, e.position.z};
        light.target = {e.position.x, e.position.y, e.position.z + 1};
        light.colour = {1, 1, 1};
        s.lights.push_back(light);
      }
    }
  }
  vf::CameraDesc camera;
  camera.name = "View";
  camera.position = {0, 2, moved ? -12.0 : -10.0};
  camera.target = {50, 0, 0};
  s.cameras.push_back(camera);
  return s;
}

// Outcomes of the runs of one sweep, by result.
struct SweepCounts
{
  int runs = 0;
  std::map<Int32, int> results;
};

class UpdateRollback : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    earlierScene_ = (std::filesystem::path(plugin_.Path()) / "house.VARKO").string();
    updateScene_ = earlierScene_;
  }

  // A small scene of lights and cameras, imported and updated from the same file.
  void WriteLightScene()
  {
    vf::SampleSize size;
    size.stories = 1;
    size.layers = 1;
    size.classes = 1;
    size.elements = 2;
    size.polysPerElement = 2;
    size.materials = 1;
    size.textures = 0;
    size.libraryParts = 1;
    size.lights = 3;
    size.cameras = 1;
    vf::SceneDesc scene = vf::MakeSampleScene(size);
    // A spot mapped with a gradient and a target, beside the plain lights of the sample.
    scene.lights[0].params.params = {vf::ParamDesc::String("C4D_GEN_Type", "Spot"),
                                     vf::ParamDesc::Real("C4D_DET_UseGradient", 1),
                                     vf::ParamDesc::String("C4D_DET_Color", "LightGRRGB")};
    ASSERT_TRUE(vf::WriteSceneFile(scene, earlierScene_));
  }

  // The parts scene: Chair as copies, Table as instances, Lamp as instances that the update
  // is told to keep (the earlier import did not keep them), with the origin moved.
  void WritePartsScenes()
  {
    const std::filesystem::path folder(plugin_.Path());
    earlierScene_ = (folder / "first.VARKO").string();
    updateScene_ = (folder / "second.VARKO").string();
    ASSERT_TRUE(vf::WriteSceneFile(PartsScene(false), earlierScene_));
    ASSERT_TRUE(vf::WriteSceneFile(PartsScene(true), updateScene_));
    earlierChoices_ = {{"Chair", Choice::Objects}, {"Table", Choice::Instances}, {"Lamp", Choice::Instances}};
    updateChoices_ = {{"Chair", Choice::Objects}, {"Table", Choice::Instances}, {"Lamp", Choice::InstancesKept}};
    moveToOrigin_ = true;
  }

  // The allocator fails as asked from the run of the import on (failAfter -1: never).
  Int32 Import(BaseDocument* document, BaseObject* root, Int64 failAfter = -1, bool once = false)
  {
    cController controller;
    controller.optionsChooser = [this](cParameters& options, cLoader& reader) {
      options.FinishScale(reader.fileUnitFactor);
      options.useUndo = useUndo_;
      options.moveToOrigin = moveToOrigin_;
      if (options_)
        options_(options);
      return true;
    };
    const Choices& choices = root ? updateChoices_ : earlierChoices_;
    if (!choices.empty())
      controller.instanceChooser = [&choices](cMemory& memory) {
        memory.chosenPartCount = 0;
        for (Int32 p = 0; p < memory.partCount; ++p)
        {
          LibraryPart& part = memory.parts[p];
          const auto choice = choices.find(part.name.ToUtf8());
          if (choice == choices.end())
            continue;
          part.asObjects = choice->second == Choice::Objects;
          part.asInstances = !part.asObjects;
          part.keep = choice->second == Choice::InstancesKept;
          ++memory.chosenPartCount;
        }
        return true;
      };
    controller.settings->importMode = root ? IMPORTMODE::UPDATE : IMPORTMODE::ACTIVE_DOCUMENT;
    controller.settings->updateRoot = root;
    if (failAfter >= 0)
      once ? host::FailOneAllocationAfter(failAfter) : host::FailAllocationsAfter(failAfter);
    const Int32 result =
        controller.RunImport(document, true, Filename((root ? updateScene_ : earlierScene_).c_str()));
    host::ClearAllocationFailure();
    return result;
  }

  // A document holding the earlier import, active.
  BaseDocument* EarlierImport()
  {
    BaseDocument* document = BaseDocument::Alloc();
    InsertBaseDocument(document);
    SetActiveDocument(document);
    EXPECT_EQ(Import(document, nullptr), IMPORTRESULT::OK);
    return document;
  }

  // After a failed update: the one undo of its group when undo is on, then the document
  // must be the one before the update.
  void ExpectAsBefore(BaseDocument* document, Int32 groups, const std::string& before, const std::string& where)
  {
    EXPECT_FALSE(document->IsUndoGroupOpen()) << where;
    if (useUndo_ && document->GetUndoGroupCount() > groups)
    {
      EXPECT_TRUE(document->DoUndo()) << where;
    }
    EXPECT_EQ(document->GetUndoGroupCount(), groups) << where;
    EXPECT_EQ(FirstDifference(host::DocumentToJson(document), before), "") << where << ": the document changed";
  }

  // One failure from or at index k: the document as it was (earlier, as every earlier
  // import saves it), or the clean update.
  void FaultyUpdate(Int64 k, bool once, const std::string& earlier, const std::string& cleanDocument,
                    SweepCounts& counts)
  {
    const std::string where = std::string(useUndo_ ? "undo on, " : "undo off, ") + (once ? "only at " : "from ") +
                              std::to_string(k);
    const Int64 blocks = host::LiveAllocations();
    BaseDocument* document = EarlierImport();
    const Int32 groups = document->GetUndoGroupCount();
    const Int32 result = Import(document, document->GetFirstObject(), k, once);
    ++counts.runs;
    ++counts.results[result];
    if (result == IMPORTRESULT::OK)
    {
      EXPECT_EQ(FirstDifference(host::DocumentToJson(document), cleanDocument), "") << where;
    }
    else
      ExpectAsBefore(document, groups, earlier, where + ": result " + std::to_string(result));
    KillDocument(document);
    EXPECT_EQ(host::LiveAllocations(), blocks) << where << ": host blocks left";
  }

  PluginFolder plugin_;
  std::string earlierScene_;
  std::string updateScene_;
  Choices earlierChoices_;
  Choices updateChoices_;
  bool useUndo_ = false;
  bool moveToOrigin_ = false;
  std::function<void(cParameters&)> options_;  // both imports, after the fixture's own
};

// One sweep: a scene, undo on or off, the failure from every index on or only at it. Apart
// so that the sweeps run side by side.
struct SweepCase
{
  const char* name;
  bool parts;  // the parts scene, else the lights scene
  bool useUndo;
  bool once;
};

const SweepCase SWEEP_CASES[] = {
    {"LightsUndoOffFromK", false, false, false}, {"LightsUndoOffAtK", false, false, true},
    {"LightsUndoOnFromK", false, true, false},   {"LightsUndoOnAtK", false, true, true},
    {"PartsUndoOffFromK", true, false, false},   {"PartsUndoOffAtK", true, false, true},
    {"PartsUndoOnFromK", true, true, false},     {"PartsUndoOnAtK", true, true, true},
};

void PrintTo(const SweepCase& sweep, std::ostream* out)
{
  *out << sweep.name;
}

class UpdateSweep : public UpdateRollback, public ::testing::WithParamInterface<SweepCase>
{
};

// Every allocation of the update fails in turn; the outcomes are printed by result.
TEST_P(UpdateSweep, EveryRunLeavesTheDocumentAsItWasOrAsTheCleanUpdate)
{
  const SweepCase& sweep = GetParam();
  if (sweep.parts)
    WritePartsScenes();
  else
    WriteLightScene();
  useUndo_ = sweep.useUndo;
  BaseDocument* clean = EarlierImport();
  const std::string earlier = host::DocumentToJson(clean);
  const Int64 before = host::AllocationRequests();
  ASSERT_EQ(Import(clean, clean->GetFirstObject()), IMPORTRESULT::OK);
  const Int64 allocations = host::AllocationRequests() - before;
  const std::string cleanDocument = host::DocumentToJson(clean);
  KillDocument(clean);

  SweepCounts counts;
  for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
    FaultyUpdate(k, sweep.once, earlier, cleanDocument, counts);
  std::printf("[ sweep    ] %s: %lld allocations, %d runs\n", sweep.name, static_cast<long long>(allocations),
              counts.runs);
  for (const auto& [result, runs] : counts.results)
    std::printf("[ sweep    ]   %5d x result %d\n", runs, int(result));
  EXPECT_LT(counts.results[IMPORTRESULT::OK], counts.runs) << "no run failed";
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdateSweep, ::testing::ValuesIn(SWEEP_CASES),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// Objects of the earlier import, by their path of names below the document's first object.
BaseObject* Path(BaseDocument* document, std::initializer_list<const char*> names)
{
  BaseObject* object = document->GetFirstObject();
  for (const char* name : names)
  {
    object = object ? object->GetDown() : nullptr;
    while (object && object->GetName() != String(name))
      object = object->GetNext();
  }
  return object;
}

// What the user did to the earlier import before the update, with the options of both
// imports and the instance dialog's answers, each touching another change of an object the
// update finds again.
struct UserCase
{
  const char* name;
  std::function<void(cParameters&)> options;
  Choices earlierChoices;
  Choices updateChoices;
  std::function<void(BaseDocument*)> edit;
};

void PrintTo(const UserCase& user, std::ostream* out)
{
  *out << user.name;
}

const Choices COPIES_INSTANCES_KEEP = {{"Chair", Choice::Objects}, {"Table", Choice::Instances},
                                       {"Lamp", Choice::InstancesKept}};
const Choices COPIES_INSTANCES = {{"Chair", Choice::Objects}, {"Table", Choice::Instances},
                                  {"Lamp", Choice::Instances}};

const UserCase USER_CASES[] = {
    {"parts answered keep by the update", nullptr, COPIES_INSTANCES, COPIES_INSTANCES_KEEP, nullptr},
    {"keep taken back by the update", nullptr, COPIES_INSTANCES_KEEP, COPIES_INSTANCES, nullptr},
    {"the library shown and the marks of two pass nulls removed by the user", nullptr, COPIES_INSTANCES,
     COPIES_INSTANCES_KEEP,
     [](BaseDocument* document) {
       BaseObject* library = Path(document, {"Varko Library"});
       ASSERT_NE(library, nullptr);
       library->SetParameter(DescID(901), GeData(Int32(0)));
       library->SetParameter(DescID(902), GeData(Int32(2)));
       for (const char* name : {"Varko Objects", "Varko Instances"})
       {
         BaseObject* null = Path(document, {name});
         ASSERT_NE(null, nullptr);
         null->KillTag(ID_VARKO_NOSORT_TAG);
       }
     }},
    {"a kept polygon object with a point the optimisation removes", nullptr, COPIES_INSTANCES, COPIES_INSTANCES,
     [](BaseDocument* document) {
       auto* wall = static_cast<PolygonObject*>(Path(document, {"Wood", "Walls :: Wood"}));
       ASSERT_NE(wall, nullptr);
       ASSERT_NE(wall->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
       const Int32 points = wall->GetPointCount();
       ASSERT_TRUE(wall->ResizeObject(points + 1, wall->GetPolygonCount()));
       wall->GetPointW()[points] = Vector(7, 7, 7);
     }},
    {"every object sorted, parts in the user's order", [](cParameters& s) { s.sortImportedOnly = false; },
     COPIES_INSTANCES, COPIES_INSTANCES,
     [](BaseDocument* document) {
       BaseObject* part = Path(document, {"Varko Instances"});
       ASSERT_NE(part, nullptr);
       BaseObject* first = part->GetDown();
       ASSERT_NE(first, nullptr);
       first->Remove();
       first->InsertUnderLast(part);
     }},
    {"an element null the user took off its layer", [](cParameters& s) { s.groupByElement = true; },
     COPIES_INSTANCES, COPIES_INSTANCES,
     [](BaseDocument* document) {
       BaseObject* wall = Path(document, {"Wood", "Wall"});
       ASSERT_NE(wall, nullptr);
       ASSERT_NE(wall->GetLayerObject(), nullptr);
       ASSERT_TRUE(wall->SetLayerObject(nullptr));
     }},
};

// The library parts found again, updated from the moved file after what the user did: a
// success that one undo takes back, and a failure at the very end (a refused command of the
// optimisation) that the one undo, or without undo the update's own rollback, takes back.
// The saved document must be the one before the update, byte for byte.
class UpdateUndoCase : public UpdateRollback, public ::testing::WithParamInterface<UserCase>
{
};

TEST_P(UpdateUndoCase, OneUndoTakesBackAnUpdateOfLibraryPartsFoundAgain)
{
  const UserCase& user = GetParam();
  WritePartsScenes();
  options_ = user.options;
  earlierChoices_ = user.earlierChoices;
  updateChoices_ = user.updateChoices;
  struct Mode
  {
    const char* name;
    bool useUndo;
    bool fails;
  };
  const Mode modes[] = {
      {"success, undone", true, false},
      {"failure, undone", true, true},
      {"failure without undo, rolled back", false, true},
  };
  for (const Mode& mode : modes)
  {
    SCOPED_TRACE(mode.name);
    useUndo_ = mode.useUndo;
    BaseDocument* document = EarlierImport();
    if (user.edit)
      user.edit(document);
    if (HasFatalFailure())
      return;
    const std::string before = host::DocumentToJson(document);
    const Int32 groups = document->GetUndoGroupCount();
    if (mode.fails)
      host::RefuseModelingCommand(MCOMMAND_UNTRIANGULATE);
    const Int32 result = Import(document, document->GetFirstObject());
    if (mode.fails)
    {
      EXPECT_EQ(result, OPTIMIZERESULT::PHASE_COMMAND_FAILED);
      ExpectAsBefore(document, groups, before, mode.name);
    }
    else
    {
      ASSERT_EQ(result, IMPORTRESULT::OK);
      const BaseObject* occurrence = Path(document, {"Varko Objects", "Chair", "Chair :: 1"});
      ASSERT_NE(occurrence, nullptr);
      EXPECT_NE(occurrence->GetRelRot(), Vector()) << "the update turned the occurrence found again";
      ASSERT_TRUE(document->DoUndo());
      EXPECT_EQ(FirstDifference(host::DocumentToJson(document), before), "");
    }
    KillDocument(document);
  }
}

INSTANTIATE_TEST_SUITE_P(UserCases, UpdateUndoCase, ::testing::ValuesIn(USER_CASES),
                         [](const ::testing::TestParamInfo<UserCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });
}  // namespace
