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

// The corners of a record from its stored values (u and v of each corner).
template <typename Value>
void ReadCorners(const Value* values, Float w, UvwRecord& record)
{
  const Int32 corners = record.cornerCount == 4 ? 4 : 3;
  for (Int32 c = 0; c < corners; ++c)
    record.corners[c] = Vector(Float(values[2 * c]), Float(values[2 * c + 1]), w);
}

// Blocks holding the values of `records` records, blockRecords records to a block (the last
// one the rest), each a copy of the records' values from `flat` at the positions given.
template <Int32 values, typename Value>
Value** CopiedIntoBlocks(const Value* flat, const Int32* position, Int32 records, Int32 blockRecords)
{
  const Int32 blocks = Int32((Int64(records) + blockRecords - 1) / blockRecords);
  Value** copy = NewMemClear<Value*>(blocks);
  if (!copy)
    return nullptr;
  for (Int32 b = 0; b < blocks; ++b)
  {
    const Int32 held = std::min(blockRecords, records - b * blockRecords);
    copy[b] = NewMem<Value>(Int(held) * values);
    if (copy[b])
      continue;
    for (Int32 k = 0; k < b; ++k)
      DeleteMem(copy[k]);
    DeleteMem(copy);
    return nullptr;
  }
  for (Int32 i = 0; i < records; ++i)
  {
    const Int32 at = position[i];
    Value* to = copy[at / blockRecords] + Int(at % blockRecords) * values;
    const Value* from = flat + Int(i) * values;
    for (Int32 v = 0; v < values; ++v)
      to[v] = from[v];
  }
  return copy;
}

template <typename Value>
void ReleaseBlocks(Value**& blocks, Int32 count)
{
  for (Int32 b = 0; blocks && b < count; ++b)
    DeleteMem(blocks[b]);
  DeleteMem(blocks);
}
}  // namespace

Bool cUvwStore::Reserve(Int64 capacity)
{
  if (capacity <= capacity_)
    return true;
  if (capacity > LIMIT_MAX_INT32 || Arranged())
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
  if (count_ >= capacity_ || Arranged())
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
  if (!position_)
  {
    const Int base = Int(index) * kValues;
    if (singles_)
      ReadCorners(singles_ + base, w_, record);
    else
      ReadCorners(doubles_ + base, w_, record);
    return record;
  }
  const Int32 at = position_[index];
  const Int32 block = at / kBlockRecords;
  const Int offset = Int(at % kBlockRecords) * kValues;
  if (singleBlocks_ && singleBlocks_[block])
    ReadCorners(singleBlocks_[block] + offset, w_, record);
  else if (doubleBlocks_ && doubleBlocks_[block])
    ReadCorners(doubleBlocks_[block] + offset, w_, record);
  return record;
}

// A counting sort by key: the records of a key take the positions after those of the keys
// below it, in their order. The values move into the blocks; the flat arrays are freed.
Bool cUvwStore::ArrangeByKey(Int32 keyCount, KeyOfRecord keyOf, const void* context)
{
  if (Arranged() || keyCount <= 0 || count_ <= 0 || !keyOf)
    return false;
  Int32* keyEnd = NewMemClear<Int32>(keyCount);
  Int32* position = NewMem<Int32>(count_);
  Bool valid = keyEnd && position;
  // position first holds the key of every record, then the record's place.
  for (Int32 i = 0; valid && i < count_; ++i)
  {
    const Int32 key = keyOf(context, i);
    valid = key >= 0 && key < keyCount;
    if (valid)
    {
      position[i] = key;
      ++keyEnd[key];
    }
  }
  if (valid)
  {
    // keyEnd first holds where each key starts, and is moved on to its end as places are given.
    Int32 start = 0;
    for (Int32 k = 0; k < keyCount; ++k)
    {
      const Int32 size = keyEnd[k];
      keyEnd[k] = start;
      start += size;
    }
    for (Int32 i = 0; i < count_; ++i)
      position[i] = keyEnd[position[i]]++;
  }
  Float32** singleBlocks = nullptr;
  Float64** doubleBlocks = nullptr;
  if (valid && singles_)
    singleBlocks = CopiedIntoBlocks<kValues>(singles_, position, count_, kBlockRecords);
  else if (valid)
    doubleBlocks = CopiedIntoBlocks<kValues>(doubles_, position, count_, kBlockRecords);
  if (!singleBlocks && !doubleBlocks)
  {
    DeleteMem(keyEnd);
    DeleteMem(position);
    return false;
  }
  DeleteMem(singles_);
  DeleteMem(doubles_);
  singleBlocks_ = singleBlocks;
  doubleBlocks_ = doubleBlocks;
  position_ = position;
  keyEnd_ = keyEnd;
  keyCount_ = keyCount;
  return true;
}

void cUvwStore::ReleaseKeysBelow(Int32 key)
{
  if (!position_ || key <= 0)
    return;
  const Int32 released = keyEnd_[std::min(key, keyCount_) - 1];
  const Int32 blocks = BlockCount();
  for (; releasedBlocks_ < blocks; ++releasedBlocks_)
  {
    const Int64 blockEnd = std::min<Int64>(Int64(releasedBlocks_ + 1) * kBlockRecords, count_);
    if (blockEnd > released)
      return;
    if (singleBlocks_)
      DeleteMem(singleBlocks_[releasedBlocks_]);
    if (doubleBlocks_)
      DeleteMem(doubleBlocks_[releasedBlocks_]);
  }
}

void cUvwStore::ReleaseArrangement()
{
  ReleaseBlocks(singleBlocks_, BlockCount());
  ReleaseBlocks(doubleBlocks_, BlockCount());
  DeleteMem(position_);
  DeleteMem(keyEnd_);
  keyCount_ = 0;
  releasedBlocks_ = 0;
}

void cUvwStore::Release()
{
  ReleaseArrangement();
  DeleteMem(cornerCounts_);
  DeleteMem(singles_);
  DeleteMem(doubles_);
  count_ = 0;
  capacity_ = 0;
}
