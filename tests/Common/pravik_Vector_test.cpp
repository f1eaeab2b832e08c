/*
 * Tests pravik_Vector through the FreshHost fixture, which counts live host allocations and can
 * make them fail on demand. The tests check that capacity starts at 2 and doubles, and that each
 * element sits in a block of its own whose address survives growth. A failed Append leaves count,
 * capacity, items and the live allocations unchanged and reports one out-of-memory error. Growth
 * past Int32 fails without allocating, and every test frees the vector and expects no block left.
 */
#include <string>
#include <vector>

#include "fresh_host.h"
#include "pravik_Vector.h"

namespace
{
using VectorTest = FreshHost;

TEST_F(VectorTest, GrowsTo2Then4Then8AndElementsKeepTheirAddresses)
{
  // Capacity after each of nine appends: it grows only when count reaches capacity, so the ninth
  // append (count 8, capacity 8) doubles it to 16.
  const Int32 expectedCapacity[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
  pravik_Vector<String> vector{};
  std::vector<const String*> addresses;
  for (Int32 i = 0; i < Int32(std::size(expectedCapacity)); ++i)
  {
    ASSERT_TRUE(vector.Append(String::IntToString(i)));
    EXPECT_EQ(vector.count, i + 1);
    EXPECT_EQ(vector.capacity, expectedCapacity[i]) << "after append " << i + 1;
    // Records each element's block so the second loop can show that regrowing the pointer array
    // never moves an element.
    addresses.push_back(vector.items[i]);
  }
  for (Int32 i = 0; i < vector.count; ++i)
  {
    EXPECT_EQ(vector.items[i], addresses[size_t(i)]);
    EXPECT_EQ(vector.items[i]->ToUtf8(), std::to_string(i));
  }
  EXPECT_EQ(host::LiveAllocations(), vector.count + 1);  // one block per element, one array

  pravik_FreeVector(vector);
  EXPECT_EQ(vector.count, 0);
  EXPECT_EQ(vector.capacity, 0);
  EXPECT_EQ(vector.items, nullptr);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(VectorTest, FailedAppendLeavesTheVectorAsItWas)
{
  struct Case
  {
    const char* what;
    Int32 filled;        // elements appended before the failure is armed
    Int64 successes;     // allocations that still succeed
  };
  // With two filled and one success, the array grows from 2 to 4 but the element block fails, yet
  // items must still equal the old array.
  const Case cases[] = {
      {"first array of an empty vector", 0, 0},
      {"larger array of a full vector", 2, 0},
      {"element block after the array grew", 2, 1},
      {"element block with a free slot", 3, 0},
  };
  for (const Case& c : cases)
  {
    host::Reset();
    pravik_Vector<String> vector{};
    for (Int32 i = 0; i < c.filled; ++i)
      ASSERT_TRUE(vector.Append(String("kept")));
    const pravik_Vector<String> before = vector;
    const Int64 liveBefore = host::LiveAllocations();

    host::FailAllocationsAfter(c.successes);
    EXPECT_FALSE(vector.Append(String("lost"))) << c.what;
    host::ClearAllocationFailure();

    EXPECT_EQ(vector.count, before.count) << c.what;
    EXPECT_EQ(vector.capacity, before.capacity) << c.what;
    EXPECT_EQ(vector.items, before.items) << c.what;
    EXPECT_EQ(host::LiveAllocations(), liveBefore) << c.what;
    EXPECT_EQ(host::OutOfMemoryErrors(), 1) << c.what;

    // Once the failure is cleared the same vector accepts an append, so the failed call left it
    // usable.
    ASSERT_TRUE(vector.Append(String("later"))) << c.what;
    EXPECT_EQ(vector.items[vector.count - 1]->ToUtf8(), "later") << c.what;
    pravik_FreeVector(vector);
    EXPECT_EQ(host::LiveAllocations(), 0) << c.what;
  }
}

TEST_F(VectorTest, GrowthBeyondTheInt32RangeFailsWithoutTouchingTheArray)
{
  // A full vector at the largest capacity it can reach: doubling it would not fit in Int32.
  // The array is never read on this path, so a one-slot stand-in is enough.
  Int32* slot[1] = {nullptr};
  pravik_Vector<Int32> vector{};
  // Doubling 1 << 30 gives 1 << 31, one past the largest Int32, so Append must refuse before
  // allocating.
  vector.count = vector.capacity = 1 << 30;
  vector.items = slot;

  EXPECT_FALSE(vector.Append(7));
  EXPECT_EQ(vector.count, 1 << 30);
  EXPECT_EQ(vector.capacity, 1 << 30);
  EXPECT_EQ(vector.items, slot);
  EXPECT_EQ(host::OutOfMemoryErrors(), 1);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(VectorTest, PointerElementsAreCopiedAsPointers)
{
  int target = 5;
  pravik_Vector<int*> vector{};
  ASSERT_TRUE(vector.Append(&target));
  // items[0] points to the element block, so one dereference yields the stored pointer itself.
  EXPECT_EQ(*vector.items[0], &target);
  pravik_FreeVector(vector);
  EXPECT_EQ(target, 5);
  EXPECT_EQ(host::LiveAllocations(), 0);
}
}  // namespace
