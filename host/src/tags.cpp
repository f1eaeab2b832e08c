// The built-in tags with data of their own: texture, texture coordinates (UVW) and phong.
//
// A texture tag keeps everything in its data container: the material as a link (so a freed
// material reads as none) and its placement under host ids of its own (position 1100,
// scale 1101, rotation 1102), so clones, undo steps and the document file carry it without
// extra work. A UVW tag keeps the four corners of each polygon in a host array beside the tag,
// no larger than its values need; the polygon object resizes it with its polygons. A phong tag is a plain tag whose container
// holds the angle limit and angle.
#include "c4d_tags.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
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

// The coordinates of one UVW tag, four corners per polygon, stored no larger than the values
// need: u and v only while every w is +0, in single precision while every value is exactly a
// single-precision number. A value that needs more widens the whole store (to double
// precision, to all three components); every value reads back bit for bit as written.
struct UvwFormat
{
  Bool single = true;  // Float32 values, else Float64
  Bool flat = true;    // u and v per corner (every w +0), else u, v and w

  Int ValueBytes() const { return single ? 4 : 8; }
  Int Components() const { return flat ? 2 : 3; }
  Int EntryBytes() const { return 4 * Components() * ValueBytes(); }
};

// True when the value is exactly a finite single-precision number. No early exit, so that the
// checks of an entry's values run side by side.
Bool IsSingle(Float value)
{
  const Bool inRange = std::fabs(value) <= Float(FLT_MAX);
  const Float32 single = Float32(inRange ? value : 0.0);
  return (UInt32(inRange) & UInt32(std::bit_cast<UInt64>(Float(single)) == std::bit_cast<UInt64>(value))) != 0;
}

// The format that holds both the store's values and the entry's. Only what the store's
// format does not already allow is looked at.
UvwFormat FormatFor(UvwFormat format, const UVWStruct& entry)
{
  const Vector* corners[4] = {&entry.a, &entry.b, &entry.c, &entry.d};
  if (format.flat)
  {
    UInt64 wBits = 0;
    for (const Vector* corner : corners)
      wBits |= std::bit_cast<UInt64>(corner->z);
    format.flat = wBits == 0;
  }
  if (format.single)
  {
    UInt32 single = 1;
    for (const Vector* corner : corners)
      single &= UInt32(IsSingle(corner->x)) & UInt32(IsSingle(corner->y)) & UInt32(IsSingle(corner->z));
    format.single = single != 0;
  }
  return format;
}

class UvwStore : public host::detail::HostNodeState
{
public:
  ~UvwStore() override { DeleteMem(data); }

  UVWStruct Get(Int32 index) const { return Read(data, format, index); }
  // The entry must fit the format.
  void Put(Int32 index, const UVWStruct& entry) { Write(data, format, index, entry); }

  // A zero-filled block of `newCount` entries in `newFormat` holding the first entries of this
  // store; null when out of memory. A count of 0 needs no block and succeeds with *ok set.
  UChar* Copy(UvwFormat newFormat, Int32 newCount, Bool* ok) const
  {
    *ok = true;
    if (newCount == 0)
      return nullptr;
    // The kept entries are written below; only the new ones are cleared. A new block is
    // cleared by the allocator, which gets cleared pages cheaply.
    const Int32 kept = std::min(count, newCount);
    const Int entryBytes = newFormat.EntryBytes();
    UChar* block = kept > 0 ? NewMem<UChar>(Int(newCount) * entryBytes) : NewMemClear<UChar>(Int(newCount) * entryBytes);
    if (!block)
    {
      *ok = false;
      return nullptr;
    }
    if (kept > 0)
      std::memset(block + Int(kept) * entryBytes, 0, size_t(newCount - kept) * size_t(entryBytes));
    if (newFormat.single == format.single && newFormat.flat == format.flat)
    {
      if (kept > 0)
        std::memcpy(block, data, size_t(kept) * size_t(entryBytes));
      return block;
    }
    for (Int32 i = 0; i < kept; ++i)
      Write(block, newFormat, i, Get(i));
    return block;
  }

  void Replace(UChar* block, UvwFormat newFormat, Int32 newCount)
  {
    DeleteMem(data);
    data = block;
    format = newFormat;
    count = newCount;
  }

  UChar* data = nullptr;
  UvwFormat format;
  Int32 count = 0;

private:
  // The values of entry `index` in a block of the format (T: Float32 or Float64; Components:
  // 2 for u and v, 3 with w).
  template <typename T, Int Components>
  static UVWStruct ReadAs(const UChar* block, Int32 index)
  {
    T values[4 * Components];
    std::memcpy(values, block + Int(index) * Int(sizeof(values)), sizeof(values));
    Vector corners[4];
    for (Int c = 0; c < 4; ++c)
    {
      const T* corner = values + c * Components;
      corners[c] = Vector(Float(corner[0]), Float(corner[1]), Components == 3 ? Float(corner[Components - 1]) : 0.0);
    }
    return {corners[0], corners[1], corners[2], corners[3]};
  }

  template <typename T, Int Components>
  static void WriteAs(UChar* block, Int32 index, const UVWStruct& entry)
  {
    T values[4 * Components];
    const Vector* corners[4] = {&entry.a, &entry.b, &entry.c, &entry.d};
    for (Int c = 0; c < 4; ++c)
    {
      T* corner = values + c * Components;
      corner[0] = T(corners[c]->x);
      corner[1] = T(corners[c]->y);
      if constexpr (Components == 3)
        corner[2] = T(corners[c]->z);
    }
    std::memcpy(block + Int(index) * Int(sizeof(values)), values, sizeof(values));
  }

  static UVWStruct Read(const UChar* block, UvwFormat format, Int32 index)
  {
    if (format.single)
      return format.flat ? ReadAs<Float32, 2>(block, index) : ReadAs<Float32, 3>(block, index);
    return format.flat ? ReadAs<Float64, 2>(block, index) : ReadAs<Float64, 3>(block, index);
  }

  static void Write(UChar* block, UvwFormat format, Int32 index, const UVWStruct& entry)
  {
    if (format.single)
      format.flat ? WriteAs<Float32, 2>(block, index, entry) : WriteAs<Float32, 3>(block, index, entry);
    else
      format.flat ? WriteAs<Float64, 2>(block, index, entry) : WriteAs<Float64, 3>(block, index, entry);
  }
};

UvwStore* StoreOf(const BaseTag* tag)
{
  return tag->GetType() == Tuvw ? static_cast<UvwStore*>(tag->GetNodeData()) : nullptr;
}

BaseTag* NewPhongTag()
{
  BaseTag* tag = NodeAccess::New<BaseTag>(Tphong);
  if (!tag)
    return nullptr;
  try
  {
    BaseContainer* data = tag->GetDataInstance();
    data->SetBool(PHONGTAG_PHONG_ANGLELIMIT, false);
    data->SetFloat(PHONGTAG_PHONG_ANGLE, kDefaultPhongAngle);
  }
  catch (...)
  {
    host::detail::DestroyAndClear(tag);
    throw;
  }
  return tag;
}
}  // namespace

// ---- TextureTag ----

// A set-up that throws (std::bad_alloc) gives everything back before the exception goes on.
TextureTag* TextureTag::Alloc()
{
  void* block = HostAlloc(Int(sizeof(TextureTag)), false);
  if (!block)
    return nullptr;
  TextureTag* tag = nullptr;
  try
  {
    tag = new (block) TextureTag();
  }
  catch (...)
  {
    HostFree(block);
    throw;
  }
  try
  {
    BaseContainer* data = tag->GetDataInstance();
    data->SetVector(kTexturePosition, Vector());
    data->SetVector(kTextureScale, Vector(1.0));
    data->SetVector(kTextureRotation, Vector());
  }
  catch (...)
  {
    host::detail::DestroyAndClear(tag);
    throw;
  }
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
  UVWTag* tag = nullptr;
  try
  {
    tag = new (block) UVWTag();
  }
  catch (...)
  {
    // A construction that throws (std::bad_alloc) gives the block back.
    HostFree(block);
    throw;
  }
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
  return store->Get(index);
}

Bool UVWTag::SetSlow(Int32 index, const UVWStruct& value)
{
  UvwStore* store = StoreOf(this);
  if (!store || index < 0 || index >= store->count)
    return true;
  const UvwFormat wider = FormatFor(store->format, value);
  if (wider.single != store->format.single || wider.flat != store->format.flat)
  {
    Bool ok = false;
    UChar* block = store->Copy(wider, store->count, &ok);
    if (!ok)
      return false;
    store->Replace(block, wider, store->count);
  }
  store->Put(index, value);
  return true;
}

namespace host::detail
{
void PutUvwOfSameTag(UVWTag* tag, Int32 index, const UVWStruct& entry)
{
  UvwStore* store = StoreOf(tag);
  if (store && index >= 0 && index < store->count)
    store->Put(index, entry);
}
}  // namespace host::detail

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
  UChar* block = store->Copy(store->format, count, &ok);
  if (!ok)
    return false;
  store->Replace(block, store->format, count);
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
  UChar* block = from->Copy(from->format, from->count, &ok);
  if (!ok)
    return false;
  to->Replace(block, from->format, from->count);
  return true;
}

Bool ResizeUvwTags(BaseObject* object, Int32 count)
{
  struct Pending
  {
    UvwStore* store;
    UChar* block;
  };
  std::vector<Pending> pending;
  for (BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
  {
    UvwStore* store = StoreOf(tag);
    if (!store || store->count == count)
      continue;
    Bool ok = false;
    UChar* block = store->Copy(store->format, count, &ok);
    if (!ok)
    {
      for (Pending& made : pending)
        DeleteMem(made.block);
      return false;
    }
    pending.push_back({store, block});
  }
  for (const Pending& made : pending)
    made.store->Replace(made.block, made.store->format, count);
  return true;
}
}  // namespace host::detail
