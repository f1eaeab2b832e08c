/*
 * Builds one polygon object per group from the scene reader's arrays. CollectPolygons walks the
 * memory's group list and copies each usable polygon into cPolygonData records, mapping scene
 * points to object points and welding finite ones. BuildGeometry then finds or creates the object,
 * FillPolygonObject writes points, polygons, the UVW tag, normals and the fixed optimize run, and
 * FinishObject places, inserts, phongs, colours and layers it. cPolygonData buffers are kept from
 * object to object and grow only for a larger one; a failed build releases them. Progress counters
 * add up over every call of a pass.
 */
#include "VARKO_import_c4d_Polygon.h"

#include <algorithm>
#include <cmath>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Light.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Optimize.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Placement.h"
#include "pravik_Console.h"
#include "pravik_Util.h"

namespace
{
constexpr const char* RULE_55 = "-------------------------------------------------------";
constexpr Int32 PROGRESS_STEP = 200;
// Records are prefetched this many list positions ahead and their points half as far, so the point
// prefetch reads a record that was asked into the cache eight positions earlier.
constexpr Int32 FETCH_AHEAD = 16;  // list positions

Bool HasTag(const BaseObject* object, Int32 type)
{
  return object && object->GetTag(type) != nullptr;
}

// True when every coordinate is a finite number: the weld joins no other point.
Bool Weldable(const Vector& point)
{
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}
}  // namespace

// ---- cPolygonData ----

cPolygonData::~cPolygonData()
{
  Release();
}

// The caller passes the corner count as `points`: with no corner shared, every corner needs its
// own point, so that is the most an object can use. On a failed allocation everything is released
// and OUT_OF_MEMORY is returned.
Int32 cPolygonData::Prepare(Int32 points, Int32 polygons)
{
  // This must run before pointCount is zeroed, because it walks the previous object's pointMap up
  // to pointCount.
  ForgetScenePoints();
  pointCount = 0;
  polygonCount = 0;
  cornerCount = 0;
  // Only a larger object needs new arrays; their entries are written before they are read.
  Bool allocated = true;
  if (points > pointCapacity)
  {
    DeleteMem(pointMap);
    pointMap = NewMem<Int32>(points);
    pointCapacity = pointMap ? points : 0;
    allocated = pointMap != nullptr;
  }
  if (allocated && polygons > polygonCapacity)
  {
    DeleteMem(records);
    records = NewMem<PolygonBuildRecord>(polygons);
    polygonCapacity = records ? polygons : 0;
    allocated = records != nullptr;
  }
  if (allocated)
    return POLYGONRESULT::OK;
  Release();
  CreateOutOfMemoryError();
  return POLYGONRESULT::OUT_OF_MEMORY;
}

// Entries are -1 for a scene point that has no object point yet. The array is filled only when it
// grows; between objects ForgetScenePoints puts back just the entries it set.
Bool cPolygonData::PrepareScenePoints(Int32 scenePoints)
{
  if (scenePoints <= scenePointCapacity)
    return true;
  ForgetScenePoints();
  DeleteMem(pointOfScenePoint);
  pointOfScenePoint = NewMem<Int32>(scenePoints);
  if (!pointOfScenePoint)
  {
    Release();
    CreateOutOfMemoryError();
    return false;
  }
  std::fill(pointOfScenePoint, pointOfScenePoint + scenePoints, -1);
  scenePointCapacity = scenePoints;
  return true;
}

// A weldable scene point that already has an object point returns that point, so polygons sharing
// it share one point. Example: scene triangles 5,6,7 and 5,7,8 give object points 0,1,2 and 0,2,3,
// and pointCount becomes 4. A non-finite point gets a fresh point each time and is not recorded.
// CopyPolygon checks the room first.
Int32 cPolygonData::PointFor(Int32 scenePoint, Bool shared)
{
  if (shared && pointOfScenePoint[scenePoint] >= 0)
    return pointOfScenePoint[scenePoint];
  const Int32 point = pointCount++;
  pointMap[point] = scenePoint;
  if (shared)
    pointOfScenePoint[scenePoint] = point;
  return point;
}

// Only the entries this object set are reset, through pointMap, and not the whole scene-sized
// array. Writing -1 for an unshared point changes nothing, because a scene point is judged
// weldable the same way every time.
void cPolygonData::ForgetScenePoints()
{
  if (!pointOfScenePoint || !pointMap)
    return;
  for (Int32 j = 0; j < pointCount; ++j)
    pointOfScenePoint[pointMap[j]] = -1;
}

void cPolygonData::Release()
{
  DeleteMem(pointMap);
  DeleteMem(records);
  DeleteMem(pointOfScenePoint);
  pointCount = 0;
  polygonCount = 0;
  cornerCount = 0;
  pointCapacity = 0;
  polygonCapacity = 0;
  scenePointCapacity = 0;
}

// ---- cPolygon ----

cPolygon::cPolygon(cLoader* readerIn, cParameters* settingsIn, cAttrib* attribIn, cMemory* memoryIn,
                   cStatistics* statisticsIn, cLight* lightIn)
    : reader(readerIn), memory(memoryIn), attrib(attribIn), settings(settingsIn), statistics(statisticsIn),
      light(lightIn)
{
  // Either allocation can fail and leave a null. BuildPolygonObject and Optimize then return
  // OUT_OF_MEMORY. The optimizer works on the same cPolygonData.
  data = NewObj<cPolygonData>();
  optimize = NewObj<cOptimize>(settings, data, statistics);
  if (optimize)
    optimize->attrib = attrib;
}

cPolygon::~cPolygon()
{
  Free();
}

void cPolygon::Free()
{
  DeleteObj(data);
  DeleteObj(optimize);
}

Int32 cPolygon::Optimize(BaseObject* root, Int32 total)
{
  if (!optimize)
    return POLYGONRESULT::OUT_OF_MEMORY;
  return optimize->OptimizeAll(root, total);
}

Int32 cPolygon::BuildPolygonObject(const String& name, const String& layerName, BaseObject* parent,
                                   Int32 cornerCount, Int32 polygonCount, Int32 materialIndex, Int32 elementIndex,
                                   Bool isBase)
{
  if (!data || !optimize || !reader || !settings || !memory)
    return POLYGONRESULT::OUT_OF_MEMORY;
  const Int32 result = BuildWithBuffers(name, layerName, parent, cornerCount, polygonCount, materialIndex,
                                        elementIndex, isBase);
  // The buffers serve the next object; a failed or stopped build gives their memory back.
  if (result != POLYGONRESULT::OK)
    data->Release();
  return result;
}

// The buffers are sized, then the polygons of the material are gathered, and the object is built
// only when both counts are positive. A group with no matching polygon still reaches the lights
// step with a null object. The no-update rule (leftAsIs) ends the build before the lights.
Int32 cPolygon::BuildWithBuffers(const String& name, const String& layerName, BaseObject* parent, Int32 cornerCount,
                                 Int32 polygonCount, Int32 materialIndex, Int32 elementIndex, Bool isBase)
{
  Int32 result = data->Prepare(cornerCount, polygonCount);
  if (result != POLYGONRESULT::OK)
    return result;

  result = CollectPolygons(materialIndex);
  if (result != POLYGONRESULT::OK)
    return result;

  BaseObject* object = nullptr;
  if (data->pointCount > 0 && data->polygonCount > 0)
  {
    Bool leftAsIs = false;
    result = BuildGeometry(name, layerName, parent, materialIndex, elementIndex, isBase, object, leftAsIs);
    if (result != POLYGONRESULT::OK || leftAsIs)
      return result;
  }

  // Element lights are made only in one-object-per-group mode, for a valid element that has
  // lights.
  if (!settings->oneObjectPerGroup || elementIndex < 0 || elementIndex >= reader->elementsRead)
    return POLYGONRESULT::OK;
  if (!reader->elements[elementIndex].hasLights)
    return POLYGONRESULT::OK;
  return BuildElementLights(object, name, parent, elementIndex, isBase);
}

// ---- Reuse on an update and the no-update rule ----

// The first polygon object of the name among parent's children that this import did not make
// (those carry the new-null tag): kept or emptied, it is the object of the earlier import, and
// building a second one beside it would leave a twin.
BaseObject* cPolygon::FindReusableObject(BaseObject* parent, const String& name) const
{
  if (!parent)
    return nullptr;
  // The first polygon object of the name, found through the attribute support's child index,
  // is the answer unless this import made it; only then are the children read one by one
  // (a name given to two groups under one parent), so an update does not read every sibling
  // for every object it refills.
  BaseObject* first = attrib ? attrib->FindChild(parent, Opolygon, name) : parent->GetDown();
  if (!first)
    return nullptr;
  // Without attrib, `first` is just the first child and only shows that there are children. The
  // loop below then picks by type and name.
  if (attrib && !HasTag(first, ID_VARKO_NEWNULL_TAG))
    return first;
  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
  {
    if (child->GetType() != Opolygon || HasTag(child, ID_VARKO_NEWNULL_TAG))
      continue;
    if (child->GetName() == name)
      return child;
  }
  return nullptr;
}

// A parent made by this import is never blocked. Otherwise the walk goes up from the parent: the
// nearest ancestor carrying the import tag ends it unblocked, and the nearest carrying the
// no-update tag blocks unless this import made it.
Bool cPolygon::BlockedByNoUpdate(BaseObject* parent) const
{
  if (!parent || HasTag(parent, ID_VARKO_NEWNULL_TAG))
    return false;
  for (BaseObject* object = parent; object; object = object->GetUp())
  {
    if (HasTag(object, ID_VARKO_TAG))
      return false;
    if (HasTag(object, ID_VARKO_NOUPDATE_TAG))
      return !HasTag(object, ID_VARKO_NEWNULL_TAG);
  }
  return false;
}

// ---- The object ----

Int32 cPolygon::BuildGeometry(const String& name, const String& layerName, BaseObject* parent, Int32 materialIndex,
                              Int32 elementIndex, Bool isBase, BaseObject*& object, Bool& leftAsIs)
{
  PrintConsole("%s", RULE_55);
  if (materialIndex >= 0 && materialIndex < reader->shadersRead)
    PrintConsole("Material name:  %s", reader->shaders[materialIndex].name.ToUtf8().c_str());
  PrintConsole("Polygon Name:   %s", name.ToUtf8().c_str());

  BaseObject* reused = nullptr;
  // Only an update looks for an earlier object. A found one that carries the no-update tag is left
  // as it is, and so is anything below a no-update ancestor.
  if (settings->importMode == IMPORTMODE::UPDATE)
  {
    reused = FindReusableObject(parent, name);
    if (reused && HasTag(reused, ID_VARKO_NOUPDATE_TAG))
    {
      leftAsIs = true;
      return POLYGONRESULT::OK;
    }
  }
  if (BlockedByNoUpdate(parent))
  {
    leftAsIs = true;
    return POLYGONRESULT::OK;
  }

  PolygonObject* polygonObject = static_cast<PolygonObject*>(reused);
  const Bool isNew = reused == nullptr;
  if (isNew)
  {
    polygonObject = PolygonObject::Alloc(data->pointCount, data->polygonCount);
    if (!polygonObject)
      return POLYGONRESULT::OBJECT_FAILED;
    // A new object gets the new-null tag first, so FindReusableObject and BlockedByNoUpdate pass
    // over it. It is not in a document yet, so on failure it is freed here.
    if (!polygonObject->MakeTag(ID_VARKO_NEWNULL_TAG))
    {
      BaseObject* unused = polygonObject;
      BaseObject::Free(unused);
      return POLYGONRESULT::NEWNULL_TAG_FAILED;
    }
  }
  else
  {
    // Whatever the clearing left in it, the object is refilled from nothing. Its step keeps
    // the earlier geometry for undo (one the clearing recorded already counts).
    if (attrib && !attrib->RecordChange(polygonObject))
      return POLYGONRESULT::UNDO_REFUSED;
    // It is emptied here; FillPolygonObject's size check then resizes it to the new counts.
    polygonObject->ResizeObject(0, 0);
  }

  Int32 result = FillPolygonObject(polygonObject, name);
  if (result != POLYGONRESULT::OK)
  {
    // Only a new object is freed. A reused one stays in its document, emptied.
    if (isNew)
    {
      BaseObject* unused = polygonObject;
      BaseObject::Free(unused);
    }
    return result;
  }
  object = polygonObject;
  return FinishObject(polygonObject, isNew, layerName, parent, materialIndex, elementIndex, isBase);
}

Int32 cPolygon::FinishObject(PolygonObject* object, Bool isNew, const String& layerName, BaseObject* parent,
                             Int32 materialIndex, Int32 elementIndex, Bool isBase)
{
  // The build goes on whatever these two report: an object without points stays where it is.
  if (settings->searchExisting)
    TransformToElementSpace(object, elementIndex, isBase);
  else if (settings->moveToOrigin)
    ShiftPointsToOrigin(object);

  // Only a new object is inserted, undone, phonged and coloured. A reused one keeps its place in
  // the document, its phong and its materials.
  if (isNew)
  {
    if (!settings->document)
    {
      BaseObject* unused = object;
      BaseObject::Free(unused);
      return POLYGONRESULT::OBJECT_FAILED;
    }
    settings->document->InsertObject(object, parent, nullptr);
    // An update's new object needs its own undo step (a new import's root covers its own).
    if (settings->importMode == 2 && settings->useUndo && !AddUndoNew(settings->document, object))
    {
      BaseObject* unused = object;
      BaseObject::Free(unused);
      return POLYGONRESULT::UNDO_REFUSED;
    }
    EventAdd();
    // From here on, a failure returns with the object already in the document.
    if (settings->usePhong && !optimize->ApplyPhong(object))
      return POLYGONRESULT::PHONG_FAILED;
    // Materials go on the object here only when they are created per object (target 1) and not one
    // object per group.
    if (settings->useMaterials && settings->createMaterials && !settings->oneObjectPerGroup &&
        settings->materialTarget == 1 && attrib)
    {
      const Int32 result = attrib->ApplyMaterial(object, materialIndex);
      if (result != POLYGONRESULT::OK)
        return result;
    }
  }

  // Layers apply only to a non-base object with a layer name while grouping by layer.
  if (!layerName.IsEmpty() && settings->groupByLayer && !isBase && attrib)
    return attrib->GetOrCreateLayer(object, layerName);
  return POLYGONRESULT::OK;
}

Int32 cPolygon::BuildElementLights(BaseObject* object, const String& name, BaseObject* parent, Int32 elementIndex,
                                   Bool isBase)
{
  // With no geometry built, the lights hang under a null of the group's name. The null is placed
  // at the element unless it is a base. A null carrying the no-update tag gets no lights.
  if (!object)
  {
    BaseObject* null = attrib ? attrib->GetOrCreateNull(name, parent) : nullptr;
    if (!null)
      return POLYGONRESULT::LIGHT_NULL_FAILED;
    if (HasTag(null, ID_VARKO_NOUPDATE_TAG))
      return POLYGONRESULT::OK;
    if (!isBase && !PlaceElementObject(null, elementIndex, false))
      return POLYGONRESULT::UNDO_REFUSED;
    object = null;
  }
  return CreateElementLights(object, elementIndex, isBase, name);
}

// The lights of the element, made by the light builder (none without one).
Int32 cPolygon::CreateElementLights(BaseObject* parent, Int32 elementIndex, Bool isBase, const String& name)
{
  return light ? light->CreateElementLights(parent, elementIndex, isBase, name) : POLYGONRESULT::OK;
}

// ---- Gathering ----

Int32 cPolygon::ProgressTotal() const
{
  // The instance pass counts the instance polygons and the hierarchy pass counts all the other
  // records, matching the counter that ReportProgress adds to.
  if (settings->searchExisting)
    return memory->instancePolygonCount;
  return reader->polygonRecords - memory->instancePolygonCount;
}

void cPolygon::ReportProgress(Int32 gathered) const
{
  const Int32 done = settings->searchExisting ? instanceProgress : hierarchyProgress;
  SetProgress(done + gathered, ProgressTotal());
}

Int32 cPolygon::CollectPolygons(Int32 materialIndex)
{
  if (!data || !memory || !reader || !settings)
    return POLYGONRESULT::OUT_OF_MEMORY;
  if (!data->PrepareScenePoints(reader->pointsRead))
    return POLYGONRESULT::OUT_OF_MEMORY;
  // One object per group and the material group pass take every listed polygon; otherwise only
  // those of materialIndex are taken.
  const Bool takeAll = settings->oneObjectPerGroup || settings->materialGroupPass;
  const Int32 count = memory->groupList ? memory->groupListCount : 0;
  for (Int32 position = 0; position < count; ++position)
  {
    FetchAhead(position, count);
    const Int32 polygonIndex = memory->groupList[position];
    if (polygonIndex < 0 || polygonIndex >= reader->polygonRecords)
      continue;
    if (!takeAll && reader->polygons[polygonIndex].shaderIndex != materialIndex)
      continue;
    CopyPolygon(polygonIndex);
    // Progress and cancel are checked every 200 list positions, position 0 included, counted by
    // position and not by polygons taken.
    if (position % PROGRESS_STEP != 0)
      continue;
    ReportProgress(data->polygonCount);
    if (CheckCancel())
      return POLYGONRESULT::CANCELLED;
  }

  // The counter of the running pass carries over from object to object, so the total covers every
  // group built so far.
  Int32& counter = settings->searchExisting ? instanceProgress : hierarchyProgress;
  counter += data->polygonCount;
  SetProgress(counter, ProgressTotal());
  return CheckCancel() ? POLYGONRESULT::CANCELLED : POLYGONRESULT::OK;
}

// A group's polygons lie scattered over the scene's arrays. The records a few list positions
// ahead, and then their points, are asked into the cache while this one is copied, so that
// the trips to memory overlap.
void cPolygon::FetchAhead(Int32 position, Int32 count) const
{
  const Int32* list = memory->groupList;
  if (position + FETCH_AHEAD < count)
  {
    const Int32 ahead = list[position + FETCH_AHEAD];
    if (ahead >= 0 && ahead < reader->polygonRecords)
      __builtin_prefetch(&reader->polygons[ahead]);
  }
  if (position + FETCH_AHEAD / 2 < count)
  {
    const Int32 ahead = list[position + FETCH_AHEAD / 2];
    if (ahead < 0 || ahead >= reader->polygonRecords)
      return;
    const PolygonRecord& polygon = reader->polygons[ahead];
    // Four point indices are read for any record; out-of-range ones are skipped.
    for (Int32 k = 0; k < 4; ++k)
    {
      if (polygon.pointIndex[k] >= 0 && polygon.pointIndex[k] < reader->pointsRead)
        reader->points.Prefetch(polygon.pointIndex[k]);
    }
  }
}

void cPolygon::CopyPolygon(Int32 polygonIndex)
{
  if (!data || !reader || polygonIndex < 0 || polygonIndex >= reader->polygonRecords)
    return;
  const PolygonRecord& polygon = reader->polygons[polygonIndex];
  // Polygons with fewer than three corners are dropped. Any record with more than three corners is
  // taken as a quad of its first four indices.
  if (polygon.cornerCount < 3)
    return;
  const Int32 corners = polygon.cornerCount == 3 ? 3 : 4;
  // The point check is written as a subtraction so it cannot overflow. Together with the index
  // checks below, it means a polygon is copied whole or not at all, and no point is mapped for a
  // skipped one.
  if (data->polygonCount >= data->polygonCapacity || data->pointCount > data->pointCapacity - corners)
    return;
  for (Int32 k = 0; k < corners; ++k)
  {
    if (polygon.pointIndex[k] < 0 || polygon.pointIndex[k] >= reader->pointsRead)
      return;
  }

  PolygonBuildRecord& record = data->records[data->polygonCount];
  record = PolygonBuildRecord{};
  record.sourcePolygon = polygonIndex;
  record.cornerCount = corners;
  record.materialIndex = polygon.shaderIndex;
  for (Int32 k = 0; k < corners; ++k)
  {
    const Int32 scenePoint = polygon.pointIndex[k];
    record.sourcePoints[k] = scenePoint;
    record.newPoints[k] = data->PointFor(scenePoint, Weldable(reader->points[scenePoint]));
  }
  data->cornerCount += corners;
  ++data->polygonCount;
}

// ---- Filling ----

Int32 cPolygon::FillPolygonObject(PolygonObject* object, const String& name)
{
  if (!object || !data)
    return POLYGONRESULT::OBJECT_FAILED;
  // One point per corner, as the object has it before the fixed run welds it.
  if (statistics)
  {
    // Created points count one per corner, as the object is before welding.
    statistics->counters[POLYGONSTATISTICS::CREATED_POINTS] += data->cornerCount;
    statistics->counters[POLYGONSTATISTICS::CREATED_POLYGONS] += data->polygonCount;
  }
  PrintConsole("Polygon datas:  %d | %d", int(data->cornerCount), int(data->polygonCount));

  // A new object was allocated with these counts already; a reused one arrives emptied.
  const Bool sized = object->GetPointCount() == data->pointCount && object->GetPolygonCount() == data->polygonCount;
  if (!sized && !object->ResizeObject(data->pointCount, data->polygonCount))
    return POLYGONRESULT::OUT_OF_MEMORY;
  if (!name.IsEmpty())
    object->SetName(name);

  Vector* points = object->GetPointW();
  for (Int32 j = 0; j < data->pointCount; ++j)
    points[j] = reader->points[data->pointMap[j]];
  CPolygon* polygons = object->GetPolygonW();
  for (Int32 k = 0; k < data->polygonCount; ++k)
  {
    const PolygonBuildRecord& record = data->records[k];
    // A triangle repeats its third point as the fourth, the host's triangle form.
    const Int32 d = record.cornerCount == 4 ? record.newPoints[3] : record.newPoints[2];
    polygons[k] = CPolygon(record.newPoints[0], record.newPoints[1], record.newPoints[2], d);
  }

  // The UVW tag, normals and the fixed optimize command run in this order, and the first failure
  // is returned; BuildGeometry frees a new object then.
  Int32 result = CreateUvwTag(object);
  if (result != POLYGONRESULT::OK)
    return result;
  result = optimize->ProcessNormals(object);
  if (result != POLYGONRESULT::OK)
    return result;
  if (!optimize->RunOptimizeCommand(object))
    return POLYGONRESULT::FIXED_OPTIMIZE_FAILED;
  object->Message(MSG_UPDATE);
  EventAdd();
  return POLYGONRESULT::OK;
}

// ---- Texture coordinates ----

Bool cPolygon::UvwAngle(Int32 materialIndex, Float& angle) const
{
  // Library mode takes the angle from the library shader record when the material came from the
  // library. Otherwise, library and internal modes use the internal shader record, and any other
  // mode gives no rotation. The return value says whether the angle applies.
  const Int32 mode = attrib ? attrib->materialMode : MATERIALMODE::COLOUR_ONLY;
  if (mode == MATERIALMODE::LIBRARY && reader->c4dShaders && materialIndex >= 0 &&
      materialIndex < reader->c4dShadersRead && reader->c4dShaders[materialIndex].fromLibrary)
  {
    const ShaderC4DRecord& record = reader->c4dShaders[materialIndex];
    angle = record.angle;
    return record.hasSize;
  }
  if (mode != MATERIALMODE::INTERNAL && mode != MATERIALMODE::LIBRARY)
    return false;
  if (!reader->internalShaders || materialIndex < 0 || materialIndex >= reader->internalShadersRead)
    return false;
  const ShaderInternalRecord& record = reader->internalShaders[materialIndex];
  angle = record.angle;
  return record.hasTexture;
}

// Turns u and v about the origin and sets w to 0. Example: angle π/2 turns (1, 0) into (0, 1). A
// triangle's fourth entry is copied unturned.
UvwRecord cPolygon::RotateUvw(const UvwRecord& entry, Float angle, Int32 cornerCount)
{
  UvwRecord turned = entry;
  const Float c = std::cos(angle);
  const Float s = std::sin(angle);
  const Int32 corners = cornerCount == 4 ? 4 : 3;
  for (Int32 k = 0; k < corners; ++k)
  {
    const Vector& uvw = entry.corners[k];
    turned.corners[k] = Vector(uvw.x * c - uvw.y * s, uvw.x * s + uvw.y * c, 0.0);
  }
  return turned;
}

Int32 cPolygon::CreateUvwTag(PolygonObject* object)
{
  if (!object || !data)
    return POLYGONRESULT::UVW_TAG_FAILED;
  // Every UVW tag already on the object is removed, even with useUvw off, so a reused object keeps
  // none of its old ones.
  while (object->GetTag(Tuvw))
    object->KillTag(Tuvw);
  if (!settings->useUvw)
    return POLYGONRESULT::OK;

  UVWTag* tag = UVWTag::Alloc(data->polygonCount);
  if (!tag)
    return POLYGONRESULT::UVW_TAG_FAILED;
  for (Int32 k = 0; k < data->polygonCount; ++k)
  {
    if (k + FETCH_AHEAD < data->polygonCount)
      reader->uvws.Prefetch(data->records[k + FETCH_AHEAD].sourcePolygon);
    const PolygonBuildRecord& record = data->records[k];
    // A polygon with no UVW record is skipped, and its entry stays as the new tag holds it.
    if (record.sourcePolygon >= reader->uvws.Count())
      continue;
    UvwRecord entry = reader->uvws.Get(record.sourcePolygon);
    Float angle = 0.0;
    if (UvwAngle(record.materialIndex, angle))
      entry = RotateUvw(entry, angle, record.cornerCount);
    const Vector d = record.cornerCount == 4 ? entry.corners[3] : Vector();
    if (!tag->SetSlow(k, UVWStruct{entry.corners[0], entry.corners[1], entry.corners[2], d}))
    {
      // The tag is not inserted yet, so it is freed here.
      BaseTag* unused = tag;
      BaseTag::Free(unused);
      return POLYGONRESULT::UVW_TAG_FAILED;
    }
  }
  object->InsertTag(tag, object->GetLastTag());
  tag->Message(MSG_UPDATE);
  EventAdd();
  return POLYGONRESULT::OK;
}

// ---- Placement ----

Int32 cPolygon::TransformToElementSpace(PolygonObject* object, Int32 elementIndex, Bool isBase)
{
  // Undoes the element's placement: it subtracts the position, turns by minus the heading and
  // multiplies by baseSize / size. A mirrored base also flips x. Example: position (10, 0, 0),
  // heading 0 and size x twice the base turn point (14, 0, 0) into (4, 0, 0), then (2, 0, 0).
  if (!object || !object->GetPointW() || object->GetPointCount() <= 0)
    return POLYGONRESULT::NO_POINTS;
  // An element index outside the elements read leaves the points as they are.
  if (elementIndex < 0 || elementIndex >= reader->elementsRead)
    return POLYGONRESULT::OK;
  const ElementRecord& element = reader->elements[elementIndex];
  const ElementPlacement placement = PlacementOf(element);
  const Float a = -placement.heading;
  const Float c = std::cos(a);
  const Float s = std::sin(a);
  Vector scale = placement.inverse;
  if (isBase && element.mirrored)
    scale.x = -scale.x;

  Vector* points = object->GetPointW();
  for (Int32 j = 0; j < object->GetPointCount(); ++j)
  {
    const Vector p = points[j] - placement.position;
    // The turn is in the x-z plane, about the vertical y axis.
    const Vector turned(p.x * c - p.z * s, p.y, p.x * s + p.z * c);
    points[j] = Vector(turned.x * scale.x, turned.y * scale.y, turned.z * scale.z);
  }
  // The object is new or was recorded before its refill: placing it records nothing more.
  if (settings->oneObjectPerGroup && settings->searchExisting && !isBase)
    PlaceElementObject(object, elementIndex, false);
  object->Message(MSG_UPDATE);
  return POLYGONRESULT::OK;
}

// Returns true for a null object or an invalid element, and false only when attrib refuses to
// record the change.
Bool cPolygon::PlaceElementObject(BaseObject* object, Int32 elementIndex, Bool mirror)
{
  if (!object || elementIndex < 0 || elementIndex >= reader->elementsRead)
    return true;
  // An object found again by an update is placed anew: its earlier placement goes to undo.
  if (attrib && !attrib->RecordChange(object))
    return false;
  const ElementRecord& element = reader->elements[elementIndex];
  const ElementPlacement placement = PlacementOf(element);
  const Bool shifted = settings->originMoved || settings->moveToOrigin;
  // The centre is subtracted when the origin was moved, matching the points ShiftPointsToOrigin
  // moved.
  object->SetRelPos(shifted ? placement.position - reader->centre : placement.position);
  // The heading goes into the first rotation component.
  object->SetRelRot(Vector(placement.heading, 0.0, 0.0));
  Vector scale = placement.scale;
  if (mirror && element.mirrored)
    scale.x = -scale.x;
  object->SetRelScale(scale);
  return true;
}

Int32 cPolygon::ShiftPointsToOrigin(PolygonObject* object)
{
  if (!object || !object->GetPointW() || object->GetPointCount() <= 0)
    return POLYGONRESULT::NO_POINTS;
  Vector* points = object->GetPointW();
  for (Int32 j = 0; j < object->GetPointCount(); ++j)
    points[j] -= reader->centre;
  object->Message(MSG_UPDATE);
  return POLYGONRESULT::OK;
}
