// The host masks the names and file names it prints itself as the plug-in's console masks its
// lines: control characters (C0, DEL, C1) and every byte outside a well-formed UTF-8 sequence
// as '?', the rest of the UTF-8 text as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_testing.h"
#include "pravik_Console.h"

namespace
{
std::string MaskedByTheConsole(std::string text)
{
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  MaskControlCharacters(buffer.data());
  return std::string(buffer.data());
}

// Both masks, each case; the console's works on a C string, so it has no case with a zero byte.
TEST(HostConsoleMask, MasksControlCharactersAndBytesOutsideUtf8AndKeepsTheRestOfTheText)
{
  struct Case
  {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"W\xC3\xBCrfel \xE2\x9C\x93 \xF0\x9F\x99\x82", "W\xC3\xBCrfel \xE2\x9C\x93 \xF0\x9F\x99\x82"},
      {"\x1B[31mred\x1B[0m", "?[31mred?[0m"},
      {"line\nfeed\rreturn\ttab", "line?feed?return?tab"},
      {"del\x7F", "del?"},
      {"csi\xC2\x9B" "2J next\xC2\x85", "csi?2J next?"},
      {"no-break\xC2\xA0space", "no-break\xC2\xA0space"},  // U+00A0 is text
      {"cut lead\xC2", "cut lead?"},
      {"", ""},
      // Bytes outside a well-formed sequence, each one '?' of its own.
      {"raw csi\x9B" "2J raw nel\x85 end", "raw csi?2J raw nel? end"},
      {"stray \x80\xBF continuations", "stray ?? continuations"},
      {"cut \xE2\x82 and \xF0\x9F\x99 short", "cut ?? and ??? short"},
      {"lead before text \xC3x", "lead before text ?x"},
      {"overlong slash \xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF", "overlong slash ?? ??? ????"},
      {"overlong C1 \xC1\x9B", "overlong C1 ??"},
      {"surrogates \xED\xA0\x80\xED\xBF\xBF", "surrogates ??????"},
      {"beyond U+10FFFF \xF4\x90\x80\x80 \xF8\x88\x80\x80\x80 \xFF", "beyond U+10FFFF ???? ????? ?"},
      {"latin-1 M\xFCller", "latin-1 M?ller"},
      // The edges of what is valid stay.
      {"\xC2\x80-\xC2\xA0 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF",
       "?-\xC2\xA0 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(host::MaskControlCharacters(c.text), c.shown) << c.text;
    EXPECT_EQ(MaskedByTheConsole(c.text), c.shown) << c.text;
  }
  EXPECT_EQ(host::MaskControlCharacters(std::string("nul\0byte", 8)), "nul?byte");
}

// Every byte pair, every byte before a two-byte C1 sequence, and every lead byte before three
// bytes at the edges of the continuation range (overlong forms, surrogates, the last code
// point), so the two masks cannot drift apart: the console's works on a C string, so no byte
// is zero.
TEST(HostConsoleMask, AgreesWithThePlugInsConsoleOnEveryBytePair)
{
  for (int first = 1; first < 256; ++first)
  {
    for (int second = 1; second < 256; ++second)
    {
      const std::string pair{char(first), char(second)};
      ASSERT_EQ(host::MaskControlCharacters(pair), MaskedByTheConsole(pair)) << first << " " << second;
      const std::string beforeC1{char(first), '\xC2', char(second)};
      ASSERT_EQ(host::MaskControlCharacters(beforeC1), MaskedByTheConsole(beforeC1)) << first << " " << second;
    }
  }
  const char edges[] = {'\x7F', '\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF', '\xC0'};
  for (int lead = 0xC0; lead < 256; ++lead)
  {
    for (char second : edges)
    {
      for (char third : edges)
      {
        for (char fourth : edges)
        {
          const std::string text{char(lead), second, third, fourth};
          ASSERT_EQ(host::MaskControlCharacters(text), MaskedByTheConsole(text)) << lead << " " << int(second);
        }
      }
    }
  }
}
}  // namespace
