// The host allocator for standard containers of the plug-in, so that every allocation of an
// import goes through the host (and its fault injection). A failed allocation throws
// std::bad_alloc like the standard allocator; the import driver catches it at its boundary
// and fails with the out-of-memory result, so no exception ever crosses into the host.
//
// The host has a like template for its own containers, and the two stay apart on purpose. The
// plug-in is a separate library that sees the host only through the SDK headers, which offer
// raw blocks (HostAlloc, HostFree) and no container allocator; the host's template is part of
// the host's own sources, which the plug-in never includes, and the host in turn never takes
// anything from a plug-in it loads.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "c4d_memory.h"

template <typename T>
class pravik_HostAllocator
{
public:
  using value_type = T;

  pravik_HostAllocator() noexcept = default;
  template <typename U>
  pravik_HostAllocator(const pravik_HostAllocator<U>&) noexcept
  {
  }

  T* allocate(std::size_t count)
  {
    if (count > std::size_t(INT64_MAX) / sizeof(T))
      throw std::bad_alloc();
    void* block = HostAlloc(Int(count * sizeof(T)), false);
    if (!block)
      throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t) noexcept { HostFree(block); }

  template <typename U>
  bool operator==(const pravik_HostAllocator<U>&) const noexcept
  {
    return true;
  }
};

template <typename T>
using pravik_HostVector = std::vector<T, pravik_HostAllocator<T>>;

template <typename K, typename V, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
using pravik_HostUnorderedMap = std::unordered_map<K, V, Hash, Equal, pravik_HostAllocator<std::pair<const K, V>>>;

template <typename K, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
using pravik_HostUnorderedSet = std::unordered_set<K, Hash, Equal, pravik_HostAllocator<K>>;
