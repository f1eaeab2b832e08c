#include "pravik_Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
constexpr Int kLineBufferSize = 2048;
constexpr Utf32Char kLastCodePoint = 0x10FFFF;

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

// Whether UTF-8 can hold the code point: neither a surrogate nor beyond U+10FFFF.
Bool IsScalarValue(Utf32Char c)
{
  return c <= kLastCodePoint && !(c >= 0xD800 && c <= 0xDFFF);
}

// The smallest code point of a sequence of each length; a smaller one is an overlong form.
constexpr Utf32Char kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};

// Length of the well-formed UTF-8 sequence at text (which ends at its NUL), its code point
// in codePoint; 0 where none starts: a byte that cannot lead one, a sequence cut short, an
// overlong form, a surrogate or a value beyond U+10FFFF.
Int WellFormedSequence(const char* text, Utf32Char& codePoint)
{
  const UChar lead = UChar(text[0]);
  const Int length = Utf8SequenceLength(lead);
  if (length <= 1)
  {
    codePoint = lead;
    return length;
  }
  Utf32Char value = lead & (0x7F >> length);
  for (Int index = 1; index < length; ++index)
  {
    const UChar byte = UChar(text[index]);  // the NUL is no continuation byte: stops here
    if ((byte & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < kSmallestOfLength[length] || !IsScalarValue(value))
    return 0;
  codePoint = value;
  return length;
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
    shown += IsControlCharacter(c) || !IsScalarValue(c) ? Utf32Char('?') : c;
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
  const char* read = text;
  while (*read != '\0')
  {
    Utf32Char character = 0;
    const Int length = WellFormedSequence(read, character);
    // A byte of no well-formed sequence shows as one '?' of its own, as a control character
    // does: a terminal could read it as a control (0x9B as CSI) or join it with what follows.
    if (length == 0 || IsControlCharacter(character))
    {
      *write++ = '?';
      read += length == 0 ? 1 : length;
      continue;
    }
    for (const char* end = read + length; read < end;)
      *write++ = *read++;
  }
  *write = '\0';
}
