#include "VARKO_import_c4d_UvwStore.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace
{
// True when the value is exactly a finite single-precision number, so that storing it as one
// and widening it again gives the same bits back. No early exit, so that the checks of a
// record's values run side by side.
Bool IsSingle(Float value)
{
  const Bool inRange = std::fabs(value) <= Float(FLT_MAX);
  const Float32 single = Float32(inRange ? value : 0.0);
  return (UInt32(inRange) & UInt32(std::bit_cast<UInt64>(Float(single)) == std::bit_cast<UInt64>(value))) != 0;
}

Bool RecordIsSingle(const UvwRecord& record)
{
  UInt32 single = 1;
  for (const Vector& corner : record.corners)
    single &= UInt32(IsSingle(corner.x)) & UInt32(IsSingle(corner.y));
  return single != 0;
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
  Float values[kValues] = {};
  for (Int32 c = 0; c < corners; ++c)
  {
    values[2 * c] = record.corners[c].x;
    values[2 * c + 1] = record.corners[c].y;
  }
  const Int base = Int(count_) * kValues;
  if (SinglePrecision())
  {
    for (Int32 i = 0; i < kValues; ++i)
      singles_[base + i] = Float32(values[i]);
  }
  else
  {
    for (Int32 i = 0; i < kValues; ++i)
      doubles_[base + i] = values[i];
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
  if (SinglePrecision())
  {
    const Float32* values = singles_ + base;
    for (Int32 c = 0; c < corners; ++c)
      record.corners[c] = Vector(Float(values[2 * c]), Float(values[2 * c + 1]), w_);
    return record;
  }
  const Float64* values = doubles_ + base;
  for (Int32 c = 0; c < corners; ++c)
    record.corners[c] = Vector(values[2 * c], values[2 * c + 1], w_);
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
