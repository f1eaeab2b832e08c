// The document model's own access to the private state of nodes, lists and documents,
// shared by its source files (baselist, baseobject, basedocument, material, tags, undo,
// document_json, modeling) and by GeData's links. Never included by the plug-in.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "c4d_basedocument.h"
#include "c4d_memory.h"
#include "c4d_plugin.h"
#include "c4d_tags.h"

namespace host::detail
{
class UndoHistory;

// ---- Node identity ----
// Every BaseList2D gets an identity number when it is made; the number dies with the node
// and is never handed out again. Links (GeData, layers, view cameras) and undo steps keep
// identities instead of pointers, so a freed node reads as gone instead of dangling, and a
// node that undo brings back as a copy takes over the identity of the node it replaces.
UInt64 IdentityOf(const BaseList2D* node);   // 0 for null or a node that does not live
BaseList2D* NodeOfIdentity(UInt64 identity);  // null when no living node has it
Bool IsLiveNode(const void* node);
// The node takes over an identity whose node no longer lives; false (nothing changed)
// when another living node holds it.
Bool TakeOverIdentity(BaseList2D* node, UInt64 identity);
// Two living nodes exchange their identities.
void ExchangeIdentities(BaseList2D* a, BaseList2D* b);

// ---- Trees ----
// The next node after `node` in pre-order within the subtree of `root` (root itself
// included as the first node); null at the end. With root null the walk continues through
// the following top-level siblings.
GeListNode* NextInSubtree(const GeListNode* node, const GeListNode* root);
// Frees a node that is no longer linked anywhere, with its subtree.
void DestroyNode(GeListNode* node);
// Frees the node (if any) and clears the pointer.
template <typename Node>
void DestroyAndClear(Node*& node)
{
  if (!node)
    return;
  DestroyNode(node);
  node = nullptr;
}
// True when target lies in the subtree of node (node itself included); false for null.
Bool Contains(const GeListNode* node, const GeListNode* target);

struct NodeAccess
{
  static UInt64& Identity(BaseList2D* node) { return node->identity_; }
  static UInt64 Identity(const BaseList2D* node) { return node->identity_; }
  // Constructs a node (or other model object) with a non-public constructor on the host
  // allocator; null when out of memory. A constructor that throws (std::bad_alloc from the
  // node registry) gives its block back before the exception goes on.
  template <typename T, typename... Args>
  static T* New(Args&&... args)
  {
    void* block = HostAlloc(Int(sizeof(T)), false);
    if (!block)
      return nullptr;
    try
    {
      return new (block) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
      HostFree(block);
      throw;
    }
  }

  static GeListHead* HeadOf(const GeListNode* node) { return node->head_; }
  // Links an unlinked node between pred and next (either may be null), under up or, when up
  // is null, at the top of head (or nowhere when both are null).
  static void Link(GeListNode* node, GeListNode* up, GeListHead* head, GeListNode* pred, GeListNode* next);
  static GeListNode* OwnerOf(const GeListHead* head) { return head->owner_; }
  static void SetOwner(GeListHead* head, GeListNode* owner) { head->owner_ = owner; }
  static void SetNodeData(GeListNode* node, NodeData* data) { node->nodeData_ = data; }
  static void CountUpdate(GeListNode* node) { ++node->updates_; }

  static GeListHead& TagsOf(BaseObject* object) { return object->tags_; }
  static const GeListHead& TagsOf(const BaseObject* object) { return object->tags_; }
  static Int32 BitsOf(const BaseList2D* node) { return node->bits_; }
  static void SetBits(BaseList2D* node, Int32 bits) { node->bits_ = bits; }

  // Exchanges what a node is apart from its place, its children and its identity: name,
  // container, bits, layer, plug-in data, shaders; for objects position, rotation, scale
  // and tags; for polygon objects the geometry; for views the camera. Both nodes must be
  // of the same type.
  static void ExchangeOwnState(BaseList2D* a, BaseList2D* b);
  // Exchanges the whole content of two lists (their nodes follow into the other list).
  static void ExchangeLists(GeListHead& a, GeListHead& b);
  // Re-links the children of parent in this order (every child exactly once).
  static void RelinkChildren(GeListNode* parent, const std::vector<GeListNode*>& order);

  static BaseDocument::Impl* ImplOf(const BaseDocument* document) { return document->impl_; }

  // The node's shader list, or null while it has none.
  static GeListHead* ShadersOf(const BaseList2D* node) { return node->shaders_; }
  // The node's shader list, made on first use; null when out of memory.
  static GeListHead* EnsureShaders(BaseList2D* node);

  // Hands the object the given point and polygon arrays (host allocator blocks) and gives
  // back its old ones through the same arguments. Never allocates, so a modeling command can
  // build its result first and then commit it without a failure point.
  static void ExchangeGeometry(PolygonObject* object, Vector*& points, Int32& pointCount, CPolygon*& polygons,
                               Int32& polygonCount)
  {
    std::swap(object->points_, points);
    std::swap(object->pointCount_, pointCount);
    std::swap(object->polygons_, polygons);
    std::swap(object->polygonCount_, polygonCount);
  }
};
}  // namespace host::detail

namespace host::detail
{
// ---- Host state of built-in node types ----
// State that a built-in node type needs but its public class has no room for (a UVW tag's
// coordinates, a material's channel views). It hangs where a plug-in node keeps its plug-in
// data, so it is freed with the node and undo's change steps exchange it with the rest of
// the node's state (materials excepted: their channel views stay with their material).
class HostNodeState : public NodeData
{
};

// ---- Shaders (material.cpp) ----
// Appends copies of the source's shaders (with their children and own shaders) to the
// target's shader list; false when out of memory (what was copied stays with the target).
Bool CloneShaders(const BaseList2D* source, BaseList2D* target, COPYFLAGS flags);
// The node whose list the node is in: its parent, or the owner of its list head (the object
// of a tag, the node of a shader); null at the top of a document's list.
GeListNode* OwnerOfNode(const GeListNode* node);
// Forgets the count of material preview updates (host::Reset).
void ResetMaterialUpdates();

// ---- Built-in tags (tags.cpp) ----
// A new texture, UVW (no polygons) or phong tag; null for another type or when out of memory.
BaseTag* NewBuiltInTag(Int32 type);
// Copies what a built-in tag keeps outside its container (UVW coordinates) into a tag of the
// same type; false when out of memory.
Bool CopyBuiltInTagState(const BaseTag* source, BaseTag* target);
// Writes an entry made only of values read from the same tag (the modeling commands move and
// combine a tag's own entries): the tag holds such values as they are, so the write needs no
// check and no widening.
void PutUvwOfSameTag(UVWTag* tag, Int32 index, const UVWStruct& entry);
// Gives every UVW tag of the object `count` entries (kept entries stay, new ones are zero).
// All or nothing: false, every tag unchanged, when out of memory.
Bool ResizeUvwTags(BaseObject* object, Int32 count);
}  // namespace host::detail

// What a document owns besides its own node state.
struct BaseDocument::Impl
{
  explicit Impl(BaseDocument* document) : objects(document), materials(document), layers(document)
  {
    documentSettings.SetData(DOCUMENT_DOCUNIT, GeData(UnitScaleData()));
  }
  GeListHead objects;
  GeListHead materials;
  GeListHead layers;
  host::detail::UndoHistory* undo = nullptr;  // made on the first undo group
  BaseContainer documentSettings;  // DOCUMENTSETTINGS::DOCUMENT
};

namespace host::detail
{
// Undo history of a document (undo.cpp).
void DestroyUndoHistory(UndoHistory* history);
}  // namespace host::detail
