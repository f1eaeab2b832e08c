// Documents with their objects, materials, layers and view; layers and views themselves
// (materials live in material.cpp); the host's list of open documents.
//
// The host always has a document: the first request to the document list after a reset
// (or after the last document was killed) makes an empty active document "Untitled N".
#include <string>
#include <unordered_set>

#include "host_internal.h"
#include "node_access.h"

using host::detail::NodeAccess;

namespace
{
constexpr Int32 kSelectionNew = 0;
constexpr Int32 kSelectionAdd = 1;
constexpr Int32 kSelectionSub = 2;


// Every name used by the nodes of the list and their subtrees.
std::unordered_set<std::string> NamesInList(const GeListHead& list)
{
  std::unordered_set<std::string> names;
  for (GeListNode* node = list.GetFirst(); node; node = host::detail::NextInSubtree(node, nullptr))
    names.insert(static_cast<BaseList2D*>(node)->GetName().ToUtf8());
  return names;
}

// The name itself when the list does not use it yet, else the name with the first free
// ".1", ".2", ... appended.
String FreeName(const GeListHead& list, const String& name)
{
  const std::unordered_set<std::string> used = NamesInList(list);
  if (used.count(name.ToUtf8()) == 0)
    return name;
  for (Int64 number = 1;; ++number)
  {
    String candidate = name + "." + String::IntToString(number);
    if (used.count(candidate.ToUtf8()) == 0)
      return candidate;
  }
}

// ---- The host's document list ----
struct DocumentList
{
  GeListHead documents{nullptr};
  BaseDocument* active = nullptr;
  Int32 untitledCount = 0;
};

// Never destroyed: documents are freed explicitly (KillDocument, host::Reset).
DocumentList& Documents()
{
  static auto* list = new DocumentList;
  return *list;
}

Bool IsListed(const BaseDocument* document)
{
  return document && NodeAccess::HeadOf(document) == &Documents().documents;
}

// Makes the empty "Untitled N" document when the list is empty, and an active document
// when none is.
void EnsureDocument()
{
  DocumentList& list = Documents();
  if (!list.documents.GetFirst())
  {
    // The name first: a lack of memory (std::bad_alloc) then leaves no document unlisted.
    const Filename name(String("Untitled ") + String::IntToString(list.untitledCount + 1));
    BaseDocument* document = BaseDocument::Alloc();
    if (!document)
      return;
    list.documents.InsertLast(document);
    ++list.untitledCount;
    document->SetDocumentName(name);
    list.active = document;
  }
  if (!list.active)
    list.active = static_cast<BaseDocument*>(list.documents.GetFirst());
}

// A document that is going away stops being the active one; its neighbour takes over.
void ForgetDocument(const BaseDocument* document)
{
  DocumentList& list = Documents();
  if (list.active != document)
    return;
  GeListNode* neighbour = IsListed(document) ? (document->GeListNode::GetNext() ? document->GeListNode::GetNext()
                                                                               : document->GeListNode::GetPred())
                                             : nullptr;
  list.active = static_cast<BaseDocument*>(neighbour);
}
}  // namespace

// ---- LayerObject ----

LayerObject* LayerObject::Alloc()
{
  return NodeAccess::New<LayerObject>();
}

void LayerObject::Free(LayerObject*& layer)
{
  if (layer)
    layer->Remove();
  host::detail::DestroyAndClear(layer);
}

C4DAtom* LayerObject::CloneNode(COPYFLAGS flags) const
{
  LayerObject* copy = Alloc();
  if (copy)
    CopyBaseTo(copy, flags);
  return copy;
}

// ---- BaseDraw ----

BaseObject* BaseDraw::GetSceneCamera(const BaseDocument*) const
{
  return dynamic_cast<BaseObject*>(host::detail::NodeOfIdentity(cameraLink_));
}

void BaseDraw::SetSceneCamera(BaseObject* camera)
{
  cameraLink_ = host::detail::IdentityOf(camera);
}

C4DAtom* BaseDraw::CloneNode(COPYFLAGS flags) const
{
  BaseDraw* copy = NodeAccess::New<BaseDraw>();
  if (!copy)
    return nullptr;
  CopyBaseTo(copy, flags);
  copy->cameraLink_ = cameraLink_;
  return copy;
}

// ---- BaseDocument ----

BaseDocument::BaseDocument() : BaseList2D(Tbasedocument) {}

BaseDocument* BaseDocument::Alloc()
{
  BaseDocument* document = NodeAccess::New<BaseDocument>();
  if (!document)
    return nullptr;
  try
  {
    document->impl_ = NewObj<Impl>(document);
  }
  catch (...)
  {
    // Its parts' construction threw (std::bad_alloc): the document goes before the exception goes on.
    host::detail::DestroyAndClear(document);
    throw;
  }
  if (!document->impl_)
    host::detail::DestroyAndClear(document);
  return document;
}

void BaseDocument::Free(BaseDocument*& document)
{
  host::detail::DestroyAndClear(document);
}

// The undo history goes first: it may hold nodes that refer to the document's layers.
BaseDocument::~BaseDocument()
{
  ForgetDocument(this);
  if (impl_)
    host::detail::DestroyUndoHistory(impl_->undo);
  DeleteObj(impl_);
  host::detail::DestroyAndClear(view_);
}

BaseDocument* BaseDocument::GetNext() const
{
  return IsListed(this) ? static_cast<BaseDocument*>(GeListNode::GetNext()) : nullptr;
}

// Documents cannot be copied in this host.
C4DAtom* BaseDocument::CloneNode(COPYFLAGS) const
{
  return nullptr;
}

BaseObject* BaseDocument::GetFirstObject() const
{
  return static_cast<BaseObject*>(impl_->objects.GetFirst());
}

void BaseDocument::InsertObject(BaseObject* object, BaseObject* parent, BaseObject* pred, Bool checknames)
{
  if (!object || host::detail::Contains(object, pred) || host::detail::Contains(object, parent))
    return;
  if (checknames)
  {
    object->Remove();
    object->SetName(FreeName(impl_->objects, object->GetName()));
  }
  if (pred)
    object->InsertAfter(pred);
  else if (parent)
    object->InsertUnder(parent);
  else
    impl_->objects.InsertFirst(object);
}

BaseObject* BaseDocument::SearchObject(const String& name) const
{
  for (GeListNode* node = impl_->objects.GetFirst(); node; node = host::detail::NextInSubtree(node, nullptr))
  {
    if (static_cast<BaseObject*>(node)->GetName() == name)
      return static_cast<BaseObject*>(node);
  }
  return nullptr;
}

BaseObject* BaseDocument::GetActiveObject() const
{
  for (GeListNode* node = impl_->objects.GetFirst(); node; node = host::detail::NextInSubtree(node, nullptr))
  {
    if (static_cast<BaseObject*>(node)->GetBit(BIT_ACTIVE))
      return static_cast<BaseObject*>(node);
  }
  return nullptr;
}

// Modes: 0 makes the object the only selected one, 1 adds it, 2 removes it.
void BaseDocument::SetActiveObject(BaseObject* object, Int32 mode)
{
  if (mode == kSelectionNew)
  {
    for (GeListNode* node = impl_->objects.GetFirst(); node; node = host::detail::NextInSubtree(node, nullptr))
      static_cast<BaseObject*>(node)->DelBit(BIT_ACTIVE);
  }
  if (!object)
    return;
  if (mode == kSelectionSub)
    object->DelBit(BIT_ACTIVE);
  else if (mode == kSelectionNew || mode == kSelectionAdd)
    object->SetBit(BIT_ACTIVE);
}

BaseMaterial* BaseDocument::GetFirstMaterial() const
{
  return static_cast<BaseMaterial*>(impl_->materials.GetFirst());
}

void BaseDocument::InsertMaterial(BaseMaterial* material, BaseMaterial* pred, Bool checknames)
{
  if (!material || material == pred)
    return;
  if (checknames)
  {
    material->Remove();
    material->SetName(FreeName(impl_->materials, material->GetName()));
  }
  if (pred && NodeAccess::HeadOf(pred) == &impl_->materials)
    material->InsertAfter(pred);
  else
    impl_->materials.InsertFirst(material);
}

BaseMaterial* BaseDocument::SearchMaterial(const String& name) const
{
  for (BaseMaterial* material = GetFirstMaterial(); material; material = material->GetNext())
  {
    if (material->GetName() == name)
      return material;
  }
  return nullptr;
}

GeListHead* BaseDocument::GetLayerObjectRoot()
{
  return &impl_->layers;
}

LayerObject* BaseDocument::GetFirstLayer() const
{
  return static_cast<LayerObject*>(impl_->layers.GetFirst());
}

BaseContainer* BaseDocument::GetSettingsInstance(Int32 kind)
{
  if (kind != DOCUMENTSETTINGS::DOCUMENT || !impl_)
    return nullptr;
  return &impl_->documentSettings;
}

void BaseDocument::ForceCreateBaseDraw()
{
  if (!view_)
    view_ = NodeAccess::New<BaseDraw>();
}

// ---- The host's document list ----

// The list and its first document are made on a call's first use: a list that cannot be made
// for want of memory answers no document, with the host's out-of-memory error.
BaseDocument* GetActiveDocument()
{
  return host::detail::AnswerOutOfMemory<BaseDocument*>(nullptr, [] {
    EnsureDocument();
    return Documents().active;
  });
}

BaseDocument* GetFirstDocument()
{
  return host::detail::AnswerOutOfMemory<BaseDocument*>(nullptr, [] {
    EnsureDocument();
    return static_cast<BaseDocument*>(Documents().documents.GetFirst());
  });
}

void SetActiveDocument(BaseDocument* document)
{
  if (IsListed(document))
    Documents().active = document;
}

void InsertBaseDocument(BaseDocument* document)
{
  if (!document || IsListed(document))
    return;
  EnsureDocument();
  Documents().documents.InsertLast(document);
}

// When the last document goes, the next request to the list makes a new empty one.
void KillDocument(BaseDocument*& document)
{
  host::detail::DestroyAndClear(document);
}

namespace host::detail
{
void ResetDocuments()
{
  DocumentList& list = Documents();
  while (GeListNode* document = list.documents.GetFirst())
  {
    document->Remove();
    DestroyNode(document);
  }
  list.active = nullptr;
  list.untitledCount = 0;
  ResetMaterialUpdates();
}
}  // namespace host::detail
