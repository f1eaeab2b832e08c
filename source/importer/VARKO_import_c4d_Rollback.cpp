/*
 * Rolls a document back after a failed import. Capture records the document's name and the
 * materials and layers it already holds. NoteNewDocument, NoteRoot and NoteEarlierObjects record
 * what the import made or found. Restore then either closes a document the import created, or
 * renames the target back, frees the objects added below the earlier root and, when asked, frees
 * the made root and every material and layer missing from the captured set.
 */
#include "VARKO_import_c4d_Rollback.h"

#include "VARKO_import_c4d_UpdateUndo.h"

void cImportRollback::NoteNewDocument(BaseDocument* created, BaseDocument* previouslyActive)
{
  createdDocument = created;
  previousDocument = previouslyActive;
}

void cImportRollback::Capture(BaseDocument* target)
{
  // Cleared first, so that if an insert throws, Restore leaves this document untouched.
  captured = false;
  document = target;
  existingNodes.clear();
  if (!target)
    return;
  documentName = target->GetDocumentName();
  for (BaseMaterial* material = target->GetFirstMaterial(); material; material = material->GetNext())
    existingNodes.insert(material);
  for (LayerObject* layer = target->GetFirstLayer(); layer; layer = layer->GetNext())
    existingNodes.insert(layer);
  captured = true;
}

void cImportRollback::NoteRoot(BaseObject* madeRoot)
{
  // Kept as a link, so Restore reads null instead of a freed root.
  root = GeData(madeRoot);
}

void cImportRollback::NoteEarlierObjects(const cUpdateUndo* earlier)
{
  earlierObjects = earlier;
}

void cImportRollback::Restore(Bool removeMadeNodes)
{
  if (createdDocument)
  {
    // A document of the import's own holds nothing to keep, so it is closed whole and the earlier
    // active document returns.
    KillDocument(createdDocument);
    SetActiveDocument(previousDocument);
    return;
  }
  // Without the whole list of what was there, the import changed nothing yet.
  if (!document || !captured)
    return;
  document->SetDocumentName(documentName);
  RemoveNewObjects();
  if (!removeMadeNodes)
    return;
  if (auto* madeRoot = static_cast<BaseObject*>(root.GetLink()))
    BaseObject::Free(madeRoot);
  RemoveNewMaterials();
  RemoveNewLayers();
}

// What an update added below the earlier root goes, whatever undo recorded: objects made
// there carry no undo step of their own. Nothing here allocates: the failure it mends may be
// the lack of memory.
void cImportRollback::RemoveNewObjects()
{
  BaseObject* earlierRoot = earlierObjects ? earlierObjects->Root() : nullptr;
  if (!earlierRoot)
    return;
  BaseObject* object = earlierRoot->GetDown();
  while (object)
  {
    if (!earlierObjects->IsEarlierObject(object))
    {
      // The successor is found before the free, since the freed object's links cannot be read
      // afterwards.
      BaseObject* next = NextSkippingChildren(earlierRoot, object);
      BaseObject::Free(object);
      object = next;
      continue;
    }
    // Earlier objects are walked into, because new objects may sit below them.
    object = object->GetDown() ? object->GetDown() : NextSkippingChildren(earlierRoot, object);
  }
}

BaseObject* cImportRollback::NextSkippingChildren(BaseObject* top, BaseObject* object)
{
  // Climbs to the nearest ancestor with a next sibling; reaching top means the subtree is done and
  // null is returned.
  while (object != top && !object->GetNext())
    object = object->GetUp();
  return object == top ? nullptr : object->GetNext();
}

void cImportRollback::RemoveNewMaterials()
{
  BaseMaterial* material = document->GetFirstMaterial();
  while (material)
  {
    // Read before a possible free, for the same reason as with objects.
    BaseMaterial* next = material->GetNext();
    if (!existingNodes.contains(material))
      BaseMaterial::Free(material);
    material = next;
  }
}

void cImportRollback::RemoveNewLayers()
{
  LayerObject* layer = document->GetFirstLayer();
  while (layer)
  {
    LayerObject* next = layer->GetNext();
    if (!existingNodes.contains(layer))
      LayerObject::Free(layer);
    layer = next;
  }
}
