// Host nodes: atoms with parameters, list nodes in trees, and named nodes with a data
// container, layer and shaders.
#pragma once

#include <vector>

#include "c4d_basecontainer.h"

class BaseDocument;
class LayerObject;
class NodeData;
class BaseShader;
namespace host::detail
{
struct NodeAccess;  // the document model's own access to private node state
}

struct DescLevel
{
  Int32 id = 0;
  Int32 dtype = 0;
  Int32 creator = 0;
  DescLevel() = default;
  DescLevel(Int32 idIn, Int32 dtypeIn = 0, Int32 creatorIn = 0) : id(idIn), dtype(dtypeIn), creator(creatorIn) {}
  bool operator==(const DescLevel& other) const { return id == other.id; }
};

class DescID
{
public:
  DescID() = default;
  DescID(Int32 id) : levels_{DescLevel(id)} {}
  DescID(const DescLevel& level) : levels_{level} {}
  DescID(const DescLevel& a, const DescLevel& b) : levels_{a, b} {}
  Int32 GetDepth() const { return Int32(levels_.size()); }
  const DescLevel& operator[](Int32 index) const { return levels_[size_t(index)]; }
  bool operator==(const DescID& other) const { return levels_ == other.levels_; }

private:
  std::vector<DescLevel> levels_;
};

enum class DESCFLAGS_GET : Int32 { NONE = 0 };
enum class DESCFLAGS_SET : Int32 { NONE = 0 };
enum class COPYFLAGS : Int32 { NONE = 0, NO_HIERARCHY = 4, NO_BITS = 32 };
constexpr COPYFLAGS operator|(COPYFLAGS a, COPYFLAGS b) { return COPYFLAGS(Int32(a) | Int32(b)); }

// Node messages the plug-in sends.
constexpr Int32 MSG_UPDATE = 5;

// Bits of a node (BaseList2D::GetBit and friends).
constexpr Int32 BIT_ACTIVE = 2;

// Node bits (GeListNode::GetNBit, ChangeNBit): state that views keep on nodes, such as the
// selection of a row in a tree view.
enum class NBIT : Int32
{
  NONE = 0,
  TL1_FOLD = 1,
  TL2_FOLD = 2,
  TL3_FOLD = 3,
  TL4_FOLD = 4,
  TL1_SELECT = 5,
  TL2_SELECT = 6,
  TL3_SELECT = 7,
  TL4_SELECT = 8,
  MAX = 32,
};
enum class NBITCONTROL : Int32 { SET = 1, CLEAR = 2, TOGGLE = 3 };

class C4DAtom
{
public:
  explicit C4DAtom(Int32 type) : type_(type) {}
  virtual ~C4DAtom() = default;
  C4DAtom(const C4DAtom&) = delete;
  C4DAtom& operator=(const C4DAtom&) = delete;

  Int32 GetType() const { return type_; }
  Bool IsInstanceOf(Int32 type) const { return type_ == type; }

  // The first level of the id addresses the node's data container. A missing entry reads
  // as the description default of the node type (0 / empty when the type has none).
  virtual Bool GetParameter(const DescID& id, GeData& value, DESCFLAGS_GET flags = DESCFLAGS_GET::NONE);
  virtual Bool SetParameter(const DescID& id, const GeData& value, DESCFLAGS_SET flags = DESCFLAGS_SET::NONE);

  // A copy of the node (with its children unless NO_HIERARCHY); null when out of memory.
  C4DAtom* GetClone(COPYFLAGS flags) const;

protected:
  virtual C4DAtom* CloneNode(COPYFLAGS flags) const = 0;

private:
  Int32 type_;
};

// A node in a doubly linked tree: next/pred among siblings, up to the parent, down to the
// first child. Inserting as first child is O(1); freeing a node frees its subtree.
class GeListNode : public C4DAtom
{
public:
  using C4DAtom::C4DAtom;
  ~GeListNode() override;

  GeListNode* GetNext() const { return next_; }
  GeListNode* GetPred() const { return pred_; }
  GeListNode* GetUp() const { return up_; }
  GeListNode* GetDown() const { return down_; }
  GeListNode* GetDownLast() const;

  // Each removes the node from where it is first.
  void InsertBefore(GeListNode* sibling);
  void InsertAfter(GeListNode* sibling);
  void InsertUnder(GeListNode* parent);      // as first child
  void InsertUnderLast(GeListNode* parent);  // as last child
  void Remove();

  // The document the node is in (through its list head), or null.
  BaseDocument* GetDocument() const;
  // The plug-in data of a registered node type (plug-in tags, nodes, scene loaders), else null.
  NodeData* GetNodeData() const { return nodeData_; }
  template <typename T> T* GetNodeData() const { return static_cast<T*>(nodeData_); }
  // Sends a message to the node (and its plug-in data). MSG_UPDATE marks it changed.
  Bool Message(Int32 type, void* data = nullptr);
  Int32 GetUpdateCount() const { return updates_; }

  // The node bit; false for a bit outside NONE < bit < MAX.
  Bool GetNBit(NBIT bit) const;
  // Sets, clears or toggles the node bit; answers whether the bit changed (false for a bit
  // outside the range or an unknown mode).
  Bool ChangeNBit(NBIT bit, NBITCONTROL mode);

protected:
  friend class GeListHead;
  void SetNodeData(NodeData* data) { nodeData_ = data; }
  // Frees every child (used by destructors).
  void FreeChildren();

private:
  friend struct host::detail::NodeAccess;
  GeListNode* next_ = nullptr;
  GeListNode* pred_ = nullptr;
  GeListNode* up_ = nullptr;
  GeListNode* down_ = nullptr;
  GeListNode* downLast_ = nullptr;  // last child, for O(1) appends
  class GeListHead* head_ = nullptr;  // set on top-level nodes of a list
  NodeData* nodeData_ = nullptr;
  Int32 updates_ = 0;
  UInt32 nbits_ = 0;
};

// The anchor of a list of top-level nodes (a document's objects, materials, layers).
class GeListHead
{
public:
  explicit GeListHead(BaseDocument* document) : document_(document) {}
  ~GeListHead();
  GeListNode* GetFirst() const { return first_; }
  GeListNode* GetLast() const;
  void InsertFirst(GeListNode* node);
  void InsertLast(GeListNode* node);
  BaseDocument* GetDocument() const { return document_; }
  // Sends a message to the list itself, as the host's list heads take them. MSG_UPDATE marks
  // the list changed (a layer added to a document's layer list, for example).
  Bool Message(Int32 type, void* data = nullptr);
  Int32 GetUpdateCount() const { return updates_; }

private:
  friend class GeListNode;
  friend struct host::detail::NodeAccess;
  Int32 updates_ = 0;
  GeListNode* first_ = nullptr;
  GeListNode* last_ = nullptr;
  BaseDocument* document_;
  GeListNode* owner_ = nullptr;  // the node whose list this is (an object's tags), else null
};

// A node of a registered plug-in node type (RegisterNodePlugin) outside any document, with
// its plug-in data made by the registered allocator and initialised; null for a type that is
// not a registered node type, when out of memory, or when the plug-in's Init refuses.
class BaseList2D;
BaseList2D* AllocListNode(Int32 type);
// Removes the node from its tree and frees it with its children; the pointer becomes null.
void FreeListNode(BaseList2D*& node);

class BaseList2D : public GeListNode
{
public:
  explicit BaseList2D(Int32 type);
  ~BaseList2D() override;

  String GetName() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  BaseContainer* GetDataInstance() { return &data_; }
  const BaseContainer* GetDataInstance() const { return &data_; }
  BaseContainer GetData() const { return data_; }
  void SetData(const BaseContainer& data, Bool add = true);

  Bool GetBit(Int32 mask) const { return (bits_ & mask) != 0; }
  void SetBit(Int32 mask) { bits_ |= mask; }
  void DelBit(Int32 mask) { bits_ &= ~mask; }

  // The layer, or null when none is set or the layer no longer exists.
  LayerObject* GetLayerObject() const;
  Bool SetLayerObject(LayerObject* layer);

  // Shaders owned by the node (materials and shaders keep their shader trees here).
  BaseShader* GetFirstShader() const;
  // False, nothing changed, when the node's shader list cannot be made or the shader would
  // end up inside itself; a shader that was in no list then still belongs to the caller.
  [[nodiscard]] Bool InsertShader(BaseShader* shader, BaseShader* pred = nullptr);

  Bool GetParameter(const DescID& id, GeData& value, DESCFLAGS_GET flags = DESCFLAGS_GET::NONE) override;
  Bool SetParameter(const DescID& id, const GeData& value, DESCFLAGS_SET flags = DESCFLAGS_SET::NONE) override;

protected:
  // A plain named node of the same type with the same state (nodes without a class of their own).
  C4DAtom* CloneNode(COPYFLAGS flags) const override;
  // Copies name, data, bits, layer and shaders into a freshly made node of the same type.
  void CopyBaseTo(BaseList2D* target, COPYFLAGS flags) const;

private:
  friend struct host::detail::NodeAccess;
  String name_;
  BaseContainer data_;
  Int32 bits_ = 0;
  UInt64 layer_ = 0;  // identity of the layer (see GeData links); the document owns its layers
  GeListHead* shaders_ = nullptr;
  UInt64 identity_ = 0;  // the node's identity number (see GeData links)
};
