// The scene reader's points.
//
// Stored in single precision as long as every coordinate stored so far is exactly a
// single-precision number (whole numbers, halves, every point of a file with single-precision
// reals at a scale of 1): 12 bytes a point instead of 24. The first coordinate that is not
// turns the whole store into double precision. Either way every coordinate reads back bit for
// bit as it was stored.
#pragma once

#include "c4d.h"

class cPointStore
{
public:
  cPointStore() = default;
  ~cPointStore() { Release(); }
  cPointStore(const cPointStore&) = delete;
  cPointStore& operator=(const cPointStore&) = delete;

  // Room for count points, all (0, 0, 0); anything held before is released. False when out of
  // memory (the store is then empty).
  Bool Allocate(Int64 count);
  Bool HasArray() const { return singles_ || doubles_; }
  Int32 Count() const { return count_; }
  Bool SinglePrecision() const { return doubles_ == nullptr; }

  // The point at index (0 to Count() - 1).
  Vector operator[](Int32 index) const
  {
    const Int at = Int(index) * 3;
    if (singles_)
      return Vector(Float(singles_[at]), Float(singles_[at + 1]), Float(singles_[at + 2]));
    return Vector(doubles_[at], doubles_[at + 1], doubles_[at + 2]);
  }
  // Writes the point at index. False when a coordinate needs double precision and the memory
  // for the change is lacking; the store is then unchanged.
  Bool Set(Int32 index, const Vector& point);
  // Asks the cache for the point at index (0 to Count() - 1).
  void Prefetch(Int32 index) const
  {
    if (singles_)
      __builtin_prefetch(singles_ + Int(index) * 3);
    else
      __builtin_prefetch(doubles_ + Int(index) * 3);
  }
  void Release();

private:
  // Moves every point into double precision; false when out of memory.
  Bool Widen();

  Float32* singles_ = nullptr;  // three per point while single precision holds every coordinate
  Float64* doubles_ = nullptr;  // three per point once a coordinate needs more
  Int32 count_ = 0;
};
