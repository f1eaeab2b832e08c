// The host allocator: plain heap blocks behind a small header, one live-block counter and
// a fault injector that lets tests make allocations fail from a chosen point on.
#include "c4d_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host_internal.h"
#include "host_testing.h"

namespace
{
// Every block starts with this header. The generation tells HostFree whether the block was
// taken before the last reset, so that freeing an old block does not disturb the live
// count of the current test. The header keeps the payload at the strictest alignment.
struct alignas(std::max_align_t) BlockHeader
{
  UInt64 generation;
};

std::atomic<Int64> liveAllocations{0};
std::atomic<Int64> outOfMemoryErrors{0};
std::atomic<UInt64> currentGeneration{1};
// Allocations still allowed before the injected failures start; -1 never fails.
std::atomic<Int64> successesBeforeFailure{-1};
// With a single-shot failure only the one allocation fails; the ones after it succeed.
std::atomic<Bool> failOnlyOnce{false};
// Allocations asked for since the last reset (failed ones included).
std::atomic<Int64> allocationRequests{0};

// True when fault injection says this allocation must fail; otherwise uses up one success.
Bool InjectedFailure()
{
  ++allocationRequests;
  Int64 remaining = successesBeforeFailure.load();
  while (remaining > 0)
  {
    if (successesBeforeFailure.compare_exchange_weak(remaining, remaining - 1))
      return false;
  }
  if (remaining != 0)
    return false;
  if (failOnlyOnce.load())
    successesBeforeFailure = -1;
  return true;
}
}  // namespace

void* HostAlloc(Int size, Bool clear)
{
  constexpr Int headerSize = Int(sizeof(BlockHeader));
  if (size < 0 || size > INT64_MAX - headerSize || InjectedFailure())
  {
    CreateOutOfMemoryError();
    return nullptr;
  }
  const size_t total = size_t(headerSize + size);
  void* raw = clear ? std::calloc(1, total) : std::malloc(total);
  if (!raw)
  {
    CreateOutOfMemoryError();
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->generation = currentGeneration.load();
  ++liveAllocations;
  return header + 1;
}

void HostFree(void* block)
{
  if (!block)
    return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->generation == currentGeneration.load())
    --liveAllocations;
  std::free(header);
}

void CreateOutOfMemoryError()
{
  ++outOfMemoryErrors;
}

Int64 GetOutOfMemoryErrorCount()
{
  return outOfMemoryErrors.load();
}

namespace host
{
void FailAllocationsAfter(Int64 successes)
{
  failOnlyOnce = false;
  successesBeforeFailure = successes < 0 ? -1 : successes;
}

void FailOneAllocationAfter(Int64 successes)
{
  failOnlyOnce = successes >= 0;
  successesBeforeFailure = successes < 0 ? -1 : successes;
}

void ClearAllocationFailure()
{
  failOnlyOnce = false;
  successesBeforeFailure = -1;
}

Int64 AllocationRequests()
{
  return allocationRequests.load();
}

Int64 OutOfMemoryErrors()
{
  return outOfMemoryErrors.load();
}

Int64 LiveAllocations()
{
  return liveAllocations.load();
}

namespace detail
{
void ResetAllocator()
{
  ClearAllocationFailure();
  outOfMemoryErrors = 0;
  liveAllocations = 0;
  allocationRequests = 0;
  ++currentGeneration;
}
}  // namespace detail
}  // namespace host
