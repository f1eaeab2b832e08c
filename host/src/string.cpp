// The host String: code points inside, UTF-8 or 8-bit text at the boundaries. A file name
// is bytes on this system: one that came from the file system keeps each byte that belongs to
// no UTF-8 sequence as the code point U+DC00 + byte (U+DC80..U+DCFF, a lone surrogate no
// UTF-8 text decodes to), and the C-string form gives that byte back, so the name reaches the
// file system as it was.
#include "c4d_string.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "c4d_memory.h"
#include "host_internal.h"

namespace
{
constexpr Utf32Char kReplacement = 0xFFFD;
constexpr Utf32Char kLastCodePoint = 0x10FFFF;
// A byte of a file name that is not UTF-8 (0x80..0xFF) is kept as kByteEscape + byte.
constexpr Utf32Char kByteEscape = 0xDC00;

Bool IsByteEscape(Utf32Char c)
{
  return c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF;
}

// Whether a byte kept in a file name is written back as that byte, or as U+FFFD (text that must
// be UTF-8: JSON, the console).
enum class Escapes
{
  AsBytes,
  Replaced,
};

Bool IsScalarValue(Utf32Char c)
{
  return c <= kLastCodePoint && !(c >= 0xD800 && c <= 0xDFFF);
}

// Surrogates and values beyond the Unicode range cannot be written as UTF-8.
Utf32Char Encodable(Utf32Char c)
{
  return IsScalarValue(c) ? c : kReplacement;
}

Int Utf8Length(Utf32Char c, Escapes escapes)
{
  if (escapes == Escapes::AsBytes && IsByteEscape(c))
    return 1;
  c = Encodable(c);
  if (c < 0x80)
    return 1;
  if (c < 0x800)
    return 2;
  if (c < 0x10000)
    return 3;
  return 4;
}

// Writes the UTF-8 form of c (Utf8Length(c) bytes) to out.
void EncodeUtf8(Utf32Char c, Char* out, Escapes escapes)
{
  const auto put = [&](Int index, UInt32 bits) { out[index] = Char(UChar(bits)); };
  if (escapes == Escapes::AsBytes && IsByteEscape(c))
  {
    put(0, c - kByteEscape);
    return;
  }
  c = Encodable(c);
  switch (Utf8Length(c, escapes))
  {
    case 1:
      put(0, c);
      return;
    case 2:
      put(0, 0xC0 | (c >> 6));
      put(1, 0x80 | (c & 0x3F));
      return;
    case 3:
      put(0, 0xE0 | (c >> 12));
      put(1, 0x80 | ((c >> 6) & 0x3F));
      put(2, 0x80 | (c & 0x3F));
      return;
    default:
      put(0, 0xF0 | (c >> 18));
      put(1, 0x80 | ((c >> 12) & 0x3F));
      put(2, 0x80 | ((c >> 6) & 0x3F));
      put(3, 0x80 | (c & 0x3F));
      return;
  }
}

}  // namespace

// Also the console's mask reads its text with it.
namespace host::detail
{
// Decodes one well-formed UTF-8 sequence at bytes[0]; returns its length, or 0 when the
// bytes there do not start one (bad lead byte, missing continuation, overlong form,
// surrogate or value beyond U+10FFFF).
size_t DecodeUtf8Sequence(const UChar* bytes, size_t available, Utf32Char* codePoint)
{
  const UChar lead = bytes[0];
  size_t length = 0;
  Utf32Char value = 0;
  Utf32Char smallest = 0;
  if ((lead & 0xE0) == 0xC0)
  {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  }
  else
  {
    return 0;
  }
  if (available < length)
    return 0;
  for (size_t k = 1; k < length; ++k)
  {
    if ((bytes[k] & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (bytes[k] & 0x3F);
  }
  if (value < smallest || !IsScalarValue(value))
    return 0;
  *codePoint = value;
  return length;
}
}  // namespace host::detail

namespace
{
// Every byte that does not belong to a well-formed sequence becomes U+FFFD on its own, or, in
// a file name, its escape.
std::u32string DecodeUtf8(const UChar* bytes, size_t count, Escapes escapes = Escapes::Replaced)
{
  std::u32string text;
  text.reserve(count);
  size_t index = 0;
  while (index < count)
  {
    if (bytes[index] < 0x80)
    {
      text += Utf32Char(bytes[index++]);
      continue;
    }
    Utf32Char value = 0;
    const size_t length = host::detail::DecodeUtf8Sequence(bytes + index, count - index, &value);
    if (length == 0)
    {
      text += escapes == Escapes::AsBytes ? kByteEscape + bytes[index] : kReplacement;
      ++index;
      continue;
    }
    text += value;
    index += length;
  }
  return text;
}

std::u32string DecodeXBit(const UChar* bytes, size_t count)
{
  return std::u32string(bytes, bytes + count);
}

Char ToXBitChar(Utf32Char c)
{
  return c <= 0xFF ? Char(UChar(c)) : '?';
}

// Latin-1 letters whose other case is also Latin-1: A-Z, and U+00C0-U+00DE without the
// multiplication sign (U+00D7), each 32 below its lower-case form.
Bool IsUpperLetter(Utf32Char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

Bool IsLowerLetter(Utf32Char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

Bool IsAsciiSpace(Utf32Char c)
{
  return c == ' ' || (c >= 9 && c <= 13);
}

// The text without surrounding ASCII white space, as bytes; false when it holds anything
// beyond ASCII (so it cannot be a number).
Bool TrimmedAscii(const std::u32string& text, std::string* ascii)
{
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsAsciiSpace(text[first]))
    ++first;
  while (last > first && IsAsciiSpace(text[last - 1]))
    --last;
  ascii->clear();
  for (size_t i = first; i < last; ++i)
  {
    if (text[i] > 0x7F)
      return false;
    *ascii += Char(text[i]);
  }
  return true;
}

// The number's text without a leading '+', which std::from_chars does not take; false when
// no digit or point follows the sign (this also refuses "inf" and "nan").
Bool NumberBody(const std::string& ascii, const Char** begin, const Char** end)
{
  const Char* first = ascii.data();
  *end = first + ascii.size();
  const Bool plus = first != *end && *first == '+';
  if (plus)
    ++first;
  *begin = first;
  if (plus && first != *end && *first == '-')
    return false;
  const Char* afterSign = (first != *end && *first == '-') ? first + 1 : first;
  if (afterSign == *end)
    return false;
  return (*afterSign >= '0' && *afterSign <= '9') || *afterSign == '.';
}

void SetParseError(Bool* error, Bool failed)
{
  if (error)
    *error = failed;
}

// Clamps [start, start + count) to [0, length); count < 0 means to the end.
void ClampRange(Int64 length, Int64 start, Int64 count, size_t* first, size_t* size)
{
  Int64 end = count < 0 ? length : start + count;
  start = std::clamp<Int64>(start, 0, length);
  end = std::clamp<Int64>(end, start, length);
  *first = size_t(start);
  *size = size_t(end - start);
}
}  // namespace

String::String(const Char* utf8)
{
  SetCString(utf8);
}

String::String(std::string_view utf8)
    : text_(DecodeUtf8(reinterpret_cast<const UChar*>(utf8.data()), utf8.size()))
{
}

void String::SetCString(const Char* text, Int count, STRINGENCODING encoding)
{
  text_.clear();
  if (!text || count < -1)
    return;
  // The text ends at its first zero byte, also when a count is given.
  const size_t length = count == -1 ? std::strlen(text) : strnlen(text, size_t(count));
  const auto* bytes = reinterpret_cast<const UChar*>(text);
  text_ = encoding == STRINGENCODING::XBIT ? DecodeXBit(bytes, length) : DecodeUtf8(bytes, length);
}

Int String::GetCStringLen(STRINGENCODING encoding) const
{
  if (encoding == STRINGENCODING::XBIT)
    return Int(text_.size());
  Int length = 0;
  for (Utf32Char c : text_)
    length += Utf8Length(c, Escapes::AsBytes);
  return length;
}

void String::GetCString(Char* buffer, Int maxLength, STRINGENCODING encoding) const
{
  if (!buffer || maxLength <= 0)
    return;
  const Int room = maxLength - 1;
  Int used = 0;
  for (Utf32Char c : text_)
  {
    const Int length = encoding == STRINGENCODING::XBIT ? 1 : Utf8Length(c, Escapes::AsBytes);
    if (used + length > room)
      break;
    if (encoding == STRINGENCODING::XBIT)
      buffer[used] = ToXBitChar(c);
    else
      EncodeUtf8(c, buffer + used, Escapes::AsBytes);
    used += length;
  }
  buffer[used] = 0;
}

Char* String::GetCStringCopy(STRINGENCODING encoding) const
{
  const Int length = GetCStringLen(encoding);
  auto* copy = static_cast<Char*>(HostAlloc(length + 1, false));
  if (copy)
    GetCString(copy, length + 1, encoding);
  return copy;
}

namespace
{
std::string EncodeText(const std::u32string& text, Escapes escapes)
{
  size_t size = 0;
  for (Utf32Char c : text)
    size += size_t(Utf8Length(c, escapes));
  std::string bytes(size, '\0');
  size_t used = 0;
  for (Utf32Char c : text)
  {
    EncodeUtf8(c, bytes.data() + used, escapes);
    used += size_t(Utf8Length(c, escapes));
  }
  return bytes;
}
}  // namespace

std::string String::ToUtf8() const
{
  return EncodeText(text_, Escapes::Replaced);
}

namespace host::detail
{
Filename FilenameOfPath(std::string_view path)
{
  const auto* bytes = reinterpret_cast<const UChar*>(path.data());
  return Filename(String(DecodeUtf8(bytes, path.size(), Escapes::AsBytes)));
}

std::string PathOfFilename(const Filename& name)
{
  return EncodeText(name.GetString().CodePoints(), Escapes::AsBytes);
}
}  // namespace host::detail

std::string String::ToXBit() const
{
  std::string bytes;
  bytes.reserve(text_.size());
  for (Utf32Char c : text_)
    bytes += ToXBitChar(c);
  return bytes;
}

Bool String::FindFirst(const String& search, Int32* position, Int32 start) const
{
  if (search.IsEmpty())
    return false;
  const size_t from = size_t(std::max<Int32>(start, 0));
  if (from >= text_.size())
    return false;
  const size_t found = text_.find(search.text_, from);
  if (found == std::u32string::npos)
    return false;
  if (position)
    *position = Int32(found);
  return true;
}

Bool String::FindFirst(Utf32Char search, Int32* position, Int32 start) const
{
  return FindFirst(String(std::u32string(1, search)), position, start);
}

Bool String::FindLast(Utf32Char search, Int32* position, Int32 start) const
{
  if (text_.empty())
    return false;
  // A negative start, or one beyond the end, searches from the last character.
  const size_t last = text_.size() - 1;
  const size_t from = start < 0 ? last : std::min(size_t(start), last);
  const size_t found = text_.rfind(search, from);
  if (found == std::u32string::npos)
    return false;
  if (position)
    *position = Int32(found);
  return true;
}

String String::SubStr(Int32 start, Int32 count) const
{
  size_t first = 0;
  size_t size = 0;
  ClampRange(Int64(text_.size()), start, count, &first, &size);
  return String(text_.substr(first, size));
}

String String::Right(Int32 count) const
{
  const Int64 length = Int64(text_.size());
  const Int64 taken = std::clamp<Int64>(count, 0, length);
  return String(text_.substr(size_t(length - taken)));
}

void String::Delete(Int32 position, Int32 count)
{
  if (count < 0)
    return;
  size_t first = 0;
  size_t size = 0;
  ClampRange(Int64(text_.size()), position, count, &first, &size);
  text_.erase(first, size);
}

void String::Insert(Int32 position, const String& text)
{
  const size_t at = size_t(std::clamp<Int64>(position, 0, Int64(text_.size())));
  text_.insert(at, text.text_);
}

String String::ToUpper() const
{
  std::u32string upper = text_;
  for (Utf32Char& c : upper)
  {
    if (IsLowerLetter(c))
      c -= 32;
  }
  return String(std::move(upper));
}

String String::ToLower() const
{
  std::u32string lower = text_;
  for (Utf32Char& c : lower)
  {
    if (IsUpperLetter(c))
      c += 32;
  }
  return String(std::move(lower));
}

Int32 String::Compare(const String& other) const
{
  const int order = text_.compare(other.text_);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

namespace
{
Bool IsDigit(Utf32Char c)
{
  return c >= U'0' && c <= U'9';
}

// The digit runs starting at a and b compared by value: leading zeros dropped, then the
// longer run is the larger number, then the digits decide; the runs' ends are returned.
int CompareDigitRuns(const std::u32string& x, size_t& a, const std::u32string& y, size_t& b)
{
  const size_t startA = a;
  const size_t startB = b;
  while (a < x.size() && IsDigit(x[a]))
    ++a;
  while (b < y.size() && IsDigit(y[b]))
    ++b;
  size_t firstA = startA;
  size_t firstB = startB;
  while (firstA + 1 < a && x[firstA] == U'0')
    ++firstA;
  while (firstB + 1 < b && y[firstB] == U'0')
    ++firstB;
  if (a - firstA != b - firstB)
    return a - firstA < b - firstB ? -1 : 1;
  const int digits = x.compare(firstA, a - firstA, y, firstB, b - firstB);
  if (digits != 0)
    return digits < 0 ? -1 : 1;
  // The same number: fewer leading zeros first, so that different texts never compare equal.
  if (a - startA != b - startB)
    return a - startA < b - startB ? -1 : 1;
  return 0;
}
}  // namespace

Int32 String::Compare(const String& other, STRINGCOMPARISON mode) const
{
  if (mode != STRINGCOMPARISON::UNICODE_NUMBERS)
    return Compare(other);
  const std::u32string& x = text_;
  const std::u32string& y = other.text_;
  size_t a = 0;
  size_t b = 0;
  while (a < x.size() && b < y.size())
  {
    if (IsDigit(x[a]) && IsDigit(y[b]))
    {
      const int order = CompareDigitRuns(x, a, y, b);
      if (order != 0)
        return order;
      continue;
    }
    if (x[a] != y[b])
      return x[a] < y[b] ? -1 : 1;
    ++a;
    ++b;
  }
  if (a < x.size())
    return 1;
  return b < y.size() ? -1 : 0;
}

String String::operator+(const String& other) const
{
  return String(text_ + other.text_);
}

String& String::operator+=(const String& other)
{
  text_ += other.text_;
  return *this;
}

String& String::operator+=(Utf32Char character)
{
  text_ += character;
  return *this;
}

String String::IntToString(Int64 value)
{
  Char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return String(std::string_view(digits, size_t(result.ptr - digits)));
}

String String::FloatToString(Float value, Int32 fractionDigits)
{
  // Room for the 309 integer digits of the largest double, the sign, the point and the
  // longest fraction allowed here.
  constexpr Int32 kMostFractionDigits = 64;
  Char text[400];
  const auto result = fractionDigits < 0
                          ? std::to_chars(text, text + sizeof(text), value)
                          : std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed,
                                          std::min(fractionDigits, kMostFractionDigits));
  if (result.ec != std::errc())
    return String();
  return String(std::string_view(text, size_t(result.ptr - text)));
}

Int32 String::ParseToInt32(Bool* error) const
{
  std::string ascii;
  const Char* begin = nullptr;
  const Char* end = nullptr;
  Int32 value = 0;
  if (!TrimmedAscii(text_, &ascii) || !NumberBody(ascii, &begin, &end))
  {
    SetParseError(error, true);
    return 0;
  }
  const auto result = std::from_chars(begin, end, value);
  const Bool failed = result.ec != std::errc() || result.ptr != end;
  SetParseError(error, failed);
  return failed ? 0 : value;
}

Float String::ParseToFloat(Bool* error) const
{
  std::string ascii;
  const Char* begin = nullptr;
  const Char* end = nullptr;
  Float value = 0.0;
  if (!TrimmedAscii(text_, &ascii) || !NumberBody(ascii, &begin, &end))
  {
    SetParseError(error, true);
    return 0.0;
  }
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  const Bool failed = result.ec != std::errc() || result.ptr != end;
  SetParseError(error, failed);
  return failed ? 0.0 : value;
}

String operator+(const Char* left, const String& right)
{
  return String(left) + right;
}
