// The plug-in's string table and the host folders.
//
// String table file: <resource folder>/strings_en-US/c4d_strings.str, UTF-8 text.
// One entry per line:
//     <decimal id> "<text>"
//   - the id: decimal digits (0 to 2147483647), then at least one blank (space or tab);
//   - the text in double quotes, with the escapes \" (quote), \\ (backslash) and \n (line feed);
//   - nothing but blanks after the closing quote.
// Blank lines and lines whose first non-blank characters are // are ignored, as are leading
// blanks, a byte order mark at the start of the file and a carriage return before a line end.
// Any other line is malformed and skipped. When an id appears twice, the later line wins.
#include <filesystem>
#include <string_view>

#include "host_internal.h"

namespace host::detail
{
ResourceState& Resources()
{
  static ResourceState state;
  return state;
}

void ResetResources()
{
  Resources() = ResourceState();
}
}  // namespace host::detail

namespace
{
constexpr std::uintmax_t kMaxStringFileBytes = 64u << 20;

Bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view& rest)
{
  while (!rest.empty() && IsBlank(rest.front()))
    rest.remove_prefix(1);
}

std::optional<Int32> ParseId(std::string_view& rest)
{
  Int64 id = 0;
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
  {
    id = id * 10 + (rest[digits] - '0');
    if (id > LIMIT_MAX_INT32)
      return std::nullopt;
    ++digits;
  }
  if (digits == 0)
    return std::nullopt;
  rest.remove_prefix(digits);
  return Int32(id);
}

// The quoted text at the start of rest, unescaped; rest then holds what follows the quote.
std::optional<std::string> ParseQuotedText(std::string_view& rest)
{
  if (rest.empty() || rest.front() != '"')
    return std::nullopt;
  std::string text;
  for (size_t i = 1; i < rest.size(); ++i)
  {
    const char c = rest[i];
    if (c == '"')
    {
      rest.remove_prefix(i + 1);
      return text;
    }
    if (c != '\\')
    {
      text += c;
      continue;
    }
    if (++i == rest.size())
      return std::nullopt;
    switch (rest[i])
    {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

struct StringEntry
{
  Int32 id;
  std::string text;
};

// One line of the table; nothing for comments, blank and malformed lines.
std::optional<StringEntry> ParseStringLine(std::string_view line)
{
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  SkipBlanks(line);
  if (line.empty() || line.starts_with("//"))
    return std::nullopt;
  std::optional<Int32> id = ParseId(line);
  if (!id || line.empty() || !IsBlank(line.front()))
    return std::nullopt;
  SkipBlanks(line);
  std::optional<std::string> text = ParseQuotedText(line);
  if (!text)
    return std::nullopt;
  SkipBlanks(line);
  if (!line.empty())
    return std::nullopt;
  return StringEntry{*id, std::move(*text)};
}

}  // namespace

Bool GeResourceInit(const Filename& resourceFolder)
{
  auto& strings = host::detail::Resources().strings;
  strings.clear();
  host::detail::Resources().resourceFolder = resourceFolder;
  const std::filesystem::path file =
      std::filesystem::path(host::detail::PathOfFilename(resourceFolder)) / "strings_en-US" / "c4d_strings.str";
  std::optional<std::string> content = host::detail::ReadFileText(file.string(), kMaxStringFileBytes);
  if (!content)
    return false;
  std::string_view rest(*content);
  if (rest.starts_with("\xEF\xBB\xBF"))
    rest.remove_prefix(3);
  while (!rest.empty())
  {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (std::optional<StringEntry> entry = ParseStringLine(line))
      strings[entry->id] = String(entry->text);
  }
  return true;
}

// A copy that lacks memory comes back empty, with the host's out-of-memory error, as every
// host call that cannot make what it answers.
String GeLoadString(Int32 id)
{
  const auto& resources = host::detail::Resources();
  if (resources.hidden.count(id) != 0)
    return String();
  auto entry = resources.strings.find(id);
  if (entry == resources.strings.end())
    return String();
  return host::detail::AnswerOutOfMemory(String(), [&] { return entry->second; });
}

Filename GeGetPluginPath()
{
  return host::detail::Resources().pluginPath;
}

Filename GeGetC4DPath(Int32 kind)
{
  const auto& paths = host::detail::Resources().c4dPaths;
  auto entry = paths.find(kind);
  return entry != paths.end() ? entry->second : Filename();
}
