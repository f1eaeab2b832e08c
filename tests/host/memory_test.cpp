/*
 * Tests the host's block allocator as a plug-in sees it. HostAlloc/HostFree and NewObj/DeleteObj
 * raise and lower host::LiveAllocations. FailAllocationsAfter makes later requests return null and
 * raises host::OutOfMemoryErrors, and host::Reset zeroes both counters. Each test reads the
 * counters first and checks differences, so blocks held before the test do not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "c4d_memory.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
class MemoryTest : public FreshHost
{
protected:
};

TEST_F(MemoryTest, CountsLiveBlocksAndZeroFillsOnRequest)
{
  const Int64 before = host::LiveAllocations();
  // Zero-byte requests still yield distinct non-null blocks, and each one counts as live.
  void* empty = HostAlloc(0, false);
  void* otherEmpty = HostAlloc(0, true);
  auto* cleared = static_cast<UChar*>(HostAlloc(4096, true));
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(otherEmpty, nullptr);
  ASSERT_NE(cleared, nullptr);
  EXPECT_NE(empty, otherEmpty);
  EXPECT_EQ(host::LiveAllocations(), before + 3);
  EXPECT_EQ(std::vector<UChar>(cleared, cleared + 4096), std::vector<UChar>(4096, 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cleared) % alignof(std::max_align_t), 0u);

  HostFree(empty);
  HostFree(otherEmpty);
  HostFree(cleared);
  // Freeing null is accepted and leaves the live count unchanged.
  HostFree(nullptr);
  EXPECT_EQ(host::LiveAllocations(), before);

  struct Record
  {
    Int32 id;
    Float weight;
  };
  Record* record = NewObj<Record>(Record{7, 0.5});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, 7);
  EXPECT_EQ(host::LiveAllocations(), before + 1);
  // DeleteObj takes the pointer by reference and sets it to null, as the next check shows.
  DeleteObj(record);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(host::LiveAllocations(), before);
}

TEST_F(MemoryTest, FailsFromTheInjectedPointOnUntilCleared)
{
  const Int64 live = host::LiveAllocations();
  const Int64 errors = host::OutOfMemoryErrors();
  // With 2, the first two requests succeed and every later one fails until ClearAllocationFailure.
  // NewObj fails the same way, so errors rise by 4 (three HostAlloc plus one NewObj) while only 2
  // blocks stay live.
  host::FailAllocationsAfter(2);
  std::vector<void*> results;
  for (int i = 0; i < 5; ++i)
    results.push_back(HostAlloc(16, false));
  EXPECT_NE(results[0], nullptr);
  EXPECT_NE(results[1], nullptr);
  EXPECT_EQ(results[2], nullptr);
  EXPECT_EQ(results[3], nullptr);
  EXPECT_EQ(results[4], nullptr);
  EXPECT_EQ(NewObj<Int64>(1), nullptr);
  EXPECT_EQ(host::OutOfMemoryErrors(), errors + 4);
  EXPECT_EQ(host::LiveAllocations(), live + 2);

  host::ClearAllocationFailure();
  void* again = HostAlloc(16, false);
  EXPECT_NE(again, nullptr);
  results.push_back(again);
  for (void* block : results)
    HostFree(block);
  EXPECT_EQ(host::LiveAllocations(), live);

  // 0 fails the very next request; -1 lets allocations succeed again.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(HostAlloc(1, false), nullptr);
  host::FailAllocationsAfter(-1);
  void* never = HostAlloc(1, false);
  EXPECT_NE(never, nullptr);
  HostFree(never);
}

TEST_F(MemoryTest, ImpossibleSizesFailAsOutOfMemory)
{
  const Int64 errors = host::OutOfMemoryErrors();
  const Int64 live = host::LiveAllocations();
  // A negative size and one too large to serve both fail without adding a live block. Each adds
  // one error, as does a direct CreateOutOfMemoryError.
  EXPECT_EQ(HostAlloc(-1, false), nullptr);
  EXPECT_EQ(HostAlloc(INT64_MAX, false), nullptr);
  EXPECT_EQ(host::OutOfMemoryErrors(), errors + 2);
  EXPECT_EQ(host::LiveAllocations(), live);
  CreateOutOfMemoryError();
  EXPECT_EQ(host::OutOfMemoryErrors(), errors + 3);
}

TEST_F(MemoryTest, ResetStartsTheCountsAfreshAndForgetsOlderBlocks)
{
  void* older = HostAlloc(8, false);
  ASSERT_NE(older, nullptr);
  // This failed request adds an error, so the zero error count below shows that Reset cleared it.
  HostAlloc(-1, false);
  host::FailAllocationsAfter(0);
  host::Reset();
  EXPECT_EQ(host::LiveAllocations(), 0);
  EXPECT_EQ(host::OutOfMemoryErrors(), 0);

  void* newer = HostAlloc(8, false);  // the fault injection is gone
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(host::LiveAllocations(), 1);
  HostFree(older);  // taken before the reset: does not touch the new count
  EXPECT_EQ(host::LiveAllocations(), 1);
  HostFree(newer);
  EXPECT_EQ(host::LiveAllocations(), 0);
}
}  // namespace

namespace
{
struct Payload
{
  virtual ~Payload() = default;
  // With a virtual destructor and its own data, Payload comes first, which puts the Interface
  // subobject at a nonzero offset.
  char bytes[24] = {};
};
struct Interface
{
  virtual ~Interface() = default;
};
// Interface is not the first base: a pointer to it is not the address NewObj returned.
struct Both : Payload, Interface
{
};
}  // namespace

TEST_F(MemoryTest, DeleteObjThroughASecondBaseFreesTheWholeObject)
{
  const Int64 before = host::LiveAllocations();
  Interface* object = NewObj<Both>();
  ASSERT_NE(object, nullptr);
  // dynamic_cast<void*> yields the complete object's address, so the inequality shows DeleteObj
  // receives an offset pointer.
  ASSERT_NE(static_cast<void*>(object), dynamic_cast<void*>(object));
  DeleteObj(object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(host::LiveAllocations(), before);
}
