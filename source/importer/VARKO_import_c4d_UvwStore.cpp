#include "VARKO_import_c4d_UvwStore.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace
{
// True when the value is exactly a finite single-precision number, so that storing it as one
// and widening it again gives the same bits back.
Bool IsSingle(Float value)
{
  if (!(std::fabs(value) <= Float(FLT_MAX)))
    return false;
  return std::bit_cast<UInt64>(Float(Float32(value))) == std::bit_cast<UInt64>(value);
}

Bool RecordIsSingle(const UvwRecord& record)
{
  for (const Vector& corner : record.corners)
  {
    if (!IsSingle(corner.x) || !IsSingle(corner.y))
      return false;
  }
  return true;
}

// A copy of the first `used` entries of `from` in a new array of `capacity` entries.
template <typename To, typename From>
To* CopiedInto(const From* from, Int used, Int capacity)
{
  To* to = NewMem<To>(capacity);
  if (!to)
    return nullptr;
  for (Int i = 0; i < used; ++i)
    to[i] = To(from[i]);
  return to;
}
}  // namespace

Bool cUvwStore::Reserve(Int64 capacity)
{
  if (capacity <= capacity_)
    return true;
  if (capacity > LIMIT_MAX_INT32)
    return false;
  const Int used = Int(count_) * kValues;
  const Int values = Int(capacity) * kValues;
  UChar* counts = CopiedInto<UChar>(cornerCounts_, count_, Int(capacity));
  Float32* singles = SinglePrecision() ? CopiedInto<Float32>(singles_, used, values) : nullptr;
  Float64* doubles = SinglePrecision() ? nullptr : CopiedInto<Float64>(doubles_, used, values);
  if (!counts || (!singles && !doubles))
  {
    DeleteMem(counts);
    DeleteMem(singles);
    DeleteMem(doubles);
    return false;
  }
  DeleteMem(cornerCounts_);
  DeleteMem(singles_);
  DeleteMem(doubles_);
  cornerCounts_ = counts;
  singles_ = singles;
  doubles_ = doubles;
  capacity_ = Int32(capacity);
  return true;
}

Bool cUvwStore::Widen()
{
  Float64* doubles = CopiedInto<Float64>(singles_, Int(count_) * kValues, Int(capacity_) * kValues);
  if (!doubles)
    return false;
  DeleteMem(singles_);
  doubles_ = doubles;
  return true;
}

Bool cUvwStore::Append(const UvwRecord& record)
{
  if (count_ >= capacity_)
    return false;
  if (SinglePrecision() && !RecordIsSingle(record) && !Widen())
    return false;
  const Int32 corners = record.cornerCount == 4 ? 4 : 3;
  const Int base = Int(count_) * kValues;
  for (Int32 c = 0; c < 4; ++c)
  {
    const Float u = c < corners ? record.corners[c].x : 0.0;
    const Float v = c < corners ? record.corners[c].y : 0.0;
    if (SinglePrecision())
    {
      singles_[base + 2 * c] = Float32(u);
      singles_[base + 2 * c + 1] = Float32(v);
    }
    else
    {
      doubles_[base + 2 * c] = u;
      doubles_[base + 2 * c + 1] = v;
    }
  }
  cornerCounts_[count_] = UChar(record.cornerCount);
  ++count_;
  return true;
}

UvwRecord cUvwStore::Get(Int32 index) const
{
  UvwRecord record;
  record.cornerCount = cornerCounts_[index];
  const Int32 corners = record.cornerCount == 4 ? 4 : 3;
  const Int base = Int(index) * kValues;
  for (Int32 c = 0; c < corners; ++c)
  {
    const Float u = SinglePrecision() ? Float(singles_[base + 2 * c]) : doubles_[base + 2 * c];
    const Float v = SinglePrecision() ? Float(singles_[base + 2 * c + 1]) : doubles_[base + 2 * c + 1];
    record.corners[c] = Vector(u, v, w_);
  }
  return record;
}

void cUvwStore::Release()
{
  DeleteMem(cornerCounts_);
  DeleteMem(singles_);
  DeleteMem(doubles_);
  count_ = 0;
  capacity_ = 0;
}
