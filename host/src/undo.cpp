// Undo of a document: groups of steps that DoUndo reverts and DoRedo applies again.
//
// Steps name nodes by identity (node_access.h), never by pointer, so a step whose node was
// freed without a step of its own finds nothing and does nothing, and a node that undo
// brings back as a copy is found by every other step that names the original.
//
// NEWOBJ    recorded after the node was inserted. Undo takes it out of the document and
//           keeps it for redo; redo puts it back where it was.
// DELETEOBJ recorded before the caller removes and frees the node: the step keeps a copy of
//           the subtree and the place. Undo inserts the copy there, and every copied node
//           takes over the identity of its original; redo takes it out again.
// CHANGE    recorded before a change: the step keeps a copy of the node without children
//           (tags and geometry included), its place and the order of its children. Undo and
//           redo exchange the kept state with the node's current one. CHANGE_NOCHILDREN and
//           CHANGE_SMALL leave the order of the children alone.
// A place is the list (parent, object's tags, or the document's objects, materials or
// layers) with the neighbours before and after; a neighbour that is gone falls back to the
// other one, then to the start (no predecessor) or the end of the list.
#include <optional>
#include <unordered_set>
#include <utility>

#include "host_internal.h"
#include "node_access.h"

namespace host::detail
{
namespace
{
enum class ListKind { None, Child, Objects, Materials, Layers, Tags };

struct Place
{
  ListKind kind = ListKind::None;
  UInt64 parent = 0;  // Child: the parent node; Tags: the object
  UInt64 pred = 0;
  UInt64 next = 0;
};

UInt64 IdentityOfListNode(const GeListNode* node)
{
  return node ? IdentityOf(static_cast<const BaseList2D*>(node)) : 0;
}

Bool IsLinked(const GeListNode* node)
{
  return node->GetUp() || NodeAccess::HeadOf(node);
}

Place CapturePlace(BaseDocument* document, const GeListNode* node)
{
  Place place;
  place.pred = IdentityOfListNode(node->GetPred());
  place.next = IdentityOfListNode(node->GetNext());
  if (const GeListNode* up = node->GetUp())
  {
    place.kind = ListKind::Child;
    place.parent = IdentityOfListNode(up);
    return place;
  }
  const GeListHead* head = NodeAccess::HeadOf(node);
  auto* lists = NodeAccess::ImplOf(document);
  if (!head)
    return Place();
  if (head == &lists->objects)
    place.kind = ListKind::Objects;
  else if (head == &lists->materials)
    place.kind = ListKind::Materials;
  else if (head == &lists->layers)
    place.kind = ListKind::Layers;
  else if (const GeListNode* owner = NodeAccess::OwnerOf(head))
  {
    place.kind = ListKind::Tags;
    place.parent = IdentityOfListNode(owner);
  }
  else
    return Place();
  return place;
}

// The list a place names: a parent node, or a list head (with the node owning it, if any).
struct ListTarget
{
  GeListNode* up = nullptr;
  GeListHead* head = nullptr;
  GeListNode* owner = nullptr;
};

std::optional<ListTarget> ResolveList(BaseDocument* document, const Place& place)
{
  auto* lists = NodeAccess::ImplOf(document);
  switch (place.kind)
  {
    case ListKind::Child:
      if (BaseList2D* up = NodeOfIdentity(place.parent))
        return ListTarget{up, nullptr, nullptr};
      return std::nullopt;
    case ListKind::Tags:
      if (auto* object = dynamic_cast<BaseObject*>(NodeOfIdentity(place.parent)))
        return ListTarget{nullptr, &NodeAccess::TagsOf(object), object};
      return std::nullopt;
    case ListKind::Objects: return ListTarget{nullptr, &lists->objects, nullptr};
    case ListKind::Materials: return ListTarget{nullptr, &lists->materials, nullptr};
    case ListKind::Layers: return ListTarget{nullptr, &lists->layers, nullptr};
    case ListKind::None: break;
  }
  return std::nullopt;
}

Bool IsInList(const GeListNode* node, const ListTarget& target)
{
  if (target.up)
    return node->GetUp() == target.up;
  return !node->GetUp() && NodeAccess::HeadOf(node) == target.head;
}

// Links the node at the place; false, node untouched, when the list no longer exists or
// the node would end up inside itself.
Bool InsertAt(BaseDocument* document, GeListNode* node, const Place& place)
{
  const std::optional<ListTarget> target = ResolveList(document, place);
  if (!target || Contains(node, target->up ? target->up : target->owner))
    return false;
  GeListNode* pred = NodeOfIdentity(place.pred);
  GeListNode* next = NodeOfIdentity(place.next);
  if (pred && pred != node && IsInList(pred, *target))
    node->InsertAfter(pred);
  else if (next && next != node && IsInList(next, *target))
    node->InsertBefore(next);
  else if (target->up)
    place.pred == 0 ? node->InsertUnder(target->up) : node->InsertUnderLast(target->up);
  else
    place.pred == 0 ? target->head->InsertFirst(node) : target->head->InsertLast(node);
  return IsInList(node, *target);
}

std::vector<UInt64> ChildIdentities(const GeListNode* node)
{
  std::vector<UInt64> identities;
  for (const GeListNode* child = node->GetDown(); child; child = child->GetNext())
    identities.push_back(IdentityOfListNode(child));
  return identities;
}

std::vector<UInt64> TagIdentities(const BaseList2D* node)
{
  std::vector<UInt64> identities;
  if (const auto* object = dynamic_cast<const BaseObject*>(node))
  {
    for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
      identities.push_back(IdentityOf(tag));
  }
  return identities;
}

// Puts the listed children that are still children of the node first, in the listed
// order, followed by the other children in their current order.
void ReorderChildren(GeListNode* node, const std::vector<UInt64>& listed)
{
  std::vector<GeListNode*> order;
  std::unordered_set<const GeListNode*> placed;
  for (UInt64 identity : listed)
  {
    GeListNode* child = NodeOfIdentity(identity);
    if (child && child->GetUp() == node && placed.insert(child).second)
      order.push_back(child);
  }
  for (GeListNode* child = node->GetDown(); child; child = child->GetNext())
  {
    if (placed.count(child) == 0)
      order.push_back(child);
  }
  NodeAccess::RelinkChildren(node, order);
}

// After the node took over the tags of a kept state, each tag takes the identity of the tag
// it stands for (which went into the kept state, or was freed since), so steps and links
// naming a tag follow.
void MatchTagIdentities(BaseList2D* node, const BaseList2D* kept, const std::vector<UInt64>& standFor)
{
  const auto* object = dynamic_cast<const BaseObject*>(node);
  if (!object)
    return;
  size_t index = 0;
  for (BaseTag* tag = object->GetFirstTag(); tag && index < standFor.size(); tag = tag->GetNext(), ++index)
  {
    BaseList2D* original = NodeOfIdentity(standFor[index]);
    if (!original)
      TakeOverIdentity(tag, standFor[index]);
    else if (original != tag && dynamic_cast<BaseTag*>(original) &&
             static_cast<BaseTag*>(original)->GetObject() == kept)
      ExchangeIdentities(tag, original);
  }
}

// (copy, original) identity pairs of every node and tag of a copied subtree.
std::vector<std::pair<UInt64, UInt64>> IdentityPairs(const GeListNode* original, const GeListNode* copy)
{
  std::vector<std::pair<UInt64, UInt64>> pairs;
  const GeListNode* from = original;
  const GeListNode* to = copy;
  while (from && to)
  {
    pairs.emplace_back(IdentityOfListNode(to), IdentityOfListNode(from));
    const auto* fromObject = dynamic_cast<const BaseObject*>(from);
    const auto* toObject = dynamic_cast<const BaseObject*>(to);
    if (fromObject && toObject)
    {
      const BaseTag* fromTag = fromObject->GetFirstTag();
      const BaseTag* toTag = toObject->GetFirstTag();
      for (; fromTag && toTag; fromTag = fromTag->GetNext(), toTag = toTag->GetNext())
        pairs.emplace_back(IdentityOf(toTag), IdentityOf(fromTag));
    }
    from = NextInSubtree(from, original);
    to = NextInSubtree(to, copy);
  }
  return pairs;
}

// A node a step keeps outside the document (a copy, or a node undo took out). Freed with
// the step unless it has been linked somewhere since or is gone already.
class HeldNode
{
public:
  HeldNode() = default;
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;
  HeldNode(HeldNode&& other) noexcept
      : node_(std::exchange(other.node_, nullptr)), identity_(std::exchange(other.identity_, 0))
  {
  }
  HeldNode& operator=(HeldNode&& other) noexcept
  {
    if (this != &other)
    {
      Release();
      node_ = std::exchange(other.node_, nullptr);
      identity_ = std::exchange(other.identity_, 0);
    }
    return *this;
  }
  ~HeldNode() { Release(); }

  void Hold(BaseList2D* node)
  {
    Release();
    node_ = node;
    identity_ = IdentityOf(node);
  }
  BaseList2D* Get() const { return node_ && NodeOfIdentity(identity_) == node_ ? node_ : nullptr; }
  // Stops holding the node (it has been linked into the document).
  void Drop()
  {
    node_ = nullptr;
    identity_ = 0;
  }

private:
  void Release()
  {
    GeListNode* node = Get();
    Drop();
    if (node && !IsLinked(node))
      DestroyNode(node);
  }

  BaseList2D* node_ = nullptr;
  UInt64 identity_ = 0;
};

struct Step
{
  UNDOTYPE type = UNDOTYPE::NONE;
  UInt64 node = 0;
  Place place;
  HeldNode held;
  std::vector<std::pair<UInt64, UInt64>> identityPairs;  // DELETEOBJ: (copy, original)
  Bool withChildren = false;
  std::vector<UInt64> children;  // CHANGE: order of the children
  std::vector<UInt64> tags;      // CHANGE: the tags the kept state's tags stand for
};

Bool IsChange(UNDOTYPE type)
{
  return type == UNDOTYPE::CHANGE || type == UNDOTYPE::CHANGE_NOCHILDREN || type == UNDOTYPE::CHANGE_SMALL;
}

// Takes the step's node out of the document and keeps it.
void Withdraw(BaseDocument* document, Step& step)
{
  BaseList2D* node = NodeOfIdentity(step.node);
  if (!node || !IsLinked(node))
    return;
  const Place place = CapturePlace(document, node);
  if (place.kind == ListKind::None)
    return;
  step.place = place;
  node->Remove();
  step.held.Hold(node);
}

// Links the kept node at the step's place; copied nodes take over their originals' identities.
void Restore(BaseDocument* document, Step& step)
{
  BaseList2D* node = step.held.Get();
  if (!node || !InsertAt(document, node, step.place))
    return;
  step.held.Drop();
  for (const auto& [copy, original] : step.identityPairs)
  {
    if (BaseList2D* copyNode = NodeOfIdentity(copy))
      TakeOverIdentity(copyNode, original);
  }
  step.identityPairs.clear();
  step.node = IdentityOf(node);
}

// Exchanges the kept state with the node's current one (undo and redo alike).
void ExchangeChange(BaseDocument* document, Step& step)
{
  BaseList2D* node = NodeOfIdentity(step.node);
  BaseList2D* kept = step.held.Get();
  if (!node || !kept || node->GetType() != kept->GetType())
    return;
  const Place currentPlace = CapturePlace(document, node);
  std::vector<UInt64> currentTags = TagIdentities(node);
  std::vector<UInt64> currentChildren = step.withChildren ? ChildIdentities(node) : std::vector<UInt64>();

  NodeAccess::ExchangeOwnState(node, kept);
  MatchTagIdentities(node, kept, step.tags);
  step.tags = std::move(currentTags);
  if (step.place.kind != ListKind::None)
    InsertAt(document, node, step.place);
  step.place = currentPlace;
  if (step.withChildren)
  {
    ReorderChildren(node, step.children);
    step.children = std::move(currentChildren);
  }
}

void UndoStep(BaseDocument* document, Step& step)
{
  if (step.type == UNDOTYPE::NEWOBJ)
    Withdraw(document, step);
  else if (step.type == UNDOTYPE::DELETEOBJ)
    Restore(document, step);
  else
    ExchangeChange(document, step);
}

void RedoStep(BaseDocument* document, Step& step)
{
  if (step.type == UNDOTYPE::NEWOBJ)
    Restore(document, step);
  else if (step.type == UNDOTYPE::DELETEOBJ)
    Withdraw(document, step);
  else
    ExchangeChange(document, step);
}

// The step for a node about to be recorded; nothing when the node cannot be copied.
std::optional<Step> RecordStep(BaseDocument* document, UNDOTYPE type, BaseList2D* node)
{
  Step step;
  step.type = type;
  step.node = IdentityOf(node);
  if (type == UNDOTYPE::NEWOBJ)
    return step;
  const COPYFLAGS flags = type == UNDOTYPE::DELETEOBJ ? COPYFLAGS::NONE : COPYFLAGS::NO_HIERARCHY;
  auto* copy = static_cast<BaseList2D*>(node->GetClone(flags));
  if (!copy)
    return std::nullopt;
  step.held.Hold(copy);
  step.place = CapturePlace(document, node);
  if (type == UNDOTYPE::DELETEOBJ)
  {
    step.identityPairs = IdentityPairs(node, copy);
    return step;
  }
  step.tags = TagIdentities(node);
  step.withChildren = type == UNDOTYPE::CHANGE;
  if (step.withChildren)
    step.children = ChildIdentities(node);
  return step;
}

struct Group
{
  std::vector<Step> steps;
};
}  // namespace

class UndoHistory
{
public:
  Int32 depth = 0;
  Group open;
  std::vector<Group> done;
  std::vector<Group> undone;
};

void DestroyUndoHistory(UndoHistory* history)
{
  delete history;
}

// Steps of each undo type that the next AddUndo calls refuse (host::RefuseUndoStep).
std::map<Int32, Int32>& UndoRefusals()
{
  static std::map<Int32, Int32> refusals;
  return refusals;
}

Bool TakeUndoRefusal(UNDOTYPE type)
{
  auto found = UndoRefusals().find(Int32(type));
  if (found == UndoRefusals().end() || found->second <= 0)
    return false;
  --found->second;
  return true;
}

void ResetUndo()
{
  UndoRefusals().clear();
}
}  // namespace host::detail

namespace host
{
void RefuseUndoStep(UNDOTYPE type, Int32 count)
{
  if (count > 0)
    detail::UndoRefusals()[Int32(type)] += count;
}
}  // namespace host

using host::detail::UndoHistory;

Bool BaseDocument::StartUndo()
{
  if (!impl_->undo)
    impl_->undo = new (std::nothrow) UndoHistory;
  if (!impl_->undo)
    return false;
  ++impl_->undo->depth;
  return true;
}

// Closing the outermost group files it for DoUndo; a group without steps is dropped.
Bool BaseDocument::EndUndo()
{
  UndoHistory* history = impl_->undo;
  if (!history || history->depth == 0)
    return false;
  if (--history->depth > 0)
    return true;
  if (!history->open.steps.empty())
    history->done.push_back(std::move(history->open));
  history->open = {};
  return true;
}

Bool BaseDocument::AddUndo(UNDOTYPE type, void* node, Bool)
{
  UndoHistory* history = impl_->undo;
  if (!history || history->depth == 0 || !host::detail::IsLiveNode(node))
    return false;
  if (type != UNDOTYPE::NEWOBJ && type != UNDOTYPE::DELETEOBJ && !host::detail::IsChange(type))
    return false;
  auto* listNode = static_cast<BaseList2D*>(static_cast<GeListNode*>(node));
  if (dynamic_cast<BaseDocument*>(listNode) || host::detail::TakeUndoRefusal(type))
    return false;
  std::optional<host::detail::Step> step = host::detail::RecordStep(this, type, listNode);
  if (!step)
    return false;
  // A new change makes what was undone unreachable.
  if (history->open.steps.empty())
    history->undone.clear();
  history->open.steps.push_back(std::move(*step));
  return true;
}

Bool BaseDocument::DoUndo(Bool)
{
  UndoHistory* history = impl_->undo;
  if (!history || history->depth > 0 || history->done.empty())
    return false;
  host::detail::Group group = std::move(history->done.back());
  history->done.pop_back();
  for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step)
    host::detail::UndoStep(this, *step);
  history->undone.push_back(std::move(group));
  return true;
}

Bool BaseDocument::DoRedo()
{
  UndoHistory* history = impl_->undo;
  if (!history || history->depth > 0 || history->undone.empty())
    return false;
  host::detail::Group group = std::move(history->undone.back());
  history->undone.pop_back();
  for (host::detail::Step& step : group.steps)
    host::detail::RedoStep(this, step);
  history->done.push_back(std::move(group));
  return true;
}

Bool BaseDocument::IsUndoGroupOpen() const
{
  return impl_->undo && impl_->undo->depth > 0;
}

void BaseDocument::FlushUndoBuffer(Bool lastEntryOnly)
{
  UndoHistory* history = impl_->undo;
  if (!history)
    return;
  history->undone.clear();
  if (!lastEntryOnly)
    history->done.clear();
  else if (!history->done.empty())
    history->done.pop_back();
}

Int32 BaseDocument::GetUndoGroupCount() const
{
  return impl_->undo ? Int32(impl_->undo->done.size()) : 0;
}
