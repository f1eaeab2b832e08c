// Atoms, list nodes, list heads and named nodes: the tree every document is made of.
// A clone copies a node with its shaders (material.cpp keeps the shader lists).
//
// Nodes are doubly linked among their siblings and know their parent (up), first and last
// child, and, at the top level of a list, the list head. Every insert unlinks the node from
// where it is first. Freeing a node frees its subtree leaf by leaf, without recursion, so
// trees of any depth or width are freed in linear time.
#include <unordered_map>
#include <vector>

#include "c4d_material.h"
#include "c4d_plugin.h"
#include "host_internal.h"
#include "node_access.h"
#include "pointer_set.h"

using host::detail::NodeAccess;

namespace
{
// ---- Node identities ----
// Living nodes, and the node of every identity ever handed out (null once it died). An
// identity is the node's index in `nodes`, so finding a node by identity needs no hashing.
struct IdentityRegistry
{
  host::detail::PointerSet live;
  std::vector<BaseList2D*> nodes{nullptr};  // identity 0 is nobody
};

// Never destroyed: nodes may outlive every other static of the process.
IdentityRegistry& Identities()
{
  static auto* registry = new IdentityRegistry;
  return *registry;
}

// Registers the node in both lists or, when one cannot grow (std::bad_alloc), in neither.
void RegisterNode(BaseList2D* node)
{
  IdentityRegistry& registry = Identities();
  registry.nodes.push_back(node);
  try
  {
    registry.live.Insert(node);
  }
  catch (...)
  {
    registry.nodes.pop_back();
    throw;
  }
  NodeAccess::Identity(node) = UInt64(registry.nodes.size() - 1);
}

void UnregisterNode(BaseList2D* node)
{
  IdentityRegistry& registry = Identities();
  if (!registry.live.Erase(node))
    return;
  registry.nodes[NodeAccess::Identity(node)] = nullptr;
}

void FreeNodeData(GeListNode* node)
{
  NodeData* data = node->GetNodeData();
  if (!data)
    return;
  data->Free(node);
  NodeAccess::SetNodeData(node, nullptr);
  DeleteObj(data);
}

// ---- Clones ----
// Tags and shaders are copied by clones of their own inside the clone of their node; only
// the outermost clone re-links the copy's links to copied shaders, once for everything.
thread_local Int32 cloneDepth = 0;
thread_local Bool shadersCloned = false;

class CloneScope
{
public:
  CloneScope()
  {
    if (cloneDepth++ == 0)
      shadersCloned = false;
  }
  ~CloneScope() { --cloneDepth; }
  CloneScope(const CloneScope&) = delete;
  CloneScope& operator=(const CloneScope&) = delete;
  Bool IsOutermost() const { return cloneDepth == 1; }
};

// Appends copies of the source's subtree under its copy; false, copy freed, when a node
// cannot be copied.
template <typename CopyOne>
Bool CopySubtree(const GeListNode* source, GeListNode* copy, CopyOne copyOne)
{
  const GeListNode* from = source;
  GeListNode* to = copy;
  while (true)
  {
    const GeListNode* next = host::detail::NextInSubtree(from, source);
    if (!next)
      return true;
    // Where the copy of `next` goes: under `to` when next is its first child, else after
    // the copy of next's predecessor, which is `to` or one of its ancestors.
    GeListNode* anchor = to;
    if (next != from->GetDown())
    {
      for (const GeListNode* up = from; up != next->GetPred(); up = up->GetUp())
        anchor = anchor->GetUp();
    }
    auto* nextCopy = dynamic_cast<GeListNode*>(copyOne(next));
    if (!nextCopy)
    {
      host::detail::DestroyNode(copy);
      return false;
    }
    if (next == from->GetDown())
      nextCopy->InsertUnderLast(anchor);
    else
      nextCopy->InsertAfter(anchor);
    from = next;
    to = nextCopy;
  }
}

// The root and everything a clone of it copies (children unless withChildren is false,
// tags, shaders with their children and shaders), in an order that depends only on the
// structure, so that a source and its copy list corresponding nodes at equal positions.
template <typename Node>
std::vector<Node*> ClonedNodes(Node* root, Bool withChildren)
{
  std::vector<Node*> nodes{root};
  for (size_t index = 0; index < nodes.size(); ++index)
  {
    Node* node = nodes[index];
    if (node != root || withChildren)
    {
      for (GeListNode* child = node->GetDown(); child; child = child->GetNext())
        nodes.push_back(static_cast<Node*>(child));
    }
    if (auto* object = dynamic_cast<const BaseObject*>(node))
    {
      for (BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
        nodes.push_back(tag);
    }
    for (BaseShader* shader = node->GetFirstShader(); shader; shader = shader->GetNext())
      nodes.push_back(shader);
  }
  return nodes;
}

// Replaces links to the map's keys, also inside sub-containers.
void RelinkContainer(BaseContainer& container, const std::unordered_map<const BaseList2D*, BaseList2D*>& copies)
{
  std::vector<BaseContainer*> pending{&container};
  while (!pending.empty())
  {
    BaseContainer* current = pending.back();
    pending.pop_back();
    for (Int32 index = 0; index < current->GetCount(); ++index)
    {
      // The container is the copy's own, so its entries may be changed in place.
      auto* value = const_cast<GeData*>(current->GetIndexData(index));
      if (value->GetType() == DA_CONTAINER)
        pending.push_back(const_cast<BaseContainer*>(value->GetContainer()));
      if (value->GetType() != DA_ALIASLINK)
        continue;
      auto found = copies.find(value->GetLink());
      if (found != copies.end())
        *value = GeData(found->second);
    }
  }
}

void RelinkClonedShaders(const BaseList2D* source, BaseList2D* copy, Bool withChildren)
{
  const std::vector<const BaseList2D*> originals = ClonedNodes(source, withChildren);
  const std::vector<BaseList2D*> copies = ClonedNodes(copy, withChildren);
  if (originals.size() != copies.size())
    return;
  std::unordered_map<const BaseList2D*, BaseList2D*> copyOfShader;
  for (size_t index = 0; index < originals.size(); ++index)
  {
    if (dynamic_cast<const BaseShader*>(originals[index]))
      copyOfShader.emplace(originals[index], copies[index]);
  }
  for (BaseList2D* node : copies)
    RelinkContainer(*node->GetDataInstance(), copyOfShader);
}
}  // namespace

// ---- Identities, traversal, destruction ----

namespace host::detail
{
UInt64 IdentityOf(const BaseList2D* node)
{
  return IsLiveNode(node) ? NodeAccess::Identity(node) : 0;
}

BaseList2D* NodeOfIdentity(UInt64 identity)
{
  const auto& nodes = Identities().nodes;
  return identity < nodes.size() ? nodes[identity] : nullptr;
}

Bool IsLiveNode(const void* node)
{
  return Identities().live.Contains(static_cast<const GeListNode*>(node));
}

Bool TakeOverIdentity(BaseList2D* node, UInt64 identity)
{
  IdentityRegistry& registry = Identities();
  BaseList2D* holder = NodeOfIdentity(identity);
  if (holder == node && node)
    return true;
  if (holder || identity == 0 || identity >= registry.nodes.size() || !IsLiveNode(node))
    return false;
  registry.nodes[NodeAccess::Identity(node)] = nullptr;
  NodeAccess::Identity(node) = identity;
  registry.nodes[identity] = node;
  return true;
}

void ExchangeIdentities(BaseList2D* a, BaseList2D* b)
{
  if (a == b || !IsLiveNode(a) || !IsLiveNode(b))
    return;
  IdentityRegistry& registry = Identities();
  std::swap(NodeAccess::Identity(a), NodeAccess::Identity(b));
  registry.nodes[NodeAccess::Identity(a)] = a;
  registry.nodes[NodeAccess::Identity(b)] = b;
}

GeListNode* NextInSubtree(const GeListNode* node, const GeListNode* root)
{
  if (node->GetDown())
    return node->GetDown();
  for (; node && node != root; node = node->GetUp())
  {
    if (node->GetNext())
      return node->GetNext();
  }
  return nullptr;
}

void DestroyNode(GeListNode* node)
{
  DeleteObj(node);
}

// A node without children contains only itself, which keeps inserting leaves O(1).
Bool Contains(const GeListNode* node, const GeListNode* target)
{
  if (!target)
    return false;
  if (target == node)
    return true;
  if (!node->GetDown())
    return false;
  for (const GeListNode* up = target->GetUp(); up; up = up->GetUp())
  {
    if (up == node)
      return true;
  }
  return false;
}

void NodeAccess::ExchangeLists(GeListHead& a, GeListHead& b)
{
  std::swap(a.first_, b.first_);
  std::swap(a.last_, b.last_);
  for (GeListNode* node = a.first_; node; node = node->next_)
    node->head_ = &a;
  for (GeListNode* node = b.first_; node; node = node->next_)
    node->head_ = &b;
}

void NodeAccess::RelinkChildren(GeListNode* parent, const std::vector<GeListNode*>& order)
{
  GeListNode* pred = nullptr;
  for (GeListNode* child : order)
  {
    child->up_ = parent;
    child->head_ = nullptr;
    child->pred_ = pred;
    if (pred)
      pred->next_ = child;
    pred = child;
  }
  if (pred)
    pred->next_ = nullptr;
  parent->down_ = order.empty() ? nullptr : order.front();
  parent->downLast_ = pred;
}

void NodeAccess::ExchangeOwnState(BaseList2D* a, BaseList2D* b)
{
  std::swap(a->name_, b->name_);
  std::swap(a->data_, b->data_);
  std::swap(a->bits_, b->bits_);
  std::swap(a->layer_, b->layer_);
  std::swap(a->shaders_, b->shaders_);
  if (a->shaders_)
    a->shaders_->owner_ = a;
  if (b->shaders_)
    b->shaders_->owner_ = b;
  // A material's channel views belong to the material, whatever container it holds.
  if (!dynamic_cast<BaseMaterial*>(a))
    std::swap(a->nodeData_, b->nodeData_);
  auto* objectA = dynamic_cast<BaseObject*>(a);
  auto* objectB = dynamic_cast<BaseObject*>(b);
  if (objectA && objectB)
  {
    std::swap(objectA->position_, objectB->position_);
    std::swap(objectA->rotation_, objectB->rotation_);
    std::swap(objectA->scale_, objectB->scale_);
    ExchangeLists(objectA->tags_, objectB->tags_);
  }
  auto* polygonsA = dynamic_cast<PolygonObject*>(a);
  auto* polygonsB = dynamic_cast<PolygonObject*>(b);
  if (polygonsA && polygonsB)
  {
    std::swap(polygonsA->points_, polygonsB->points_);
    std::swap(polygonsA->polygons_, polygonsB->polygons_);
    std::swap(polygonsA->pointCount_, polygonsB->pointCount_);
    std::swap(polygonsA->polygonCount_, polygonsB->polygonCount_);
  }
  auto* drawA = dynamic_cast<BaseDraw*>(a);
  auto* drawB = dynamic_cast<BaseDraw*>(b);
  if (drawA && drawB)
    std::swap(drawA->cameraLink_, drawB->cameraLink_);
}
}  // namespace host::detail

// ---- C4DAtom ----

Bool C4DAtom::GetParameter(const DescID&, GeData& value, DESCFLAGS_GET)
{
  value.SetNil();
  return false;
}

Bool C4DAtom::SetParameter(const DescID&, const GeData&, DESCFLAGS_SET)
{
  return false;
}

// Each node copies its own state (CloneNode) and its shaders; the hierarchy is copied here
// by walking the source in pre-order and appending every copy under the copy of its parent.
// Links of the copy to shaders that were copied with it then point to those copies, so a
// copied material keeps its own shader tree.
C4DAtom* C4DAtom::GetClone(COPYFLAGS flags) const
{
  CloneScope scope;
  auto copyOne = [flags](const C4DAtom* source) -> C4DAtom* {
    C4DAtom* copy = source->CloneNode(flags);
    const auto* from = dynamic_cast<const BaseList2D*>(source);
    auto* to = dynamic_cast<BaseList2D*>(copy);
    if (!from || !to || !from->GetFirstShader())
      return copy;
    shadersCloned = true;
    if (!host::detail::CloneShaders(from, to, flags))
      host::detail::DestroyAndClear(to);
    return to;
  };
  const Bool withChildren = (Int32(flags) & Int32(COPYFLAGS::NO_HIERARCHY)) == 0;
  C4DAtom* rootCopy = copyOne(this);
  const auto* source = dynamic_cast<const BaseList2D*>(this);
  auto* copy = dynamic_cast<BaseList2D*>(rootCopy);
  if (!source || !copy)
    return rootCopy;
  if (withChildren && !CopySubtree(source, copy, copyOne))
    return nullptr;
  if (scope.IsOutermost() && shadersCloned)
    RelinkClonedShaders(source, copy, withChildren);
  return copy;
}

// ---- GeListNode ----

GeListNode::~GeListNode()
{
  FreeChildren();
  Remove();
}

// Descends to a leaf, frees it and continues from its parent: every node is visited a
// constant number of times and no call nests deeper than one node.
void GeListNode::FreeChildren()
{
  GeListNode* node = this;
  while (true)
  {
    if (node->down_)
    {
      node = node->down_;
      continue;
    }
    if (node == this)
      return;
    GeListNode* parent = node->up_;
    node->Remove();
    host::detail::DestroyNode(node);
    node = parent;
  }
}

GeListNode* GeListNode::GetDownLast() const
{
  return downLast_;
}

void GeListNode::Remove()
{
  if (pred_)
    pred_->next_ = next_;
  else if (up_)
    up_->down_ = next_;
  else if (head_)
    head_->first_ = next_;
  if (next_)
    next_->pred_ = pred_;
  else if (up_)
    up_->downLast_ = pred_;
  else if (head_)
    head_->last_ = pred_;
  next_ = nullptr;
  pred_ = nullptr;
  up_ = nullptr;
  head_ = nullptr;
}

void GeListNode::InsertBefore(GeListNode* sibling)
{
  if (!sibling || host::detail::Contains(this, sibling))
    return;
  Remove();
  NodeAccess::Link(this, sibling->up_, sibling->head_, sibling->pred_, sibling);
}

void GeListNode::InsertAfter(GeListNode* sibling)
{
  if (!sibling || host::detail::Contains(this, sibling))
    return;
  Remove();
  NodeAccess::Link(this, sibling->up_, sibling->head_, sibling, sibling->next_);
}

void GeListNode::InsertUnder(GeListNode* parent)
{
  if (!parent || host::detail::Contains(this, parent))
    return;
  Remove();
  NodeAccess::Link(this, parent, nullptr, nullptr, parent->down_);
}

void GeListNode::InsertUnderLast(GeListNode* parent)
{
  if (!parent || host::detail::Contains(this, parent))
    return;
  Remove();
  NodeAccess::Link(this, parent, nullptr, parent->downLast_, nullptr);
}

BaseDocument* GeListNode::GetDocument() const
{
  const GeListNode* top = this;
  while (top->up_)
    top = top->up_;
  if (top->GetType() == Tbasedocument && !top->up_ && dynamic_cast<const BaseDocument*>(top))
    return const_cast<BaseDocument*>(static_cast<const BaseDocument*>(top));
  if (!top->head_)
    return nullptr;
  if (top->head_->document_)
    return top->head_->document_;
  return top->head_->owner_ ? top->head_->owner_->GetDocument() : nullptr;
}

Bool GeListNode::Message(Int32 type, void* data)
{
  if (type == MSG_UPDATE)
    ++updates_;
  return nodeData_ ? nodeData_->Message(this, type, data) : true;
}

// ---- GeListHead ----

Bool GeListHead::Message(Int32 type, void*)
{
  if (type == MSG_UPDATE)
    ++updates_;
  return true;
}

GeListHead::~GeListHead()
{
  while (first_)
  {
    GeListNode* node = first_;
    node->Remove();
    host::detail::DestroyNode(node);
  }
}

GeListNode* GeListHead::GetLast() const
{
  return last_;
}

void GeListHead::InsertFirst(GeListNode* node)
{
  if (!node || (owner_ && host::detail::Contains(node, owner_)))
    return;
  node->Remove();
  NodeAccess::Link(node, nullptr, this, nullptr, first_);
}

void GeListHead::InsertLast(GeListNode* node)
{
  if (!node || (owner_ && host::detail::Contains(node, owner_)))
    return;
  node->Remove();
  NodeAccess::Link(node, nullptr, this, last_, nullptr);
}

void host::detail::NodeAccess::Link(GeListNode* node, GeListNode* up, GeListHead* head, GeListNode* pred,
                                    GeListNode* next)
{
  node->up_ = up;
  node->head_ = up ? nullptr : head;
  node->pred_ = pred;
  node->next_ = next;
  if (pred)
    pred->next_ = node;
  else if (up)
    up->down_ = node;
  else if (head)
    head->first_ = node;
  if (next)
    next->pred_ = node;
  else if (up)
    up->downLast_ = node;
  else if (head)
    head->last_ = node;
}

// ---- BaseList2D ----

BaseList2D::BaseList2D(Int32 type) : GeListNode(type)
{
  RegisterNode(this);
}

BaseList2D::~BaseList2D()
{
  FreeNodeData(this);
  UnregisterNode(this);
  DeleteObj(shaders_);
}

void BaseList2D::SetData(const BaseContainer& data, Bool add)
{
  if (!add)
  {
    data_ = data;
    return;
  }
  for (Int32 index = 0; index < data.GetCount(); ++index)
    data_.SetData(data.GetIndexId(index), *data.GetIndexData(index));
}

LayerObject* BaseList2D::GetLayerObject() const
{
  BaseList2D* layer = host::detail::NodeOfIdentity(layer_);
  return layer && layer->GetType() == Olayer ? static_cast<LayerObject*>(layer) : nullptr;
}

Bool BaseList2D::SetLayerObject(LayerObject* layer)
{
  const UInt64 identity = host::detail::IdentityOf(layer);
  if (layer && identity == 0)
    return false;
  layer_ = identity;
  return true;
}

Bool BaseList2D::GetParameter(const DescID& id, GeData& value, DESCFLAGS_GET)
{
  value.SetNil();
  if (id.GetDepth() < 1)
    return false;
  const Int32 parameter = id[0].id;
  if (const GeData* stored = data_.GetDataPointer(parameter))
  {
    value = *stored;
    return true;
  }
  if (host::detail::ParameterDefault(GetType(), parameter, value))
    return true;
  value.SetNil();
  return false;
}

// A value that cannot be kept for want of memory is not set: false, with the host's
// out-of-memory error.
Bool BaseList2D::SetParameter(const DescID& id, const GeData& value, DESCFLAGS_SET)
{
  if (id.GetDepth() < 1)
    return false;
  return host::detail::AnswerOutOfMemory(false, [&] {
    data_.SetData(id[0].id, value);
    return true;
  });
}

void BaseList2D::CopyBaseTo(BaseList2D* target, COPYFLAGS flags) const
{
  target->name_ = name_;
  target->data_ = data_;
  if ((Int32(flags) & Int32(COPYFLAGS::NO_BITS)) == 0)
    target->bits_ = bits_;
  target->layer_ = layer_;
}

C4DAtom* BaseList2D::CloneNode(COPYFLAGS flags) const
{
  BaseList2D* copy = NodeAccess::New<BaseList2D>(GetType());
  if (copy)
    CopyBaseTo(copy, flags);
  return copy;
}

// ---- Node bits ----

namespace
{
Bool ValidNBit(NBIT bit)
{
  return Int32(bit) > Int32(NBIT::NONE) && Int32(bit) < Int32(NBIT::MAX);
}
}  // namespace

Bool GeListNode::GetNBit(NBIT bit) const
{
  return ValidNBit(bit) && (nbits_ & (UInt32(1) << Int32(bit))) != 0;
}

Bool GeListNode::ChangeNBit(NBIT bit, NBITCONTROL mode)
{
  if (!ValidNBit(bit))
    return false;
  const UInt32 mask = UInt32(1) << Int32(bit);
  const UInt32 before = nbits_;
  switch (mode)
  {
    case NBITCONTROL::SET: nbits_ |= mask; break;
    case NBITCONTROL::CLEAR: nbits_ &= ~mask; break;
    case NBITCONTROL::TOGGLE: nbits_ ^= mask; break;
    default: return false;
  }
  return nbits_ != before;
}
