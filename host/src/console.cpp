// The host console. Every complete line is kept (UTF-8) for inspection unless keeping is
// switched off, and, when an echo stream is set, written there too. A text written with NONEWLINE stays pending until a
// later text ends the line.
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
void WriteConsole(WRITEMETA meta, const std::string& utf8)
{
  auto& console = host::detail::Console();
  console.pendingLine += utf8;
  if ((Int32(meta) & Int32(WRITEMETA::NONEWLINE)) != 0)
    return;
  std::string line = std::move(console.pendingLine);
  console.pendingLine.clear();
  if (console.echo)
  {
    std::fwrite(line.data(), 1, line.size(), console.echo);
    std::fputc('\n', console.echo);
    std::fflush(console.echo);
  }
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
