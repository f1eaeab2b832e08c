// Modeling commands on polygon objects: welding, clean-up, reverse normals, untriangulate,
// break phong, and the failures that must leave an object untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// The container entry where command 255 keeps the number of edges it marked.
constexpr Int32 kBrokenPhongEdgeCount = 440000255;

struct Mesh
{
  std::vector<Vector> points;
  std::vector<CPolygon> polygons;
};

struct Options
{
  Bool merge = true;
  Bool degenerate = true;
  Bool unused = true;
  Float tolerance = 0.01;
};

// The command's entries by their numbers, as callers of the host pass them: 2077 merges
// points, 2078 removes degenerate polygons, 2079 removes unused points, 2076 the tolerance.
BaseContainer OptimizeContainer(const Options& options)
{
  BaseContainer bc;
  bc.SetBool(2077, options.merge);
  bc.SetBool(2078, options.degenerate);
  bc.SetBool(2079, options.unused);
  bc.SetFloat(2076, options.tolerance);
  return bc;
}

BaseContainer UntriangulateContainer(Bool evaluateAngle, Float angle, Bool ngons = false)
{
  BaseContainer bc;
  bc.SetBool(MDATA_UNTRIANGULATE_NGONS, ngons);
  bc.SetBool(MDATA_UNTRIANGULATE_ANGLE, evaluateAngle);
  bc.SetFloat(MDATA_UNTRIANGULATE_ANGLE_RAD, angle);
  return bc;
}

UVWTag* UvwOf(const PolygonObject* object, Int32 nr = 0)
{
  return dynamic_cast<UVWTag*>(object->GetTag(Tuvw, nr));
}

// The object's geometry, the coordinates of each of its UVW tags and its container, to
// compare before and after.
struct Snapshot
{
  std::vector<Vector> points;
  std::vector<CPolygon> polygons;
  std::vector<std::vector<UVWStruct>> uvw;
  BaseContainer container;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const PolygonObject* object)
{
  Snapshot snapshot;
  snapshot.points.assign(object->GetPointR(), object->GetPointR() + object->GetPointCount());
  snapshot.polygons.assign(object->GetPolygonR(), object->GetPolygonR() + object->GetPolygonCount());
  for (Int32 nr = 0; UvwOf(object, nr); ++nr)
  {
    snapshot.uvw.emplace_back();
    for (Int32 i = 0; i < UvwOf(object, nr)->GetDataCount(); ++i)
      snapshot.uvw.back().push_back(UvwOf(object, nr)->GetSlow(i));
  }
  snapshot.container = *object->GetDataInstance();
  return snapshot;
}

Int32 CornerOf(const CPolygon& polygon, Int32 k)
{
  const Int32 corners[4] = {polygon.a, polygon.b, polygon.c, polygon.d};
  return corners[k];
}

Vector UvwCornerOf(const UVWStruct& uvw, Int32 k)
{
  const Vector corners[4] = {uvw.a, uvw.b, uvw.c, uvw.d};
  return corners[k];
}

// A polygon object with the mesh and UVW tags (one, or two alike) whose every corner holds
// the position of its point, so that after a command each corner's coordinates must still
// be (within the weld tolerance) the position of the point at that corner.
PolygonObject* MakeObject(const Mesh& mesh, Int32 uvwTags = 1)
{
  PolygonObject* object = PolygonObject::Alloc(Int32(mesh.points.size()), Int32(mesh.polygons.size()));
  for (size_t i = 0; i < mesh.points.size(); ++i)
    object->GetPointW()[i] = mesh.points[i];
  UVWTag* uvw = UVWTag::Alloc(Int32(mesh.polygons.size()));
  for (size_t i = 0; i < mesh.polygons.size(); ++i)
  {
    const CPolygon& p = mesh.polygons[i];
    object->GetPolygonW()[i] = p;
    const Vector d = p.IsTriangle() ? Vector() : mesh.points[size_t(p.d)];
    EXPECT_TRUE(uvw->SetSlow(Int32(i), {mesh.points[size_t(p.a)], mesh.points[size_t(p.b)], mesh.points[size_t(p.c)], d}));
  }
  object->InsertTag(uvw);
  if (uvwTags > 1)
    object->InsertTag(dynamic_cast<UVWTag*>(uvw->GetClone(COPYFLAGS::NONE)), uvw);
  return object;
}

void ExpectUvwFollowsCorners(const PolygonObject* object, Float tolerance)
{
  ASSERT_NE(UvwOf(object), nullptr);
  for (Int32 nr = 0; UVWTag* uvw = UvwOf(object, nr); ++nr)
  {
    ASSERT_EQ(uvw->GetDataCount(), object->GetPolygonCount());
    for (Int32 i = 0; i < object->GetPolygonCount(); ++i)
    {
      const CPolygon& polygon = object->GetPolygonR()[i];
      for (Int32 k = 0; k < (polygon.IsTriangle() ? 3 : 4); ++k)
      {
        const Vector point = object->GetPointR()[CornerOf(polygon, k)];
        EXPECT_LE((UvwCornerOf(uvw->GetSlow(i), k) - point).GetLength(), tolerance)
          << "tag " << nr << " polygon " << i << " corner " << k;
      }
    }
  }
}

Bool Send(Int32 command, BaseObject* object, BaseContainer* bc = nullptr)
{
  ModelingCommandData data;
  data.op = object;
  data.bc = bc;
  return SendModelingCommand(command, data);
}

class ModelingTest : public FreshHost
{
protected:
};

// ---- 227: welding ----

// One point per triangle (a, a, a), so that the new index of each point's triangle shows
// which point it merged into. Degenerate polygons stay and unused points stay.
struct WeldCase
{
  std::string name;
  Float tolerance;
  std::vector<Vector> points;
  std::vector<Int32> mergedInto;  // per point, the point whose position it ends at
};

TEST_F(ModelingTest, WeldMergesPointsWithinTheToleranceIntoTheFirstRepresentative)
{
  const std::vector<WeldCase> cases = {
    {"tolerance 0: exact duplicates merge, -0 equals 0", 0.0,
     {{1, 2, 3}, {1, 2, 3 + 1e-12}, {0.0, 0, 0}, {-0.0, 0, 0}, {1, 2, 3}},
     {0, 1, 2, 2, 0}},
    {"a distance equal to the tolerance merges, a larger one does not", 0.5,
     {{0, 0, 0}, {0.5, 0, 0}, {0, 0, -0.5}, {0, 0.5000001, 0}},
     {0, 0, 0, 3}},
    {"across cell boundaries and around zero", 0.5,
     {{0.75, 0, 0}, {1.25, 0, 0}, {-0.25, 5, 0}, {0.25, 5, 0}, {-100.75, 3, 0}, {-100.25, 3, 0}},
     {0, 0, 2, 2, 4, 4}},
    {"a chain does not carry over: only representatives are matched", 1.0,
     {{0, 0, 0}, {0.75, 0, 0}, {1.5, 0, 0}, {2.25, 0, 0}},
     {0, 0, 2, 2}},
    {"within reach of two representatives: the lower index wins", 1.0,
     {{0, 0, 0}, {0, 0, 1.5}, {0, 0, 0.75}},
     {0, 1, 0}},
    {"points that are not finite never merge", 1.0,
     {{NAN, 0, 0}, {NAN, 0, 0}, {INFINITY, 0, 0}, {INFINITY, 0, 0}, {0, 0, 0}},
     {0, 1, 2, 3, 4}},
  };
  for (const WeldCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    Mesh mesh{c.points, {}};
    for (Int32 i = 0; i < Int32(c.points.size()); ++i)
      mesh.polygons.emplace_back(i, i, i);
    PolygonObject* object = MakeObject(mesh);
    BaseContainer bc = OptimizeContainer({true, false, false, c.tolerance});
    ASSERT_TRUE(Send(MCOMMAND_OPTIMIZE, object, &bc));

    const std::set<Int32> representatives(c.mergedInto.begin(), c.mergedInto.end());
    EXPECT_EQ(object->GetPointCount(), Int32(representatives.size()));
    ASSERT_EQ(object->GetPolygonCount(), Int32(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i)
    {
      const Vector ended = object->GetPointR()[object->GetPolygonR()[i].a];
      const Vector expected = c.points[size_t(c.mergedInto[i])];
      const Bool same = ended == expected || (std::isnan(ended.x) && std::isnan(expected.x));
      EXPECT_TRUE(same) << "point " << i;
    }
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}

// The same rule, point by point against every representative: a reference for the grid.
std::vector<Int32> ReferenceRepresentatives(const std::vector<Vector>& points, Float tolerance)
{
  std::vector<Int32> representatives;
  std::vector<Int32> mergedInto;
  for (Int32 i = 0; i < Int32(points.size()); ++i)
  {
    Int32 found = i;
    for (Int32 r : representatives)
    {
      if ((points[size_t(r)] - points[size_t(i)]).GetSquaredLength() <= tolerance * tolerance)
      {
        found = r;
        break;
      }
    }
    if (found == i)
      representatives.push_back(i);
    mergedInto.push_back(found);
  }
  return mergedInto;
}

// Clusters of points scattered up to twice the tolerance around random centres, and a
// lattice with the tolerance as its spacing (every neighbour exactly at the tolerance),
// at different scales and distances from the origin.
TEST_F(ModelingTest, WeldAgreesWithAPointByPointSearchOnScatteredPoints)
{
  const struct
  {
    Float tolerance;
    Vector origin;
  } cases[] = {{0.01, Vector()}, {0.5, Vector(1e5, -2e5, 3e5)}, {1e-4, Vector(-1234.5, 0, 987.25)}, {0.25, Vector(-7, 3, 0)}};
  std::mt19937 random(20240229);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.tolerance);
    std::uniform_real_distribution<Float> box(-40 * c.tolerance, 40 * c.tolerance);
    std::uniform_real_distribution<Float> near(-2 * c.tolerance, 2 * c.tolerance);
    std::vector<Vector> centres(150);
    for (Vector& centre : centres)
      centre = c.origin + Vector(box(random), box(random), box(random));
    Mesh mesh;
    for (Int32 i = 0; i < 2000; ++i)
    {
      const Vector& centre = centres[size_t(random()) % centres.size()];
      mesh.points.push_back(centre + Vector(near(random), near(random), near(random)));
    }
    for (Int32 i = 0; i < 512; ++i)
      mesh.points.push_back(c.origin + Vector(i % 8, (i / 8) % 8, i / 64) * c.tolerance);
    for (Int32 i = 0; i < Int32(mesh.points.size()); ++i)
      mesh.polygons.emplace_back(i, i, i);
    PolygonObject* object = MakeObject(mesh);
    BaseContainer bc = OptimizeContainer({true, false, false, c.tolerance});
    ASSERT_TRUE(Send(MCOMMAND_OPTIMIZE, object, &bc));

    const std::vector<Int32> expected = ReferenceRepresentatives(mesh.points, c.tolerance);
    Int32 wrong = 0;
    for (size_t i = 0; i < mesh.points.size(); ++i)
      wrong += object->GetPointR()[object->GetPolygonR()[i].a] == mesh.points[size_t(expected[i])] ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(object->GetPointCount(), Int32(std::set<Int32>(expected.begin(), expected.end()).size()));
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}

// ---- 227: clean-up of points and polygons ----

// Points 5, 8 (0.005 away), 10, 13 and 14 duplicate 1, 2, 9, 12 and 12; point 4 is unused.
const Mesh kCleanupMesh = {
  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0},
   {1, 1, 0.005}, {3, 0, 0}, {3, 0, 0}, {3, 1, 0}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}},
  {
    {0, 1, 2, 3},   // stays
    {5, 6, 7, 8},   // shares its first and last point with the first quadrangle
    {9, 10, 11, 6}, // a == b after the weld: becomes the triangle (a, c, d)
    {12, 13, 14},   // collapses to one point
    {1, 6, 5, 7},   // a == c after the weld: no area
    {0, 3, 2},      // a triangle that stays
  }};

// A quadrangle whose second point duplicates its first, beside a triangle: nothing goes, the
// quadrangle becomes the triangle of its first, third and fourth corners.
const Mesh kTurningMesh = {{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {0, 4, 2}}};

struct CleanupCase
{
  std::string name;
  Options options;
  Bool defaults;  // send no container at all
  std::vector<Vector> points;
  std::vector<CPolygon> polygons;
  const Mesh* mesh = &kCleanupMesh;
};

TEST_F(ModelingTest, OptimizeRemovesMergedAndUnusedPointsAndDegeneratePolygonsWithTheirUvw)
{
  const std::vector<Vector> welded = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}};
  const std::vector<CPolygon> weldedPolygons = {{0, 1, 2, 3}, {1, 4, 5, 2}, {6, 7, 4}, {0, 3, 2}};
  const std::vector<CleanupCase> cases = {
    {"everything on", {}, false, welded, weldedPolygons},
    {"no container: the defaults", {}, true, welded, weldedPolygons},
    {"tolerance 0 keeps the point 0.005 away",
     {true, true, true, 0.0},
     false,
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0.005}, {3, 0, 0}, {3, 1, 0}},
     {{0, 1, 2, 3}, {1, 4, 5, 6}, {7, 8, 4}, {0, 3, 2}}},
    {"degenerate polygons kept",
     {true, false, true, 0.01},
     false,
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}, {7, 7, 7}},
     {{0, 1, 2, 3}, {1, 4, 5, 2}, {6, 6, 7, 4}, {8, 8, 8, 8}, {1, 4, 1, 5}, {0, 3, 2}}},
    {"unused points kept (merged ones still go)",
     {true, true, false, 0.01},
     false,
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}, {7, 7, 7}},
     {{0, 1, 2, 3}, {1, 5, 6, 2}, {7, 8, 5}, {0, 3, 2}}},
    {"no merge: only the unused point goes",
     {false, true, true, 0.01},
     false,
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0.005}, {3, 0, 0}, {3, 0, 0},
      {3, 1, 0}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}},
     {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 5}, {11, 12, 13}, {1, 5, 4, 6}, {0, 3, 2}}},
    {"a quadrangle turns triangle and nothing goes",
     {},
     false,
     {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
     {{0, 1, 2}, {0, 3, 1}},
     &kTurningMesh},
  };
  for (const CleanupCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    PolygonObject* object = MakeObject(*c.mesh);
    BaseContainer bc = OptimizeContainer(c.options);
    ASSERT_TRUE(Send(MCOMMAND_OPTIMIZE, object, c.defaults ? nullptr : &bc));
    EXPECT_EQ(Take(object).points, c.points);
    EXPECT_EQ(Take(object).polygons, c.polygons);
    ExpectUvwFollowsCorners(object, c.options.tolerance);
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}

// ---- 217: reverse normals ----

TEST_F(ModelingTest, ReverseNormalsTurnsEveryPolygonAndItsUvwAndTwiceGivesTheObjectBack)
{
  PolygonObject* object = MakeObject({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}}});
  const Snapshot original = Take(object);

  ASSERT_TRUE(Send(MCOMMAND_REVERSENORMALS, object));
  EXPECT_EQ(Take(object).polygons, (std::vector<CPolygon>{{0, 3, 2, 1}, {1, 2, 4}}));
  EXPECT_TRUE(object->GetPolygonR()[1].IsTriangle());
  ExpectUvwFollowsCorners(object, 0.0);
  EXPECT_EQ(UvwOf(object)->GetSlow(1).d, original.uvw[0][1].d);  // a triangle's unused corner stays

  ASSERT_TRUE(Send(MCOMMAND_REVERSENORMALS, object));
  EXPECT_EQ(Take(object), original);
  EXPECT_EQ(host::SentModelingCommands(), (std::vector<Int32>{MCOMMAND_REVERSENORMALS, MCOMMAND_REVERSENORMALS}));
  BaseObject* freed = object;
  BaseObject::Free(freed);
}

// ---- 222: untriangulate ----

// Two triangles on the edge P-Q (points 0 and 1); X (point 2) lies in the plane z = 0 and
// Y (point 3) is where the case puts it. Merged, they give the quadrangle (X, P, Y, Q).
struct UntriangulateCase
{
  std::string name;
  Vector y;
  std::vector<CPolygon> triangles;
  BaseContainer bc;
  Bool merges;
};

TEST_F(ModelingTest, UntriangulateMergesPairsOverASharedEdgeWithinTheAngle)
{
  const Vector planar(0.5, 1, 0);
  const Vector folded90(0.5, 0, 1);  // the second triangle stands upright on the edge
  const std::vector<CPolygon> pair = {{0, 1, 2}, {1, 0, 3}};
  const Float rightAngle = std::numbers::pi / 2;
  const std::vector<UntriangulateCase> cases = {
    {"planar pair at angle 0", planar, pair, UntriangulateContainer(true, 0.0), true},
    {"fold equal to the angle", folded90, pair, UntriangulateContainer(true, rightAngle), true},
    {"fold beyond the angle", folded90, pair, UntriangulateContainer(true, rightAngle - 1e-6), false},
    {"fold without evaluating the angle", folded90, pair, UntriangulateContainer(false, 0.0), true},
    {"n-gons asked for: still a quadrangle", planar, pair, UntriangulateContainer(true, 0.1, true), true},
    {"facing opposite ways", planar, {{0, 1, 2}, {0, 1, 3}}, UntriangulateContainer(false, 0.0), false},
    {"the quadrangle would not be convex", {1.5, 0.2, 0}, pair, UntriangulateContainer(false, 0.0), false},
  };
  for (const UntriangulateCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    PolygonObject* object = MakeObject({{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, c.y}, c.triangles});
    const Snapshot before = Take(object);
    BaseContainer bc = c.bc;
    ASSERT_TRUE(Send(MCOMMAND_UNTRIANGULATE, object, &bc));
    if (c.merges)
      EXPECT_EQ(Take(object).polygons, (std::vector<CPolygon>{{2, 0, 3, 1}}));
    else
      EXPECT_EQ(Take(object), before);
    EXPECT_EQ(Take(object).points, before.points);
    ExpectUvwFollowsCorners(object, 0.0);
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}

// Two squares split into triangles (0+2 over 0-4, 3+4 over 1-5; 0+4 could also pair over
// 1-4) beside a quadrangle. Quadrangles are left alone, each merged quadrangle takes the
// place of its first triangle, triangles are taken in order and pair with their first
// possible neighbour, and an edge with a third triangle (a fin) is not merged over.
TEST_F(ModelingTest, UntriangulatePairsTrianglesInOrderAndLeavesQuadranglesAndFins)
{
  const std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                      {2, 1, 0}, {1, 0.5, 1}, {3, 0, 0}, {3, 1, 0}};
  const std::vector<CPolygon> strip = {{0, 1, 4}, {2, 7, 8, 5}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
  std::vector<CPolygon> withFin = strip;
  withFin.emplace_back(4, 1, 6);
  const struct
  {
    std::string name;
    std::vector<CPolygon> polygons;
    std::vector<CPolygon> expected;
  } cases[] = {
    {"first possible neighbour", strip, {{0, 1, 5, 4}, {2, 7, 8, 5}, {0, 4, 3}, {1, 2, 5}}},
    {"a fin on 1-4", withFin, {{1, 4, 3, 0}, {2, 7, 8, 5}, {2, 5, 4, 1}, {4, 1, 6}}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    PolygonObject* object = MakeObject({points, c.polygons});
    BaseContainer bc = UntriangulateContainer(false, 0.0);
    ASSERT_TRUE(Send(MCOMMAND_UNTRIANGULATE, object, &bc));
    EXPECT_EQ(Take(object).polygons, c.expected);
    ExpectUvwFollowsCorners(object, 0.0);
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}

// ---- 255: break phong ----

TEST_F(ModelingTest, BreakPhongMarksEveryDistinctEdgeOfTheObject)
{
  // Two quadrangles and a triangle sharing edges: 4 + 3 + 2 distinct edges.
  PolygonObject* object =
    MakeObject({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 2, 0}}, {{0, 1, 2, 3}, {1, 4, 5, 2}, {2, 5, 6}}});
  const Snapshot before = Take(object);
  ASSERT_TRUE(Send(MCOMMAND_BREAKPHONG, object));
  EXPECT_EQ(object->GetDataInstance()->GetInt32(kBrokenPhongEdgeCount, -1), 9);
  Snapshot after = Take(object);
  after.container = before.container;
  EXPECT_EQ(after, before);
  BaseObject* freed = object;
  BaseObject::Free(freed);
}

// ---- Failures ----

const std::vector<Int32> kCommands = {MCOMMAND_REVERSENORMALS, MCOMMAND_UNTRIANGULATE, MCOMMAND_OPTIMIZE, MCOMMAND_BREAKPHONG};

// A triangle pair, a quadrangle on a duplicated point and a triangle that the weld makes
// degenerate: every command changes it.
const Mesh kBusyMesh = {
  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {9, 9, 9}},
  {{0, 1, 2}, {0, 2, 4}, {1, 5, 6, 3}, {2, 3, 7}}};

TEST_F(ModelingTest, RefusedOrImpossibleCommandsFailAndChangeNothing)
{
  struct FailureCase
  {
    std::string name;
    Int32 command;
    Bool refuse;
    Bool corrupt;
  };
  std::vector<FailureCase> cases;
  for (Int32 command : kCommands)
  {
    cases.push_back({"refused " + std::to_string(command), command, true, false});
    cases.push_back({"point index out of range " + std::to_string(command), command, false, true});
  }
  for (const FailureCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    PolygonObject* object = MakeObject(kBusyMesh);
    if (c.corrupt)
      object->GetPolygonW()[2].c = 8;
    if (c.refuse)
      host::RefuseModelingCommand(c.command);
    const Snapshot before = Take(object);

    EXPECT_FALSE(Send(c.command, object));
    EXPECT_EQ(Take(object), before);
    EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{c.command});
    if (c.refuse)
    {
      EXPECT_TRUE(Send(c.command, object)) << "one refusal is used up by one call";
    }
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }

  BaseObject* null = BaseObject::Alloc(Onull);
  for (Int32 command : kCommands)
  {
    EXPECT_FALSE(Send(command, null));
    EXPECT_FALSE(Send(command, nullptr));
  }
  BaseObject::Free(null);
}

TEST_F(ModelingTest, AnUnknownCommandFailsAndIsRecorded)
{
  PolygonObject* object = MakeObject(kBusyMesh);
  const Snapshot before = Take(object);
  EXPECT_FALSE(Send(12345, object));
  EXPECT_EQ(Take(object), before);
  EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{12345});
  BaseObject* freed = object;
  BaseObject::Free(freed);
}

// Every allocation a command makes is made to fail in turn: each failure leaves the object
// as it was and frees what the command took; in the end the command succeeds.
TEST_F(ModelingTest, RunningOutOfMemoryAtAnyPointLeavesTheObjectAsItWas)
{
  BaseContainer untriangulate = UntriangulateContainer(false, 0.0);
  BaseContainer optimize = OptimizeContainer({});
  const std::vector<std::pair<Int32, BaseContainer*>> commands = {
    {MCOMMAND_UNTRIANGULATE, &untriangulate}, {MCOMMAND_OPTIMIZE, &optimize}, {MCOMMAND_BREAKPHONG, nullptr}};
  for (const auto& [command, bc] : commands)
  {
    SCOPED_TRACE(command);
    PolygonObject* object = MakeObject(kBusyMesh, 2);
    const Snapshot before = Take(object);
    const Int64 liveBefore = host::LiveAllocations();
    Int64 failures = 0;
    for (Int64 successes = 0;; ++successes)
    {
      host::FailAllocationsAfter(successes);
      const Bool done = Send(command, object, bc);
      host::ClearAllocationFailure();
      if (done)
        break;
      ++failures;
      EXPECT_EQ(Take(object), before) << "after " << successes << " allocations";
      EXPECT_EQ(host::LiveAllocations(), liveBefore);
      ASSERT_LT(successes, 100);
    }
    EXPECT_GT(failures, 0);
    EXPECT_NE(Take(object), before);
    ExpectUvwFollowsCorners(object, 0.01);
    BaseObject* freed = object;
    BaseObject::Free(freed);
  }
}
}  // namespace
