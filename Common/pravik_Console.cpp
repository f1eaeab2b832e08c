#include "pravik_Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
constexpr Int kLineBufferSize = 2048;
constexpr UChar kUtf8C1Lead = 0xC2;  // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8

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

Bool IsControlCharacter(Utf32Char c)
{
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The format without its line feeds, in `copy`; false when it does not fit (no format of
// the plug-in comes near that size).
Bool CopyWithoutLineFeeds(const char* format, char (&copy)[kLineBufferSize])
{
  if (std::strlen(format) >= sizeof(copy))
    return false;
  std::strcpy(copy, format);
  RemoveNewLines(copy);
  return true;
}
}  // namespace

void PrintConsole(const char* format, ...)
{
  if (!format)
    return;
  // The format's own line feeds end its lines and are dropped; a line feed that reaches the
  // line through an argument is outside text and is masked below like any other control.
  char ownFormat[kLineBufferSize];
  const Bool formatCopied = CopyWithoutLineFeeds(format, ownFormat);
  char line[kLineBufferSize];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(line, sizeof(line), formatCopied ? ownFormat : format, arguments);
  va_end(arguments);
  if (written < 0)
    return;
  if (written >= kLineBufferSize)
    TrimPartialUtf8(line, kLineBufferSize - 1);
  if (!formatCopied)
    RemoveNewLines(line);
  MaskControlCharacters(line);
  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, line);
}

void PrintConsoleString(const String& text)
{
  String shown;
  for (Int32 index = 0; index < text.GetLength(); ++index)
  {
    const Utf32Char c = text[index];
    shown += IsControlCharacter(c) ? Utf32Char('?') : c;
  }
  ApplicationOutputString(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, shown);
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

void MaskControlCharacters(char* text)
{
  if (!text)
    return;
  char* write = text;
  for (const char* read = text; *read != '\0'; ++read)
  {
    const UChar byte = UChar(*read);
    if (byte < 0x20 || byte == 0x7F)
    {
      *write++ = '?';
      continue;
    }
    const UChar next = UChar(read[1]);
    if (byte == kUtf8C1Lead && next >= 0x80 && next <= 0x9F)
    {
      *write++ = '?';
      ++read;
      continue;
    }
    *write++ = *read;
  }
  *write = '\0';
}
