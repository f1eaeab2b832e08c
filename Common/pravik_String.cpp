#include "pravik_String.h"

#include <new>

namespace
{
// Calls takePart for every part of the source between separators, in order, empty parts
// included; the last part is the text after the last separator.
template <typename TakePart>
void ForEachPart(const String& source, const String& separator, TakePart&& takePart)
{
  const Int32 separatorLength = separator.GetLength();
  if (separatorLength == 0)
  {
    takePart(source);
    return;
  }
  Int32 partStart = 0;
  Int32 position = 0;
  while (source.FindFirst(separator, &position, partStart))
  {
    takePart(source.SubStr(partStart, position - partStart));
    partStart = position + separatorLength;
  }
  takePart(source.SubStr(partStart));
}

Bool IsAsciiBlank(Utf32Char character)
{
  return character == U' ' || (character >= U'\t' && character <= U'\r');
}

Bool IsDecimalDigit(Utf32Char character)
{
  return character >= U'0' && character <= U'9';
}

// Reads the part as atol does. Only ASCII characters can be blanks, signs or digits, so the
// code points are read directly, which is the same as reading the part's UTF-8 bytes.
Int32 ParseLeadingInteger(const String& part)
{
  const Int32 length = part.GetLength();
  Int32 index = 0;
  while (index < length && IsAsciiBlank(part[index]))
    ++index;
  Bool negative = false;
  if (index < length && (part[index] == U'+' || part[index] == U'-'))
  {
    negative = part[index] == U'-';
    ++index;
  }
  // Accumulates towards the sign's limit; the magnitude stops growing once it passes it.
  const Int64 limit = negative ? -Int64(LIMIT_MIN_INT32) : Int64(LIMIT_MAX_INT32);
  Int64 magnitude = 0;
  for (; index < length && IsDecimalDigit(part[index]); ++index)
  {
    if (magnitude <= limit)
      magnitude = magnitude * 10 + Int64(part[index] - U'0');
  }
  if (magnitude > limit)
    magnitude = limit;
  return Int32(negative ? -magnitude : magnitude);
}
}  // namespace

pravik_Vector<String> SplitString(const String& source, const String& separator)
{
  pravik_Vector<String> parts{};
  ForEachPart(source, separator, [&parts](const String& part) { parts.Append(part); });
  return parts;
}

pravik_Vector<Int32> SplitStringToInt(const String& source, const String& separator)
{
  pravik_Vector<Int32> numbers{};
  ForEachPart(source, separator, [&numbers](const String& part) { numbers.Append(ParseLeadingInteger(part)); });
  return numbers;
}

void SplitStringToArray(const String& source, const String& separator, std::vector<String>& target)
{
  target.clear();
  ForEachPart(source, separator, [&target](const String& part) {
    try
    {
      target.push_back(part);
    }
    catch (const std::bad_alloc&)
    {
      // The array could not grow: this part is skipped, the split goes on.
    }
  });
}

String RemoveWhiteSpace(const String& text)
{
  String result;
  const Int32 length = text.GetLength();
  for (Int32 index = 0; index < length; ++index)
  {
    if (!IsAsciiBlank(text[index]))
      result += text[index];
  }
  return result;
}

void SplitFileName(const String& path, String& name, String& suffix)
{
  const std::u32string& text = path.CodePoints();
  const size_t separator = text.find_last_of(U"/\\");
  const Filename file(separator == std::u32string::npos ? path : String(text.substr(separator + 1)));
  suffix = file.GetSuffix();
  Filename withoutSuffix = file;
  withoutSuffix.ClearSuffix();
  name = withoutSuffix.GetFileString();
}
