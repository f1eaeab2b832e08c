// GeData values and BaseContainer semantics of the host stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// Adds nothing to FreshHost, so each test here runs with FreshHost's own set-up and tear-down.
class GeDataContainerTest : public FreshHost
{
protected:
};

// One row of the reader table: a value, plus what GetType, GetInt32, GetInt64 and GetFloat must
// answer for it.
struct ReaderCase
{
  const char* name;
  GeData value;
  Int32 type;
  Int32 asInt32;
  Int64 asInt64;
  // A NaN here means GetFloat must give NaN, which the loop checks with std::isnan.
  Float asFloat;
};

// Types are reported by the host's own numbers (nil 0, Int32 15, Float 19, Vector 23, String
// 130, Filename 131, container 132), which callers compare with.
TEST_F(GeDataContainerTest, ValuesReportTheirTypeAndNumberReadersConvert)
{
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  const Int64 int64Max = std::numeric_limits<Int64>::max();
  const Int64 int64Min = std::numeric_limits<Int64>::min();
  // Kinds that are not numbers read 0 from every number reader. Numbers convert with clamping and
  // truncation. For example, Int64(1) << 40 = 1099511627776 is above the Int32 maximum of
  // 2147483647, so GetInt32 gives LIMIT_MAX_INT32, while GetInt64 and GetFloat keep the exact
  // value. Likewise -2.9 truncates to -2, not -3, and bool values come back as kind 15 with the
  // value 1 or 0.
  const ReaderCase cases[] = {
      {"nil", GeData(), 0, 0, 0, 0.0},
      {"bool true is an Int32 1", GeData(true), 15, 1, 1, 1.0},
      {"bool false", GeData(false), 15, 0, 0, 0.0},
      {"int32", GeData(Int32(-7)), 15, -7, -7, -7.0},
      {"int64 above Int32 clamps", GeData(Int64(1) << 40), DA_LLONG, LIMIT_MAX_INT32, Int64(1) << 40, 1099511627776.0},
      {"int64 below Int32 clamps", GeData(int64Min), DA_LLONG, LIMIT_MIN_INT32, int64Min, -9223372036854775808.0},
      {"float truncates toward zero", GeData(-2.9), 19, -2, -2, -2.9},
      {"float far above clamps", GeData(1e300), 19, LIMIT_MAX_INT32, int64Max, 1e300},
      {"float far below clamps", GeData(-1e300), 19, LIMIT_MIN_INT32, int64Min, -1e300},
      {"float NaN reads 0", GeData(nan), 19, 0, 0, nan},
      {"vector is no number", GeData(Vector(1, 2, 3)), 23, 0, 0, 0.0},
      {"string is no number", GeData("12"), 130, 0, 0, 0.0},
      {"filename", GeData(Filename("a/b.txt")), 131, 0, 0, 0.0},
      {"container", GeData(BaseContainer(5)), 132, 0, 0, 0.0},
      {"gradient", GeData(Gradient()), CUSTOMDATATYPE::GRADIENT, 0, 0, 0.0},
      {"link", GeData(static_cast<BaseList2D*>(nullptr)), DA_ALIASLINK, 0, 0, 0.0},
  };
  for (const ReaderCase& c : cases)
  {
    // Names the row in any failure message, since all rows share one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.GetType(), c.type);
    EXPECT_EQ(c.value.GetInt32(), c.asInt32);
    EXPECT_EQ(c.value.GetInt64(), c.asInt64);
    // EXPECT_EQ on two NaNs would always fail, so NaN rows take their own branch.
    if (std::isnan(c.asFloat))
      EXPECT_TRUE(std::isnan(c.value.GetFloat()));
    else
      EXPECT_EQ(c.value.GetFloat(), c.asFloat);
  }
}

// Unlike the number readers, which convert among number kinds, a reader of any other kind answers
// an empty or null value for an Int32.
TEST_F(GeDataContainerTest, ReadersOfAnotherKindGiveEmptyValues)
{
  const GeData number(Int32(3));
  EXPECT_EQ(number.GetVector(), Vector());
  EXPECT_TRUE(number.GetString().IsEmpty());
  EXPECT_TRUE(number.GetFilename().IsEmpty());
  EXPECT_EQ(number.GetContainer(), nullptr);
  EXPECT_EQ(number.GetCustomDataType(CUSTOMDATATYPE::GRADIENT), nullptr);
  EXPECT_EQ(number.GetLink(), nullptr);

  // A String and a Filename are different kinds even with the same text.
  EXPECT_TRUE(GeData("x.txt").GetFilename().IsEmpty());
  EXPECT_TRUE(GeData(Filename("x.txt")).GetString().IsEmpty());
  EXPECT_NE(GeData("x.txt"), GeData(Filename("x.txt")));
  // GetCustomDataType checks the requested type id, so a gradient asked for as a spline gives
  // null.
  EXPECT_EQ(GeData(Gradient()).GetCustomDataType(CUSTOMDATATYPE::SPLINE), nullptr);

  // A real node gives a non-null address, which shows that GetLink returns the stored pointer
  // itself.
  BaseList2D node(5100);
  EXPECT_EQ(GeData(&node).GetLink(), &node);
}

TEST_F(GeDataContainerTest, EqualityComparesKindAndValue)
{
  Gradient gradient;
  GradientKnot knot;
  knot.pos = 0.25;
  gradient.InsertKnot(knot);
  Gradient otherGradient = gradient;
  knot.pos = 0.5;
  otherGradient.SetKnot(0, knot);
  BaseList2D a(1), b(1);

  // GeData(true) holds an Int32 1 (kind 15), so it equals an Int32 1.
  EXPECT_EQ(GeData(Int32(1)), GeData(true));
  EXPECT_NE(GeData(Int32(1)), GeData(Int64(1)));  // same number, different kinds
  EXPECT_NE(GeData(1.0), GeData(Int32(1)));
  // Equality treats two NaNs as equal, unlike plain floating-point ==.
  EXPECT_EQ(GeData(std::nan("")), GeData(std::nan("")));
  EXPECT_EQ(GeData(gradient), GeData(gradient));
  // Gradients compare by their knots: the two here differ only in knot 0's position, 0.25 against
  // 0.5.
  EXPECT_NE(GeData(gradient), GeData(otherGradient));
  EXPECT_NE(GeData(gradient), GeData(SplineData()));
  // Links compare by address: a and b are built alike but are different nodes.
  EXPECT_NE(GeData(&a), GeData(&b));
  EXPECT_EQ(GeData(), GeData());
}

TEST_F(GeDataContainerTest, CopiesOwnTheirSubContainerAndCustomData)
{
  BaseContainer inner(7);
  inner.SetInt32(1, 10);
  Gradient gradient;
  gradient.InsertKnot(GradientKnot());

  GeData containerValue(inner);
  GeData gradientValue(gradient);
  inner.SetInt32(1, 11);           // the value stored a copy
  gradient.InsertKnot(GradientKnot());
  EXPECT_EQ(containerValue.GetContainer()->GetInt32(1), 10);
  // The count stays 1 even though the source gradient now has two knots.
  EXPECT_EQ(static_cast<const Gradient*>(gradientValue.GetCustomDataType(Gradient::TypeId))->GetKnotCount(), 1);

  GeData copy = containerValue;
  GeData assigned;
  assigned = gradientValue;
  // Different pointers that still compare equal show that copying duplicates the sub-container
  // rather than sharing it.
  EXPECT_NE(copy.GetContainer(), containerValue.GetContainer());
  EXPECT_EQ(copy, containerValue);
  // The same holds for custom data copied by assignment.
  EXPECT_NE(assigned.GetCustomDataType(Gradient::TypeId), gradientValue.GetCustomDataType(Gradient::TypeId));
  EXPECT_EQ(assigned, gradientValue);

  GeData moved = std::move(copy);
  EXPECT_EQ(moved, containerValue);
  EXPECT_TRUE(copy.IsNil());  // NOLINT(bugprone-use-after-move): a moved-from value is nil
}

TEST_F(GeDataContainerTest, EntriesKeepOrderAndReplaceInPlace)
{
  BaseContainer bc;
  bc.SetInt32(30, 1);
  bc.SetString(10, "ten");
  bc.SetFloat(20, 2.5);
  bc.SetBool(30, false);  // replaces the first entry where it stands, with another value

  // The count is 3, not 4, because the second write to id 30 replaced the first entry.
  ASSERT_EQ(bc.GetCount(), 3);
  EXPECT_EQ(bc.GetIndexId(0), 30);
  EXPECT_EQ(bc.GetIndexId(1), 10);
  EXPECT_EQ(bc.GetIndexId(2), 20);
  // Indices past either end answer NOTOK, and GetIndexData answers nullptr.
  EXPECT_EQ(bc.GetIndexId(3), NOTOK);
  EXPECT_EQ(bc.GetIndexId(-1), NOTOK);
  EXPECT_EQ(bc.GetIndexData(3), nullptr);
  EXPECT_FALSE(bc.GetBool(30, true));

  // RemoveData returns true only when the id was present, so a second removal gives false.
  EXPECT_TRUE(bc.RemoveData(10));
  EXPECT_FALSE(bc.RemoveData(10));
  ASSERT_EQ(bc.GetCount(), 2);
  // Removal closes the gap: id 20 moves from index 2 to index 1.
  EXPECT_EQ(bc.GetIndexId(1), 20);
  bc.SetString(10, "again");  // a new id goes to the end
  EXPECT_EQ(bc.GetIndexId(2), 10);
}

TEST_F(GeDataContainerTest, MissingAndOtherKindEntriesReadAsThePreset)
{
  BaseContainer bc;
  bc.SetString(1, "text");
  // 5 << 33 = 42949672960, which is above the Int32 range.
  bc.SetInt64(2, Int64(5) << 33);
  bc.SetFloat(3, 7.75);
  bc.SetInt32(4, 0);

  // Missing ids and entries of another kind answer the preset.
  EXPECT_EQ(bc.GetInt32(99, 42), 42);
  // Id 1 holds a String, so the Int32 reader answers the preset 42 even though the id exists.
  EXPECT_EQ(bc.GetInt32(1, 42), 42);
  EXPECT_TRUE(bc.GetBool(99, true));
  EXPECT_EQ(bc.GetFloat(1, 0.5), 0.5);
  EXPECT_EQ(bc.GetVector(3, Vector(1, 2, 3)), Vector(1, 2, 3));
  EXPECT_EQ(bc.GetString(3, "preset"), String("preset"));
  EXPECT_EQ(bc.GetFilename(1, Filename("tex")), Filename("tex"));
  // GetContainer returns an empty container by value, while GetContainerInstance, which needs a
  // stored container, gives null.
  EXPECT_EQ(bc.GetContainer(1).GetCount(), 0);
  EXPECT_EQ(bc.GetContainerInstance(1), nullptr);
  EXPECT_EQ(bc.GetLink(1), nullptr);
  EXPECT_TRUE(bc.GetData(99).IsNil());
  EXPECT_EQ(bc.GetDataPointer(99), nullptr);

  // Stored numbers answer even when they are zero, converted between the number kinds.
  EXPECT_FALSE(bc.GetBool(4, true));
  EXPECT_EQ(bc.GetInt32(4, 42), 0);
  // The Int64 42949672960 reads exactly as a Float but clamps to LIMIT_MAX_INT32 as an Int32.
  EXPECT_EQ(bc.GetFloat(2), 42949672960.0);
  EXPECT_EQ(bc.GetInt32(2), LIMIT_MAX_INT32);
  // 7.75 truncates to 7 for both integer readers.
  EXPECT_EQ(bc.GetInt32(3), 7);
  EXPECT_EQ(bc.GetInt64(3), 7);
  EXPECT_EQ(bc.GetString(1), String("text"));
}

TEST_F(GeDataContainerTest, SubContainerInstanceIsLiveAndCopiesAreIndependent)
{
  BaseContainer root;
  BaseContainer preset(1002);
  preset.SetFloat(12405, 1.0);
  root.SetContainer(1002, preset);

  // This pointer reaches into root's own storage, so writes through it change root.
  BaseContainer* live = root.GetContainerInstance(1002);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->GetId(), 1002);
  for (Int32 id = 0; id < 1000; ++id)  // growing the parent must not move the sub-container
    root.SetInt32(id + 20000, id);
  // The same address after 1000 more entries means a held instance pointer stays valid while the
  // parent grows.
  ASSERT_EQ(root.GetContainerInstance(1002), live);
  live->SetFloat(12405, 2.5);
  EXPECT_EQ(root.GetContainer(1002).GetFloat(12405), 2.5);

  // GetContainer hands out a copy, so editing it leaves the live sub-container at 2.5.
  BaseContainer copy = root.GetContainer(1002);
  copy.SetFloat(12405, 9.0);
  EXPECT_EQ(live->GetFloat(12405), 2.5);

  // A copy of the parent copies the sub-containers deeply, in both directions.
  BaseContainer rootCopy = root;
  rootCopy.GetContainerInstance(1002)->SetInt32(1, 1);
  live->SetInt32(2, 2);
  // The preset -1 comes back because id 1 was written only in rootCopy's sub-container.
  EXPECT_EQ(live->GetInt32(1, -1), -1);
  EXPECT_EQ(rootCopy.GetContainerInstance(1002)->GetInt32(2, -1), -1);
}

TEST_F(GeDataContainerTest, EqualityNeedsSameIdEntriesAndValuesButNotOrder)
{
  BaseContainer base(1);
  base.SetInt32(1, 5);
  base.SetString(2, "name");
  BaseContainer nested(3);
  nested.SetVector(1, Vector(1, 2, 3));
  base.SetContainer(3, nested);

  BaseContainer reordered(1);
  reordered.SetContainer(3, nested);
  reordered.SetString(2, "name");
  reordered.SetInt32(1, 5);
  EXPECT_EQ(base, reordered);

  // One way to change a copy of base, with a name for the failure trace.
  struct Change
  {
    const char* name;
    void (*apply)(BaseContainer&);
  };
  // Each change makes exactly one difference. "Same number, other kind" swaps the Int32 5 for an
  // Int64 5, which is unequal because GeData equality compares kinds.
  const Change changes[] = {
      {"other value", [](BaseContainer& bc) { bc.SetInt32(1, 6); }},
      {"same number, other kind", [](BaseContainer& bc) { bc.SetInt64(1, 5); }},
      {"extra entry", [](BaseContainer& bc) { bc.SetInt32(4, 0); }},
      {"missing entry", [](BaseContainer& bc) { bc.RemoveData(2); }},
      {"other container id", [](BaseContainer& bc) { bc.SetId(2); }},
      {"nested value", [](BaseContainer& bc) { bc.GetContainerInstance(3)->SetVector(1, Vector(1, 2, 4)); }},
  };
  for (const Change& change : changes)
  {
    SCOPED_TRACE(change.name);
    // Each change starts from a fresh copy of base, so only one difference is present at a time.
    BaseContainer changed = base;
    change.apply(changed);
    EXPECT_NE(base, changed);
    // Checked in both directions, so neither side of the comparison may ignore entries the other
    // lacks.
    EXPECT_NE(changed, base);
  }
}
}  // namespace
