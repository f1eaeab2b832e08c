// The built-in tags with data of their own: texture, texture coordinates (UVW) and phong.
//
// A texture tag keeps everything in its data container: the material as a link (so a freed
// material reads as none) and its placement under host ids of its own (position 1100,
// scale 1101, rotation 1102), so clones, undo steps and the document file carry it without
// extra work. A UVW tag keeps one UVWStruct per polygon in a host array beside the tag; the
// polygon object resizes it with its polygons. A phong tag is a plain tag whose container
// holds the angle limit and angle.
#include "c4d_tags.h"

#include <algorithm>
#include <new>
#include <numbers>
#include <vector>

#include "host_internal.h"
#include "node_access.h"

using host::detail::NodeAccess;

namespace
{
constexpr Int32 kTexturePosition = 1100;
constexpr Int32 kTextureScale = 1101;
constexpr Int32 kTextureRotation = 1102;
constexpr Float kDefaultPhongAngle = 80.0 * std::numbers::pi / 180.0;

// The coordinates of one UVW tag.
class UvwStore : public host::detail::HostNodeState
{
public:
  ~UvwStore() override { DeleteMem(entries); }
  UVWStruct* entries = nullptr;
  Int32 count = 0;
};

UvwStore* StoreOf(const BaseTag* tag)
{
  return tag->GetType() == Tuvw ? static_cast<UvwStore*>(tag->GetNodeData()) : nullptr;
}

// A zero-filled array of `count` entries holding the first entries of `old`; null when out
// of memory. A count of 0 needs no array and succeeds with *ok set.
UVWStruct* ResizedCopy(const UvwStore& old, Int32 count, Bool* ok)
{
  *ok = true;
  if (count == 0)
    return nullptr;
  UVWStruct* entries = NewMemClear<UVWStruct>(count);
  if (!entries)
  {
    *ok = false;
    return nullptr;
  }
  std::copy_n(old.entries, std::min(count, old.count), entries);
  return entries;
}

void Replace(UvwStore& store, UVWStruct* entries, Int32 count)
{
  DeleteMem(store.entries);
  store.entries = entries;
  store.count = count;
}

BaseTag* NewPhongTag()
{
  BaseTag* tag = NodeAccess::New<BaseTag>(Tphong);
  if (!tag)
    return nullptr;
  BaseContainer* data = tag->GetDataInstance();
  data->SetBool(PHONGTAG_PHONG_ANGLELIMIT, false);
  data->SetFloat(PHONGTAG_PHONG_ANGLE, kDefaultPhongAngle);
  return tag;
}
}  // namespace

// ---- TextureTag ----

TextureTag* TextureTag::Alloc()
{
  void* block = HostAlloc(Int(sizeof(TextureTag)), false);
  if (!block)
    return nullptr;
  auto* tag = new (block) TextureTag();
  BaseContainer* data = tag->GetDataInstance();
  data->SetVector(kTexturePosition, Vector());
  data->SetVector(kTextureScale, Vector(1.0));
  data->SetVector(kTextureRotation, Vector());
  return tag;
}

void TextureTag::SetMaterial(BaseMaterial* material)
{
  GetDataInstance()->SetLink(TEXTURETAG_MATERIAL, material);
}

BaseMaterial* TextureTag::GetMaterial() const
{
  return dynamic_cast<BaseMaterial*>(GetDataInstance()->GetLink(TEXTURETAG_MATERIAL));
}

Vector TextureTag::GetPos() const
{
  return GetDataInstance()->GetVector(kTexturePosition);
}

void TextureTag::SetPos(const Vector& v)
{
  GetDataInstance()->SetVector(kTexturePosition, v);
}

Vector TextureTag::GetScale() const
{
  return GetDataInstance()->GetVector(kTextureScale, Vector(1.0));
}

void TextureTag::SetScale(const Vector& v)
{
  GetDataInstance()->SetVector(kTextureScale, v);
}

Vector TextureTag::GetRot() const
{
  return GetDataInstance()->GetVector(kTextureRotation);
}

void TextureTag::SetRot(const Vector& v)
{
  GetDataInstance()->SetVector(kTextureRotation, v);
}

// ---- UVWTag ----

UVWTag* UVWTag::Alloc(Int32 count)
{
  if (count < 0)
    return nullptr;
  void* block = HostAlloc(Int(sizeof(UVWTag)), false);
  if (!block)
    return nullptr;
  UVWTag* tag = new (block) UVWTag();
  auto* store = NewObj<UvwStore>();
  if (store)
    NodeAccess::SetNodeData(tag, store);
  if (!store || !tag->Resize(count))
    host::detail::DestroyAndClear(tag);
  return tag;
}

Int32 UVWTag::GetDataCount() const
{
  const UvwStore* store = StoreOf(this);
  return store ? store->count : 0;
}

UVWStruct UVWTag::GetSlow(Int32 index) const
{
  const UvwStore* store = StoreOf(this);
  if (!store || index < 0 || index >= store->count)
    return UVWStruct();
  return store->entries[index];
}

void UVWTag::SetSlow(Int32 index, const UVWStruct& value)
{
  UvwStore* store = StoreOf(this);
  if (store && index >= 0 && index < store->count)
    store->entries[index] = value;
}

// Kept entries stay, new ones are zero; false (tag unchanged) for a negative count or when
// out of memory.
Bool UVWTag::Resize(Int32 count)
{
  UvwStore* store = StoreOf(this);
  if (!store || count < 0)
    return false;
  if (count == store->count)
    return true;
  Bool ok = false;
  UVWStruct* entries = ResizedCopy(*store, count, &ok);
  if (!ok)
    return false;
  Replace(*store, entries, count);
  return true;
}

// ---- Phong ----

// The new tag is made before the old ones go, so a failure leaves the object as it was.
Bool SetPhong(BaseObject* object, Bool on, Bool angleLimit, Float angle)
{
  if (!object)
    return false;
  BaseTag* phong = nullptr;
  if (on)
  {
    phong = NewPhongTag();
    if (!phong)
      return false;
    phong->GetDataInstance()->SetBool(PHONGTAG_PHONG_ANGLELIMIT, angleLimit);
    phong->GetDataInstance()->SetFloat(PHONGTAG_PHONG_ANGLE, angle);
  }
  BaseTag* tag = object->GetFirstTag();
  while (tag)
  {
    BaseTag* next = tag->GetNext();
    if (tag->GetType() == Tphong)
      BaseTag::Free(tag);
    tag = next;
  }
  if (phong)
    object->InsertTag(phong);
  return true;
}

// ---- Shared with the document model ----

namespace host::detail
{
BaseTag* NewBuiltInTag(Int32 type)
{
  switch (type)
  {
    case Ttexture: return TextureTag::Alloc();
    case Tuvw: return UVWTag::Alloc(0);
    case Tphong: return NewPhongTag();
    case Ttargetexpression: return NodeAccess::New<BaseTag>(Ttargetexpression);
    default: return nullptr;
  }
}

Bool CopyBuiltInTagState(const BaseTag* source, BaseTag* target)
{
  const UvwStore* from = StoreOf(source);
  UvwStore* to = StoreOf(target);
  if (!from || !to)
    return true;
  Bool ok = false;
  UVWStruct* entries = ResizedCopy(*from, from->count, &ok);
  if (!ok)
    return false;
  Replace(*to, entries, from->count);
  return true;
}

Bool ResizeUvwTags(BaseObject* object, Int32 count)
{
  struct Pending
  {
    UvwStore* store;
    UVWStruct* entries;
  };
  std::vector<Pending> pending;
  for (BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
  {
    UvwStore* store = StoreOf(tag);
    if (!store || store->count == count)
      continue;
    Bool ok = false;
    UVWStruct* entries = ResizedCopy(*store, count, &ok);
    if (!ok)
    {
      for (Pending& made : pending)
        DeleteMem(made.entries);
      return false;
    }
    pending.push_back({store, entries});
  }
  for (const Pending& made : pending)
    Replace(*made.store, made.entries, count);
  return true;
}
}  // namespace host::detail
