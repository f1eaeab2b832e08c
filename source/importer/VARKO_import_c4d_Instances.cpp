// The instance pass of the hierarchy builder: the library parts the user chose, as object
// copies (every placement with geometry of its own) or as instance objects of one hidden base
// geometry.
//
// Objects of the pass, all below the import root:
//   objects null (13002)   > part null > occurrence null part::n > part::n::material
//                                        (with one object per group: polygon object part::n)
//   instances null (13003) > part null > instance objects part::n, linked to the base
//   library null (13004, hidden) > base part null > geometry of the group's first element
// Every name is searched first (searchExisting is set), so an update finds the objects of the
// earlier import again and every occurrence of a part shares one part null.
#include <cmath>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_Hierarchy.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Placement.h"
#include "VARKO_import_c4d_Polygon.h"
#include "pravik_Console.h"
#include "pravik_Util.h"

namespace
{
constexpr const char* RULE_37 = "=====================================";
constexpr const char* RULE_55 = "-------------------------------------------------------";
constexpr Int32 CANCEL_STEP = 200;  // instance objects between two cancel questions

// name + separator + occurrence number, as every occurrence object is named.
String OccurrenceName(const String& name, const String& separator, Int32 occurrence)
{
  return name + separator + String::IntToString(occurrence);
}

void EndPhaseStatus()
{
  StatusClear();
  StatusSetSpin();
}
}  // namespace

Int32 cHierarchy::BuildInstances()
{
  if (!polygon || !memory || !settings || !reader || !attrib)
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  StatusSetText(GeLoadString(INSTANCESTRING::STATUS));
  PrintConsole("%s", RULE_37);
  PrintConsole("Object number: %d | Instance number %d", int(memory->objectGroupCount),
               int(memory->instanceGroupCount));
  PrintConsole("%s", RULE_37);
  keptPartMovedGroup = -1;

  BaseObject* objectsNull = nullptr;
  BaseObject* instancesNull = nullptr;
  BaseObject* libraryNull = nullptr;
  Int32 result = HIERARCHYRESULT::OK;
  if (memory->objectGroupCount != 0)
    result = MakePassNull(INSTANCESTRING::OBJECTS_NULL, objectsNull);
  if (result == HIERARCHYRESULT::OK && memory->instanceGroupCount != 0)
  {
    result = MakePassNull(INSTANCESTRING::INSTANCES_NULL, instancesNull);
    if (result == HIERARCHYRESULT::OK)
      result = MakePassNull(INSTANCESTRING::LIBRARY_NULL, libraryNull);
    if (result == HIERARCHYRESULT::OK && !attrib->HideObject(libraryNull, true, true))
      result = HIERARCHYRESULT::OUT_OF_MEMORY;
  }

  for (Int32 g = 0; g < memory->groupCount && result == HIERARCHYRESULT::OK; ++g)
  {
    const InstanceGroup& group = memory->groups[g];
    if (group.kind == INSTANCEKIND::OBJECTS)
    {
      for (Int32 n = group.count - 1; n >= 0 && result == HIERARCHYRESULT::OK; --n)
        result = CreateObjectCopy(objectsNull, g, n, false);
    }
    else if (group.kind == INSTANCEKIND::INSTANCES)
      result = CreateInstances(libraryNull, instancesNull, g);
  }
  memory->FreeGroupList();
  FreeBuffers();
  if (result != HIERARCHYRESULT::OK)
    return result;
  EndPhaseStatus();
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::MakePassNull(Int32 nameId, BaseObject*& null)
{
  const String name = GeLoadString(nameId);
  if (name.IsEmpty())
    return HIERARCHYRESULT::NO_NAME;
  null = attrib->GetOrCreateNull(name, settings->updateRoot);
  if (!null)
    return HIERARCHYRESULT::NO_NULL;
  // A null the user keeps whole builds nothing below itself and stays where it was.
  if (attrib->HasNoUpdateTag(null))
  {
    const Int32 moved = AddOriginDelta(null);
    if (moved != HIERARCHYRESULT::OK)
      return moved;
  }
  return attrib->SetNoSortTag(null, false);
}

Int32 cHierarchy::GroupElement(Int32 group, Int32 occurrence) const
{
  if (group < 0 || group >= memory->groupCount)
    return -1;
  const InstanceGroup& record = memory->groups[group];
  if (!record.elements || occurrence < 0 || occurrence >= record.filled)
    return -1;
  const Int32 element = record.elements[occurrence];
  return element >= 0 && element < reader->elementsRead ? element : -1;
}

Bool cHierarchy::TakeKeptPartMove(Int32 group)
{
  if (keptPartMovedGroup == group)
    return false;
  keptPartMovedGroup = group;
  return true;
}

// ---- Object copies ----

Int32 cHierarchy::CreateObjectCopy(BaseObject* parent, Int32 group, Int32 occurrence, Bool isBase)
{
  if (!parent || attrib->IsUnderNoUpdate(parent))
    return HIERARCHYRESULT::OK;
  const Int32 elementIndex = GroupElement(group, occurrence);
  if (elementIndex < 0)
    return MEMORYRESULT::GROUPS_MISMATCH;
  const InstanceGroup& record = memory->groups[group];
  const ElementRecord& element = reader->elements[elementIndex];
  const String name = isBase ? record.name : OccurrenceName(record.name, settings->nameSeparator, occurrence);

  PrintConsole("%s", RULE_55);
  PrintConsole("Create Object: %s  Isbase: %d  Element index %d", name.ToUtf8().c_str(), isBase ? 1 : 0,
               int(elementIndex));

  BaseObject* partNull = attrib->GetOrCreateNull(element.libraryPartName, parent);
  if (!partNull)
    return HIERARCHYRESULT::NO_NULL;
  if (attrib->HasNoUpdateTag(partNull))
  {
    if (!isBase)
    {
      // The whole part stays as the user left it: it is moved back once, not per occurrence.
      return TakeKeptPartMove(group) ? AddOriginDelta(partNull) : HIERARCHYRESULT::OK;
    }
    if (record.keep)
      return HIERARCHYRESULT::OK;
    // Keep was switched off in the dialog: the base is built anew like any other.
    if (settings->useUndo && settings->document &&
        !AddUndoDelete(settings->document, partNull->GetTag(ID_VARKO_NOUPDATE_TAG)))
      return HIERARCHYRESULT::OUT_OF_MEMORY;
    partNull->KillTag(ID_VARKO_NOUPDATE_TAG);
  }

  Int32 result = BuildOccurrenceGeometry(name, partNull, elementIndex, isBase);
  memory->FreeGroupList();
  // The mark goes on only once the base holds its geometry: marked first, the polygon
  // builder would see a protected branch and leave the base empty.
  if (result == HIERARCHYRESULT::OK && isBase && record.keep)
    result = attrib->AddNoUpdateTag(partNull);
  return result;
}

Int32 cHierarchy::BuildOccurrenceGeometry(const String& name, BaseObject* partNull, Int32 elementIndex, Bool isBase)
{
  const ElementRecord& element = reader->elements[elementIndex];
  const Int32 polygons = element.polygonCount > 0 ? element.polygonCount : 0;
  Int32 result = memory->AllocGroupList(polygons);
  if (result != HIERARCHYRESULT::OK)
    return result;
  const Int32* list = memory->elementPolygons ? memory->elementPolygons[elementIndex] : nullptr;
  for (Int32 i = 0; list && i < polygons; ++i)
    memory->AppendGroupPolygon(list[i]);
  if (memory->groupListCount == 0 && !element.hasLights)
    return HIERARCHYRESULT::OK;

  const String layerName = settings->groupByLayer ? ElementLayerName(elementIndex) : String();
  BaseObject* geometryParent = partNull;
  if (!settings->oneObjectPerGroup && !isBase)
  {
    BaseObject* occurrenceNull = attrib->GetOrCreateNull(name, partNull);
    if (!occurrenceNull)
      return HIERARCHYRESULT::NO_NULL;
    if (attrib->HasNoUpdateTag(occurrenceNull))
      return AddOriginDelta(occurrenceNull);
    result = PlaceInstance(occurrenceNull, elementIndex, false);
    if (result != HIERARCHYRESULT::OK)
      return result;
    result = polygon->CreateElementLights(occurrenceNull, elementIndex, isBase, name);
    if (result != HIERARCHYRESULT::OK)
      return result;
    geometryParent = occurrenceNull;
  }
  else if (!settings->oneObjectPerGroup)
  {
    // The base geometry has no occurrence null: its lights go into the part null instead of
    // being lost.
    result = polygon->CreateElementLights(partNull, elementIndex, isBase, name);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return BuildGroupObjects(name, layerName, geometryParent, elementIndex, -1, isBase);
}

// ---- Instances ----

Int32 cHierarchy::CreateInstances(BaseObject* libraryNull, BaseObject* instancesNull, Int32 group)
{
  if (!libraryNull || !instancesNull || attrib->IsUnderNoUpdate(instancesNull))
    return HIERARCHYRESULT::OK;
  Int32 result = CreateObjectCopy(libraryNull, group, 0, true);
  if (result != HIERARCHYRESULT::OK)
    return result;
  const InstanceGroup& record = memory->groups[group];
  BaseObject* base = attrib->FindChildNull(libraryNull, record.name);
  if (!base)
    return HIERARCHYRESULT::NO_BASE;
  BaseObject* partNull = attrib->GetOrCreateNull(record.name, instancesNull);
  if (!partNull)
    return HIERARCHYRESULT::NO_NULL;
  if (attrib->HasNoUpdateTag(partNull))
  {
    // The instances the user keeps stay where they were; the base they show is the kept
    // base or the one just rebuilt, which needs no move (an instance shows its reference
    // at its own place).
    return AddOriginDelta(partNull);
  }

  PrintConsole("%s", RULE_55);
  for (Int32 i = record.count - 1; i >= 0; --i)
  {
    result = CreateInstanceObject(partNull, base, group, i);
    if (result != HIERARCHYRESULT::OK)
      return result;
    if (i % CANCEL_STEP == 0 && CheckCancel())
      return POLYGONRESULT::CANCELLED;
  }
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::CreateInstanceObject(BaseObject* partNull, BaseObject* base, Int32 group, Int32 occurrence)
{
  const Int32 elementIndex = GroupElement(group, occurrence);
  if (elementIndex < 0)
    return MEMORYRESULT::GROUPS_MISMATCH;
  const String name = OccurrenceName(memory->groups[group].name, settings->nameSeparator, occurrence);
  BaseObject* instance = attrib->GetOrCreateObject(name, partNull, Oinstance, false);
  if (!instance)
    return HIERARCHYRESULT::NO_INSTANCE;
  if (attrib->HasNoUpdateTag(instance))
    return AddOriginDelta(instance);
  // An instance found again by an update is linked and placed anew.
  if (!attrib->RecordChange(instance))
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  instance->GetDataInstance()->SetLink(INSTANCEOBJECT_LINK, base);
  instance->Message(MSG_UPDATE);
  PrintConsole("Create Instace: %s", name.ToUtf8().c_str());
  const Int32 placed = PlaceInstance(instance, elementIndex, true);
  if (placed != HIERARCHYRESULT::OK)
    return placed;

  const String layerName = ElementLayerName(elementIndex);
  if (settings->groupByLayer && !layerName.IsEmpty())
    return attrib->GetOrCreateLayer(instance, layerName);
  return HIERARCHYRESULT::OK;
}

String cHierarchy::ElementLayerName(Int32 elementIndex) const
{
  const Int32 layer = reader->elements[elementIndex].layerIndex;
  if (!reader->layers || layer < 0 || layer >= reader->layersRead)
    return String();
  return reader->layers[layer].name;
}

// ---- Placement ----

Int32 cHierarchy::PlaceInstance(BaseObject* object, Int32 elementIndex, Bool mirror)
{
  if (!object || elementIndex < 0 || elementIndex >= reader->elementsRead)
    return HIERARCHYRESULT::OK;
  if (PlacementOf(reader->elements[elementIndex]).replaced)
    PrintConsole("Element %d: a placement value is no finite number and is left out", int(elementIndex));
  return polygon->PlaceElementObject(object, elementIndex, mirror) ? HIERARCHYRESULT::OK
                                                                   : HIERARCHYRESULT::OUT_OF_MEMORY;
}

// The root moved by the origin shift before anything was built (originDelta, see the
// hierarchy pass); an object the update keeps takes that move back.
Int32 cHierarchy::AddOriginDelta(BaseObject* object)
{
  if (!object || !settings->originMoved)
    return HIERARCHYRESULT::OK;
  if (!attrib->RecordChange(object))
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  object->SetRelPos(object->GetRelPos() - settings->originDelta);
  return HIERARCHYRESULT::OK;
}
