// The host allocator. Every allocation goes through one counter so tests can make the
// N-th allocation fail (see host_testing.h). Failed allocations return null and record
// the host's out-of-memory error.
#pragma once

#include <new>
#include <utility>

#include "c4d_types.h"

// Raw blocks; clear = true zero-fills. Returns null on failure or a negative size.
void* HostAlloc(Int size, Bool clear);
void HostFree(void* block);

// The host's out-of-memory error: created by a failed allocation or by a caller that wants
// to report one. Tests read how often it was created.
void CreateOutOfMemoryError();

// Zero-filled array of trivially constructible records; null on failure.
template <typename T>
T* NewMemClear(Int count)
{
  if (count < 0 || (count > 0 && UInt(count) > UInt(INT64_MAX) / sizeof(T)))
    return nullptr;
  return static_cast<T*>(HostAlloc(count * Int(sizeof(T)), true));
}

template <typename T>
void DeleteMem(T*& block)
{
  HostFree(block);
  block = nullptr;
}

// One object on the host allocator; null on failure (the constructor must not throw).
template <typename T, typename... Args>
T* NewObj(Args&&... args)
{
  void* block = HostAlloc(Int(sizeof(T)), false);
  if (!block)
    return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void DeleteObj(T*& object)
{
  if (!object)
    return;
  object->~T();
  HostFree(object);
  object = nullptr;
}
