// The texture coordinates of the scene reader's polygon records.
//
// Every corner the reader makes is (u, v, w) with the same w for all (zero times the texture
// coordinate scale), so only u and v are stored. They are stored in single precision as long
// as every value stored so far is exactly a single-precision number (whole numbers, halves,
// every value of a file with single-precision reals at a scale of 1): 8 x 4 bytes a record.
// The first value that is not turns the whole store into double precision (8 x 8 bytes a
// record). Either way each value reads back bit for bit as it was stored; a record read back
// is the record that was appended, with the corners a triangle does not use at zero.
#pragma once

#include "c4d.h"

// Texture coordinates of one polygon record: (u, v, w) per corner, the fourth corner unused by
// a triangle.
struct UvwRecord
{
  Int32 cornerCount = 0;  // 3 or 4
  Vector corners[4];
};

class cUvwStore
{
public:
  cUvwStore() = default;
  ~cUvwStore() { Release(); }
  cUvwStore(const cUvwStore&) = delete;
  cUvwStore& operator=(const cUvwStore&) = delete;

  // The third component of every corner appended from now on.
  void SetThirdComponent(Float w) { w_ = w; }
  Int32 Count() const { return count_; }
  Int32 Capacity() const { return capacity_; }
  Bool HasRecords() const { return count_ > 0; }
  Bool SinglePrecision() const { return doubles_ == nullptr; }

  // Room for `capacity` records in all (at least the records held). False when out of memory;
  // the store is then unchanged.
  Bool Reserve(Int64 capacity);
  // Appends a record; there must be room for it. False when one of its values needs double
  // precision and the memory for the change is lacking; the store is then unchanged.
  Bool Append(const UvwRecord& record);
  // The record at index (0 to Count() - 1).
  UvwRecord Get(Int32 index) const;
  // Asks the cache for the record at index (any index; one outside the store is ignored).
  void Prefetch(Int32 index) const
  {
    if (index < 0 || index >= count_)
      return;
    __builtin_prefetch(cornerCounts_ + index);
    if (singles_)
      __builtin_prefetch(singles_ + Int(index) * kValues);
    else
      __builtin_prefetch(doubles_ + Int(index) * kValues);
  }
  // The corner count of the record at index; writable for tests of the model's promises.
  UChar& CornerCount(Int32 index) { return cornerCounts_[index]; }
  UChar CornerCount(Int32 index) const { return cornerCounts_[index]; }
  // Frees everything; the store is empty and single precision again.
  void Release();

private:
  static constexpr Int32 kValues = 8;  // u and v of four corners

  // Moves every record into double precision; false when out of memory.
  Bool Widen();

  UChar* cornerCounts_ = nullptr;
  Float32* singles_ = nullptr;  // kValues per record while single precision holds every value
  Float64* doubles_ = nullptr;  // kValues per record once a value needs more
  Int32 count_ = 0;
  Int32 capacity_ = 0;
  Float w_ = 0.0;
};
