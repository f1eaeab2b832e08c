// The host console. Every complete line is kept (UTF-8) for inspection unless keeping is
// switched off, and, when an echo stream is set, written there too. A text written with NONEWLINE stays pending until a
// later text ends the line.
#include <algorithm>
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
  const auto* bytes = reinterpret_cast<const UChar*>(utf8.data());
  size_t write = 0;
  size_t read = 0;
  while (read < utf8.size())
  {
    Utf32Char character = bytes[read];
    const size_t length =
        character < 0x80 ? 1 : detail::DecodeUtf8Sequence(bytes + read, utf8.size() - read, &character);
    // A byte of no well-formed sequence shows as one '?' of its own, as a control character
    // does: a terminal could read it as a control (0x9B as CSI) or join it with what follows.
    if (length == 0 || character < 0x20 || (character >= 0x7F && character <= 0x9F))
    {
      utf8[write++] = '?';
      read += std::max<size_t>(length, 1);
      continue;
    }
    for (size_t end = read + length; read < end;)
      utf8[write++] = utf8[read++];
  }
  utf8.resize(write);
  return utf8;
}
}  // namespace host
