/*
 * Tests the string helpers: splitting into a vector of separately allocated parts, into a caller's
 * array or into Int32 values, dropping ASCII blanks, and splitting a path into file name and
 * suffix. The caller owns each vector a split returns and must pass it to pravik_FreeVector, which
 * the Take helpers do after copying out the values.
 */
#include <string>
#include <vector>

#include "fresh_host.h"
#include "pravik_String.h"

namespace
{
using SplitTest = FreshHost;

// Reads the parts as UTF-8 and releases the vector, as every owner does.
std::vector<std::string> TakeParts(pravik_Vector<String>& parts)
{
  std::vector<std::string> texts;
  // Each item is a pointer to its own part, so a vector with n parts holds n + 1 allocations until
  // it is freed.
  for (Int32 i = 0; i < parts.count; ++i)
    texts.push_back(parts.items[i]->ToUtf8());
  pravik_FreeVector(parts);
  return texts;
}

std::vector<Int32> TakeNumbers(pravik_Vector<Int32>& numbers)
{
  std::vector<Int32> values;
  for (Int32 i = 0; i < numbers.count; ++i)
    values.push_back(*numbers.items[i]);
  pravik_FreeVector(numbers);
  return values;
}

struct SplitCase
{
  std::string source;
  std::string separator;
  std::vector<std::string> parts;
};

// An empty source still yields one empty part, and n separators yield n + 1 parts even where parts
// are empty. An empty separator leaves the source whole.
const SplitCase kSplitCases[] = {
    {"", ",", {""}},
    {"abc", ",", {"abc"}},
    {"a,b", ",", {"a", "b"}},
    {"a,b,", ",", {"a", "b", ""}},
    {",a", ",", {"", "a"}},
    {"a,,b", ",", {"a", "", "b"}},
    {",", ",", {"", ""}},
    {"C4D_Color_1", "_", {"C4D", "Color", "1"}},
    {"\xC3\xA4\xC3\xB6_\xE2\x82\xAC", "_", {"\xC3\xA4\xC3\xB6", "\xE2\x82\xAC"}},
    {"a,b", "", {"a,b"}},
};

TEST_F(SplitTest, SplitStringGivesOnePartMoreThanSeparators)
{
  const Int64 liveBefore = host::LiveAllocations();
  for (const SplitCase& c : kSplitCases)
  {
    pravik_Vector<String> parts = SplitString(String(c.source), String(c.separator));
    EXPECT_EQ(TakeParts(parts), c.parts) << "'" << c.source << "' at '" << c.separator << "'";
  }
  // TakeParts freed every vector, so the live count is back where it started.
  EXPECT_EQ(host::LiveAllocations(), liveBefore);
}

TEST_F(SplitTest, SplitStringToArrayReplacesWhatTheArrayHeld)
{
  for (const SplitCase& c : kSplitCases)
  {
    // The array starts with two stale strings to show that the split replaces them rather than
    // appending to them.
    std::vector<String> target = {String("old"), String("older")};
    SplitStringToArray(String(c.source), String(c.separator), target);
    std::vector<std::string> texts;
    for (const String& part : target)
      texts.push_back(part.ToUtf8());
    EXPECT_EQ(texts, c.parts) << "'" << c.source << "' at '" << c.separator << "'";
  }
}

TEST_F(SplitTest, SplitStringToIntReadsEachPartAsAtolDoes)
{
  struct Case
  {
    std::string source;
    std::vector<Int32> numbers;
  };
  // Each part is read from its start as atol would read it: leading blanks and one sign, then
  // digits up to the first other character. Values beyond the Int32 range come back as its limits.
  const Case cases[] = {
      {"26_1", {26, 1}},
      {"ALL", {0}},
      {"", {0}},
      {"_", {0, 0}},
      {"-5_+7_ 12_\t-3x_4.5", {-5, 7, 12, -3, 4}},
      {"x1_--2_+-3_- 4", {0, 0, 0, 0}},
      {"2147483647_-2147483648", {LIMIT_MAX_INT32, LIMIT_MIN_INT32}},
      {"2147483648_-2147483649_99999999999999999999", {LIMIT_MAX_INT32, LIMIT_MIN_INT32, LIMIT_MAX_INT32}},
      {"\xC2\xA0" "5", {0}},  // a no-break space is not a blank for atol
  };
  for (const Case& c : cases)
  {
    pravik_Vector<Int32> numbers = SplitStringToInt(String(c.source), String("_"));
    EXPECT_EQ(TakeNumbers(numbers), c.numbers) << "'" << c.source << "'";
  }
}

TEST_F(SplitTest, PartsThatCannotBeStoredAreLeftOutWithoutLeaks)
{
  // Three parts: the first needs the pointer array and its element (two allocations), the
  // second only its element; from the third allocation on, every allocation fails.
  const Int64 liveBefore = host::LiveAllocations();
  host::FailAllocationsAfter(2);
  pravik_Vector<String> parts = SplitString(String("a,b,c"), String(","));
  host::ClearAllocationFailure();
  // Only the first two allocations succeed, so only "a" is stored. Each of the two failed requests
  // records an out-of-memory error, and the capacity stays at 2.
  EXPECT_EQ(parts.capacity, 2);
  EXPECT_EQ(TakeParts(parts), std::vector<std::string>{"a"});
  EXPECT_EQ(host::OutOfMemoryErrors(), 2);
  EXPECT_EQ(host::LiveAllocations(), liveBefore);

  host::FailAllocationsAfter(0);
  pravik_Vector<Int32> numbers = SplitStringToInt(String("1_2"), String("_"));
  host::ClearAllocationFailure();
  // With no allocation possible, the vector comes back empty with no item array, so there is
  // nothing to free.
  EXPECT_EQ(numbers.count, 0);
  EXPECT_EQ(numbers.items, nullptr);
}

TEST(RemoveWhiteSpace, DropsTheSixAsciiBlanksOnly)
{
  struct Case
  {
    std::u32string text;
    std::u32string expected;
  };
  const Case cases[] = {
      {U" Area  Light\t", U"AreaLight"},
      {U"a\nb\rc\vd\fe", U"abcde"},
      {U"no\u00A0break", U"no\u00A0break"},
      {U"\u3000wide\u2003", U"\u3000wide\u2003"},
      {U"", U""},
      {U" \t ", U""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveWhiteSpace(String(c.text)).CodePoints(), c.expected);
}

TEST(SplitFileName, GivesFilePartWithoutSuffixAndTheSuffix)
{
  struct Case
  {
    std::string path;
    std::string name;
    std::string suffix;
  };
  // The name is what follows the last slash or backslash, minus the text from its last dot on.
  // Dots in folder names never produce a suffix.
  const Case cases[] = {
      {"/models/house.varko", "house", "varko"},
      {"/models/house", "house", ""},
      {"house.v2.varko", "house.v2", "varko"},
      {"/models.old/house", "house", ""},
      {"C:\\Textures\\wood.jpg", "wood", "jpg"},
      {"C:\\maps.v2\\stone", "stone", ""},
      {"..\\up/mixed\\name.tar.gz", "name.tar", "gz"},
  };
  for (const Case& c : cases)
  {
    // Both outputs start as "stale" to show that a path without a suffix sets the suffix to empty
    // rather than leaving it unchanged.
    String name("stale");
    String suffix("stale");
    SplitFileName(String(c.path), name, suffix);
    EXPECT_EQ(name.ToUtf8(), c.name) << c.path;
    EXPECT_EQ(suffix.ToUtf8(), c.suffix) << c.path;
  }
}
}  // namespace
