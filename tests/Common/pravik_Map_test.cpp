/*
 * Exercises the chained hash map: its integer and string key hashes, growth by half when the count
 * reaches the capacity, rehashing that walks the old buckets in order, stable node addresses,
 * release policies run by Clear, and what each kind of allocation failure leaves behind. The
 * bucket array is one host allocation and is counted by the host's live allocations. Nodes come
 * from the non-throwing global new replaced below, so the two kinds of failure are provoked
 * separately.
 */
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fresh_host.h"
#include "pravik_Map.h"

// Map nodes come from the process heap through the non-throwing operator new. This test
// program replaces that operator so a test can make node allocation fail.
namespace
{
// Set only around one call; the fixture does not reset it, so a test that sets it must clear it
// again itself.
bool gRefuseNothrowNew = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  if (gRefuseNothrowNew)
    return nullptr;
  // With the flag clear, the request goes to the ordinary throwing new, and a thrown failure turns
  // into the null that the non-throwing form must return.
  try
  {
    return ::operator new(size);
  }
  catch (...)
  {
    return nullptr;
  }
}

namespace
{
using MapTest = FreshHost;
using IntMap = pravik_Map<Int32, Int32>;
using StringMap = pravik_Map<String, Int32>;

std::vector<std::string> KeysInIterationOrder(const StringMap& map)
{
  std::vector<std::string> keys;
  map.ForEach([&keys](const StringMap::Node& node) { keys.push_back(node.key.ToUtf8()); });
  return keys;
}

StringMap::Node* Insert(StringMap& map, const char* key)
{
  Bool inserted = false;
  StringMap::Node* node = map.FindOrInsert(String(key), inserted);
  EXPECT_TRUE(inserted) << key;
  return node;
}

TEST_F(MapTest, KeyHashes)
{
  struct IntCase
  {
    Int64 key;
    Bool as32Bit;
    UInt64 hash;
  };
  const IntCase intCases[] = {
      {1, true, 1},
      {16, true, 17},
      {0x12345678, true, 322062775ull},
      {-1, true, 4059098911ull},  // a 32-bit key is zero-extended
      {-1, false, 17433697074210083040ull},
      {Int64(1) << 32, false, 4598083873ull},
  };
  // Each key goes through a map of its own width, so the hash of that key type is read off the
  // inserted node.
  for (const IntCase& c : intCases)
  {
    Bool inserted = false;
    if (c.as32Bit)
    {
      pravik_Map<Int32, Int32> map{};
      EXPECT_EQ(map.FindOrInsert(Int32(c.key), inserted)->hash, c.hash) << c.key;
      map.Clear();
    }
    else
    {
      pravik_Map<Int64, Int32> map{};
      EXPECT_EQ(map.FindOrInsert(c.key, inserted)->hash, c.hash) << c.key;
      map.Clear();
    }
  }

  struct StringCase
  {
    std::u32string key;
    UInt64 hash;
  };
  // The string hash multiplies by 31 and adds each byte as a signed char, wrapping at 64 bits:
  // "AB" gives 65 * 31 + 66 = 2081.
  const StringCase stringCases[] = {
      {U"", 0},
      {U"AB", 2081},
      {U"\u00E9", 18446744073709551593ull},  // byte 0xE9 counts as -23
      {U"A\u20AC", 65 * 31 + 63},           // beyond 8 bits the text holds '?'
      {U"ABABABABABABABABABABABABABABABABABABABAB", 3940393510803585812ull},  // wraps
  };
  for (const StringCase& c : stringCases)
    EXPECT_EQ(StringHash(String(c.key)), c.hash) << String(c.key).ToUtf8();
}

TEST_F(MapTest, GrowsByHalfWhenFullAndFindsEveryKeyAgain)
{
  // Capacity starts at 4 and grows to capacity * 3 / 2 when an insertion finds count equal to
  // capacity: the 5th key takes it to 6, the 7th to 9, the 10th to 13 (13.5 cut) and the 14th to
  // 19.
  const UInt32 expectedCapacity[] = {4, 4, 4, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
  IntMap map{};
  for (UInt32 i = 0; i < std::size(expectedCapacity); ++i)
  {
    Bool inserted = false;
    IntMap::Node* node = map.FindOrInsert(Int32(i * 7919), inserted);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(inserted);
    node->value = Int32(i);
    EXPECT_EQ(map.count, i + 1);
    EXPECT_EQ(map.capacity, expectedCapacity[i]) << "after insertion " << i + 1;
  }
  for (UInt32 i = 0; i < std::size(expectedCapacity); ++i)
  {
    const IntMap::Node* node = map.Find(Int32(i * 7919));
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(node->value, Int32(i));
  }
  EXPECT_EQ(map.Find(1), nullptr);
  map.Clear();
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(MapTest, RegrowthKeepsTheOrderOfTheOldWalkAndUsedBucketsCountsEmptyHits)
{
  // Single letters hash to their code. Inserted as S, A, J, B into 4 buckets: A in 1, J and
  // B in 2, S in 3. The 5th key grows to 6 buckets, walking old bucket 1 before 3, so the
  // new bucket 5 holds A before S. The 7th key grows to 9 buckets, where J (old bucket 2)
  // and A, S (old bucket 5, in chain order) share bucket 2: J, A, S, against the insertion
  // order S, A, J.
  const char* keys[] = {"S", "A", "J", "B", "C", "D", "E"};
  // S, A and J fill buckets 3, 1 and 2, and B shares bucket 2. After growth to 6, the old keys use
  // buckets 5, 2 and 0, C adds 1, and D shares 2. After growth to 9, the old keys use 2, 3, 4 and
  // 5, and E adds 6.
  const UInt32 expectedUsedBuckets[] = {1, 2, 3, 3, 4, 4, 5};
  StringMap map{};
  for (size_t i = 0; i < std::size(keys); ++i)
  {
    Insert(map, keys[i]);
    EXPECT_EQ(map.usedBuckets, expectedUsedBuckets[i]) << "after " << keys[i];
  }
  EXPECT_EQ(map.capacity, 9u);
  EXPECT_EQ(KeysInIterationOrder(map), (std::vector<std::string>{"J", "A", "S", "B", "C", "D", "E"}));
  map.Clear();
}

TEST_F(MapTest, KeysOfOneBucketCountOneUsedBucketAndAnExistingKeyChangesNothing)
{
  IntMap map{};
  Bool inserted = false;
  IntMap::Node* first = map.FindOrInsert(1, inserted);
  first->value = 10;
  map.FindOrInsert(5, inserted);
  map.FindOrInsert(9, inserted);
  EXPECT_EQ(map.usedBuckets, 1u);  // 1, 5 and 9 all fall into bucket 1 of 4

  inserted = true;
  // Finding an existing key returns its node and clears the flag, and it changes neither the value
  // nor any counter.
  EXPECT_EQ(map.FindOrInsert(1, inserted), first);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(first->value, 10);
  EXPECT_EQ(map.count, 3u);
  EXPECT_EQ(map.capacity, 4u);
  EXPECT_EQ(map.usedBuckets, 1u);
  map.Clear();
}

TEST_F(MapTest, NodesAndValuesKeepTheirAddressesWhileTheMapGrows)
{
  pravik_Map<Int64, String> map{};
  std::vector<const void*> nodes;
  std::vector<const String*> values;
  // 200 keys force ten growths (4, 6, 9, 13, 19, 28, 42, 63, 94, 141, 211), so the recorded
  // addresses show that growth relinks the same nodes instead of moving them.
  for (Int64 key = 0; key < 200; ++key)
  {
    Bool inserted = false;
    auto* node = map.FindOrInsert(key * 1000003, inserted);
    ASSERT_NE(node, nullptr);
    node->value = String::IntToString(key);
    nodes.push_back(node);
    values.push_back(&node->value);
  }
  for (Int64 key = 0; key < 200; ++key)
  {
    const auto* node = map.Find(key * 1000003);
    EXPECT_EQ(node, nodes[size_t(key)]);
    EXPECT_EQ(&node->value, values[size_t(key)]);
    EXPECT_EQ(node->value.ToUtf8(), std::to_string(key));
  }
  map.Clear();
}

TEST_F(MapTest, EmptyMapAnswersWithoutBuckets)
{
  StringMap map{};
  EXPECT_EQ(map.Find(String("A")), nullptr);
  Int32 visits = 0;
  map.ForEach([&visits](const StringMap::Node&) { ++visits; });
  EXPECT_EQ(visits, 0);
  map.Clear();
  EXPECT_EQ(map.buckets, nullptr);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

// Values own a host block; the release policy frees it.
struct OwnedBlock
{
  void* block;
};
struct FreeOwnedBlock
{
  static void Release(OwnedBlock& value) { HostFree(value.block); }
};

TEST_F(MapTest, ClearReleasesEveryValueAndLeavesAReusableAllZeroMap)
{
  pravik_Map<String, OwnedBlock, FreeOwnedBlock> map{};
  for (const char* key : {"RED", "GREEN", "BLUE", "ALPHA", "BETA"})
  {
    Bool inserted = false;
    auto* node = map.FindOrInsert(String(key), inserted);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.block, nullptr);  // a new node's value is empty
    node->value.block = HostAlloc(16, false);
  }
  // Five blocks plus the single bucket array; the nodes are not host allocations and do not count.
  EXPECT_EQ(host::LiveAllocations(), 5 + 1);

  map.Clear();
  EXPECT_EQ(map.count, 0u);
  EXPECT_EQ(map.capacity, 0u);
  EXPECT_EQ(map.usedBuckets, 0u);
  EXPECT_EQ(map.buckets, nullptr);
  EXPECT_EQ(host::LiveAllocations(), 0);

  // The all-zero map grows again from nothing to 4 buckets on its next insertion.
  Bool inserted = false;
  ASSERT_NE(map.FindOrInsert(String("RED"), inserted), nullptr);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(map.capacity, 4u);
  EXPECT_EQ(map.count, 1u);
  EXPECT_EQ(map.usedBuckets, 1u);
  map.Clear();
}

TEST_F(MapTest, InnerMapsAreClearedWithTheOuterMap)
{
  using InnerMap = pravik_Map<String, String>;
  // pravik_ClearValue clears each inner map, so the outer Clear frees the six inner bucket arrays
  // as well as its own: the 6 + 1 live allocations drop to 0.
  pravik_Map<Int32, InnerMap, pravik_ClearValue<InnerMap>> outer{};
  for (Int32 id = 0; id < 6; ++id)
  {
    Bool inserted = false;
    InnerMap& inner = outer.FindOrInsert(id, inserted)->value;
    EXPECT_EQ(inner.buckets, nullptr);
    for (const char* name : {"ON", "OFF", "AUTO"})
      inner.FindOrInsert(String(name), inserted)->value = String(name);
  }
  EXPECT_EQ(host::LiveAllocations(), 6 + 1);
  outer.Clear();
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(MapTest, FailedFirstGrowthAddsNothing)
{
  IntMap map{};
  // The first insertion must allocate the bucket array. When that fails, the map returns null,
  // reports the flag false, stays at zero and records one out-of-memory error, and a later
  // insertion still succeeds.
  host::FailAllocationsAfter(0);
  Bool inserted = true;
  EXPECT_EQ(map.FindOrInsert(1, inserted), nullptr);
  EXPECT_FALSE(inserted);
  host::ClearAllocationFailure();
  EXPECT_EQ(map.count, 0u);
  EXPECT_EQ(map.capacity, 0u);
  EXPECT_EQ(map.buckets, nullptr);
  EXPECT_EQ(host::OutOfMemoryErrors(), 1);

  ASSERT_NE(map.FindOrInsert(1, inserted), nullptr);
  EXPECT_EQ(map.capacity, 4u);
  map.Clear();
}

TEST_F(MapTest, FailedGrowthKeepsTheOldArrayForGood)
{
  IntMap map{};
  Bool inserted = false;
  for (Int32 key = 0; key < 4; ++key)
    map.FindOrInsert(key, inserted)->value = key;
  IntMap::Node** oldBuckets = map.buckets;

  // Only the bucket array is a host allocation, so the growth to 6 fails while the node, taken
  // from the non-throwing new, is still added to the old 4 buckets.
  host::FailAllocationsAfter(0);
  IntMap::Node* fifth = map.FindOrInsert(4, inserted);
  host::ClearAllocationFailure();
  ASSERT_NE(fifth, nullptr);
  EXPECT_TRUE(inserted);
  fifth->value = 4;
  EXPECT_EQ(map.buckets, oldBuckets);
  EXPECT_EQ(map.capacity, 4u);
  EXPECT_EQ(map.count, 5u);
  EXPECT_EQ(host::OutOfMemoryErrors(), 1);

  // Growth is tried only when count equals capacity, so the map stays at 4 buckets.
  for (Int32 key = 5; key < 12; ++key)
    map.FindOrInsert(key, inserted)->value = key;
  EXPECT_EQ(map.capacity, 4u);
  for (Int32 key = 0; key < 12; ++key)
  {
    const IntMap::Node* node = map.Find(key);
    ASSERT_NE(node, nullptr) << key;
    EXPECT_EQ(node->value, key);
  }
  map.Clear();
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(MapTest, FailedNodeAllocationReturnsNullAndKeepsTheGrowth)
{
  StringMap map{};
  for (const char* key : {"A", "B", "C", "D"})
    Insert(map, key);

  // Here the host allocation succeeds and the node allocation fails. The growth to 6 happens
  // before the node is requested, so the growth stays even though nothing is inserted.
  gRefuseNothrowNew = true;
  Bool inserted = true;
  StringMap::Node* node = map.FindOrInsert(String("E"), inserted);
  gRefuseNothrowNew = false;

  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(map.count, 4u);
  EXPECT_EQ(map.capacity, 6u);  // the growth before the node stays
  EXPECT_EQ(map.Find(String("E")), nullptr);
  // The growth walked old buckets 0 to 3, holding D, A, B and C, into new buckets 2, 5, 0 and 1,
  // so the walk now reads B, C, D, A.
  EXPECT_EQ(KeysInIterationOrder(map), (std::vector<std::string>{"B", "C", "D", "A"}));
  map.Clear();
  EXPECT_EQ(host::LiveAllocations(), 0);
}
}  // namespace
