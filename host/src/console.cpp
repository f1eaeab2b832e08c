// The host console. Every complete line is kept (UTF-8) for inspection unless keeping is
// switched off, and, when an echo stream is set, written there too. A text written with NONEWLINE stays pending until a
// later text ends the line.
#include <cerrno>

#include "host_internal.h"

namespace host::detail
{
ConsoleState& Console()
{
  static ConsoleState state;
  return state;
}

void ResetConsole()
{
  Console() = ConsoleState();
}
}  // namespace host::detail

namespace
{
constexpr unsigned char kUtf8C1Lead = 0xC2;  // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8

// The line and its line end, flushed at once so the echo follows the work as it goes. The
// first failed write is kept; the lines after it are still tried.
void EchoLine(host::detail::ConsoleState& console, const std::string& line)
{
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), console.echo) == line.size() &&
                       std::fputc('\n', console.echo) != EOF && std::fflush(console.echo) == 0;
  if (!written && console.echoError == 0)
    console.echoError = errno != 0 ? errno : EIO;
}

void WriteConsole(WRITEMETA meta, const std::string& utf8)
{
  auto& console = host::detail::Console();
  console.pendingLine += utf8;
  if ((Int32(meta) & Int32(WRITEMETA::NONEWLINE)) != 0)
    return;
  std::string line = std::move(console.pendingLine);
  console.pendingLine.clear();
  if (console.echo)
    EchoLine(console, line);
  if (console.keepLines)
    console.lines.push_back(std::move(line));
}
}  // namespace

void ApplicationOutputText(TARGETAUDIENCE, WRITEMETA meta, const Char* text)
{
  // The host's decoding of a byte string: UTF-8 into a String (null gives the empty String).
  WriteConsole(meta, String(text).ToUtf8());
}

void ApplicationOutputString(TARGETAUDIENCE, WRITEMETA meta, const String& text)
{
  WriteConsole(meta, text.ToUtf8());
}

namespace host
{
std::string MaskControlCharacters(std::string utf8)
{
  size_t write = 0;
  for (size_t read = 0; read < utf8.size(); ++read)
  {
    const auto byte = static_cast<unsigned char>(utf8[read]);
    const auto next = read + 1 < utf8.size() ? static_cast<unsigned char>(utf8[read + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F)
    {
      utf8[write++] = '?';
      continue;
    }
    if (byte == kUtf8C1Lead && next >= 0x80 && next <= 0x9F)
    {
      utf8[write++] = '?';
      ++read;
      continue;
    }
    utf8[write++] = utf8[read];
  }
  utf8.resize(write);
  return utf8;
}
}  // namespace host
