// The polygon builder on scenes read by the scene reader: corners with points of their own that
// the fixed optimise run welds again, texture coordinates turned per material mode, element
// space, placement and the origin shift, refilling on an update, progress and cancel while
// gathering, and the failures of every step without leaks.
#include "fresh_host.h"
#include "import_tags.h"
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Polygon.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Null.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "host_testing.h"
#include "loader_test_support.h"

namespace
{
namespace vf = varko_fixture;
using loader_test::OpenScene;
using loader_test::V;

constexpr Float PI = 3.141592653589793;
constexpr Float EPS = 1e-9;

void ExpectNear(const Vector& actual, const Vector& expected, const std::string& what)
{
  EXPECT_NEAR(actual.x, expected.x, EPS) << what;
  EXPECT_NEAR(actual.y, expected.y, EPS) << what;
  EXPECT_NEAR(actual.z, expected.z, EPS) << what;
}

// Points 0..5; a quad of material 0 and a triangle of material 1 sharing points 1 and 2 in
// element 0, and a triangle of material 0 in element 1. The box puts the centre at (1, 2, 3).
vf::SceneDesc SmallScene()
{
  vf::SceneDesc s;
  s.version = 20500;
  s.materialLevel = 3;
  s.boxFirst = V(0, 0, 0);
  s.boxSecond = V(2, 4, 6);
  s.shaders = {{"Wood", 0, 0, V(1, 0, 0)}, {"Glass", 0, 0, V(0, 0, 1)}};
  s.internalShaders = {vf::ShaderInternalDesc{}, vf::ShaderInternalDesc{}};
  s.shaderBlocks = {vf::ParamBlockDesc{}, vf::ParamBlockDesc{}};
  s.classes = {{1, "Walls"}};
  s.stories = {{0, "Ground", 0, 0}};
  s.layers = {"Layer A"};
  vf::ElementDesc first;
  first.name = "Wall";
  vf::ElementDesc second;
  second.name = "Slab";
  s.elements = {first, second};
  s.points = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(2, 0, 0), V(0, 2, 0)};
  s.uvws = {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {{{0.5, 0}, {1, 0.5}, {1, 1}}}, {{{0, 0}, {1, 0}, {0, 1}}}};
  s.polygons = {{0, 0, {0, 1, 2, 3}}, {1, 0, {1, 4, 2}}, {0, 1, {2, 3, 5}}};
  return s;
}

// `count` triangles of material 0 on the same three points.
vf::SceneDesc ManyTriangles(int count)
{
  vf::SceneDesc s = SmallScene();
  s.uvws.clear();
  s.polygons.clear();
  for (int i = 0; i < count; ++i)
  {
    s.uvws.push_back({{{0, 0}, {1, 0}, {0, 1}}});
    s.polygons.push_back({0, 0, {0, 1, 2}});
  }
  return s;
}

class PolygonTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(RegisterImportTags());
    document_ = BaseDocument::Alloc();
    root_ = BaseObject::Alloc(Onull);
    root_->SetName(String("Import"));
    document_->InsertObject(root_, nullptr, nullptr);
    ASSERT_NE(root_->MakeTag(ID_VARKO_TAG), nullptr);
  }

  void TearDown() override
  {
    polygon_.reset();
    if (memory_)
      memory_->Free();
    memory_.reset();
    if (attrib_)
      attrib_->Free();
    attrib_.reset();
    scene_.reset();
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  void Load(const vf::SceneDesc& desc)
  {
    scene_ = std::make_unique<OpenScene>(desc);
    ASSERT_TRUE(scene_->opened());
    ASSERT_EQ(scene_->InfoAndLoad(), LOADERRESULT::OK);
    cParameters& s = scene_->settings;
    s.document = document_;
    s.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
    s.updateRoot = root_;
    s.normalsCommand = false;  // reversed windings would hide the corner order in the checks
    s.usePhong = false;
    s.phongCommand = false;
    s.useMaterials = false;
    s.useUvw = true;
    s.moveToOrigin = false;
    s.oneObjectPerGroup = true;  // every entry of the group list is taken
    attrib_ = std::make_unique<cAttrib>(&Reader(), &s);
    memory_ = std::make_unique<cMemory>(&Reader(), &s, attrib_.get());
    polygon_ = std::make_unique<cPolygon>(&Reader(), &s, attrib_.get(), memory_.get(), &statistics_, nullptr);
  }

  cParameters& Settings() { return scene_->settings; }
  cLoader& Reader() { return scene_->reader(); }

  // Puts the polygons into the group list; the counts are those a group record would carry.
  void FillGroupList(const std::vector<Int32>& polygons, Int32& corners)
  {
    ASSERT_EQ(memory_->AllocGroupList(Int32(polygons.size())), 0);
    corners = 0;
    for (Int32 p : polygons)
    {
      ASSERT_TRUE(memory_->AppendGroupPolygon(p));
      corners += Reader().polygons[p].cornerCount;
    }
  }

  Int32 Build(const char* name, BaseObject* parent, const std::vector<Int32>& polygons, Int32 material = -1,
              Int32 element = -1, Bool isBase = false, const char* layer = "")
  {
    Int32 corners = 0;
    FillGroupList(polygons, corners);
    const Int32 result = polygon_->BuildPolygonObject(String(name), String(layer), parent, corners,
                                                      Int32(polygons.size()), material, element, isBase);
    memory_->FreeGroupList();
    return result;
  }

  BaseObject* AddChild(Int32 type, const char* name, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(type);
    object->SetName(String(name));
    document_->InsertObject(object, parent, nullptr);
    return object;
  }

  std::vector<PolygonObject*> PolygonChildren(BaseObject* parent, const char* name)
  {
    std::vector<PolygonObject*> found;
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
    {
      if (child->GetType() == Opolygon && child->GetName().ToUtf8() == name)
        found.push_back(static_cast<PolygonObject*>(child));
    }
    return found;
  }

  // A polygon object filled from the group without the build's later steps.
  PolygonObject* Gathered(const std::vector<Int32>& polygons)
  {
    Int32 corners = 0;
    FillGroupList(polygons, corners);
    EXPECT_EQ(polygon_->data->Prepare(corners, Int32(polygons.size())), 0);
    EXPECT_EQ(polygon_->CollectPolygons(-1), 0);
    memory_->FreeGroupList();
    return PolygonObject::Alloc(polygon_->data->pointCount, polygon_->data->polygonCount);
  }

  BaseDocument* document_ = nullptr;
  BaseObject* root_ = nullptr;
  cStatistics statistics_;
  std::unique_ptr<OpenScene> scene_;
  std::unique_ptr<cAttrib> attrib_;
  std::unique_ptr<cMemory> memory_;
  std::unique_ptr<cPolygon> polygon_;
};

// ---- Corners, points and the weld ----

// Corners on one scene point share a point of the object; the fixed run welds the rest, so the
// object is the one a point per corner and the weld give. The log counts a point per corner.
TEST_F(PolygonTest, CornersOnOneScenePointShareAPointAndTheFixedRunWeldsTheRest)
{
  Load(SmallScene());
  // A record with fewer than three corners adds nothing.
  Reader().polygons[2].cornerCount = 2;

  Int32 corners = 0;
  FillGroupList({0, 1, 2}, corners);
  ASSERT_EQ(polygon_->data->Prepare(corners, 3), 0);
  ASSERT_EQ(polygon_->CollectPolygons(-1), 0);
  memory_->FreeGroupList();
  const cPolygonData& data = *polygon_->data;
  ASSERT_EQ(data.pointCount, 5);
  ASSERT_EQ(data.cornerCount, 7);
  ASSERT_EQ(data.polygonCount, 2);
  EXPECT_EQ(std::vector<Int32>(data.pointMap, data.pointMap + 5), (std::vector<Int32>{0, 1, 2, 3, 4}));
  EXPECT_EQ(data.records[0].cornerCount, 4);
  EXPECT_EQ(data.records[1].cornerCount, 3);
  EXPECT_EQ(data.records[1].sourcePolygon, 1);
  EXPECT_EQ(data.records[1].materialIndex, 1);
  EXPECT_EQ(std::vector<Int32>(data.records[1].newPoints, data.records[1].newPoints + 3), (std::vector<Int32>{1, 4, 2}));

  Reader().polygons[2].cornerCount = 3;
  ASSERT_EQ(Build("Wall", root_, {0, 1}), 0);
  EXPECT_NE(std::find(host::ConsoleLines().begin(), host::ConsoleLines().end(), "Polygon datas:  7 | 2"),
            host::ConsoleLines().end());
  EXPECT_EQ(host::SentModelingCommands(), (std::vector<Int32>{MCOMMAND_OPTIMIZE}));
  const std::vector<PolygonObject*> built = PolygonChildren(root_, "Wall");
  ASSERT_EQ(built.size(), 1u);
  PolygonObject* object = built[0];
  EXPECT_EQ(object->GetPointCount(), 5);  // welded: points 1 and 2 are shared again
  ASSERT_EQ(object->GetPolygonCount(), 2);
  const Vector* points = object->GetPointR();
  const CPolygon quad = object->GetPolygonR()[0];
  const CPolygon triangle = object->GetPolygonR()[1];
  EXPECT_FALSE(quad.IsTriangle());
  EXPECT_TRUE(triangle.IsTriangle());
  ExpectNear(points[quad.a], Reader().points[0], "quad a");
  ExpectNear(points[quad.d], Reader().points[3], "quad d");
  EXPECT_EQ(triangle.a, quad.b);
  EXPECT_EQ(triangle.c, quad.c);
  ExpectNear(points[triangle.b], Reader().points[4], "triangle b");
  EXPECT_NE(object->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);
  EXPECT_EQ(statistics_.counters[POLYGONSTATISTICS::CREATED_POINTS], 7);
  EXPECT_EQ(statistics_.counters[POLYGONSTATISTICS::CREATED_POLYGONS], 2);

  // Per-material objects: only the polygons of the material are gathered; one without any
  // makes no object and writes nothing; the statistics keep adding.
  Settings().oneObjectPerGroup = false;
  host::ClearConsole();
  ASSERT_EQ(Build("", root_, {0, 1, 2}, 7), 0);
  EXPECT_TRUE(host::ConsoleLines().empty());
  ASSERT_EQ(Build("Wood", root_, {0, 1, 2}, 0), 0);
  ASSERT_EQ(PolygonChildren(root_, "Wood").size(), 1u);
  EXPECT_EQ(PolygonChildren(root_, "Wood")[0]->GetPolygonCount(), 2);
  EXPECT_EQ(statistics_.counters[POLYGONSTATISTICS::CREATED_POINTS], 14);
  EXPECT_EQ(statistics_.counters[POLYGONSTATISTICS::CREATED_POLYGONS], 4);

  // Two scene points at one position are welded; the weld joins no point with a coordinate
  // that is not a finite number, so each corner on such a point keeps a point of its own.
  Settings().oneObjectPerGroup = true;
  ASSERT_TRUE(Reader().points.Set(4, Reader().points[3]));
  const Vector second = Reader().points[1];
  ASSERT_TRUE(Reader().points.Set(1, Vector(std::numeric_limits<Float>::quiet_NaN(), second.y, second.z)));
  ASSERT_EQ(Build("Odd", root_, {0, 1}), 0);
  ASSERT_EQ(PolygonChildren(root_, "Odd").size(), 1u);
  const PolygonObject* odd = PolygonChildren(root_, "Odd")[0];
  EXPECT_EQ(odd->GetPointCount(), 5);  // 0, 1, 2, 3 of the quad and a second 1 of the triangle
  const CPolygon oddQuad = odd->GetPolygonR()[0];
  const CPolygon oddTriangle = odd->GetPolygonR()[1];
  EXPECT_NE(oddTriangle.a, oddQuad.b);
  EXPECT_EQ(oddTriangle.b, oddQuad.d);
  EXPECT_EQ(oddTriangle.c, oddQuad.c);
  ASSERT_TRUE(Reader().points.Set(1, Vector(std::numeric_limits<Float>::infinity(), second.y, second.z)));
  ASSERT_EQ(Build("Far", root_, {0, 1}), 0);
  ASSERT_EQ(PolygonChildren(root_, "Far").size(), 1u);
  EXPECT_EQ(PolygonChildren(root_, "Far")[0]->GetPointCount(), 5);
}

// ---- Texture coordinates ----

// The material's and the object's names come from the file: their control characters show
// as '?' on the builder's lines, so neither can break a line nor forge one.
TEST_F(PolygonTest, NamesWithControlCharactersShowThemAsQuestionMarksOnTheConsole)
{
  vf::SceneDesc scene = SmallScene();
  scene.shaders[0].name = "Wo\x1b[2Jod\x7f";
  Load(scene);
  Settings().oneObjectPerGroup = false;
  host::ClearConsole();

  ASSERT_EQ(Build("Wall\r\nPolygon datas:  0 | 0\t\xC2\x85", root_, {0, 1, 2}, 0), 0);

  const std::vector<std::string>& lines = host::ConsoleLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Material name:  Wo?[2Jod?"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Polygon Name:   Wall??Polygon datas:  0 | 0??"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("Polygon datas:", 0) == 0; }),
            1);
  for (const std::string& line : lines)
    for (const char c : line)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
}

TEST_F(PolygonTest, TextureCoordinatesTurnByTheAngleTheMaterialModeChooses)
{
  struct Turned
  {
    Vector quadB, quadD, triangleA;
  };
  struct Case
  {
    const char* what;
    Int32 mode;
    Bool internalTexture;
    Bool fromLibrary;
    Bool hasSize;
    Turned expected;
  };
  constexpr Float INTERNAL = PI / 2;
  constexpr Float LIBRARY = PI;
  // u' = u cos a - v sin a, v' = u sin a + v cos a for the quadrangle's corners b (1, 0) and
  // d (0, -1) and the triangle's corner a (0.5, 0), unturned and turned by pi/2 and pi.
  const Turned none = {Vector(1, 0, 0), Vector(0, -1, 0), Vector(0.5, 0, 0)};
  const Turned byInternal = {Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0.5, 0)};
  const Turned byLibrary = {Vector(-1, 0, 0), Vector(0, 1, 0), Vector(-0.5, 0, 0)};
  const Case cases[] = {
      {"colour only never turns", MATERIALMODE::COLOUR_ONLY, true, true, true, none},
      {"internal with texture", MATERIALMODE::INTERNAL, true, false, false, byInternal},
      {"internal without texture", MATERIALMODE::INTERNAL, false, true, true, none},
      {"library with size", MATERIALMODE::LIBRARY, true, true, true, byLibrary},
      {"library without size ignores the internal angle", MATERIALMODE::LIBRARY, true, true, false, none},
      {"not from the library falls back to internal", MATERIALMODE::LIBRARY, true, false, true, byInternal},
  };
  Load(SmallScene());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    attrib_->materialMode = c.mode;
    for (Int32 m = 0; m < 2; ++m)
    {
      Reader().internalShaders[m].hasTexture = c.internalTexture;
      Reader().internalShaders[m].angle = INTERNAL;
      Reader().c4dShaders[m].fromLibrary = c.fromLibrary;
      Reader().c4dShaders[m].hasSize = c.hasSize;
      Reader().c4dShaders[m].angle = LIBRARY;
    }
    PolygonObject* object = Gathered({0, 1});
    ASSERT_EQ(polygon_->CreateUvwTag(object), 0);
    const UVWTag* tag = static_cast<UVWTag*>(object->GetTag(Tuvw));
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->GetDataCount(), 2);
    const UVWStruct quad = tag->GetSlow(0);
    const UVWStruct triangle = tag->GetSlow(1);
    ExpectNear(quad.b, c.expected.quadB, "quad b");
    ExpectNear(quad.d, c.expected.quadD, "quad d");  // v is negated by the reader
    ExpectNear(triangle.a, c.expected.triangleA, "triangle a");
    ExpectNear(triangle.d, Vector(), "a triangle's d stays zero");
    polygon_->data->Release();
    BaseObject* unused = object;
    BaseObject::Free(unused);
  }
}

TEST_F(PolygonTest, UvwOffRemovesTheOldTagAndMakesNone)
{
  Load(SmallScene());
  PolygonObject* object = Gathered({0});
  object->InsertTag(UVWTag::Alloc(1));
  Settings().useUvw = false;
  EXPECT_EQ(polygon_->CreateUvwTag(object), 0);
  EXPECT_EQ(object->GetTag(Tuvw), nullptr);
  BaseObject* unused = object;
  BaseObject::Free(unused);
}

// ---- Element space, placement and origin ----

struct ElementCase
{
  const char* what;
  Float rotation;
  Vector size;
  Vector baseSize;
  Bool mirrored;
  Bool isBase;
  Vector expectedPoint;  // of the point (3, 2, 1) with the element at (1, 1, 1)
};

TEST_F(PolygonTest, ElementSpaceTurnsScalesAndMirrors)
{
  // p - position = (2, 1, 0).
  const ElementCase cases[] = {
      {"identity", 0, Vector(1, 1, 1), Vector(1, 1, 1), false, false, Vector(2, 1, 0)},
      {"quarter turn", PI / 2, Vector(1, 1, 1), Vector(1, 1, 1), false, false, Vector(0, 1, -2)},
      {"scale with the axis swap", 0, Vector(2, 4, 8), Vector(1, 1, 1), false, false, Vector(1, 0.125, 0)},
      {"mirrored base", 0, Vector(1, 1, 1), Vector(1, 1, 1), true, true, Vector(-2, 1, 0)},
      {"mirrored, not the base", 0, Vector(1, 1, 1), Vector(1, 1, 1), true, false, Vector(2, 1, 0)},
      {"zero sizes keep factor 1", 0, Vector(0, 0, 0), Vector(3, 3, 3), false, false, Vector(2, 1, 0)},
  };
  Load(SmallScene());
  ElementRecord& element = Reader().elements[1];
  element.position = Vector(1, 1, 1);
  for (const ElementCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    element.rotation = c.rotation;
    element.size = c.size;
    element.baseSize = c.baseSize;
    element.mirrored = c.mirrored;
    PolygonObject* object = PolygonObject::Alloc(1, 0);
    object->GetPointW()[0] = Vector(3, 2, 1);
    EXPECT_EQ(polygon_->TransformToElementSpace(object, 1, c.isBase), 0);
    ExpectNear(object->GetPointR()[0], c.expectedPoint, "point");
    EXPECT_TRUE(std::isfinite(object->GetPointR()[0].x));
    BaseObject* unused = object;
    BaseObject::Free(unused);
  }

  // With one object per group in the instance pass the object is placed as the element.
  Settings().oneObjectPerGroup = true;
  Settings().searchExisting = true;
  element.size = Vector(2, 4, 8);
  element.baseSize = Vector(1, 1, 1);
  PolygonObject* object = PolygonObject::Alloc(1, 0);
  EXPECT_EQ(polygon_->TransformToElementSpace(object, 1, false), 0);
  ExpectNear(object->GetRelScale(), Vector(2, 8, 4), "placed scale");
  PolygonObject* empty = PolygonObject::Alloc(0, 0);
  EXPECT_EQ(polygon_->TransformToElementSpace(empty, 1, false), POLYGONRESULT::NO_POINTS);
  ExpectNear(empty->GetRelScale(), Vector(1, 1, 1), "an object without points is left unchanged");
  BaseObject* unused = object;
  BaseObject::Free(unused);
  unused = empty;
  BaseObject::Free(unused);
}

TEST_F(PolygonTest, PlacementTakesPositionRotationAndSizeOverBase)
{
  struct Case
  {
    const char* what;
    Bool moveToOrigin;
    Bool mirror;
    Bool mirrored;
    Vector baseSize;
    Vector position;
    Vector scale;
  };
  // Element at (5, 6, 7), size (2, 4, 8); the scene centre is (1, 2, 3).
  const Case cases[] = {
      {"plain", false, false, false, Vector(1, 1, 1), Vector(5, 6, 7), Vector(2, 8, 4)},
      {"less the centre", true, false, false, Vector(1, 1, 1), Vector(4, 4, 4), Vector(2, 8, 4)},
      {"mirror asked and mirrored", false, true, true, Vector(1, 2, 4), Vector(5, 6, 7), Vector(-2, 2, 2)},
      {"mirror asked, not mirrored", false, true, false, Vector(1, 1, 1), Vector(5, 6, 7), Vector(2, 8, 4)},
      {"mirrored, not asked", false, false, true, Vector(1, 1, 1), Vector(5, 6, 7), Vector(2, 8, 4)},
      {"zero base keeps factor 1", false, false, false, Vector(0, 0, 0), Vector(5, 6, 7), Vector(1, 1, 1)},
  };
  Load(SmallScene());
  ElementRecord& element = Reader().elements[0];
  element.position = Vector(5, 6, 7);
  element.rotation = 0.5;
  element.size = Vector(2, 4, 8);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Settings().moveToOrigin = c.moveToOrigin;
    element.mirrored = c.mirrored;
    element.baseSize = c.baseSize;
    BaseObject* null = AddChild(Onull, "Placed", root_);
    polygon_->PlaceElementObject(null, 0, c.mirror);
    ExpectNear(null->GetRelPos(), c.position, "position");
    ExpectNear(null->GetRelRot(), Vector(0.5, 0, 0), "rotation");
    ExpectNear(null->GetRelScale(), c.scale, "scale");
    BaseObject::Free(null);
  }
}

TEST_F(PolygonTest, OriginShiftMovesPointsByTheCentreInTheHierarchyPassOnly)
{
  Load(SmallScene());
  Settings().moveToOrigin = true;
  ASSERT_EQ(Build("Shifted", root_, {1}), 0);
  PolygonObject* shifted = PolygonChildren(root_, "Shifted").at(0);
  ExpectNear(shifted->GetPointR()[shifted->GetPolygonR()[0].b], Reader().points[4] - Vector(1, 2, 3), "shifted");

  // The instance pass maps into element space instead of shifting.
  Settings().searchExisting = true;
  Reader().elements[0].position = Vector(0, 0, 0);
  Reader().elements[0].size = Vector(1, 1, 1);
  Reader().elements[0].baseSize = Vector(1, 1, 1);
  ASSERT_EQ(Build("Instance", root_, {1}, -1, 0, true), 0);
  PolygonObject* instance = PolygonChildren(root_, "Instance").at(0);
  ExpectNear(instance->GetPointR()[instance->GetPolygonR()[0].b], Reader().points[4], "unshifted");

  PolygonObject* empty = PolygonObject::Alloc(0, 0);
  EXPECT_EQ(polygon_->ShiftPointsToOrigin(empty), POLYGONRESULT::NO_POINTS);
  BaseObject* unused = empty;
  BaseObject::Free(unused);
}

// ---- Update ----

TEST_F(PolygonTest, UpdateRefillsTheEarlierObjectInPlaceAndNeverBuildsATwin)
{
  Load(SmallScene());
  Settings().importMode = IMPORTMODE::UPDATE;
  Settings().usePhong = true;
  Settings().useUndo = false;

  // An emptied object keeps its place and tags and gets its geometry again, without a new-null tag.
  BaseObject* emptied = AddChild(Opolygon, "Wall", root_);
  TextureTag* material = TextureTag::Alloc();
  emptied->InsertTag(material);
  ASSERT_EQ(Build("Wall", root_, {0, 1}), 0);
  ASSERT_EQ(PolygonChildren(root_, "Wall").size(), 1u);
  EXPECT_EQ(PolygonChildren(root_, "Wall")[0], emptied);
  EXPECT_EQ(static_cast<PolygonObject*>(emptied)->GetPolygonCount(), 2);
  EXPECT_EQ(emptied->GetTag(Ttexture), material);
  EXPECT_NE(emptied->GetTag(Tuvw), nullptr);
  EXPECT_EQ(emptied->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);
  EXPECT_EQ(emptied->GetTag(Tphong), nullptr) << "a reused object gets no new phong";

  // An object that still holds geometry is refilled, not doubled.
  ASSERT_EQ(Build("Wall", root_, {2}), 0);
  ASSERT_EQ(PolygonChildren(root_, "Wall").size(), 1u);
  EXPECT_EQ(static_cast<PolygonObject*>(emptied)->GetPolygonCount(), 1);

  // One under a no-update tag is kept as it is, also when it holds geometry.
  ASSERT_NE(emptied->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  ASSERT_EQ(Build("Wall", root_, {0, 1}), 0);
  ASSERT_EQ(PolygonChildren(root_, "Wall").size(), 1u);
  EXPECT_EQ(static_cast<PolygonObject*>(emptied)->GetPolygonCount(), 1);
  BaseObject* keptEmpty = AddChild(Opolygon, "Kept", root_);
  ASSERT_NE(keptEmpty->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
  ASSERT_EQ(Build("Kept", root_, {0}), 0);
  EXPECT_EQ(static_cast<PolygonObject*>(keptEmpty)->GetPolygonCount(), 0);
  ASSERT_EQ(PolygonChildren(root_, "Kept").size(), 1u);

  // An object this update made itself is not taken again: two groups of one name stay two.
  ASSERT_EQ(Build("Twice", root_, {0}), 0);
  ASSERT_EQ(Build("Twice", root_, {2}), 0);
  EXPECT_EQ(PolygonChildren(root_, "Twice").size(), 2u);

  // An update's new object is recorded for undo; one the document refuses to record fails
  // the build and goes.
  Settings().useUndo = true;
  ASSERT_TRUE(document_->StartUndo());
  host::RefuseUndoStep(UNDOTYPE::NEWOBJ);
  EXPECT_EQ(Build("Refused", root_, {0}), POLYGONRESULT::UNDO_REFUSED);
  EXPECT_TRUE(PolygonChildren(root_, "Refused").empty());
  ASSERT_EQ(Build("Recorded", root_, {0}), 0);
  ASSERT_TRUE(document_->EndUndo());
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_TRUE(PolygonChildren(root_, "Recorded").empty());
  Settings().useUndo = false;

  // Outside an update nothing is searched.
  Settings().importMode = IMPORTMODE::ACTIVE_DOCUMENT;
  BaseObject* earlier = AddChild(Opolygon, "Fresh", root_);
  ASSERT_EQ(Build("Fresh", root_, {0}), 0);
  EXPECT_EQ(PolygonChildren(root_, "Fresh").size(), 2u);
  EXPECT_EQ(static_cast<PolygonObject*>(earlier)->GetPolygonCount(), 0);
}

TEST_F(PolygonTest, NothingIsBuiltBelowANoUpdateObjectThisImportDidNotMake)
{
  struct Case
  {
    const char* what;
    Bool keptHasNewNull;
    Bool parentHasNewNull;
    Bool keptIsRecordRoot;
    size_t expectedObjects;
  };
  const Case cases[] = {
      {"kept grouping null above", false, false, false, 0},
      {"kept null made by this import", true, false, false, 1},
      {"parent made by this import", false, true, false, 1},
      {"the import root ends the walk first", false, false, true, 1},
  };
  Load(SmallScene());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    BaseObject* kept = AddChild(Onull, "Kept", root_);
    ASSERT_NE(kept->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
    if (c.keptHasNewNull)
      kept->MakeTag(ID_VARKO_NEWNULL_TAG);
    if (c.keptIsRecordRoot)
      kept->MakeTag(ID_VARKO_TAG);
    BaseObject* parent = AddChild(Onull, "Story", kept);
    if (c.parentHasNewNull)
      parent->MakeTag(ID_VARKO_NEWNULL_TAG);
    EXPECT_EQ(Build("Wall", parent, {0}), 0);
    EXPECT_EQ(PolygonChildren(parent, "Wall").size(), c.expectedObjects);
    BaseObject::Free(kept);
  }
}

// ---- Progress and cancel ----

TEST_F(PolygonTest, ProgressAndCancelComeEvery200PositionsAndOncePerObject)
{
  Load(ManyTriangles(401));
  std::vector<Int32> all;
  for (Int32 i = 0; i < 401; ++i)
    all.push_back(i);

  auto bars = [] {
    std::vector<Int32> percents;
    for (const host::StatusEvent& event : host::StatusEvents())
    {
      if (event.kind == host::StatusEvent::Bar)
        percents.push_back(event.percent);
    }
    return percents;
  };
  // Positions 0, 200 and 400, then the object: 1, 201 and 401 of 401 gathered.
  const size_t loadBars = bars().size();
  ASSERT_EQ(Build("All", root_, all), 0);
  const std::vector<Int32> all401 = bars();
  EXPECT_EQ(std::vector<Int32>(all401.begin() + Int(loadBars), all401.end()), (std::vector<Int32>{0, 50, 100, 100}));
  EXPECT_EQ(polygon_->hierarchyProgress, 401);
  EXPECT_EQ(polygon_->instanceProgress, 0);

  // Escape at the first check, confirmed: the build ends before any object.
  const size_t before = PolygonChildren(root_, "Stopped").size();
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::ScriptBoxAnswer(GEMB_R::V_YES);
  EXPECT_EQ(Build("Stopped", root_, all), POLYGONRESULT::CANCELLED);
  EXPECT_EQ(PolygonChildren(root_, "Stopped").size(), before);
  EXPECT_EQ(polygon_->data->pointMap, nullptr) << "buffers released";

  // Entry 0 not taken (another material): only the check of the object asks.
  Settings().oneObjectPerGroup = false;
  Reader().polygons[0].shaderIndex = 1;
  host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
  host::ScriptBoxAnswer(GEMB_R::V_YES);
  const std::vector<Int32> firstHundred(all.begin(), all.begin() + 100);
  const size_t barsBefore = bars().size();
  EXPECT_EQ(Build("Late", root_, firstHundred, 0), POLYGONRESULT::CANCELLED);
  EXPECT_EQ(bars().size(), barsBefore + 1);
  EXPECT_EQ(host::PendingInputEvents(), 0);

  // The instance pass counts against the polygons of instance groups.
  memory_->instancePolygonCount = 10;
  Settings().searchExisting = true;
  Settings().oneObjectPerGroup = true;
  ASSERT_EQ(Build("Part", root_, {1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(polygon_->instanceProgress, 5);
  EXPECT_EQ(bars().back(), 50);
}

// ---- Element lights without geometry ----

TEST_F(PolygonTest, AnElementWithLightsButNoGeometryGetsAPlacedNull)
{
  Load(SmallScene());
  Reader().elements[1].hasLights = true;
  Reader().elements[1].position = Vector(4, 5, 6);
  Reader().elements[1].size = Vector(2, 2, 2);
  Reader().elements[1].baseSize = Vector(1, 1, 1);
  // An empty group: no geometry.
  ASSERT_EQ(Build("Lamp", root_, {}, -1, 1), 0);
  BaseObject* null = root_->GetDown();
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null->GetType(), Onull);
  EXPECT_EQ(null->GetName().ToUtf8(), "Lamp");
  ExpectNear(null->GetRelPos(), Vector(4, 5, 6), "placed");
  ExpectNear(null->GetRelScale(), Vector(2, 2, 2), "scaled");

  host::FailAllocationsAfter(0);
  EXPECT_EQ(Build("Lamp 2", root_, {}, -1, 1), POLYGONRESULT::LIGHT_NULL_FAILED);
  host::ClearAllocationFailure();
}

// ---- Failures ----

TEST_F(PolygonTest, RefusedCommandsFailTheObjectAndFreeItWhenNotInserted)
{
  struct Case
  {
    const char* what;
    Int32 command;
    Int32 expected;
    Bool stays;  // already inserted when the step failed
  };
  const Case cases[] = {
      {"normals", MCOMMAND_REVERSENORMALS, POLYGONRESULT::NORMALS_FAILED, false},
      {"fixed optimise", MCOMMAND_OPTIMIZE, POLYGONRESULT::FIXED_OPTIMIZE_FAILED, false},
      {"phong", MCOMMAND_BREAKPHONG, POLYGONRESULT::PHONG_FAILED, true},
  };
  Load(SmallScene());
  Settings().normalsCommand = true;
  Settings().usePhong = true;
  Settings().phongCommand = true;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    BaseObject* parent = AddChild(Onull, c.what, root_);
    const Int64 live = host::LiveAllocations();
    host::RefuseModelingCommand(c.command);
    EXPECT_EQ(Build("Wall", parent, {0, 1}), c.expected);
    EXPECT_EQ(PolygonChildren(parent, "Wall").size(), c.stays ? 1u : 0u);
    if (!c.stays)
    {
      EXPECT_EQ(host::LiveAllocations(), live);
    }
  }
}

// Every allocation of one build fails in turn: each failure is reported with its code, and a
// new object that was not inserted is freed.
TEST_F(PolygonTest, EveryFailedAllocationIsReportedWithoutLeaks)
{
  Load(SmallScene());
  Settings().usePhong = true;
  std::set<Int32> seen;
  for (Int64 successes = 0; successes < 1000; ++successes)
  {
    BaseObject* parent = AddChild(Onull, "Parent", root_);
    const Int64 live = host::LiveAllocations();
    Int32 corners = 0;
    FillGroupList({0, 1}, corners);
    host::FailAllocationsAfter(successes);
    const Int32 result = polygon_->BuildPolygonObject(String("Wall"), String(), parent, corners, 2, -1, -1, false);
    host::ClearAllocationFailure();
    memory_->FreeGroupList();
    if (result == 0)
      break;
    SCOPED_TRACE(successes);
    seen.insert(result);
    const Bool inserted = parent->GetDown() != nullptr;
    EXPECT_EQ(inserted, result == POLYGONRESULT::PHONG_FAILED);
    if (!inserted)
    {
      EXPECT_EQ(host::LiveAllocations(), live);
    }
    BaseObject::Free(parent);
  }
  for (Int32 code : {POLYGONRESULT::OUT_OF_MEMORY, POLYGONRESULT::OBJECT_FAILED, POLYGONRESULT::NEWNULL_TAG_FAILED,
                     POLYGONRESULT::UVW_TAG_FAILED})
    EXPECT_TRUE(seen.count(code)) << code;
}
}  // namespace
