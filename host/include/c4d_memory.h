// The host allocator. Every allocation goes through one counter so tests can make the
// N-th allocation fail (see host_testing.h). Failed allocations return null and record
// the host's out-of-memory error.
//
// The plug-in takes all its memory from here: host objects through NewObj and NewMemClear,
// standard containers through pravik_HostAllocator (Common/pravik_Allocator.h). A caller
// that gets null fails with the out-of-memory result and frees what it made so far.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "c4d_types.h"

// Raw blocks; clear = true zero-fills. Returns null on failure or a negative size.
void* HostAlloc(Int size, Bool clear);
void HostFree(void* block);

// The host's out-of-memory error: created by a failed allocation or by a caller that wants
// to report one. Tests read how often it was created.
void CreateOutOfMemoryError();
// How many out-of-memory errors the host has created so far. A host call that fails because
// the allocator above has no memory for it leaves the error behind (the allocator creates
// it): HostAlloc and the templates below, the Alloc of the host's objects, and the calls
// that open a window and answer only true or false: GeModalDialog::Open, RenameDialog and
// Filename::FileSelect. A caller tells a lack of memory from such a call's other reasons
// for false when the count grew during the call.
Int64 GetOutOfMemoryErrorCount();

// Zero-filled array of trivially constructible records; null on failure.
template <typename T>
T* NewMemClear(Int count)
{
  if (count < 0 || (count > 0 && UInt(count) > UInt(INT64_MAX) / sizeof(T)))
    return nullptr;
  return static_cast<T*>(HostAlloc(count * Int(sizeof(T)), true));
}

// Array of trivially constructible records whose entries the caller writes before it reads
// them (nothing is cleared); null on failure.
template <typename T>
T* NewMem(Int count)
{
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  if (count < 0 || (count > 0 && UInt(count) > UInt(INT64_MAX) / sizeof(T)))
    return nullptr;
  return static_cast<T*>(HostAlloc(count * Int(sizeof(T)), false));
}

template <typename T>
void DeleteMem(T*& block)
{
  HostFree(block);
  block = nullptr;
}

// One object on the host allocator; null on failure. A constructor that throws (std::bad_alloc)
// gives the block back before the exception goes on.
template <typename T, typename... Args>
T* NewObj(Args&&... args)
{
  void* block = HostAlloc(Int(sizeof(T)), false);
  if (!block)
    return nullptr;
  try
  {
    return new (block) T(std::forward<Args>(args)...);
  }
  catch (...)
  {
    HostFree(block);
    throw;
  }
}

// Destroys and frees an object made with NewObj. Through a base-class pointer the block is
// found from the most-derived object, so a class with another base first frees its own block.
template <typename T>
void DeleteObj(T*& object)
{
  if (!object)
    return;
  void* block = object;
  if constexpr (std::is_polymorphic_v<T>)
    block = dynamic_cast<void*>(object);
  object->~T();
  HostFree(block);
  object = nullptr;
}
