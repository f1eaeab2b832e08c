// Documents, the host's document list, layers, materials and views.
#pragma once

#include "c4d_baseobject.h"

class BaseChannel;

constexpr Int32 Tbasedocument = 110059;
constexpr Int32 Olayer = 100004801;
constexpr Int32 Mmaterial = 5703;
constexpr Int32 Tbasedraw = 110305;

// Settings containers of a document (GetSettingsInstance).
namespace DOCUMENTSETTINGS
{
constexpr Int32 GENERAL = 0;
constexpr Int32 DOCUMENT = 2;
}  // namespace DOCUMENTSETTINGS
// The document's unit scale (UnitScaleData) in the DOCUMENT settings.
constexpr Int32 DOCUMENT_DOCUNIT = 2117;

enum class UNDOTYPE : Int32 { NONE = 0, CHANGE = 40, CHANGE_NOCHILDREN = 41, CHANGE_SMALL = 42, NEWOBJ = 44, DELETEOBJ = 45 };

class LayerObject : public BaseList2D
{
public:
  static LayerObject* Alloc();
  static void Free(LayerObject*& layer);
  LayerObject* GetNext() const { return static_cast<LayerObject*>(GeListNode::GetNext()); }

protected:
  LayerObject() : BaseList2D(Olayer) {}
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend struct host::detail::NodeAccess;
};

class BaseMaterial : public BaseList2D
{
public:
  static BaseMaterial* Alloc(Int32 type);
  static void Free(BaseMaterial*& material);
  BaseMaterial* GetNext() const { return static_cast<BaseMaterial*>(GeListNode::GetNext()); }
  // Rebuilds the preview; recorded for tests.
  void Update(Bool preview, Bool renderTime);
  // A channel of a standard material (CHANNEL_COLOR ...); null for another material type or
  // an unknown channel id. Owned by the material.
  BaseChannel* GetChannel(Int32 id);

protected:
  explicit BaseMaterial(Int32 type) : BaseList2D(type) {}
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend struct host::detail::NodeAccess;
};

// A view of a document. Its scene camera is the document's editor camera unless the user
// linked a camera object.
class BaseDraw : public BaseList2D
{
public:
  // The linked camera object, or null (none linked, or it no longer exists).
  BaseObject* GetSceneCamera(const BaseDocument* document) const;
  // True when the view looks through a camera object of the scene.
  Bool HasCameraLink() const { return GetSceneCamera(nullptr) != nullptr; }
  void SetSceneCamera(BaseObject* camera);

protected:
  friend class BaseDocument;
  BaseDraw() : BaseList2D(Tbasedraw) {}
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend struct host::detail::NodeAccess;
  UInt64 cameraLink_ = 0;  // identity of the linked camera (see GeData links)
};

enum class DRAWFLAGS : Int32 { NONE = 0, FORCEFULLREDRAW = 0x8000 };
// Redraws the views (recorded).
Bool DrawViews(DRAWFLAGS flags, BaseDraw* view = nullptr);

class BaseDocument : public BaseList2D
{
public:
  static BaseDocument* Alloc();
  // Frees a document that is not in the host's document list (KillDocument removes listed ones).
  static void Free(BaseDocument*& document);
  ~BaseDocument() override;

  BaseDocument* GetNext() const;  // next document of the host's list

  // ---- Objects ----
  BaseObject* GetFirstObject() const;
  // Inserts under parent (top level when null) after pred (first when null). With checknames
  // a name that another object of the document already has gets ".1", ".2", ... appended.
  void InsertObject(BaseObject* object, BaseObject* parent, BaseObject* pred, Bool checknames = false);
  BaseObject* SearchObject(const String& name) const;
  BaseObject* GetActiveObject() const;
  void SetActiveObject(BaseObject* object, Int32 mode = 0);

  // ---- Materials and layers ----
  BaseMaterial* GetFirstMaterial() const;
  void InsertMaterial(BaseMaterial* material, BaseMaterial* pred = nullptr, Bool checknames = false);
  BaseMaterial* SearchMaterial(const String& name) const;
  GeListHead* GetLayerObjectRoot();
  LayerObject* GetFirstLayer() const;

  // ---- Name and path ----
  Filename GetDocumentName() const { return documentName_; }
  void SetDocumentName(const Filename& name) { documentName_ = name; }
  Filename GetDocumentPath() const { return documentPath_; }
  void SetDocumentPath(const Filename& path) { documentPath_ = path; }

  // ---- Undo: groups of steps that DoUndo reverts and DoRedo applies again ----
  // NEWOBJ is recorded after the node was inserted, DELETEOBJ and CHANGE before the node is
  // removed or changed. Steps outside an open group are refused (false).
  Bool StartUndo();
  Bool EndUndo();
  Bool AddUndo(UNDOTYPE type, void* node, Bool allowFromThread = false);
  Bool DoUndo(Bool multiple = false);
  Bool DoRedo();
  Bool IsUndoGroupOpen() const;
  Int32 GetUndoGroupCount() const;
  // Drops the newest undo group (lastEntryOnly) or every group, without undoing anything;
  // the groups undone before go too, since they no longer follow the history.
  void FlushUndoBuffer(Bool lastEntryOnly = false);

  // ---- Settings ----
  // The settings container of the kind (DOCUMENTSETTINGS); null for a kind the document
  // does not keep. DOCUMENT holds the unit scale under DOCUMENT_DOCUNIT.
  BaseContainer* GetSettingsInstance(Int32 kind);

  // ---- Views ----
  BaseDraw* GetActiveBaseDraw() const { return view_; }
  void ForceCreateBaseDraw();

protected:
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend struct host::detail::NodeAccess;
  BaseDocument();
  struct Impl;
  Impl* impl_ = nullptr;
  Filename documentName_;
  Filename documentPath_;
  BaseDraw* view_ = nullptr;
};

// ---- The host's document list ----
BaseDocument* GetActiveDocument();
BaseDocument* GetFirstDocument();
void SetActiveDocument(BaseDocument* document);
void InsertBaseDocument(BaseDocument* document);
// Removes the document from the list and frees it; the next document becomes active.
void KillDocument(BaseDocument*& document);
