// What one import changed in its target document, kept so that a failed import leaves the
// document as it was: a document of the import's own is closed again; in the document the
// import went into, the name comes back, the objects an update added below the earlier
// root go, and, when the import recorded no undo steps, the root, materials and layers that
// the import made are removed. With undo steps recorded, the one undo of the import's undo
// group takes those back instead. An update without undo records undo steps all the same,
// in a group of its own that the import driver takes back after a failure (and drops after
// a success), since what its clearing deleted or emptied cannot come back otherwise.
#pragma once

#include "c4d.h"
#include "pravik_Allocator.h"

class cUpdateUndo;

class cImportRollback
{
public:
  cImportRollback() = default;
  cImportRollback(const cImportRollback&) = delete;
  cImportRollback& operator=(const cImportRollback&) = delete;

  // The import made this document (and made it active in place of previouslyActive).
  void NoteNewDocument(BaseDocument* created, BaseDocument* previouslyActive);
  // Before the import changes the document: its name and the materials and layers it holds.
  // Throws std::bad_alloc when the list cannot be kept.
  void Capture(BaseDocument* document);
  // The root null that the import made and inserted.
  void NoteRoot(BaseObject* root);
  // An update: the objects of the earlier import, listed before the import added any.
  void NoteEarlierObjects(const cUpdateUndo* earlier);

  // After a failure. removeMadeNodes: the import recorded no undo steps, so what it made is
  // removed here.
  void Restore(Bool removeMadeNodes);

private:
  void RemoveNewMaterials();
  void RemoveNewLayers();
  void RemoveNewObjects();
  static BaseObject* NextSkippingChildren(BaseObject* top, BaseObject* object);

  BaseDocument* document = nullptr;
  Bool captured = false;  // the list of what was there is complete
  BaseDocument* createdDocument = nullptr;
  BaseDocument* previousDocument = nullptr;
  Filename documentName;
  GeData root;  // weak: reads null once the root no longer lives
  pravik_HostUnorderedSet<const BaseList2D*> existingNodes;
  const cUpdateUndo* earlierObjects = nullptr;  // not owned
};
