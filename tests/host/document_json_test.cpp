// The stand-in's document file: a document with every kind of node survives saving and
// loading unchanged, damaged files are refused without leaks, and the printed tree is stable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// kRecordTag is registered for RecordTag in SetUp. The other constants name a type and the
// container ids through which the material links its bump filter, the filter its bitmap input, and
// the lamp its shader, both when building the scene and when checking it.
constexpr Int32 kRecordTag = 1990011;
constexpr Int32 kFilterShader = 1011128;
constexpr Int32 kMaterialBumpShader = 8006;
constexpr Int32 kShaderInput = 1001;
constexpr Int32 kLightGobo = 2100;

// Init writes 42 at id 1, and the scene then overwrites it with 7. The load test expects 7, so
// loading must apply the file's values after Init.
class RecordTag : public TagData
{
public:
  Bool Init(GeListNode* node) override
  {
    static_cast<BaseList2D*>(node)->GetDataInstance()->SetInt32(1, 42);
    return true;
  }
  static NodeData* Alloc() { return NewObj<RecordTag>(); }
};

// The plug-in tag is registered before BuildScene because MakeTag(kRecordTag) needs it. The folder
// is named by process id and removed in TearDown together with the document.
class DocumentJsonTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    folder_ = fs::temp_directory_path() / ("document_json_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ASSERT_TRUE(RegisterTagPlugin(kRecordTag, String("Record"), 0, RecordTag::Alloc, String("Trecord"), nullptr, 0));
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
    BuildScene();
  }
  void TearDown() override
  {
    BaseDocument::Free(document_);
    fs::remove_all(folder_);
    FreshHost::TearDown();
  }

  // Without a parent the object goes into the top level of the document, otherwise it becomes the
  // parent's last child. Some callers move it afterwards.
  BaseObject* Add(Int32 type, const char* name, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(type);
    object->SetName(String(name));
    if (parent)
      object->InsertUnderLast(parent);
    else
      document_->InsertObject(object, nullptr, nullptr);
    return object;
  }

  // Builds one scene holding every kind of node the file format carries: layers with a nested
  // layer, materials with a gradient, a layer link, a texture channel and a shader tree, and
  // objects with tags, geometry, shaders, links and layers.
  void BuildScene()
  {
    document_->SetDocumentName(Filename("scene.c4d"));
    document_->SetDocumentPath(Filename("/projects/house"));
    document_->GetDataInstance()->SetFloat(3, 0.25);

    LayerObject* walls = LayerObject::Alloc();
    walls->SetName(String("Walls"));
    walls->GetDataInstance()->SetVector(1, Vector(1, 0, 0));
    LayerObject* story = LayerObject::Alloc();
    story->SetName(String("Story"));
    LayerObject* upper = LayerObject::Alloc();
    upper->SetName(String("Upper"));
    document_->GetLayerObjectRoot()->InsertLast(walls);
    document_->GetLayerObjectRoot()->InsertLast(story);
    upper->InsertUnder(story);

    BaseMaterial* brick = BaseMaterial::Alloc(Mmaterial);
    brick->SetName(String("Brick"));
    brick->SetLayerObject(walls);
    Gradient gradient;
    gradient.InsertKnot(GradientKnot());
    brick->GetDataInstance()->SetData(2000, GeData(gradient));
    brick->GetDataInstance()->SetLink(2001, upper);
    BaseContainer colorTexture;
    colorTexture.SetString(BASECHANNEL_TEXTURE, String("brick.jpg"));
    colorTexture.SetFilename(BASECHANNEL_SUGGESTEDFOLDER, Filename("/projects/house/tex"));
    brick->GetChannel(CHANNEL_COLOR)->SetData(colorTexture);
    // Bump filter (linked by the material) with a bitmap input in its own shader list and a
    // plain child shader.
    BaseShader* filter = BaseShader::Alloc(kFilterShader);
    BaseShader* bitmap = BaseShader::Alloc(Xbitmap);
    bitmap->SetName(String("Bump picture"));
    bitmap->GetDataInstance()->SetFilename(BITMAPSHADER_FILENAME, Filename("/projects/house/tex/brick.jpg"));
    filter->GetDataInstance()->SetLink(kShaderInput, bitmap);
    EXPECT_TRUE(filter->InsertShader(bitmap));
    BaseShader::Alloc(Xbitmap)->InsertUnder(filter);
    brick->GetDataInstance()->SetLink(kMaterialBumpShader, filter);
    EXPECT_TRUE(brick->InsertShader(filter));
    BaseMaterial* glass = BaseMaterial::Alloc(Mmaterial);
    glass->SetName(String("Glass"));
    document_->InsertMaterial(glass);
    document_->InsertMaterial(brick);

    // Quotes and non-ASCII letters in the name force escaping; the tree text shows the quotes as
    // \".
    BaseObject* root = Add(Onull, "Import \"house\" Wände", nullptr);
    BaseTag* record = root->MakeTag(kRecordTag);
    record->GetDataInstance()->SetInt32(1, 7);
    record->GetDataInstance()->SetString(2, String("house.vrk"));
    BaseContainer nested(9);
    // 2^40 does not fit in 32 bits, so the nested container checks that Int64 keeps its full
    // value.
    nested.SetInt64(1, Int64(1) << 40);
    record->GetDataInstance()->SetContainer(3, nested);
    EXPECT_TRUE(record->InsertShader(BaseShader::Alloc(Xbitmap)));
    root->SetBit(BIT_ACTIVE);

    PolygonObject* wall = PolygonObject::Alloc(4, 2);
    wall->SetName(String("Wall"));
    for (Int32 i = 0; i < 4; ++i)
      wall->GetPointW()[i] = Vector(i, i * 0.1, -i);
    wall->GetPolygonW()[0] = CPolygon(0, 1, 2, 3);
    // A three-corner polygon, which the load test reads back as CPolygon(0, 2, 3).
    wall->GetPolygonW()[1] = CPolygon(0, 2, 3);
    // NaN and infinity have no plain JSON number form, and 1e-300 is near the low end of doubles.
    // The load test checks that x is still NaN.
    wall->SetRelPos(Vector(std::numeric_limits<Float>::quiet_NaN(), std::numeric_limits<Float>::infinity(), 1e-300));
    wall->SetRelRot(Vector(0.1, 0.2, 0.3));
    wall->SetRelScale(Vector(1, 2, 3));
    wall->SetLayerObject(walls);
    wall->InsertUnderLast(root);
    auto* texture = static_cast<TextureTag*>(wall->MakeTag(Ttexture));
    texture->SetMaterial(brick);
    texture->SetPos(Vector(0.5, 0, 0));
    texture->SetScale(Vector(2, 1, 3));
    texture->SetRot(Vector(0, 0, -0.5));
    texture->GetDataInstance()->SetFloat(TEXTURETAG_OFFSETX, 2.0);
    texture->GetDataInstance()->SetInt32(TEXTURETAG_PROJECTION, 6);
    auto* uvw = static_cast<UVWTag*>(wall->MakeTag(Tuvw));
    uvw->Resize(2);
    EXPECT_TRUE(uvw->SetSlow(0, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, -1, 0), Vector(0, -1, 0)}));
    EXPECT_TRUE(uvw->SetSlow(1, {Vector(0.25, 0.5, 0), Vector(1, 0.5, 0), Vector(1, 1, 0), Vector(1, 1, 0)}));
    SetPhong(wall, true, true, 0.7);

    BaseObject* lamp = Add(Olight, "Lamp", wall);
    lamp->GetDataInstance()->SetFloat(2, 1500.0);
    BaseShader* gobo = BaseShader::Alloc(Xbitmap);
    EXPECT_TRUE(lamp->InsertShader(gobo));
    lamp->GetDataInstance()->SetLink(kLightGobo, gobo);
    BaseObject* camera = Add(Ocamera, "Camera", root);
    camera->SetLayerObject(upper);
    // A link set to null, so the file also carries an empty link.
    camera->GetDataInstance()->SetLink(5, nullptr);
    BaseObject* copy = Add(Oinstance, "Copy", nullptr);
    copy->GetDataInstance()->SetLink(1001, wall);
    // Moves Copy right after the root, and the next line puts Empty after Copy, giving the
    // top-level order root, Copy, Empty that the tree text expects.
    copy->InsertAfter(root);
    Add(Onull, "Empty", nullptr)->InsertAfter(copy);
  }

  std::string Save(const std::string& name)
  {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(host::SaveDocument(document_, path));
    return path;
  }

  // Binary mode writes the text byte for byte, so the damaged and respelt files are exactly as
  // built.
  std::string WriteText(const std::string& name, const std::string& text)
  {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path folder_;
  BaseDocument* document_ = nullptr;
};

// Saving and loading must give the same JSON and tree text. The links must then resolve to the
// loaded nodes, not to those of document_.
TEST_F(DocumentJsonTest, EveryKindOfNodeSurvivesSavingAndLoading)
{
  const std::string path = Save("scene.json");
  BaseDocument* loaded = host::LoadDocument(path);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(host::DocumentToJson(loaded), host::DocumentToJson(document_));
  EXPECT_EQ(host::TreeText(loaded),
            "Onull \"Import \\\"house\\\" Wände\" tags[1990011]\n"
            "  Opolygon \"Wall\" points=4 polys=2 tags[5612,5671,5616]\n"
            "    Olight \"Lamp\"\n"
            "  Ocamera \"Camera\"\n"
            "Oinstance \"Copy\"\n"
            "Onull \"Empty\"\n");
  EXPECT_EQ(host::TreeText(loaded), host::TreeText(document_));

  // Links and layers point into the loaded document.
  BaseObject* wall = loaded->SearchObject(String("Wall"));
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(loaded->SearchObject(String("Copy"))->GetDataInstance()->GetLink(1001), wall);
  EXPECT_EQ(wall->GetTag(Ttexture)->GetDataInstance()->GetLink(1010), loaded->SearchMaterial(String("Brick")));
  // Walls is the first layer, and Upper sits under the second layer, Story.
  EXPECT_EQ(wall->GetLayerObject(), loaded->GetFirstLayer());
  EXPECT_EQ(loaded->SearchObject(String("Camera"))->GetLayerObject(), loaded->GetFirstLayer()->GetNext()->GetDown());
  BaseTag* record = loaded->GetFirstObject()->GetFirstTag();
  EXPECT_NE(record->GetNodeData<RecordTag>(), nullptr);
  EXPECT_EQ(record->GetDataInstance()->GetInt32(1), 7) << "the file's value, not Init's";
  EXPECT_TRUE(std::isnan(wall->GetRelPos().x));
  EXPECT_EQ(static_cast<PolygonObject*>(wall)->GetPolygonR()[1], CPolygon(0, 2, 3));

  // Materials keep their channels and shader trees, with links into the loaded trees.
  BaseMaterial* brick = loaded->SearchMaterial(String("Brick"));
  EXPECT_EQ(brick->GetChannel(CHANNEL_COLOR)->GetData().GetString(BASECHANNEL_TEXTURE).ToUtf8(), "brick.jpg");
  // The scene never sets this colour, so the loaded material keeps its default of 0.8.
  EXPECT_EQ(brick->GetChannel(CHANNEL_COLOR)->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(0.8));
  BaseShader* filter = brick->GetFirstShader();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetType(), kFilterShader);
  EXPECT_EQ(brick->GetDataInstance()->GetLink(kMaterialBumpShader), filter);
  BaseShader* bitmap = filter->GetFirstShader();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetName().ToUtf8(), "Bump picture");
  EXPECT_EQ(filter->GetDataInstance()->GetLink(kShaderInput), bitmap);
  // The plain child shader under the filter also survives.
  EXPECT_NE(filter->GetDown(), nullptr);
  EXPECT_EQ(bitmap->GetDocument(), loaded);
  BaseObject* lamp = loaded->SearchObject(String("Lamp"));
  EXPECT_EQ(lamp->GetDataInstance()->GetLink(kLightGobo), lamp->GetFirstShader());
  EXPECT_NE(record->GetFirstShader(), nullptr);

  // Tags keep their placement, material, coordinates and phong values.
  auto* texture = dynamic_cast<TextureTag*>(wall->GetTag(Ttexture));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetMaterial(), brick);
  EXPECT_EQ(texture->GetPos(), Vector(0.5, 0, 0));
  EXPECT_EQ(texture->GetScale(), Vector(2, 1, 3));
  EXPECT_EQ(texture->GetRot(), Vector(0, 0, -0.5));
  EXPECT_EQ(texture->GetDataInstance()->GetInt32(TEXTURETAG_PROJECTION), 6);
  auto* uvw = dynamic_cast<UVWTag*>(wall->GetTag(Tuvw));
  ASSERT_NE(uvw, nullptr);
  ASSERT_EQ(uvw->GetDataCount(), 2);
  EXPECT_EQ(uvw->GetSlow(1).a, Vector(0.25, 0.5, 0));
  EXPECT_EQ(uvw->GetSlow(0).c, Vector(1, -1, 0));
  EXPECT_EQ(wall->GetTag(Tphong)->GetDataInstance()->GetFloat(PHONGTAG_PHONG_ANGLE), 0.7);
  BaseDocument::Free(loaded);
}

// Starting from a current save, this removes the shader list, nulls every container link that
// pointed to a shader, and drops each tag's uvw entry. The load must still succeed, with no
// shaders, a null bump link and an empty UVW tag.
TEST_F(DocumentJsonTest, FilesWithoutShadersOrCoordinatesReadAsHavingNone)
{
  // Such files wrote links to shaders as empty links.
  json file = json::parse(host::DocumentToJson(document_));
  file.erase("shaders");
  auto dropShaderLinks = [](json& node) {
    for (json& entry : node["container"]["entries"])
    {
      if (entry["type"] == "link" && entry["value"].is_object() && entry["value"].contains("shader"))
        entry["value"] = nullptr;
    }
  };
  for (json& material : file["materials"])
    dropShaderLinks(material);
  for (json& object : file["objects"])
  {
    dropShaderLinks(object);
    for (json& tag : object["tags"])
      tag.erase("uvw");
  }
  BaseDocument* loaded = host::LoadDocument(WriteText("older.json", file.dump()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->SearchMaterial(String("Brick"))->GetFirstShader(), nullptr);
  EXPECT_EQ(loaded->SearchMaterial(String("Brick"))->GetDataInstance()->GetLink(kMaterialBumpShader), nullptr);
  EXPECT_EQ(static_cast<UVWTag*>(loaded->SearchObject(String("Wall"))->GetTag(Tuvw))->GetDataCount(), 0);
  BaseDocument::Free(loaded);
}

// name labels the failure through SCOPED_TRACE; damage edits a copy of the valid file in place.
struct DamageCase
{
  const char* name;
  std::function<void(json&)> damage;
};

TEST_F(DocumentJsonTest, DamagedFilesAreRefusedWithoutLeaks)
{
  const json valid = json::parse(host::DocumentToJson(document_));
  // Throws when the name is absent, so a case that no longer finds its object fails instead of
  // passing unchanged.
  auto objectNamed = [](json& file, const char* name) -> json& {
    for (json& object : file["objects"])
    {
      if (object["name"] == name)
        return object;
    }
    throw std::runtime_error("no such object");
  };
  const DamageCase cases[] = {
      {"another format", [](json& f) { f["format"] = "other"; }},
      {"a later version", [](json& f) { f["version"] = 2; }},
      {"no objects", [](json& f) { f.erase("objects"); }},
      {"a parent that comes later", [&](json& f) { objectNamed(f, "Wall")["parent"] = 3; }},
      {"a parent below -1", [&](json& f) { objectNamed(f, "Wall")["parent"] = -2; }},
      {"an unknown object type", [&](json& f) { objectNamed(f, "Empty")["type"] = 5101; }},
      {"an unregistered tag type", [&](json& f) { objectNamed(f, "Wall")["tags"][0]["type"] = 1990099; }},
      {"a corner outside the points", [&](json& f) { objectNamed(f, "Wall")["polygons"][0][3] = 4; }},
      {"a negative corner", [&](json& f) { objectNamed(f, "Wall")["polygons"][1][0] = -1; }},
      {"a polygon with three corners", [&](json& f) { objectNamed(f, "Wall")["polygons"][0].erase(3); }},
      {"points on a null", [&](json& f) { objectNamed(f, "Empty")["points"] = json::array(); }},
      {"points that are no list", [&](json& f) { objectNamed(f, "Wall")["points"] = 4; }},
      {"a coordinate that is a text", [&](json& f) { objectNamed(f, "Wall")["points"][1][1] = "x"; }},
      {"a corner that is a fraction", [&](json& f) { objectNamed(f, "Wall")["polygons"][0][1] = 1.5; }},
      {"a point with four coordinates", [&](json& f) { objectNamed(f, "Wall")["points"][2].push_back(0); }},
      {"the lists out of their order",
       [](json& f) {
         // Re-adding "layers" moves it to the end of the ordered object, after the lists that
         // refer to it.
         const json layers = f["layers"];
         f.erase("layers");
         f["layers"] = layers;
       }},
      {"a layer out of range", [&](json& f) { objectNamed(f, "Camera")["layer"] = 3; }},
      {"a position that is no vector", [&](json& f) { objectNamed(f, "Lamp")["position"] = json::array({1, 2}); }},
      {"a float that is no number", [&](json& f) { objectNamed(f, "Lamp")["scale"][0] = "big"; }},
      {"a link out of range",
       [&](json& f) { objectNamed(f, "Copy")["container"]["entries"][0]["value"] = {{"object", 6}}; }},
      {"a link of an unknown kind",
       [&](json& f) { objectNamed(f, "Copy")["container"]["entries"][0]["value"] = {{"tag", 0}}; }},
      {"a repeated container id",
       [&](json& f) {
         json& entries = objectNamed(f, "Lamp")["container"]["entries"];
         entries.push_back(entries[0]);
       }},
      {"a malformed container entry",
       [&](json& f) { objectNamed(f, "Lamp")["container"]["entries"][0]["type"] = "float32"; }},
      {"a material of an unknown type", [](json& f) { f["materials"][0]["type"] = 1; }},
      {"a layer parent that comes later", [](json& f) { f["layers"][0]["parent"] = 1; }},
      {"a shader owned by a tag out of range", [](json& f) { f["shaders"][0]["owner"] = {{"tag", 99}}; }},
      {"a shader owned by a document", [](json& f) { f["shaders"][0]["owner"] = {{"document", 0}}; }},
      {"a shader owned by a later shader", [](json& f) { f["shaders"][0]["owner"] = {{"shader", 1}}; }},
      {"a shader of an invalid type", [](json& f) { f["shaders"][0]["type"] = 0; }},
      {"a shader parent in another list",
       [](json& f) {
         for (json& shader : f["shaders"])
         {
           if (shader["parent"] != -1)
             shader["owner"] = {{"object", 0}};
         }
       }},
      {"a link to a shader out of range",
       [&](json& f) {
         for (json& entry : objectNamed(f, "Lamp")["container"]["entries"])
         {
           if (entry["type"] == "link")
             entry["value"] = {{"shader", 99}};
         }
       }},
      {"coordinates on a phong tag", [&](json& f) { objectNamed(f, "Wall")["tags"][0]["uvw"] = json::array(); }},
      {"a UVW entry with three corners", [&](json& f) { objectNamed(f, "Wall")["tags"][1]["uvw"][0].erase(3); }},
      {"a UVW corner that is no vector", [&](json& f) { objectNamed(f, "Wall")["tags"][1]["uvw"][1][2] = 1; }},
      {"shaders nested too deeply",
       [](json& f) {
         // Builds a chain of 70 shaders, each owned by the one before it, deeper than the loader
         // accepts.
         json shader = f["shaders"][0];
         shader["parent"] = -1;
         for (int depth = 0; depth < 70; ++depth)
         {
           shader["owner"] = {{"shader", f["shaders"].size() - 1}};
           f["shaders"].push_back(shader);
         }
       }},
  };
  // Each refused load must free everything it allocated, so the count must return to this value
  // after every case.
  const Int64 before = host::LiveAllocations();
  for (const DamageCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    json damaged = valid;
    c.damage(damaged);
    EXPECT_EQ(host::LoadDocument(WriteText("damaged.json", damaged.dump())), nullptr);
    EXPECT_EQ(host::LiveAllocations(), before);
  }
  EXPECT_EQ(host::LoadDocument(WriteText("text.json", "not a document")), nullptr);
  std::string repeated = valid.dump();
  // Right after the opening brace, this inserts a second "objects" key ahead of the real one.
  repeated.insert(1, "\"objects\": [],");
  EXPECT_EQ(host::LoadDocument(WriteText("repeated.json", repeated)), nullptr) << "a list given twice";
  // 200000 nested brackets must be refused with null like any other damage.
  const std::string deep = "{\"format\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_EQ(host::LoadDocument(WriteText("deep.json", deep)), nullptr);
  EXPECT_EQ(host::LoadDocument((folder_ / "missing.json").string()), nullptr);
  // A folder path is no document file.
  EXPECT_EQ(host::LoadDocument(folder_.string()), nullptr);
  // The undamaged text loads, so the refusals above come from the damage alone.
  BaseDocument* undamaged = host::LoadDocument(WriteText("valid.json", valid.dump()));
  EXPECT_NE(undamaged, nullptr);
  BaseDocument::Free(undamaged);
}

// A save writes DocumentToJson followed by one newline and leaves only the target in the folder,
// with no temporary file.
TEST_F(DocumentJsonTest, SavingFailsCleanlyWhereTheFileCannotBeWritten)
{
  const std::string path = Save("scene.json");
  std::ifstream stream(path);
  const std::string saved((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, host::DocumentToJson(document_) + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "temporary file left";

  // The parent folder does not exist, so the save fails.
  EXPECT_FALSE(host::SaveDocument(document_, (folder_ / "missing" / "scene.json").string()));
  EXPECT_FALSE(host::SaveDocument(nullptr, path));
  EXPECT_EQ(host::DocumentToJson(nullptr), "");
  EXPECT_EQ(host::TreeText(nullptr), "");
}

std::string ReadBytes(const std::string& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

size_t FilesIn(const fs::path& folder)
{
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Floats whose text is easily spelt wrongly: each must read back as the same bits.
const Float kHardFloats[] = {-0.0, 0.1, 1.0 / 3.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                             -1.7976931348623157e308, 9007199254740993.0, 9007199254740994.0, 1e21, 1e-7, 123456789.125,
                             -1e300, 0.30000000000000004, 4.35, 1e16, -2.0};

// One point per hard float, 17 in all, with the mirrored value in y and the index in z, so corner
// 16 is the last point. Each float also goes into the document container at 100 + i, and a spline
// with a range is added.
TEST_F(DocumentJsonTest, OpeningAndSavingAgainGivesTheSameBytes)
{
  PolygonObject* numbers = PolygonObject::Alloc(Int32(std::size(kHardFloats)), 1);
  numbers->SetName(String("Numbers"));
  for (size_t i = 0; i < std::size(kHardFloats); ++i)
    numbers->GetPointW()[i] = Vector(kHardFloats[i], -kHardFloats[i], Float(i));
  numbers->GetPolygonW()[0] = CPolygon(0, 1, 16, 16);
  document_->InsertObject(numbers, nullptr, nullptr);
  BaseContainer* data = document_->GetDataInstance();
  for (size_t i = 0; i < std::size(kHardFloats); ++i)
    data->SetFloat(Int32(100 + i), kHardFloats[i]);
  SplineData spline;
  spline.SetRange(-1, 2, 0.1, 0, 3, 0.2);
  spline.InsertKnot(SplineKnot());
  data->SetData(200, GeData(spline));
  const std::string before = ReadBytes(Save("before.json"));

  // Undo and redo steps are no part of the file.
  ASSERT_TRUE(document_->StartUndo());
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, numbers));
  numbers->SetName(String("Renamed"));
  ASSERT_TRUE(document_->EndUndo());
  ASSERT_TRUE(document_->DoUndo());
  const std::string first = Save("first.json");
  EXPECT_EQ(ReadBytes(first), before);

  BaseDocument* loaded = host::LoadDocument(first);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->DoUndo()) << "the undo steps came along";
  // Saving the loaded document again must give the very same bytes.
  ASSERT_TRUE(host::SaveDocument(loaded, (folder_ / "second.json").string()));
  EXPECT_EQ(ReadBytes((folder_ / "second.json").string()), before);

  const auto* readPoints = static_cast<PolygonObject*>(loaded->SearchObject(String("Numbers")));
  ASSERT_NE(readPoints, nullptr);
  for (size_t i = 0; i < std::size(kHardFloats); ++i)
  {
    SCOPED_TRACE(i);
    // Bits are compared with memcmp because == treats -0.0 and 0.0 as equal.
    EXPECT_EQ(std::memcmp(&readPoints->GetPointR()[i].x, &kHardFloats[i], sizeof(Float)), 0);
    const Float fromContainer = loaded->GetDataInstance()->GetFloat(Int32(100 + i));
    EXPECT_EQ(std::memcmp(&fromContainer, &kHardFloats[i], sizeof(Float)), 0);
  }
  BaseDocument::Free(loaded);
}

// Any spelling of the same JSON reads as the same document: the indented spelling the host
// wrote before, the numbers in other forms, the keys of a record in another order, and keys
// the format does not know.
TEST_F(DocumentJsonTest, OtherSpellingsOfAFileReadAsTheSameDocument)
{
  // Each spelling must read back to a document whose JSON plus newline equals the saved bytes.
  const std::string path = Save("scene.json");
  const std::string saved = ReadBytes(path);
  const json file = json::parse(saved);
  json reordered = file;
  // Moves "parent" to the end of each object and "tags" after the rest, so key order differs from
  // the saved file.
  for (json& object : reordered["objects"])
  {
    json moved = json::object();
    for (auto it = object.items().begin(); it != object.items().end(); ++it)
    {
      if (it.key() != "parent")
        moved[it.key()] = it.value();
    }
    moved["parent"] = object["parent"];
    if (moved.contains("tags"))
    {
      const json tags = moved["tags"];
      moved.erase("tags");
      moved["tags"] = tags;  // after the geometry
    }
    object = moved;
  }
  json unknown = file;
  // The unknown keys hold nested arrays, and even a "points" key inside one, so the loader must
  // skip unknown values whole.
  unknown["comment"] = {{"deep", json::array({json::array({1.5, "x", nullptr, true})})}};
  unknown["objects"][0]["note"] = json::array({json::object({{"points", json::array({1})}})});
  unknown["objects"][0]["tags"][0]["uvw note"] = "none";
  std::string exponents = saved;
  // Each "0.25" becomes "2.5e-1". The next search starts 6 characters on, just past the
  // replacement.
  for (size_t at = exponents.find("0.25"); at != std::string::npos; at = exponents.find("0.25", at + 6))
    exponents.replace(at, 4, "2.5e-1");
  const struct
  {
    const char* name;
    std::string text;
  } spellings[] = {
      {"indented", file.dump(2)},
      {"without line breaks", file.dump()},
      {"keys in another order", reordered.dump()},
      {"unknown keys", unknown.dump(1)},
      {"numbers with exponents", exponents},
  };
  for (const auto& spelling : spellings)
  {
    SCOPED_TRACE(spelling.name);
    // Each spelling must really differ from the saved bytes, or the case would test nothing.
    ASSERT_NE(spelling.text, saved);
    std::string reason;
    BaseDocument* loaded = host::LoadDocument(WriteText("spelling.json", spelling.text), reason);
    ASSERT_NE(loaded, nullptr) << reason;
    EXPECT_EQ(host::DocumentToJson(loaded) + "\n", saved);
    BaseDocument::Free(loaded);
  }
}

// A save that fails at any point, for want of memory or a failed write, reports why and leaves
// the folder as it was: no temporary file, and a file it was to replace unchanged.
TEST_F(DocumentJsonTest, AFailedSaveLeavesTheFolderAsItWas)
{
  // length holds the bytes of one full save, used to place the write failures at the start, half
  // way and the last byte. The probe file is then removed so the folder starts empty.
  const std::string length = ReadBytes(Save("probe.json"));
  fs::remove(folder_ / "probe.json");
  const std::string target = (folder_ / "scene.json").string();
  const std::string earlier = "an earlier file";
  const struct
  {
    const char* name;
    Int64 bytes;
    int error;
  } writeFailures[] = {
      {"the disk full at once", 0, ENOSPC},
      {"the disk full half way", Int64(length.size() / 2), ENOSPC},
      {"an error at the last byte", Int64(length.size() - 1), EIO},
  };
  for (const bool replacing : {false, true})
  {
    for (const auto& failure : writeFailures)
    {
      SCOPED_TRACE(std::string(failure.name) + (replacing ? ", replacing a file" : ""));
      if (replacing)
        WriteText("scene.json", earlier);
      // Writes fail with the given errno once the given number of bytes has been written. -1 turns
      // this off again.
      host::FailFileWritesAfter(failure.bytes, failure.error);
      std::string reason;
      EXPECT_FALSE(host::SaveDocument(document_, target, reason));
      host::FailFileWritesAfter(-1, 0);
      EXPECT_EQ(reason, std::strerror(failure.error));
      // Without an earlier file the folder must end empty; with one it holds just that file,
      // unchanged.
      EXPECT_EQ(FilesIn(folder_), replacing ? 1u : 0u);
      if (replacing)
      {
        EXPECT_EQ(ReadBytes(target), earlier);
      }
      fs::remove(target);
    }
  }

  // Every allocation of the save in turn fails, once and from there on.
  WriteText("scene.json", earlier);
  const Int64 blocksBefore = host::LiveAllocations();
  int failures = 0;
  for (const bool once : {true, false})
  {
    for (Int64 k = 0;; ++k)
    {
      // once fails only the k-th allocation; otherwise every allocation from the k-th on fails.
      // Each pass ends at the first k where the save succeeds.
      once ? host::FailOneAllocationAfter(k) : host::FailAllocationsAfter(k);
      std::string reason;
      const Bool saved = host::SaveDocument(document_, target, reason);
      host::ClearAllocationFailure();
      // Checked on every attempt, including the successful one, so a save must return all the
      // blocks it took.
      ASSERT_EQ(host::LiveAllocations(), blocksBefore) << "after allocation " << k;
      if (saved)
        break;
      ++failures;
      ASSERT_EQ(reason, "not enough memory") << "after allocation " << k;
      ASSERT_EQ(FilesIn(folder_), 1u) << "after allocation " << k;
      ASSERT_EQ(ReadBytes(target), earlier) << "after allocation " << k;
    }
    // After the first successful save the target holds the full bytes. It is then reset to the
    // earlier text for the next mode.
    EXPECT_EQ(ReadBytes(target), length);
    WriteText("scene.json", earlier);
  }
  // More than ten failing attempts across both modes show that the save's memory comes from the
  // host allocator.
  EXPECT_GT(failures, 10) << "the save takes its memory from the host";

  // A folder in the target's place is not replaced.
  fs::remove(target);
  // A folder stands where the file should go; the save must fail with a reason and leave the
  // folder in place as the only entry.
  fs::create_directory(target);
  std::string reason;
  EXPECT_FALSE(host::SaveDocument(document_, target, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(FilesIn(folder_), 1u);
}
}  // namespace
