#include <string>

#include "fresh_host.h"
#include "pravik_Console.h"

namespace
{
using ConsoleTest = FreshHost;

std::string LastConsoleLine()
{
  const auto& lines = host::ConsoleLines();
  return lines.empty() ? std::string("<no line>") : lines.back();
}

TEST_F(ConsoleTest, TheFormatsLineFeedsAreDroppedOneLinePerCall)
{
  PrintConsole("a\nb\n");
  PrintConsole("%d items in %s\n", 3, "group");
  PrintConsole("\n");
  ASSERT_EQ(host::ConsoleLines().size(), 3u);
  EXPECT_EQ(host::ConsoleLines()[0], "ab");
  EXPECT_EQ(host::ConsoleLines()[1], "3 items in group");
  EXPECT_EQ(host::ConsoleLines()[2], "");
}

// Text from outside (names, addresses) can neither end a line, forge one nor send the terminal
// a control sequence: each control character it brings shows as one '?', through either
// routine; other characters (also beyond ASCII, a no-break space among them) stay.
TEST_F(ConsoleTest, ControlCharactersOfOutsideTextShowAsQuestionMarks)
{
  const struct
  {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"line feed and carriage return", "Door\r\nCreate Object: forged", "Door??Create Object: forged"},
      {"escape sequence and bell", "Lamp\x1b]0;title\x07\x1b[2J", "Lamp?]0;title??[2J"},
      {"tab, vertical tab, form feed, backspace", "a\tb\vc\fd\be", "a?b?c?d?e"},
      {"delete", "x\x7fy", "x?y"},
      {"C1 controls (next line, control sequence introducer)", "p\xC2\x85q\xC2\x9B" "31m", "p?q?31m"},
      {"printable text beyond ASCII stays", "Caf\xC3\xA9 \xC2\xA0\xC2\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xC2\xA0\xC2\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    host::ClearConsole();
    PrintConsole("Name: %s\n", c.text.c_str());
    PrintConsoleString(String("Name: ") + String(c.text));
    ASSERT_EQ(host::ConsoleLines().size(), 2u);
    EXPECT_EQ(host::ConsoleLines()[0], "Name: " + c.shown);
    EXPECT_EQ(host::ConsoleLines()[1], "Name: " + c.shown);
  }
  // The host String may hold a zero character; the line shows it too.
  PrintConsoleString(String(std::string_view("a\0b", 3)));
  EXPECT_EQ(LastConsoleLine(), "a?b");
}

// Bytes of outside text that are no well-formed UTF-8 (a raw 8-bit CSI or NEL, a sequence cut
// short, an overlong form, a surrogate) show as one '?' each, valid text beside them stays.
// A String holds code points: one that UTF-8 cannot hold shows as '?' as well.
TEST_F(ConsoleTest, TextOutsideUtf8ShowsAsQuestionMarks)
{
  PrintConsole("Name: %s\n", "csi\x9B" "2J nel\x85 cut\xE2\x82 overlong\xC0\xAF surrogate\xED\xA0\x80 \xC3\xA9");
  EXPECT_EQ(LastConsoleLine(), "Name: csi?2J nel? cut?? overlong?? surrogate??? \xC3\xA9");
  String text("Name: ");
  text += Utf32Char(0xD800);
  text += Utf32Char(0x110000);
  text += Utf32Char(0xE9);
  PrintConsoleString(text);
  EXPECT_EQ(LastConsoleLine(), "Name: ??\xC3\xA9");
}

TEST_F(ConsoleTest, OutsideTextWithPercentSignsIsPrintedAsItIs)
{
  const std::string fromFile = "100% %s %d %n%%";
  PrintConsole("Name: %s\n", fromFile.c_str());
  EXPECT_EQ(LastConsoleLine(), "Name: " + fromFile);
}

TEST_F(ConsoleTest, LongTextIsCutAt2047BytesNeverInsideACharacter)
{
  const std::string e2 = "\xC3\xA9";              // U+00E9, two bytes
  const std::string e3 = "\xE2\x82\xAC";          // U+20AC, three bytes
  const std::string e4 = "\xF0\x9F\x98\x80";      // U+1F600, four bytes
  struct Case
  {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain 3000", std::string(3000, 'x'), std::string(2047, 'x')},
      {"exact fit", std::string(2047, 'x'), std::string(2047, 'x')},
      {"two-byte fits at the end", std::string(2045, 'x') + e2 + "tail", std::string(2045, 'x') + e2},
      {"two-byte split", std::string(2046, 'x') + e2, std::string(2046, 'x')},
      {"three-byte split after 1", std::string(2046, 'x') + e3, std::string(2046, 'x')},
      {"three-byte split after 2", std::string(2045, 'x') + e3, std::string(2045, 'x')},
      {"four-byte split after 3", std::string(2044, 'x') + e4, std::string(2044, 'x')},
      {"four-byte fits", std::string(2043, 'x') + e4 + "y", std::string(2043, 'x') + e4},
      {"many multi-byte", [&] { std::string s; for (int i = 0; i < 1100; ++i) s += e2; return s; }(),
       [&] { std::string s; for (int i = 0; i < 1023; ++i) s += e2; return s; }()},
  };
  for (const Case& c : cases)
  {
    host::ClearConsole();
    PrintConsole("%s", c.text.c_str());
    EXPECT_EQ(LastConsoleLine(), c.expected) << c.what;
  }
}

TEST_F(ConsoleTest, PrintConsoleStringWritesOneLine)
{
  PrintConsoleString(String("first\nsecond \xC3\xA9"));
  ASSERT_EQ(host::ConsoleLines().size(), 1u);
  EXPECT_EQ(host::ConsoleLines()[0], "first?second \xC3\xA9");
}

TEST(RemoveNewLines, RemovesOnlyLineFeedsInPlaceAndIgnoresNull)
{
  struct Case
  {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {{"", ""}, {"\n\n", ""}, {"a\r\nb\n", "a\rb"}, {"\nx\ny\n", "xy"}, {"plain", "plain"}};
  for (const Case& c : cases)
  {
    std::string buffer = c.text;
    RemoveNewLines(buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.expected.c_str()) << "input size " << c.text.size();
  }
  RemoveNewLines(nullptr);
}

TEST(MaskControlCharacters, MasksInPlaceAndIgnoresNull)
{
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"\x01", "?"}, {"\xC2\x80\xC2\x9F", "??"}, {"\xC2\xA0", "\xC2\xA0"}, {"end\xC2", "end?"}};
  for (const auto& [text, expected] : cases)
  {
    std::string buffer = text;
    MaskControlCharacters(buffer.data());
    EXPECT_STREQ(buffer.c_str(), expected.c_str()) << "input size " << text.size();
  }
  MaskControlCharacters(nullptr);
}
}  // namespace
