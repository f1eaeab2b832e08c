// The polygon builder: one host polygon object per group of the scene. It gathers the group's
// polygons from the group list into its build buffers, fills the object with points, polygons
// and texture coordinates, runs the normals step and the fixed optimise run (which welds points
// that lie on each other), inserts the object and gives it phong shading, its material and its
// layer. On an update it refills the emptied polygon object of the earlier import in place
// instead of making a new one.
//
// Points: corners that name the same scene point share one point of the object. The fixed run
// welds every pair of points at the same position, so giving each corner a point of its own
// first and letting the weld join them gives exactly the same object, only at the cost of
// welding three to four times as many points. A scene point with a coordinate that is not a
// finite number is never welded, so each of its corners keeps a point of its own as before. The
// console line and the statistics still count one point per corner.
#pragma once

#include "c4d.h"

class cAttrib;
class cLight;
class cLoader;
class cMemory;
class cOptimize;
class cParameters;
struct cStatistics;
struct UvwRecord;

// Results of the polygon builder besides those it passes on.
namespace POLYGONRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 OUT_OF_MEMORY = 10005;          // a build buffer cannot be allocated
constexpr Int32 OBJECT_FAILED = 10018;          // the new polygon object cannot be allocated
constexpr Int32 LIGHT_NULL_FAILED = 10019;      // the null for an element's lights cannot be made
constexpr Int32 FIXED_OPTIMIZE_FAILED = 10026;  // the optimise run of a filled object (227)
constexpr Int32 UVW_TAG_FAILED = 10027;         // the texture-coordinate tag cannot be allocated or filled
constexpr Int32 PHONG_FAILED = 10030;           // the phong step of a new object
constexpr Int32 NEWNULL_TAG_FAILED = 10031;     // the new-null tag cannot be added to a new object
constexpr Int32 NORMALS_FAILED = 10036;         // the normals command (217)
constexpr Int32 NO_POINTS = 10039;              // the object has no point array to move
constexpr Int32 CANCELLED = 14001;              // the user stopped the gathering
constexpr Int32 UNDO_REFUSED = Int32(FILEERROR::OUTOFMEMORY);  // the document refused an update's undo step
}  // namespace POLYGONRESULT

// Statistics counters the polygon builder adds to.
namespace POLYGONSTATISTICS
{
constexpr Int32 CREATED_POINTS = 0;
constexpr Int32 CREATED_POLYGONS = 1;
}  // namespace POLYGONSTATISTICS

// One gathered polygon of the object being built.
struct PolygonBuildRecord
{
  Int32 sourcePolygon = 0;    // index of the polygon record and of its texture-coordinate entry
  Int32 cornerCount = 0;      // 3 or 4
  Int32 sourcePoints[4] = {}; // scene point indices (the fourth unused by a triangle)
  Int32 newPoints[4] = {};    // point indices in the object (the fourth unused by a triangle)
  Int32 materialIndex = 0;    // the polygon record's material index
};

// Build buffers of one object: its points (at most one per polygon corner) and one record per
// polygon. The arrays are kept from one object to the next and only grow, so a build allocates
// nothing once the largest object so far has been seen.
class cPolygonData
{
public:
  cPolygonData() = default;
  ~cPolygonData();
  cPolygonData(const cPolygonData&) = delete;
  cPolygonData& operator=(const cPolygonData&) = delete;

  // Room for `points` new points and `polygons` records (nothing for a count of 0 or less);
  // the counts start at 0. 0, or 10005 with every array released.
  Int32 Prepare(Int32 points, Int32 polygons);
  // The table from scene point to point of the object, for scenePoints scene points. False
  // when out of memory (every array is then released).
  Bool PrepareScenePoints(Int32 scenePoints);
  // The object's point for a corner on the scene point: the one an earlier corner of the
  // object gave it, or a new one. shared false gives the corner a point of its own.
  Int32 PointFor(Int32 scenePoint, Bool shared);
  // Frees every array; the counts and capacities become 0.
  void Release();

  Int32* pointMap = nullptr;               // for every new point, the scene point it copies
  PolygonBuildRecord* records = nullptr;   // one per gathered polygon
  Int32 pointCount = 0;
  Int32 polygonCount = 0;
  Int32 cornerCount = 0;      // corners of the gathered polygons
  Int32 pointCapacity = 0;    // entries of pointMap
  Int32 polygonCapacity = 0;  // entries of records

private:
  // Clears the table entries the current object set.
  void ForgetScenePoints();

  Int32* pointOfScenePoint = nullptr;  // -1, or the object's point of the scene point
  Int32 scenePointCapacity = 0;
};

class cPolygon
{
public:
  // No pointer is owned; light may be null (element lights are then not built). Allocates its
  // build buffers and its optimiser; when either allocation fails the builds answer 10005.
  cPolygon(cLoader* reader, cParameters* settings, cAttrib* attrib, cMemory* memory, cStatistics* statistics,
           cLight* light);
  ~cPolygon();
  cPolygon(const cPolygon&) = delete;
  cPolygon& operator=(const cPolygon&) = delete;

  // Builds (or on an update refills) the polygon object of the group in the group list under
  // parent. materialIndex and elementIndex are -1 for none. 0, or the first failure.
  Int32 BuildPolygonObject(const String& name, const String& layerName, BaseObject* parent, Int32 cornerCount,
                           Int32 polygonCount, Int32 materialIndex, Int32 elementIndex, Bool isBase);
  // The optimisation phase over the tree below root, counted against total.
  Int32 Optimize(BaseObject* root, Int32 total);
  // Destroys the build buffers and the optimiser; safe more than once.
  void Free();

  // ---- Steps of one build (public for tests) ----
  // The group list's polygons (all of them, or those of the material) into the buffers, with
  // progress and the cancel question. 0 or 14001.
  Int32 CollectPolygons(Int32 materialIndex);
  // One polygon record into the buffers, each corner with a point of its own. Records with
  // fewer than three corners, out-of-range indices and full buffers add nothing.
  void CopyPolygon(Int32 polygonIndex);
  // Points, polygons, texture coordinates, normals step and fixed optimise run.
  Int32 FillPolygonObject(PolygonObject* object, const String& name);
  // The texture-coordinate tag of the buffered polygons (none with useUvw off). 0 or 10027.
  Int32 CreateUvwTag(PolygonObject* object);
  // The entry turned about w by angle (radians); w becomes 0, d is turned for quadrangles only.
  static UvwRecord RotateUvw(const UvwRecord& entry, Float angle, Int32 cornerCount);
  // Maps the points into the space of the element (the instance pass). 0 or 10039.
  Int32 TransformToElementSpace(PolygonObject* object, Int32 elementIndex, Bool isBase);
  // Position, rotation and scale of the element on the object. False when the update's undo
  // step for the object was refused (the object then stays where it was).
  Bool PlaceElementObject(BaseObject* object, Int32 elementIndex, Bool mirror);
  // The lights of the element under parent, named after name (the light builder's element
  // entry point). 0 or the light builder's failure.
  Int32 CreateElementLights(BaseObject* parent, Int32 elementIndex, Bool isBase, const String& name);
  // Moves the points by minus the scene centre. 0 or 10039.
  Int32 ShiftPointsToOrigin(PolygonObject* object);

  // ---- Parts (none owned but data and optimize) ----
  cLoader* reader = nullptr;
  cMemory* memory = nullptr;
  cAttrib* attrib = nullptr;
  cParameters* settings = nullptr;
  cStatistics* statistics = nullptr;
  cLight* light = nullptr;
  cOptimize* optimize = nullptr;  // owned
  cPolygonData* data = nullptr;   // owned

  Int32 hierarchyProgress = 0;  // polygons gathered in the hierarchy pass
  Int32 instanceProgress = 0;   // polygons gathered in the instance pass

private:
  // The build of BuildPolygonObject on prepared parts; the caller releases the buffers when it fails.
  Int32 BuildWithBuffers(const String& name, const String& layerName, BaseObject* parent, Int32 cornerCount,
                         Int32 polygonCount, Int32 materialIndex, Int32 elementIndex, Bool isBase);
  // Finds the polygon object of the name under parent that an update reuses, or null.
  BaseObject* FindReusableObject(BaseObject* parent, const String& name) const;
  // True when the parent chain forbids building: a no-update tag above, not made by this import.
  Bool BlockedByNoUpdate(BaseObject* parent) const;
  // The steps of a build that has gathered polygons; object receives the filled object.
  // leftAsIs: a no-update tag keeps the object (or the branch) as it is and the build ends.
  Int32 BuildGeometry(const String& name, const String& layerName, BaseObject* parent, Int32 materialIndex,
                      Int32 elementIndex, Bool isBase, BaseObject*& object, Bool& leftAsIs);
  // The steps after the filling of a new or reused object.
  Int32 FinishObject(PolygonObject* object, Bool isNew, const String& layerName, BaseObject* parent,
                     Int32 materialIndex, Int32 elementIndex, Bool isBase);
  // The lights of an element (and the null holding them when there is no geometry).
  Int32 BuildElementLights(BaseObject* object, const String& name, BaseObject* parent, Int32 elementIndex,
                           Bool isBase);
  // The angle the texture coordinates of that material are turned by; false when not turned.
  Bool UvwAngle(Int32 materialIndex, Float& angle) const;
  void ReportProgress(Int32 gathered) const;
  // Asks the cache for the records and points of the polygons ahead in the group list.
  void FetchAhead(Int32 position, Int32 count) const;
  Int32 ProgressTotal() const;
};
