// The reader's texture-coordinate and point stores: single precision while every value fits,
// double precision from the first value that does not, every value read back bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "VARKO_import_c4d_PointStore.h"
#include "VARKO_import_c4d_UvwStore.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
using UvwStoreTest = FreshHost;

UvwRecord Quad(Float u0, Float v0)
{
  UvwRecord record;
  record.cornerCount = 4;
  record.corners[0] = Vector(u0, v0, 0.0);
  record.corners[1] = Vector(1.0, 0.0, 0.0);
  record.corners[2] = Vector(1.0, -1.0, 0.0);
  record.corners[3] = Vector(0.0, -1.0, 0.0);
  return record;
}

UvwRecord Triangle(Float u0, Float v0)
{
  UvwRecord record = Quad(u0, v0);
  record.cornerCount = 3;
  record.corners[3] = Vector();
  return record;
}

void ExpectSameBits(const UvwRecord& got, const UvwRecord& want, const char* what)
{
  EXPECT_EQ(got.cornerCount, want.cornerCount) << what;
  for (Int32 c = 0; c < 4; ++c)
  {
    for (Int32 axis = 0; axis < 3; ++axis)
    {
      const Float a = axis == 0 ? got.corners[c].x : axis == 1 ? got.corners[c].y : got.corners[c].z;
      const Float b = axis == 0 ? want.corners[c].x : axis == 1 ? want.corners[c].y : want.corners[c].z;
      EXPECT_EQ(std::bit_cast<UInt64>(a), std::bit_cast<UInt64>(b)) << what << " corner " << c << " axis " << axis;
    }
  }
}

// Values that single precision holds exactly keep the store small; any other value (too
// precise, too large, too small, not finite) turns it into double precision, and the records
// stored before read back unchanged.
TEST_F(UvwStoreTest, KeepsEveryValueBitForBit)
{
  struct Case
  {
    const char* what;
    Float value;
    Bool staysSingle;
  };
  const Case cases[] = {
      {"half", 0.5, true},
      {"negative zero", -0.0, true},
      {"large whole number", 16777216.0, true},
      {"largest single", Float(std::numeric_limits<Float32>::max()), true},
      {"tenth", 0.1, false},
      {"beyond single range", 1e300, false},
      {"below single range", 1e-300, false},
      {"infinity", std::numeric_limits<Float>::infinity(), false},
      {"not a number", std::numeric_limits<Float>::quiet_NaN(), false},
  };
  for (const Case& c : cases)
  {
    cUvwStore store;
    ASSERT_TRUE(store.Reserve(3));
    const std::vector<UvwRecord> records = {Quad(0.25, -0.75), Triangle(c.value, 2.0), Quad(0.5, c.value)};
    for (const UvwRecord& record : records)
      ASSERT_TRUE(store.Append(record)) << c.what;
    EXPECT_EQ(store.SinglePrecision(), c.staysSingle) << c.what;
    ASSERT_EQ(store.Count(), 3);
    for (Int32 k = 0; k < 3; ++k)
      ExpectSameBits(store.Get(k), records[size_t(k)], c.what);
  }
}

// The third component is the one the reader gives every corner; a triangle's unused corner
// reads zero.
TEST_F(UvwStoreTest, GivesEveryUsedCornerTheThirdComponent)
{
  cUvwStore store;
  store.SetThirdComponent(-0.0);
  ASSERT_TRUE(store.Reserve(1));
  UvwRecord triangle = Triangle(0.5, 0.5);
  ASSERT_TRUE(store.Append(triangle));
  const UvwRecord got = store.Get(0);
  EXPECT_TRUE(std::signbit(got.corners[2].z));
  EXPECT_EQ(got.corners[3], Vector());
  EXPECT_FALSE(std::signbit(got.corners[3].z));
}

// Growing keeps the records; without room, or without memory for a growth or for the change
// to double precision, nothing changes.
TEST_F(UvwStoreTest, GrowsAndFailsWithoutChange)
{
  cUvwStore store;
  EXPECT_FALSE(store.Append(Quad(0.5, 0.5))) << "no room reserved";
  ASSERT_TRUE(store.Reserve(1));
  ASSERT_TRUE(store.Append(Quad(0.5, 0.5)));
  ASSERT_TRUE(store.Reserve(4));
  EXPECT_EQ(store.Capacity(), 4);
  ExpectSameBits(store.Get(0), Quad(0.5, 0.5), "after growing");

  host::FailAllocationsAfter(0);
  EXPECT_FALSE(store.Append(Quad(0.1, 0.5)));
  EXPECT_FALSE(store.Reserve(8));
  host::ClearAllocationFailure();
  EXPECT_TRUE(store.SinglePrecision());
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.Capacity(), 4);
  ExpectSameBits(store.Get(0), Quad(0.5, 0.5), "after the failures");

  ASSERT_TRUE(store.Append(Quad(0.1, 0.5)));
  EXPECT_FALSE(store.SinglePrecision());
  ExpectSameBits(store.Get(0), Quad(0.5, 0.5), "widened");
  ExpectSameBits(store.Get(1), Quad(0.1, 0.5), "the record that widened it");
}

bool SameBits(const UvwRecord& got, const UvwRecord& want)
{
  if (got.cornerCount != want.cornerCount)
    return false;
  for (Int32 c = 0; c < 4; ++c)
  {
    const Vector& a = got.corners[c];
    const Vector& b = want.corners[c];
    if (std::bit_cast<UInt64>(a.x) != std::bit_cast<UInt64>(b.x) ||
        std::bit_cast<UInt64>(a.y) != std::bit_cast<UInt64>(b.y) ||
        std::bit_cast<UInt64>(a.z) != std::bit_cast<UInt64>(b.z))
      return false;
  }
  return true;
}

// Laid out by key, every record reads back bit for bit as it was appended, in single and in
// double precision. Releasing the keys below a key frees the memory of their records (which
// then read as their corner count with zero corners) and leaves every other record as it was;
// a key outside the range given leaves the store as it was.
TEST_F(UvwStoreTest, ArrangedByKeyReadsBackAndReleasesKeyAfterKey)
{
  constexpr Int32 keys = 3;
  constexpr Int32 records = keys * 2 * 4096;  // two blocks of records to every key
  const auto keyOf = [](const void*, Int32 index) { return index % keys; };
  for (const Bool widened : {false, true})
  {
    const char* what = widened ? "double precision" : "single precision";
    cUvwStore store;
    ASSERT_TRUE(store.Reserve(records));
    std::vector<UvwRecord> appended;
    for (Int32 i = 0; i < records; ++i)
    {
      appended.push_back(i % 2 ? Quad(Float(i), -0.5 * i) : Triangle(0.25 * i, Float(i)));
      if (widened && i == 7)
        appended.back().corners[1].x = 0.1;
      ASSERT_TRUE(store.Append(appended.back()));
    }

    const auto outside = [](const void*, Int32 index) { return index == records - 1 ? keys : 0; };
    EXPECT_FALSE(store.ArrangeByKey(keys, outside, nullptr)) << what;
    EXPECT_FALSE(store.Arranged()) << what;
    EXPECT_TRUE(SameBits(store.Get(records - 1), appended.back())) << what;

    ASSERT_TRUE(store.ArrangeByKey(keys, keyOf, nullptr)) << what;
    EXPECT_EQ(store.SinglePrecision(), !widened) << what;
    EXPECT_FALSE(store.Append(appended[0])) << what << ": nothing is appended once arranged";
    Int32 unlike = 0;
    for (Int32 i = 0; i < records; ++i)
      unlike += SameBits(store.Get(i), appended[size_t(i)]) ? 0 : 1;
    EXPECT_EQ(unlike, 0) << what << ": records that read back otherwise";

    const Int64 blocksBefore = host::LiveAllocations();
    store.ReleaseKeysBelow(1);
    EXPECT_EQ(host::LiveAllocations(), blocksBefore - 2) << what << ": the two blocks of key 0 are freed";
    Int32 released = 0;
    unlike = 0;
    for (Int32 i = 0; i < records; ++i)
    {
      UvwRecord zero;
      zero.cornerCount = appended[size_t(i)].cornerCount;
      const UvwRecord got = store.Get(i);
      if (keyOf(nullptr, i) == 0)
        released += SameBits(got, zero) ? 1 : 0;
      else
        unlike += SameBits(got, appended[size_t(i)]) ? 0 : 1;
    }
    EXPECT_EQ(released, records / keys) << what;
    EXPECT_EQ(unlike, 0) << what << ": records of the keys kept that read back otherwise";

    store.ReleaseKeysBelow(keys);
    EXPECT_EQ(host::LiveAllocations(), blocksBefore - 2 * keys) << what;
    store.Release();
    EXPECT_FALSE(store.Arranged()) << what;
    EXPECT_EQ(store.Count(), 0) << what;
  }
}

// Points: coordinates that single precision holds keep the store small; the first that it
// does not widens it, earlier points unchanged; without memory for that, nothing changes.
TEST_F(UvwStoreTest, PointsKeepEveryCoordinateBitForBit)
{
  const auto same = [](const Vector& a, const Vector& b) {
    return std::bit_cast<UInt64>(a.x) == std::bit_cast<UInt64>(b.x) &&
           std::bit_cast<UInt64>(a.y) == std::bit_cast<UInt64>(b.y) &&
           std::bit_cast<UInt64>(a.z) == std::bit_cast<UInt64>(b.z);
  };
  const Vector plain(1.5, -0.0, 3e6);
  const Vector wide[] = {Vector(0.1, 0.0, 0.0), Vector(0.0, 1e300, 0.0), Vector(0.0, 0.0, 1e-300)};
  for (const Vector& point : wide)
  {
    cPointStore store;
    ASSERT_TRUE(store.Allocate(3));
    EXPECT_TRUE(same(store[2], Vector())) << "unwritten points are zero";
    ASSERT_TRUE(store.Set(0, plain));
    EXPECT_TRUE(store.SinglePrecision());
    EXPECT_FALSE(store.Set(3, plain)) << "outside the store";

    host::FailAllocationsAfter(0);
    EXPECT_FALSE(store.Set(1, point));
    host::ClearAllocationFailure();
    EXPECT_TRUE(store.SinglePrecision());
    EXPECT_TRUE(same(store[1], Vector()));

    ASSERT_TRUE(store.Set(1, point));
    EXPECT_FALSE(store.SinglePrecision());
    EXPECT_TRUE(same(store[0], plain));
    EXPECT_TRUE(same(store[1], point));
    ASSERT_TRUE(store.Set(2, plain));
    EXPECT_TRUE(same(store[2], plain));
  }
}
}  // namespace
