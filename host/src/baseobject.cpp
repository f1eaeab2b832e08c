// Objects, tags and polygon objects.
//
// Tags hang in their object's tag list, whose owner is the object. Built-in tag types are
// made by tags.cpp (texture and UVW tags have classes of their own); a tag type registered by
// a plug-in gets its plug-in data from the registered allocator, initialised with Init when
// the tag is made and freed with the tag. A polygon object keeps the entry count of its UVW
// tags equal to its polygon count when it is resized.
#include <cstring>

#include "c4d_plugin.h"
#include "host_internal.h"
#include "node_access.h"

using host::detail::NodeAccess;

namespace
{
Bool IsBuiltInTagType(Int32 type)
{
  return type == Tphong || type == Ttexture || type == Tuvw || type == Ttargetexpression;
}

// The registered allocator of a plug-in tag type, or null.
DataAllocator* PluginTagAllocator(Int32 type)
{
  const host::detail::RegisteredNodeType* registered = host::detail::FindNodeType(type);
  if (!registered || registered->kind != PLUGINTYPE::TAG)
    return nullptr;
  return registered->allocator;
}


// A tag of the type without plug-in data set up yet; null for an unknown type.
BaseTag* NewBareTag(Int32 type, DataAllocator** allocator)
{
  *allocator = nullptr;
  if (IsBuiltInTagType(type))
    return host::detail::NewBuiltInTag(type);
  *allocator = PluginTagAllocator(type);
  if (!*allocator)
    return nullptr;
  return NodeAccess::New<BaseTag>(type);
}

// Gives a plug-in tag new plug-in data from its allocator; false when it cannot be made.
Bool AttachPluginData(BaseTag* tag, DataAllocator* allocator)
{
  if (!allocator)
    return true;
  NodeData* data = allocator();
  if (!data)
    return false;
  NodeAccess::SetNodeData(tag, data);
  return true;
}

// Copies of the source's tags, in order, appended to the target's tags.
Bool CloneTags(const BaseObject* source, BaseObject* target, COPYFLAGS flags)
{
  GeListHead& targetTags = NodeAccess::TagsOf(target);
  for (const BaseTag* tag = source->GetFirstTag(); tag; tag = tag->GetNext())
  {
    auto* copy = static_cast<BaseTag*>(tag->GetClone(flags));
    if (!copy)
      return false;
    targetTags.InsertLast(copy);
  }
  return true;
}
}  // namespace

// ---- BaseObject ----

BaseObject::BaseObject(Int32 type) : BaseList2D(type)
{
  NodeAccess::SetOwner(&tags_, this);
}

BaseObject* BaseObject::Alloc(Int32 type)
{
  switch (type)
  {
    case Opolygon:
      return PolygonObject::Alloc(0, 0);
    case Onull:
    case Olight:
    case Ocamera:
    case Oinstance:
      return NodeAccess::New<BaseObject>(type);
    default:
      return nullptr;
  }
}

void BaseObject::Free(BaseObject*& object)
{
  if (object)
    object->Remove();
  host::detail::DestroyAndClear(object);
}

BaseTag* BaseObject::GetFirstTag() const
{
  return static_cast<BaseTag*>(tags_.GetFirst());
}

BaseTag* BaseObject::GetLastTag() const
{
  return static_cast<BaseTag*>(tags_.GetLast());
}

BaseTag* BaseObject::GetTag(Int32 type, Int32 nr) const
{
  for (BaseTag* tag = GetFirstTag(); tag; tag = tag->GetNext())
  {
    if (tag->GetType() == type && nr-- == 0)
      return tag;
  }
  return nullptr;
}

BaseTag* BaseObject::MakeTag(Int32 type, BaseTag* pred)
{
  BaseTag* tag = BaseTag::Alloc(type);
  if (tag)
    InsertTag(tag, pred);
  return tag;
}

void BaseObject::InsertTag(BaseTag* tag, BaseTag* pred)
{
  if (!tag)
    return;
  if (pred && pred != tag && pred->GetObject() == this)
    tag->InsertAfter(pred);
  else
    tags_.InsertFirst(tag);
}

void BaseObject::KillTag(Int32 type, Int32 nr)
{
  BaseTag* tag = GetTag(type, nr);
  BaseTag::Free(tag);
}

C4DAtom* BaseObject::CloneNode(COPYFLAGS flags) const
{
  BaseObject* copy = NodeAccess::New<BaseObject>(GetType());
  if (!copy)
    return nullptr;
  CopyObjectTo(copy, flags);
  if (!CloneTags(this, copy, flags))
    host::detail::DestroyAndClear(copy);
  return copy;
}

// Everything of the object's own apart from its tags, which CloneTags copies.
void BaseObject::CopyObjectTo(BaseObject* target, COPYFLAGS flags) const
{
  CopyBaseTo(target, flags);
  target->position_ = position_;
  target->rotation_ = rotation_;
  target->scale_ = scale_;
}

// ---- BaseTag ----

BaseTag::BaseTag(Int32 type) : BaseList2D(type) {}

BaseTag::~BaseTag()
{
  NodeData* data = GetNodeData();
  if (!data)
    return;
  data->Free(this);
  NodeAccess::SetNodeData(this, nullptr);
  DeleteObj(data);
}

BaseTag* BaseTag::Alloc(Int32 type)
{
  DataAllocator* allocator = nullptr;
  BaseTag* tag = NewBareTag(type, &allocator);
  if (!tag)
    return nullptr;
  try
  {
    if (!AttachPluginData(tag, allocator))
    {
      host::detail::DestroyAndClear(tag);
      return nullptr;
    }
    if (NodeData* data = tag->GetNodeData(); data && !data->Init(tag))
      host::detail::DestroyAndClear(tag);
  }
  catch (...)
  {
    // The plug-in data's set-up threw (std::bad_alloc): the tag goes before the exception goes on.
    host::detail::DestroyAndClear(tag);
    throw;
  }
  return tag;
}

void BaseTag::Free(BaseTag*& tag)
{
  if (tag)
    tag->Remove();
  host::detail::DestroyAndClear(tag);
}

BaseObject* BaseTag::GetObject() const
{
  GeListHead* head = NodeAccess::HeadOf(this);
  return head ? static_cast<BaseObject*>(NodeAccess::OwnerOf(head)) : nullptr;
}

void BaseTag::RemoveFromObject()
{
  if (GetObject())
    Remove();
}

// A copy gets new plug-in data from the allocator but is not initialised: the copied
// container already holds the tag's settings.
C4DAtom* BaseTag::CloneNode(COPYFLAGS flags) const
{
  DataAllocator* allocator = nullptr;
  BaseTag* copy = NewBareTag(GetType(), &allocator);
  if (!copy)
    return nullptr;
  if (!AttachPluginData(copy, allocator))
  {
    host::detail::DestroyAndClear(copy);
    return nullptr;
  }
  CopyBaseTo(copy, flags);
  if (!host::detail::CopyBuiltInTagState(this, copy))
    host::detail::DestroyAndClear(copy);
  return copy;
}

// ---- PolygonObject ----

PolygonObject* PolygonObject::Alloc(Int32 pointCount, Int32 polygonCount)
{
  if (pointCount < 0 || polygonCount < 0)
    return nullptr;
  PolygonObject* object = NodeAccess::New<PolygonObject>();
  if (object && !object->ResizeObject(pointCount, polygonCount))
    host::detail::DestroyAndClear(object);
  return object;
}

PolygonObject::~PolygonObject()
{
  DeleteMem(points_);
  DeleteMem(polygons_);
}

Bool PolygonObject::ResizeObject(Int32 pointCount, Int32 polygonCount)
{
  if (pointCount < 0 || polygonCount < 0)
    return false;
  Vector* points = pointCount > 0 ? NewMemClear<Vector>(pointCount) : nullptr;
  CPolygon* polygons = polygonCount > 0 ? NewMemClear<CPolygon>(polygonCount) : nullptr;
  if ((pointCount > 0 && !points) || (polygonCount > 0 && !polygons) ||
      !host::detail::ResizeUvwTags(this, polygonCount))
  {
    DeleteMem(points);
    DeleteMem(polygons);
    return false;
  }
  if (pointCount_ > 0 && pointCount > 0)
    std::memcpy(points, points_, sizeof(Vector) * size_t(std::min(pointCount, pointCount_)));
  if (polygonCount_ > 0 && polygonCount > 0)
    std::memcpy(polygons, polygons_, sizeof(CPolygon) * size_t(std::min(polygonCount, polygonCount_)));
  DeleteMem(points_);
  DeleteMem(polygons_);
  points_ = points;
  polygons_ = polygons;
  pointCount_ = pointCount;
  polygonCount_ = polygonCount;
  return true;
}

C4DAtom* PolygonObject::CloneNode(COPYFLAGS flags) const
{
  PolygonObject* copy = Alloc(pointCount_, polygonCount_);
  if (!copy)
    return nullptr;
  if (pointCount_ > 0)
    std::memcpy(copy->points_, points_, sizeof(Vector) * size_t(pointCount_));
  if (polygonCount_ > 0)
    std::memcpy(copy->polygons_, polygons_, sizeof(CPolygon) * size_t(polygonCount_));
  CopyObjectTo(copy, flags);
  if (!CloneTags(this, copy, flags))
    host::detail::DestroyAndClear(copy);
  return copy;
}
