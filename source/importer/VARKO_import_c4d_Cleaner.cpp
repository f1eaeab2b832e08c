#include "VARKO_import_c4d_Cleaner.h"

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Selection.h"
#include "VARKO_import_c4d_UpdateUndo.h"
#include "pravik_Console.h"
#include "pravik_Util.h"

namespace
{
constexpr const char* RULE_37 = "=====================================";

// Host message sent to a polygon object whose geometry was replaced.
constexpr Int32 MSG_GEOMETRY_REPLACED = 7;

Bool HasTag(const BaseObject* object, Int32 type)
{
  return object->GetTag(type) != nullptr;
}

Bool IsEmptyPolygonObject(BaseObject* object)
{
  if (object->GetType() != Opolygon)
    return false;
  // A polygon object without point or polygon data holds nothing.
  const auto* polygons = dynamic_cast<const PolygonObject*>(object);
  return !polygons || (polygons->GetPointCount() == 0 && polygons->GetPolygonCount() == 0);
}

// ---- Children-first walk without recursion ----

// The object itself or its first following sibling that the walk enters; null when none.
template <typename Prune>
BaseObject* FirstEntered(BaseObject* object, Prune prune)
{
  while (object && prune(object))
    object = object->GetNext();
  return object;
}

// The first object the walk visits in the subtree of the object: down the first entered
// children as far as they go.
template <typename Prune>
BaseObject* DeepestFirst(BaseObject* object, Prune prune)
{
  while (BaseObject* child = FirstEntered(object->GetDown(), prune))
    object = child;
  return object;
}

// Visits the start object's subtree children first: each object after all its children,
// siblings in order, the start object last. A child for which prune answers true is left
// out with its whole subtree (the start object is never pruned). The visit may remove and
// free the object it is given, with what lies below it: the next sibling and the parent
// are taken before it runs. Every object is entered once, and nothing nests.
template <typename Prune, typename Visit>
void WalkChildrenFirst(BaseObject* start, Prune prune, Visit visit)
{
  BaseObject* object = DeepestFirst(start, prune);
  while (object != start)
  {
    BaseObject* parent = object->GetUp();
    BaseObject* next = FirstEntered(object->GetNext(), prune);
    visit(object);
    object = next ? DeepestFirst(next, prune) : parent;
  }
  visit(start);
}

Bool PruneNothing(BaseObject*)
{
  return false;
}

Bool CarriesNoUpdateTag(BaseObject* object)
{
  return HasTag(object, ID_VARKO_NOUPDATE_TAG);
}

}  // namespace

// ---- cCleaner ----

Bool cCleaner::DeleteObject(BaseObject* object, Bool undo)
{
  if (undo && !AddUndoDelete(document, object))
    return false;
  object->Remove();
  BaseObject::Free(object);
  return true;
}

Bool cCleaner::RemoveEmptyPolygonObjects(BaseObject* start, Bool undo)
{
  if (!start)
    return true;
  Bool allRemoved = true;
  WalkChildrenFirst(start, CarriesNoUpdateTag, [&](BaseObject* object) {
    if (object == start || object->GetDown() || !IsEmptyPolygonObject(object))
      return;
    if (DeleteObject(object, undo))
      ++removedPolygonObjects;
    else
      allRemoved = false;
  });
  return allRemoved;
}

Bool cCleaner::RemoveEmptyObjects(BaseObject* start, Bool onlyNew, Bool emptyPolygons, Bool undo)
{
  if (!start)
    return true;
  Bool allRemoved = true;
  WalkChildrenFirst(start, PruneNothing, [&](BaseObject* object) {
    if (object->GetDown())
      return;
    switch (object->GetType())
    {
      case Onull:
        if (onlyNew && !HasTag(object, ID_VARKO_NEWNULL_TAG))
          return;
        if (DeleteObject(object, undo))
          ++removedNulls;
        else
          allRemoved = false;
        return;
      case Opolygon:
        if (!emptyPolygons || !IsEmptyPolygonObject(object))
          ++keptPolygonObjects;
        else if (DeleteObject(object, undo))
          ++removedPolygonObjects;
        else
          allRemoved = false;
        return;
      default: return;
    }
  });
  return allRemoved;
}

Bool cCleaner::ClearPreviousImport(BaseObject* start, Bool isRoot, Bool undo)
{
  if (!start)
    return true;
  Bool refused = false;
  WalkChildrenFirst(start, CarriesNoUpdateTag, [&](BaseObject* object) {
    if (refused || (object == start && !isRoot && CarriesNoUpdateTag(object)))
      return;
    switch (object->GetType())
    {
      case Onull: return;
      case Opolygon:
        refused = !EmptyPolygonObject(object, undo);
        return;
      default:
        if (DeleteObject(object, undo))
          ++deletedObjects;
        else
          refused = true;
        return;
    }
  });
  return !refused;
}

Bool cCleaner::RecordChange(BaseObject* object)
{
  if (updateUndo && updateUndo->IsEarlierObject(object))
    return updateUndo->RecordChange(object);
  return AddUndoChange(document, object);
}

// Emptied, not deleted: the new import finds the object again by its name and refills it.
// The change step keeps the earlier geometry and tags for undo.
Bool cCleaner::EmptyPolygonObject(BaseObject* object, Bool undo)
{
  auto* polygons = dynamic_cast<PolygonObject*>(object);
  if (!polygons)
    return true;
  if (undo && !RecordChange(object))
    return false;
  if (polygons->ResizeObject(0, 0))
  {
    polygons->Message(MSG_GEOMETRY_REPLACED);
    ++emptiedPolygonObjects;
  }
  return true;
}

void cCleaner::RemoveNewNullTags(BaseObject* start)
{
  if (!start)
    return;
  WalkChildrenFirst(start, PruneNothing, [](BaseObject* object) {
    while (HasTag(object, ID_VARKO_NEWNULL_TAG))
      object->KillTag(ID_VARKO_NEWNULL_TAG);
  });
}

// ---- cCommandCleaner ----

Bool cCommandCleaner::Execute(BaseDocument* document, GeDialog*)
{
  cCleaner cleaner;
  cleaner.document = document;
  return RunOnSelection(document, [&](const TopSelection& selection) {
    // Inside the command's undo group the document refuses a step only when it has no
    // memory to keep it.
    Bool allRemoved = true;
    for (Int32 i = 0; i < selection.Count(); ++i)
      allRemoved = cleaner.RemoveEmptyObjects(selection[i], false, true, true) && allRemoved;
    if (cleaner.removedNulls > 0 || cleaner.removedPolygonObjects > 0)
    {
      document->Message(MSG_UPDATE);
      EventAdd();
    }
    PrintConsole("%s", RULE_37);
    PrintConsole("Removed empty Null Objects:   %d", int(cleaner.removedNulls));
    PrintConsole("%s", RULE_37);
    if (!allRemoved)
      ShowOutOfMemoryError();
    return allRemoved;
  });
}

Int32 cCommandCleaner::GetState(BaseDocument* document, GeDialog*)
{
  return document && HasSelectedObject(document) ? CMD_ENABLED : 0;
}
