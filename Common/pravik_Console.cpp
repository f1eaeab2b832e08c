#include "pravik_Console.h"

#include <cstdarg>
#include <cstdio>

namespace
{
constexpr Int kLineBufferSize = 2048;

// Number of bytes of the UTF-8 sequence that this lead byte starts; 0 for a byte that
// cannot start a sequence (a continuation byte or an invalid lead).
Int Utf8SequenceLength(UChar lead)
{
  if (lead < 0x80)
    return 1;
  if ((lead & 0xE0) == 0xC0)
    return 2;
  if ((lead & 0xF0) == 0xE0)
    return 3;
  if ((lead & 0xF8) == 0xF0)
    return 4;
  return 0;
}

// The text was cut at `length` bytes. When the cut fell inside a multi-byte sequence, the
// cut moves to the start of that sequence so the console never receives half a character.
void TrimPartialUtf8(char* text, Int length)
{
  Int start = length - 1;
  while (start > 0 && length - start < 4 && (UChar(text[start]) & 0xC0) == 0x80)
    --start;
  const Int sequenceLength = Utf8SequenceLength(UChar(text[start]));
  if (sequenceLength > 1 && start + sequenceLength > length)
    text[start] = '\0';
}
}  // namespace

void PrintConsole(const char* format, ...)
{
  char line[kLineBufferSize];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  if (written < 0)
    return;
  if (written >= kLineBufferSize)
    TrimPartialUtf8(line, kLineBufferSize - 1);
  RemoveNewLines(line);
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, line);
}

void PrintConsoleString(const String& text)
{
  ApplicationOutputString(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, text);
}

void RemoveNewLines(char* text)
{
  if (!text)
    return;
  char* write = text;
  for (const char* read = text; *read != '\0'; ++read)
  {
    if (*read != '\n')
      *write++ = *read;
  }
  *write = '\0';
}
