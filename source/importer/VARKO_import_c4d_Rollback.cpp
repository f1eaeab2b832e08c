#include "VARKO_import_c4d_Rollback.h"

#include <algorithm>

void cImportRollback::NoteNewDocument(BaseDocument* created, BaseDocument* previouslyActive)
{
  createdDocument = created;
  previousDocument = previouslyActive;
}

void cImportRollback::Capture(BaseDocument* target)
{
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
  root = GeData(madeRoot);
}

void cImportRollback::CaptureObjectsBelow(BaseObject* earlierRoot)
{
  objectsCaptured = false;
  earlierObjects.clear();
  updateRoot = GeData(earlierRoot);
  for (BaseObject* object = earlierRoot ? earlierRoot->GetDown() : nullptr; object;)
  {
    earlierObjects.push_back(EarlierObject{object, GeData(object)});
    if (object->GetDown())
    {
      object = object->GetDown();
      continue;
    }
    while (object != earlierRoot && !object->GetNext())
      object = object->GetUp();
    object = object == earlierRoot ? nullptr : object->GetNext();
  }
  std::sort(earlierObjects.begin(), earlierObjects.end(),
            [](const EarlierObject& a, const EarlierObject& b) { return a.address < b.address; });
  objectsCaptured = true;
}

Bool cImportRollback::IsEarlierObject(const BaseObject* object) const
{
  const auto found = std::lower_bound(earlierObjects.begin(), earlierObjects.end(), object,
                                      [](const EarlierObject& entry, const BaseObject* address) { return entry.address < address; });
  return found != earlierObjects.end() && found->address == object && found->link.GetLink() == object;
}

void cImportRollback::Restore(Bool removeMadeNodes)
{
  if (createdDocument)
  {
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
  auto* earlierRoot = static_cast<BaseObject*>(updateRoot.GetLink());
  if (!objectsCaptured || !earlierRoot)
    return;
  BaseObject* object = earlierRoot->GetDown();
  while (object)
  {
    if (!IsEarlierObject(object))
    {
      BaseObject* next = NextSkippingChildren(earlierRoot, object);
      BaseObject::Free(object);
      object = next;
      continue;
    }
    object = object->GetDown() ? object->GetDown() : NextSkippingChildren(earlierRoot, object);
  }
}

BaseObject* cImportRollback::NextSkippingChildren(BaseObject* top, BaseObject* object)
{
  while (object != top && !object->GetNext())
    object = object->GetUp();
  return object == top ? nullptr : object->GetNext();
}

void cImportRollback::RemoveNewMaterials()
{
  BaseMaterial* material = document->GetFirstMaterial();
  while (material)
  {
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
