#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "../../host/src/pointer_set.h"

// The set agrees with a standard set over a long random mix of inserts and erases, with
// addresses that crowd into neighbouring slots (so probe runs wrap and deletions shift).
TEST(PointerSetTest, AgreesWithAStandardSetOverRandomInsertsAndErases)
{
  std::vector<char> arena(1 << 16);
  host::detail::PointerSet set;
  std::unordered_set<const void*> expected;
  std::mt19937 random(7);
  for (int step = 0; step < 200000; ++step)
  {
    const void* pointer = &arena[(random() % 4096) * 16];
    if (random() % 3 == 0)
      EXPECT_EQ(set.Erase(pointer), expected.erase(pointer) == 1);
    else
      EXPECT_EQ(set.Insert(pointer), expected.insert(pointer).second);
    ASSERT_EQ(set.Size(), expected.size());
  }
  for (std::size_t i = 0; i < 4096; ++i)
    EXPECT_EQ(set.Contains(&arena[i * 16]), expected.count(&arena[i * 16]) == 1) << i;
  EXPECT_FALSE(set.Insert(nullptr));
  EXPECT_FALSE(set.Contains(nullptr));
  EXPECT_FALSE(set.Erase(nullptr));
}
