// The material library bridge against the stand-in library and its refusing variants: the
// library found, refused or missing; what it is passed (blocks in the LP64 layout, the count
// read, scales and units); the material file of an earlier import never taken for a new
// one; materials found and missing by index; the library unloaded after its call.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Melange.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "import_tags.h"
#include "loader_test_support.h"

namespace
{
namespace vf = varko_fixture;
namespace fs = std::filesystem;
using loader_test::OpenScene;
using loader_test::V;

// What the stand-in library writes besides the materials (see host/melange).
constexpr Int32 MATERIAL_SOURCE_NAME = 90001;
constexpr Int32 MATERIAL_VALID_PARAMETERS = 90002;
constexpr Int32 FILE_BLOCK_COUNT = 90101;
constexpr Int32 FILE_TEXTURE_FOLDER = 90102;
constexpr Int32 FILE_EFFECTIVE_SCALE = 90103;
constexpr Int32 FILE_UNIT_SCALE = 90104;
constexpr Int32 FILE_UNIT_CODE = 90105;

const fs::path GOOD_LIBRARY = fs::path(VARKO_PLUGIN_DIR) / "melange" / "VARKO_melange_v22.so";

fs::path VariantLibrary(const std::string& variant)
{
  return fs::path(VARKO_MELANGE_VARIANTS_DIR) / variant / "VARKO_melange_v22.so";
}

Bool ConsoleHas(const std::string& text)
{
  for (const std::string& line : host::ConsoleLines())
  {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// Two materials with parameter blocks: "Wood" (three valid parameters, one of them the grass
// state) and "Glass" (one valid parameter and one that is not).
vf::SceneDesc LibraryScene()
{
  using P = vf::ParamDesc;
  vf::SceneDesc s;
  s.version = 20500;
  s.materialLevel = 3;
  s.boxFirst = V(0, 0, 0);
  s.boxSecond = V(2, 4, 6);
  s.shaders = {{"Wood", 0, 0, V(0.5, 0.25, 1)}, {"Glass", 0, 0, V(0, 0, 1)}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  vf::ParamBlockDesc wood;
  wood.params = {P::Real("C4D_CHGRA_STATE", 1), P::Real("C4D_CHSIZE_HORSIZE", 10),
                 P::String("C4D_SHIMAGE_NAME", "oak")};
  vf::ParamBlockDesc glass;
  glass.params = {P::Real("C4D_CHCOL_BRIGHT", 0.5), P::Real("c4d_lower_case", 1)};
  s.shaderBlocks = {wood, glass};
  return s;
}

class MelangeTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(RegisterImportTags());
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(PluginFolder() / "melange");
    fs::create_directories(TemporaryFolder());
    host::SetPluginPath(PluginFolder().string());
    host::SetC4DPath(9, TemporaryFolder().string());
    host::SetStringResource(IDS_MELANGE_FILE_TAG, "Materials");
    document_ = BaseDocument::Alloc();
    document_->SetDocumentPath(Filename(folder_.string().c_str()));
  }

  void TearDown() override
  {
    attrib_.reset();
    scene_.reset();
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  fs::path PluginFolder() const { return folder_ / "plugin"; }
  fs::path TemporaryFolder() const { return folder_ / "temp"; }
  fs::path InstalledLibrary() const { return PluginFolder() / "melange" / "VARKO_melange_v22.so"; }

  void Install(const fs::path& library) { fs::create_symlink(library, InstalledLibrary()); }

  // Reads the scene into a reader of its own, without the attribute support.
  void Read(const vf::SceneDesc& desc)
  {
    attrib_.reset();
    scene_ = std::make_unique<OpenScene>(desc);
    ASSERT_TRUE(scene_->opened());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    scene_->settings.document = document_;
    scene_->settings.useUndo = false;
    scene_->settings.importMode = 1;
  }

  // Reads the scene and settles texture folder and material mode.
  cAttrib& Load(const vf::SceneDesc& desc)
  {
    Read(desc);
    attrib_ = std::make_unique<cAttrib>(&scene_->reader(), &scene_->settings);
    EXPECT_EQ(attrib_->SetupTextureFolder(), 0);
    return *attrib_;
  }

  // Where the bridge writes the material file of the scene read last.
  fs::path MaterialFile() const
  {
    const std::string stem = fs::path(scene_->settings.fileName.GetString().ToUtf8()).stem().string();
    return TemporaryFolder() / "VarkoTempFolder" / (stem + "_Varko_" + "Materials" + "_v22.c4d");
  }

  cLoader& Reader() { return scene_->reader(); }

  TempFolder temp_{"varko_melange"};
  fs::path folder_;
  BaseDocument* document_ = nullptr;
  std::unique_ptr<OpenScene> scene_;
  std::unique_ptr<cAttrib> attrib_;
};

TEST_F(MelangeTest, AnInstalledLibraryWritesTheMaterialFileAndModeThreeIsChosen)
{
  Install(GOOD_LIBRARY);
  cAttrib& attrib = Load(LibraryScene());
  EXPECT_EQ(attrib.materialMode, 3);
  EXPECT_TRUE(ConsoleHas("Dll path: " + InstalledLibrary().string()));
  EXPECT_TRUE(ConsoleHas("Dylib loaded: " + InstalledLibrary().string()));
  EXPECT_TRUE(ConsoleHas("CreateMaterialFile: success"));
  EXPECT_TRUE(ConsoleHas("C4D Engine Material Mode!"));

  // The library read every block through the layout it was handed.
  std::string reason;
  BaseDocument* written = host::LoadDocument(MaterialFile().string(), reason);
  ASSERT_NE(written, nullptr) << reason;
  const BaseContainer* arguments = written->GetDataInstance();
  EXPECT_EQ(arguments->GetInt64(FILE_BLOCK_COUNT), 2);
  EXPECT_EQ(arguments->GetString(FILE_TEXTURE_FOLDER).ToUtf8(), scene_->settings.textureFolder.GetString().ToUtf8());
  EXPECT_DOUBLE_EQ(arguments->GetFloat(FILE_EFFECTIVE_SCALE), scene_->settings.effectiveScale);
  EXPECT_DOUBLE_EQ(arguments->GetFloat(FILE_UNIT_SCALE), 1.0);
  EXPECT_EQ(arguments->GetInt64(FILE_UNIT_CODE), Int64(DOCUMENT_UNIT::CM));
  const struct
  {
    const char* material;
    Int32 block;
    Int64 validParameters;
  } expected[] = {{"0", 0, 3}, {"0_grass", 0, 3}, {"1", 1, 1}};
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.material);
    BaseMaterial* material = written->SearchMaterial(String(e.material));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetDataInstance()->GetString(MATERIAL_SOURCE_NAME).ToUtf8(),
              std::string(Reader().c4dBlocks[e.block].name));
    EXPECT_EQ(material->GetDataInstance()->GetInt64(MATERIAL_VALID_PARAMETERS), e.validParameters);
  }
  BaseDocument::Free(written);

  // The library is released right after its call.
  EXPECT_EQ(dlopen(InstalledLibrary().c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);

  // Materials come from the library, named like the scene's.
  BaseMaterial* wood = attrib.GetOrCreateMaterial(0);
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(wood->GetName().ToUtf8(), "Wood");
  EXPECT_TRUE(Reader().c4dShaders[0].fromLibrary);
  EXPECT_EQ(wood->GetDocument(), document_);
  EXPECT_EQ(wood->GetDataInstance()->GetInt64(MATERIAL_VALID_PARAMETERS), 3);
}

TEST_F(MelangeTest, ARefusingOrMissingLibraryLeavesTheImportItsOwnMaterials)
{
  struct Case
  {
    const char* name;
    std::string variant;  // empty: nothing installed
    const char* consoleLine;
  };
  const Case cases[] = {
    {"missing", "", "Error: Dll file not exist"},
    {"wrong version", "wrong_version", "Different DLL version"},
    {"no version export", "no_version", "Varko failed to get dll version: ["},
    {"no create export", "no_create", "CreateMaterialFile: failed"},
    {"creation fails", "fails", "Varko failed to Create Melange Materials"},
    {"no file written", "no_file", "CreateMaterialFile: success"},
    {"broken file", "broken_file", "Varko failed to load the material file "},
    {"calls a function nobody defines", "unresolved", "Varko failed to load Dylib: ["},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(InstalledLibrary(), ignored);
    if (!c.variant.empty())
      Install(VariantLibrary(c.variant));
    host::ClearConsole();
    cAttrib& attrib = Load(LibraryScene());
    EXPECT_TRUE(ConsoleHas(c.consoleLine));
    EXPECT_EQ(attrib.materialMode, 2);
    EXPECT_FALSE(ConsoleHas("C4D Engine Material Mode!"));
    BaseMaterial* wood = attrib.GetOrCreateMaterial(0);
    ASSERT_NE(wood, nullptr);
    EXPECT_FALSE(Reader().c4dShaders[0].fromLibrary);
    EXPECT_EQ(wood->GetDataInstance()->GetDataPointer(MATERIAL_SOURCE_NAME), nullptr);
    EXPECT_EQ(dlopen(InstalledLibrary().c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
  }
}

// A library is only taken from an absolute plug-in folder: with a relative or empty one it
// would be looked up from the current directory, where a planted library must never run.
TEST_F(MelangeTest, ALibraryBesideTheCurrentDirectoryIsNeverLoaded)
{
  struct CurrentDirectory
  {
    explicit CurrentDirectory(const fs::path& to) : before(fs::current_path()) { fs::current_path(to); }
    ~CurrentDirectory() { fs::current_path(before); }
    fs::path before;
  };
  Install(GOOD_LIBRARY);  // plugin/melange/... below the current directory
  fs::create_directories(folder_ / "melange");
  fs::create_symlink(GOOD_LIBRARY, folder_ / "melange" / "VARKO_melange_v22.so");
  const CurrentDirectory inFolder(folder_);
  for (const char* pluginFolder : {"plugin", "./plugin", ""})
  {
    SCOPED_TRACE(std::string("plug-in folder '") + pluginFolder + "'");
    host::SetPluginPath(pluginFolder);
    host::ClearConsole();
    cAttrib& attrib = Load(LibraryScene());
    EXPECT_TRUE(ConsoleHas("Error: Dll Location is empty"));
    EXPECT_FALSE(ConsoleHas("Dylib loaded"));
    EXPECT_EQ(attrib.materialMode, 2);
    EXPECT_FALSE(fs::exists(MaterialFile()));
  }
}

TEST_F(MelangeTest, AMaterialFileOfAnEarlierImportIsNeverTakenForANewOne)
{
  // A good library writes the file of the scene; a second one that writes nothing must not
  // make the import use it.
  Install(GOOD_LIBRARY);
  ASSERT_EQ(Load(LibraryScene()).materialMode, 3);
  const fs::path earlier = MaterialFile();
  ASSERT_TRUE(fs::exists(earlier));
  const std::string sceneName = scene_->settings.fileName.GetString().ToUtf8();

  fs::remove(InstalledLibrary());
  Install(VariantLibrary("no_file"));
  Read(LibraryScene());
  scene_->settings.fileName = Filename(sceneName.c_str());  // the same scene name as before
  cMelange bridge(&scene_->settings, &Reader());
  EXPECT_TRUE(bridge.CreateMaterialFile());
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_FALSE(bridge.LoadMaterialFiles());
}

// Before building, mode 3 settles the library materials the import will apply: created, and
// used by some polygon. Settling writes the textures a block names, so a material no polygon
// uses, or any material while none are created, writes none (it is settled when asked for).
TEST_F(MelangeTest, OnlyTheMaterialsTheImportAppliesAreSettledBeforeBuilding)
{
  using P = vf::ParamDesc;
  vf::SceneDesc scene = LibraryScene();
  scene.textures = {{"oak", "oak.jpg", {1, 2, 3}, std::nullopt}, {"pine", "pine.jpg", {4, 5, 6}, std::nullopt}};
  scene.shaderBlocks[0].params.push_back(P::String("C4D_SHIMAGE_FILE_1", "oak"));
  scene.shaderBlocks[1].params.push_back(P::String("C4D_SHIMAGE_FILE_1", "pine"));
  scene.classes = {{1, "Walls"}};
  scene.stories = {{0, "Ground", 0, 0}};
  scene.layers = {"Layer A"};
  vf::ElementDesc wall;
  wall.name = "Wall";
  scene.elements = {wall};
  scene.points = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)};
  scene.uvws = {{{{0, 0}, {1, 0}, {1, 1}}}};
  scene.polygons = {{0, 0, {0, 1, 2}}};  // Wood only: Glass is used by no polygon
  Install(GOOD_LIBRARY);
  const fs::path textures = folder_ / "tex";

  for (const Bool create : {true, false})
  {
    SCOPED_TRACE(create ? "materials created" : "no materials");
    fs::remove_all(textures);
    Read(scene);
    scene_->settings.createMaterials = create;
    attrib_ = std::make_unique<cAttrib>(&scene_->reader(), &scene_->settings);
    ASSERT_EQ(attrib_->SetupTextureFolder(), 0);
    ASSERT_EQ(attrib_->materialMode, 3);
    EXPECT_EQ(fs::exists(textures / "oak.jpg"), create);
    EXPECT_EQ(Reader().c4dShaders[0].fromLibrary, create);
    EXPECT_FALSE(fs::exists(textures / "pine.jpg"));
  }

  // A material asked for although no polygon uses it is settled then.
  scene_->settings.createMaterials = true;
  BaseMaterial* glass = attrib_->GetOrCreateMaterial(1);
  ASSERT_NE(glass, nullptr);
  EXPECT_TRUE(Reader().c4dShaders[1].fromLibrary);
  EXPECT_TRUE(fs::exists(textures / "pine.jpg"));
}

TEST_F(MelangeTest, MaterialsAreClonedByIndexAndOutliveTheLoadedFile)
{
  Install(GOOD_LIBRARY);
  Read(LibraryScene());
  cMelange bridge(&scene_->settings, &Reader());
  EXPECT_EQ(bridge.entryCount, 1);
  ASSERT_TRUE(bridge.CreateMaterialFile());
  ASSERT_TRUE(bridge.LoadMaterialFiles());

  BaseMaterial* first = bridge.FindMaterial(String("1"));
  BaseMaterial* grass = bridge.FindMaterial(String("0_grass"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(first->GetDocument(), nullptr);
  EXPECT_EQ(first->GetName().ToUtf8(), "1");

  host::ClearConsole();
  EXPECT_EQ(bridge.FindMaterial(String("7")), nullptr);
  EXPECT_EQ(bridge.FindMaterial(String("1_grass")), nullptr);
  EXPECT_EQ(host::ConsoleLines(), (std::vector<std::string>{"Warning: Material Idx 7 not found in melange materials",
                                                             "Warning: Material Idx 1_grass not found in melange materials"}));

  bridge.Free();
  EXPECT_EQ(bridge.entryCount, 0);
  EXPECT_EQ(bridge.FindMaterial(String("1")), nullptr);
  // The clones stay usable after the loaded file is gone.
  document_->InsertMaterial(first);
  EXPECT_EQ(first->GetDataInstance()->GetInt64(MATERIAL_VALID_PARAMETERS), 1);
  BaseMaterial::Free(grass);
}

TEST_F(MelangeTest, TheLibraryIsToldTheBlocksActuallyReadAndTheDocumentsUnits)
{
  Install(GOOD_LIBRARY);
  Read(LibraryScene());
  // A file that announced more blocks than were read.
  Reader().c4dShadersRead = 1;
  BaseContainer* settings = document_->GetSettingsInstance(DOCUMENTSETTINGS::DOCUMENT);
  ASSERT_NE(settings, nullptr);
  UnitScaleData inches;
  inches.SetUnitScale(2.5, DOCUMENT_UNIT::INCH);
  settings->SetData(DOCUMENT_DOCUNIT, GeData(inches));

  cMelange bridge(&scene_->settings, &Reader());
  ASSERT_TRUE(bridge.CreateMaterialFile());
  std::string reason;
  BaseDocument* written = host::LoadDocument(MaterialFile().string(), reason);
  ASSERT_NE(written, nullptr) << reason;
  EXPECT_EQ(written->GetDataInstance()->GetInt64(FILE_BLOCK_COUNT), 1);
  EXPECT_DOUBLE_EQ(written->GetDataInstance()->GetFloat(FILE_UNIT_SCALE), 2.5);
  EXPECT_EQ(written->GetDataInstance()->GetInt64(FILE_UNIT_CODE), Int64(DOCUMENT_UNIT::INCH));
  EXPECT_EQ(written->SearchMaterial(String("1")), nullptr);
  BaseDocument::Free(written);

  // Without unit data, or without a temporary folder, nothing is written.
  settings->RemoveData(DOCUMENT_DOCUNIT);
  EXPECT_FALSE(bridge.CreateMaterialFile());
  host::SetC4DPath(9, "");
  settings->SetData(DOCUMENT_DOCUNIT, GeData(UnitScaleData()));
  EXPECT_FALSE(bridge.CreateMaterialFile());
}
}  // namespace
