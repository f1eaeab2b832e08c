// The host masks the names and file names it prints itself as the plug-in's console masks its
// lines: control characters (C0, DEL, C1) as '?', every other byte of the UTF-8 text as it is.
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

TEST(HostConsoleMask, MasksControlCharactersAndKeepsTheRestOfTheText)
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
      {std::string("nul\0byte", 8), "nul?byte"},
      {"cut lead\xC2", "cut lead\xC2"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::MaskControlCharacters(c.text), c.shown) << c.text;
}

// Every byte pair and every byte before a two-byte C1 sequence, so the two masks cannot drift
// apart: the console's works on a C string, so no byte is zero.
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
}
}  // namespace
