// A standard allocator over the host allocator, for the host's own containers whose memory
// must be the host's (a save's buffers, a dialog's gadgets): a failed allocation throws
// std::bad_alloc.
//
// The plug-in has a template of its own (pravik_HostAllocator), and the two stay apart on
// purpose. The host is built without any plug-in and never includes a plug-in's headers, so
// it cannot take the plug-in's; and this one lives among the host's sources, not in the SDK
// headers of include/, because those are the interface plug-ins are written against, which
// offers raw blocks (HostAlloc, HostFree) and no container allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "c4d_memory.h"

namespace host::detail
{
template <typename T>
class HostAllocator
{
public:
  using value_type = T;

  HostAllocator() noexcept = default;
  template <typename U>
  HostAllocator(const HostAllocator<U>&) noexcept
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
  bool operator==(const HostAllocator<U>&) const noexcept
  {
    return true;
  }
};

}  // namespace host::detail
