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
  Bool SinglePrecision() const { return !doubles_ && !doubleBlocks_; }
  Bool Arranged() const { return position_ != nullptr; }

  // Room for `capacity` records in all (at least the records held). False when out of memory
  // or once arranged; the store is then unchanged.
  Bool Reserve(Int64 capacity);
  // Appends a record; there must be room for it. False when one of its values needs double
  // precision and the memory for the change is lacking, or once arranged; the store is then
  // unchanged.
  Bool Append(const UvwRecord& record);
  // The record at index (0 to Count() - 1). A record of a released key reads as its corner
  // count with every corner at zero.
  UvwRecord Get(Int32 index) const;
  // Asks the cache for the record at index (any index; one outside the store is ignored).
  void Prefetch(Int32 index) const
  {
    if (index < 0 || index >= count_)
      return;
    __builtin_prefetch(cornerCounts_ + index);
    if (position_)
      __builtin_prefetch(position_ + index);
    else if (singles_)
      __builtin_prefetch(singles_ + Int(index) * kValues);
    else
      __builtin_prefetch(doubles_ + Int(index) * kValues);
  }

  // The key of the record at index, from the context given with it.
  using KeyOfRecord = Int32 (*)(const void* context, Int32 index);
  // Lays the records out by key: keyOf gives the key (0 to keyCount - 1) of every record.
  // Every record reads back as before. False when out of memory or when a key lies outside;
  // the store is then unchanged.
  Bool ArrangeByKey(Int32 keyCount, KeyOfRecord keyOf, const void* context);
  // Frees the records of every key below `key` (all of them for a key of keyCount or more).
  // Nothing happens before the store is arranged. The blocks that still hold a record of
  // another key stay until that key goes too.
  void ReleaseKeysBelow(Int32 key);
  // The corner count of the record at index; writable for tests of the model's promises.
  UChar& CornerCount(Int32 index) { return cornerCounts_[index]; }
  UChar CornerCount(Int32 index) const { return cornerCounts_[index]; }
  // Frees everything; the store is empty and single precision again.
  void Release();

private:
  static constexpr Int32 kValues = 8;  // u and v of four corners

  static constexpr Int32 kBlockRecords = 4096;  // records of one block of an arranged store

  // Moves every record into double precision; false when out of memory.
  Bool Widen();
  // Blocks of an arranged store, each of kBlockRecords records (the last one of the rest).
  Int32 BlockCount() const { return Int32((Int64(count_) + kBlockRecords - 1) / kBlockRecords); }
  void ReleaseArrangement();

  UChar* cornerCounts_ = nullptr;
  Float32* singles_ = nullptr;  // kValues per record while single precision holds every value
  Float64* doubles_ = nullptr;  // kValues per record once a value needs more
  // The arranged layout (none before ArrangeByKey): the position of every record in key order,
  // the end position of every key's records, and the blocks of kBlockRecords positions each
  // (in the precision of the store; a released block is null).
  Int32* position_ = nullptr;
  Int32* keyEnd_ = nullptr;
  Int32 keyCount_ = 0;
  Int32 releasedBlocks_ = 0;  // blocks from the first on that are released
  Float32** singleBlocks_ = nullptr;
  Float64** doubleBlocks_ = nullptr;
  Int32 count_ = 0;
  Int32 capacity_ = 0;
  Float w_ = 0.0;
};
