/*
 * Tests the String type on the host. Decoding from UTF-8 turns each invalid byte into one U+FFFD,
 * and encoding back writes that replacement for code points UTF-8 cannot carry. Bounded C-string
 * copies never split a multi-byte sequence, and the XBIT encoding writes one byte per character.
 * Search, substring and edit positions are clamped to the text; case mapping covers Latin-1
 * letters only; comparison goes by code point; numbers are formatted and parsed. Most tests run a
 * table of rows under SCOPED_TRACE, so a failure names its row. The allocator test must call
 * ClearAllocationFailure before it ends, or later code would keep failing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c4d_memory.h"
#include "c4d_string.h"
#include "host_testing.h"

namespace
{
// One decoding row: the raw bytes, the code points String must decode them to, and the UTF-8 it
// must write back. The output differs from the input whenever a replacement character stands in
// for rejected bytes.
struct Utf8Case
{
  const char* label;
  std::string input;
  std::u32string codePoints;
  std::string utf8Out;
};

TEST(StringTest, DecodesUtf8AndReplacesEachInvalidByte)
{
  // Replacement is per byte, not per bad sequence: a truncated three-byte start leaves two bytes
  // and so two U+FFFD, the overlong pair gives two, the encoded surrogate three, and the sequence
  // above U+10FFFF four. Each U+FFFD writes back as three bytes, so "a" plus two replacements is 1
  // + 3 + 3 = 7 bytes.
  const std::vector<Utf8Case> cases = {
      {"empty", "", U"", ""},
      {"ascii", "abc", U"abc", "abc"},
      {"two-byte", "\xC3\xA4", U"\u00E4", "\xC3\xA4"},
      {"three-byte", "\xE2\x82\xAC", U"\u20AC", "\xE2\x82\xAC"},
      {"four-byte", "x\xF0\x9F\x98\x80y", U"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {"lone continuation", "a\x80" "b", U"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
      {"truncated at end", "a\xE2\x82", U"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated before ascii", "\xF0\x9F" "z", U"\uFFFD\uFFFDz", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"overlong", "\xC0\xAF", U"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"invalid lead byte", "\xFF", U"\uFFFD", "\xEF\xBF\xBD"},
      {"embedded zero kept by string_view", std::string("a\0b", 3), std::u32string(U"a\0b", 3),
       std::string("a\0b", 3)},
  };
  for (const Utf8Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    // The string_view carries an explicit length, so the embedded zero in the last row is decoded
    // as a code point rather than ending the text.
    const String text(std::string_view(c.input));
    EXPECT_EQ(text.CodePoints(), c.codePoints);
    EXPECT_EQ(text.ToUtf8(), c.utf8Out);
    // GetCStringLen counts the UTF-8 bytes without the terminator, so it must equal the size of
    // the written string.
    EXPECT_EQ(text.GetCStringLen(), Int(c.utf8Out.size()));
  }
}

TEST(StringTest, CodePointsThatUtf8CannotHoldAreWrittenAsReplacement)
{
  // U+D800 is a surrogate and 0x110000 lies past the Unicode range, so neither has a UTF-8 form.
  // Each is written as the three bytes of U+FFFD, which gives 1 + 3 + 3 = 7 bytes in all.
  const String text(std::u32string{U'a', Utf32Char(0xD800), Utf32Char(0x110000)});
  EXPECT_EQ(text.ToUtf8(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(text.GetCStringLen(), 7);
}

TEST(StringTest, SetCStringStopsAtCountOrFirstZero)
{
  String text("old");
  // The count limits how many bytes are read: 2 bytes of "abc" give "ab".
  text.SetCString("abc", 2);
  EXPECT_EQ(text.ToUtf8(), std::string("ab"));
  // A zero inside the count still ends the text, so count 4 keeps only the "a" before it.
  text.SetCString("a\0bc", 4);
  EXPECT_EQ(text.ToUtf8(), std::string("a"));
  text.SetCString("abc");
  EXPECT_EQ(text.ToUtf8(), std::string("abc"));
  // A null pointer empties the string; it does not keep the previous text.
  text.SetCString(nullptr);
  EXPECT_TRUE(text.IsEmpty());
  // XBIT reads each byte as the code point of the same value, so bytes that would be invalid as
  // UTF-8 become characters instead of replacements; -1 reads up to the zero.
  text.SetCString("\xE4\xFF" "A", -1, STRINGENCODING::XBIT);
  EXPECT_EQ(text.CodePoints(), std::u32string(U"\u00E4\u00FFA"));
  // The cast selects the Char-pointer constructor, which also accepts null and yields an empty
  // string.
  EXPECT_TRUE(String(static_cast<const Char*>(nullptr)).IsEmpty());
}

TEST(StringTest, GetCStringNeverSplitsASequenceAndAlwaysTerminates)
{
  const String text("a\xE2\x82\xAC" "b\xF0\x9F\x98\x80");  // a, euro sign, b, emoji: 1+3+1+4 bytes
  // maxLength includes the terminator, so at most maxLength-1 bytes of text fit, and a sequence
  // that does not fit whole is left out. With 4, the euro sign would need bytes 1 to 3 plus a
  // terminator, which is 5, so only "a" remains. With 9, the emoji after the 5 bytes of "a€b"
  // would need 10.
  const struct
  {
    Int maxLength;
    std::string expected;
  } cases[] = {
      {1, ""},
      {2, "a"},
      {4, "a"},
      {5, "a\xE2\x82\xAC"},
      {6, "a\xE2\x82\xAC" "b"},
      {9, "a\xE2\x82\xAC" "b"},
      {10, "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80"},
      {64, "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.maxLength);
    // The buffer is four bytes longer than maxLength and filled with 'X', so any write past
    // maxLength shows up in the loop below.
    std::vector<Char> buffer(size_t(c.maxLength) + 4, 'X');
    text.GetCString(buffer.data(), c.maxLength);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    for (size_t i = size_t(c.maxLength); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], 'X') << "wrote past maxLength at " << i;
  }
  Char untouched = 'X';
  // A maxLength of 0 leaves no room even for the terminator, so nothing is written.
  text.GetCString(&untouched, 0);
  EXPECT_EQ(untouched, 'X');
}

TEST(StringTest, XBitWritesOneBytePerCharacter)
{
  const String text("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xBF");  // a, a-umlaut, euro, emoji, y-diaeresis
  // Code points above 0xFF have no single byte and become '?'. The two Latin-1 letters keep their
  // one-byte values, so five characters give five bytes.
  EXPECT_EQ(text.ToXBit(), "a\xE4??\xFF");
  EXPECT_EQ(text.GetCStringLen(STRINGENCODING::XBIT), 5);
  Char buffer[4];
  // A 4-byte buffer holds three characters plus the terminator, so the text ends at the euro
  // sign's '?'.
  text.GetCString(buffer, sizeof(buffer), STRINGENCODING::XBIT);
  EXPECT_EQ(std::string(buffer), "a\xE4?");
}

TEST(StringTest, GetCStringCopyIsOnTheHostAllocator)
{
  // LiveAllocations counts host allocations still held. The copy must add exactly one, and
  // HostFree must give it back, which shows the copy comes from the host allocator.
  const Int64 before = host::LiveAllocations();
  Char* copy = String("\xC3\xA4x").GetCStringCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "\xC3\xA4x");
  EXPECT_EQ(host::LiveAllocations(), before + 1);
  HostFree(copy);
  EXPECT_EQ(host::LiveAllocations(), before);

  // With allocations failing from the first one, GetCStringCopy returns null. The failure is
  // cleared at once so it does not reach later code.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(String("abc").GetCStringCopy(), nullptr);
  host::ClearAllocationFailure();
}

TEST(StringTest, SearchClampsItsStartAndNeverMatchesEmpty)
{
  const String text("a_b_c");
  // start is clamped: a negative start searches from 0, and a start at or past the length 5 finds
  // nothing. An empty search string never matches, even at 0, and a pattern longer than the text
  // fails.
  const struct
  {
    const char* search;
    Int32 start;
    Bool found;
    Int32 position;
  } cases[] = {
      {"_", 0, true, 1},       {"_", 2, true, 3},   {"_", -5, true, 1},  {"b_c", 0, true, 2},
      {"c", 4, true, 4},       {"_", 4, false, 0},  {"_", 5, false, 0},  {"_", 99, false, 0},
      {"a_b_c_", 0, false, 0}, {"", 0, false, 0},   {"", 5, false, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.search) + " from " + std::to_string(c.start));
    // The -7 sentinel shows that position is written only on a match.
    Int32 position = -7;
    EXPECT_EQ(text.FindFirst(String(c.search), &position, c.start), c.found);
    EXPECT_EQ(position, c.found ? c.position : -7);
  }

  Int32 position = -7;
  EXPECT_TRUE(text.FindFirst(U'c', &position, 3));
  EXPECT_EQ(position, 4);
  // FindLast without a start searches from the end. Start 2 begins the backward search at 'b' and
  // finds the '_' at 1, while 1000 is clamped to the end and finds 3.
  EXPECT_TRUE(text.FindLast(U'_', &position));
  EXPECT_EQ(position, 3);
  EXPECT_TRUE(text.FindLast(U'_', &position, 2));
  EXPECT_EQ(position, 1);
  EXPECT_TRUE(text.FindLast(U'_', &position, 1000));
  EXPECT_EQ(position, 3);
  position = -7;
  // From start 0 only 'a' is looked at, so nothing is found. An empty string and an absent
  // character fail too, and position stays -7.
  EXPECT_FALSE(text.FindLast(U'_', &position, 0));
  EXPECT_FALSE(String().FindLast(U'_', &position));
  EXPECT_FALSE(text.FindFirst(U'z', &position));
  EXPECT_EQ(position, -7);
}

TEST(StringTest, SubStrAndEditsClampToTheString)
{
  const String text("abcdef");
  const struct
  {
    Int32 start;
    Int32 count;
    const char* expected;
  } cases[] = {
      {0, -1, "abcdef"}, {2, 2, "cd"},   {4, 100, "ef"}, {6, 1, ""},      {99, 1, ""},
      {-2, 3, "a"},      {-2, -1, "abcdef"}, {3, 0, ""},  {0, LIMIT_MAX_INT32, "abcdef"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text.SubStr(c.start, c.count).ToUtf8(), std::string(c.expected)) << c.start << "," << c.count;

  EXPECT_EQ(text.Left(2).ToUtf8(), std::string("ab"));
  EXPECT_EQ(text.Left(99), text);
  EXPECT_EQ(text.Right(2).ToUtf8(), std::string("ef"));
  EXPECT_EQ(text.Right(99), text);
  // A negative count for Right yields an empty string.
  EXPECT_EQ(text.Right(-1), String());
  EXPECT_EQ(text[0], U'a');
  // Indexing outside [0, length) returns 0.
  EXPECT_EQ(text[6], Utf32Char(0));
  EXPECT_EQ(text[-1], Utf32Char(0));

  String edited = text;
  edited.Delete(1, 2);
  EXPECT_EQ(edited.ToUtf8(), std::string("adef"));
  edited.Delete(3, 100);
  EXPECT_EQ(edited.ToUtf8(), std::string("ade"));
  edited.Delete(-5, 6);  // only [0, 1) lies inside
  EXPECT_EQ(edited.ToUtf8(), "de");
  // Insert clamps its position: 99 appends and -3 prepends, giving "<de!". Positions count code
  // points, so the two-byte letter goes in after the single character '<'.
  edited.Insert(99, String("!"));
  edited.Insert(-3, String("<"));
  edited.Insert(1, String("\xC3\xA4"));
  EXPECT_EQ(edited.ToUtf8(), "<\xC3\xA4" "de!");
}

TEST(StringTest, CaseChangesAsciiAndLatin1LettersOnly)
{
  // a z, a-grave, thorn, o-umlaut; division sign, y-diaeresis, sharp s, euro, digits stay.
  const String lower("az\xC3\xA0\xC3\xBE\xC3\xB6\xC3\xB7\xC3\xBF\xC3\x9F\xE2\x82\xAC" "09");
  const String upper("AZ\xC3\x80\xC3\x9E\xC3\x96\xC3\xB7\xC3\xBF\xC3\x9F\xE2\x82\xAC" "09");
  // Both strings hold the same characters in the same order, so ToUpper must map lower onto upper
  // exactly. Any character without a Latin-1 partner stays as it is.
  EXPECT_EQ(lower.ToUpper().ToUtf8(), upper.ToUtf8());
  // The multiplication sign stays in ToLower.
  EXPECT_EQ(String("A\xC3\x97").ToLower().ToUtf8(), std::string("a\xC3\x97"));
  EXPECT_EQ(String("AZ\xC3\x80\xC3\x9E\xC3\x96").ToLower().ToUtf8(), std::string("az\xC3\xA0\xC3\xBE\xC3\xB6"));
}

TEST(StringTest, CompareOrdersByCodePoint)
{
  EXPECT_EQ(String("abc").Compare(String("abd")), -1);
  EXPECT_EQ(String("abc").Compare(String("abc")), 0);
  EXPECT_EQ(String("abcd").Compare(String("abc")), 1);
  // Ordering is by code point, not by alphabet or locale: U+00E4 sorts above 'z', and 'B' (0x42)
  // sorts below 'a' (0x61). Results are exactly -1, 0 or 1, and a longer string with an equal
  // prefix sorts after the shorter one.
  EXPECT_EQ(String("\xC3\xA4").Compare(String("z")), 1);
  EXPECT_EQ(String("B").Compare(String("a")), -1);
  // A plain C string on the left of + also yields a String, and += with one code point appends its
  // four UTF-8 bytes.
  String joined = "x" + String("y");
  joined += String("z");
  joined += U'\U0001F600';
  EXPECT_EQ(joined.ToUtf8(), "xyz\xF0\x9F\x98\x80");
}

TEST(StringTest, NumbersToText)
{
  EXPECT_EQ(String::IntToString(0).ToUtf8(), std::string("0"));
  EXPECT_EQ(String::IntToString(-42).ToUtf8(), std::string("-42"));
  // The magnitude of INT64_MIN does not fit in Int64, so this row checks that the full text still
  // comes out.
  EXPECT_EQ(String::IntToString(INT64_MIN).ToUtf8(), std::string("-9223372036854775808"));
  // Without a digit count, no trailing zeros are written, so 1.0 gives "1". With a count, exactly
  // that many decimals are written, so 1.5 with 2 gives "1.50".
  EXPECT_EQ(String::FloatToString(2.62).ToUtf8(), std::string("2.62"));
  EXPECT_EQ(String::FloatToString(1.0).ToUtf8(), std::string("1"));
  EXPECT_EQ(String::FloatToString(-0.125).ToUtf8(), std::string("-0.125"));
  EXPECT_EQ(String::FloatToString(1.5, 2).ToUtf8(), std::string("1.50"));
  EXPECT_EQ(String::FloatToString(2.675, 0).ToUtf8(), std::string("3"));
  // 1e308 has 309 integer digits, and with a point and three decimals that makes 313 characters,
  // so no exponent form may be used.
  EXPECT_EQ(String::FloatToString(1e308, 3).GetLength(), 313);
}

TEST(StringTest, ParseAcceptsOnlyAWholeDecimalNumber)
{
  const struct
  {
    const char* text;
    Bool error;
    Int32 value;
  } integers[] = {
      {"42", false, 42},         {"  -17\n", false, -17}, {"+5", false, 5},
      {"2147483647", false, LIMIT_MAX_INT32},             {"-2147483648", false, LIMIT_MIN_INT32},
      {"2147483648", true, 0},   {"", true, 0},           {"abc", true, 0},
      {"12a", true, 0},          {"+-5", true, 0},        {"1.5", true, 0},
      {"-", true, 0},            {"\xC2\xB9", true, 0},
  };
  for (const auto& c : integers)
  {
    // error starts out as the opposite of the expected flag, so each row proves ParseToInt32
    // writes it both on success and on failure.
    Bool error = !c.error;
    EXPECT_EQ(String(c.text).ParseToInt32(&error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }

  const struct
  {
    const char* text;
    Bool error;
    Float value;
  } floats[] = {
      {"2.62", false, 2.62}, {" -1e3\r\n", false, -1000.0}, {".5", false, 0.5}, {"+7", false, 7.0},
      {"inf", true, 0.0},    {"nan", true, 0.0},            {"1,5", true, 0.0}, {"", true, 0.0},
      {"1e999", true, 0.0},  {"1e", true, 0.0},             {".", true, 0.0},
  };
  for (const auto& c : floats)
  {
    Bool error = !c.error;
    EXPECT_EQ(String(c.text).ParseToFloat(&error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The error pointer may be left out.
  EXPECT_EQ(String("9").ParseToInt32(), 9);
}
}  // namespace
