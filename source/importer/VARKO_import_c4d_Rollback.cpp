#include "VARKO_import_c4d_Rollback.h"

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
  if (!removeMadeNodes)
    return;
  if (auto* madeRoot = static_cast<BaseObject*>(root.GetLink()))
    BaseObject::Free(madeRoot);
  RemoveNewMaterials();
  RemoveNewLayers();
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
