/*
 * Keeps the scene reader's points as three coordinates each. Allocate sizes a zero-filled
 * single-precision array. Set writes one point; the first time a coordinate is not exactly a
 * single, Widen copies every point into a double array and frees the singles, and all later writes
 * go there.
 */
#include "VARKO_import_c4d_PointStore.h"

#include <bit>
#include <cfloat>
#include <cmath>

namespace
{
// True when the value is exactly a finite single-precision number.
Bool IsSingle(Float value)
{
  const Bool inRange = std::fabs(value) <= Float(FLT_MAX);
  const Float32 single = Float32(inRange ? value : 0.0);
  // A value beyond FLT_MAX, or NaN, converts as 0 and is refused through inRange, so no
  // out-of-range float conversion happens. The bit compare also tells -0.0 from 0.0.
  return (UInt32(inRange) & UInt32(std::bit_cast<UInt64>(Float(single)) == std::bit_cast<UInt64>(value))) != 0;
}
}  // namespace

Bool cPointStore::Allocate(Int64 count)
{
  Release();
  if (count <= 0)
    return true;
  if (count > LIMIT_MAX_INT32)
    return false;
  singles_ = NewMemClear<Float32>(Int(count) * 3);
  if (!singles_)
    return false;
  count_ = Int32(count);
  return true;
}

Bool cPointStore::Widen()
{
  const Int values = Int(count_) * 3;
  Float64* doubles = NewMem<Float64>(values);
  if (!doubles)
    return false;
  for (Int i = 0; i < values; ++i)
    doubles[i] = Float64(singles_[i]);
  DeleteMem(singles_);
  doubles_ = doubles;
  return true;
}

Bool cPointStore::Set(Int32 index, const Vector& point)
{
  if (index < 0 || index >= count_)
    return false;
  const Bool single = (UInt32(IsSingle(point.x)) & UInt32(IsSingle(point.y)) & UInt32(IsSingle(point.z))) != 0;
  if (singles_ && !single && !Widen())
    return false;
  const Int at = Int(index) * 3;
  if (singles_)
  {
    singles_[at] = Float32(point.x);
    singles_[at + 1] = Float32(point.y);
    singles_[at + 2] = Float32(point.z);
    return true;
  }
  doubles_[at] = point.x;
  doubles_[at + 1] = point.y;
  doubles_[at + 2] = point.z;
  return true;
}

void cPointStore::Release()
{
  DeleteMem(singles_);
  DeleteMem(doubles_);
  count_ = 0;
}
