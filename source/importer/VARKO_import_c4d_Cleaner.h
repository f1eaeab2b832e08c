// The cleaner: removes what an import leaves behind (empty grouping nulls, polygon objects
// without geometry, the objects of an earlier import on an update), for the import driver
// and for the clean command of the plug-in's menu.
#pragma once

#include "c4d.h"

class cUpdateUndo;

// Walks host object trees children first, without recursion, so trees of any depth are
// safe. One cleaner serves every walk of one import or one command run; its counters start
// at 0 and only grow. With undo, every deletion records its undo step in `document` before
// the object is removed; an object whose undo step the document refuses is left in place.
// The clearing of an earlier import also records the emptying of each polygon object, so
// that one undo of an update brings the earlier geometry back.
class cCleaner
{
public:
  Int32 deletedObjects = 0;         // objects deleted by ClearPreviousImport
  Int32 emptiedPolygonObjects = 0;  // polygon objects emptied by ClearPreviousImport
  Int32 removedPolygonObjects = 0;  // empty polygon objects removed by either remove walk
  Int32 removedNulls = 0;           // childless nulls removed by RemoveEmptyObjects
  Int32 keptPolygonObjects = 0;     // childless polygon objects RemoveEmptyObjects left in place
  BaseDocument* document = nullptr; // where undo steps are recorded; not owned
  // An update's change steps: an object emptied here is noted as recorded, so that the
  // update's later changes of it add no second step. Not owned; may be null.
  cUpdateUndo* updateUndo = nullptr;

  // Below the start object (never the start object itself): removes every childless polygon
  // object without points and polygons. An object carrying the no-update tag is left with
  // its whole subtree. An object whose undo step is refused stays; false when one did.
  Bool RemoveEmptyPolygonObjects(BaseObject* start, Bool undo);

  // The start object and everything below it: removes childless nulls (with onlyNew only
  // those carrying the new-null tag) and, with emptyPolygons, childless empty polygon
  // objects. Parents left childless go in the same call. The start object itself may be
  // removed. An object whose undo step is refused stays, and so do the parents it keeps;
  // false when one did.
  Bool RemoveEmptyObjects(BaseObject* start, Bool onlyNew, Bool emptyPolygons, Bool undo);

  // Clears an earlier import for an update: nulls stay, polygon objects stay but lose their
  // geometry, every other object is deleted with whatever lies below it. An object carrying
  // the no-update tag is left with its whole subtree (the start object's own tag counts only
  // when isRoot is false), unless a deleted object above it takes it along. With undo, a
  // change step before each emptying and a deletion step before each deletion; the first
  // step the document refuses ends the clearing, with that object unchanged, and gives false.
  Bool ClearPreviousImport(BaseObject* start, Bool isRoot, Bool undo);

  // Removes the new-null tags from the start object and everything below it.
  void RemoveNewNullTags(BaseObject* start);

private:
  // Removes and frees the object with its subtree; false when undo is on and the document
  // refused the undo step (the object then stays).
  Bool DeleteObject(BaseObject* object, Bool undo);
  // Takes the polygon object's points and polygons; false when undo is on and the document
  // refused the change step (the object then stays as it was).
  Bool EmptyPolygonObject(BaseObject* object, Bool undo);
  // The change step before an object is emptied.
  Bool RecordChange(BaseObject* object);
};

// The clean command of the plug-in's menu: removes the empty nulls and empty polygon objects
// in and below the selected objects, as one undo step. An empty object that cannot be removed
// (the document refused its undo step for want of memory) stays; the command then shows the
// out-of-memory box and answers false. The console reports the nulls actually removed.
class cCommandCleaner : public CommandData
{
public:
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
  // Enabled while the document has a selected object.
  Int32 GetState(BaseDocument* document, GeDialog* parentManager) override;
};
