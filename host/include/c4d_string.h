// The host's Unicode string: indexed and compared by code point, converted to and from
// UTF-8 or 8-bit text at the boundaries.
#pragma once

#include <string>
#include <string_view>

#include "c4d_types.h"

enum class STRINGENCODING : Int32
{
  XBIT = 0,  // 8-bit text: code points up to 255 become one byte, others '?'
  UTF8 = 4,
};

enum class STRINGCOMPARISON : Int32 { MEMORY = 0, UNICODE_LETTERS = 1, UNICODE_NUMBERS = 2 };

class String
{
public:
  String() = default;
  String(const Char* utf8);  // null gives the empty String
  String(std::string_view utf8);
  String(const std::string& utf8) : String(std::string_view(utf8)) {}
  explicit String(std::u32string codePoints) : text_(std::move(codePoints)) {}

  // Replaces the content with count bytes of text (count -1: up to the first zero byte).
  void SetCString(const Char* text, Int count = -1, STRINGENCODING encoding = STRINGENCODING::UTF8);

  Int32 GetLength() const { return Int32(text_.size()); }
  Bool IsEmpty() const { return text_.empty(); }
  Bool IsPopulated() const { return !text_.empty(); }
  // The character at index; 0 for an index outside the String.
  Utf32Char operator[](Int32 index) const
  {
    return index >= 0 && size_t(index) < text_.size() ? text_[size_t(index)] : Utf32Char(0);
  }

  // The C-string form, as a plug-in hands it to the system's file calls: in UTF-8, a byte of
  // a file name that is not UTF-8 (kept as U+DC80..U+DCFF) is written back as that byte, so
  // the name names the same file; other code points that UTF-8 cannot hold become U+FFFD.
  // Byte length of the text in the encoding, without a terminating zero.
  Int GetCStringLen(STRINGENCODING encoding = STRINGENCODING::UTF8) const;
  // Writes at most maxLength - 1 bytes and a terminating zero; never splits a UTF-8 sequence.
  void GetCString(Char* buffer, Int maxLength, STRINGENCODING encoding = STRINGENCODING::UTF8) const;
  // Zero-terminated copy on the host allocator (HostFree it); null when out of memory.
  Char* GetCStringCopy(STRINGENCODING encoding = STRINGENCODING::UTF8) const;
  // The text as UTF-8 for what must be UTF-8 (a document, the console): a byte of a file
  // name that is not UTF-8 shows as U+FFFD.
  std::string ToUtf8() const;
  std::string ToXBit() const;
  const std::u32string& CodePoints() const { return text_; }

  // Position of the first occurrence at or after start; false when there is none.
  Bool FindFirst(const String& search, Int32* position, Int32 start = 0) const;
  Bool FindFirst(Utf32Char search, Int32* position, Int32 start = 0) const;
  Bool FindLast(Utf32Char search, Int32* position, Int32 start = -1) const;
  // Characters from start, count of them (-1: to the end); clamped to the String.
  String SubStr(Int32 start, Int32 count = -1) const;
  String Left(Int32 count) const { return SubStr(0, count); }
  String Right(Int32 count) const;
  void Delete(Int32 position, Int32 count);
  void Insert(Int32 position, const String& text);

  // ASCII and Latin-1 letters change case; other characters stay.
  String ToUpper() const;
  String ToLower() const;

  // -1, 0 or 1 by code point.
  Int32 Compare(const String& other) const;
  // -1, 0 or 1 in the mode: MEMORY and UNICODE_LETTERS by code point; UNICODE_NUMBERS also,
  // but a run of ASCII digits against another compares by its number ("2" before "10",
  // equal numbers then by their digits).
  Int32 Compare(const String& other, STRINGCOMPARISON mode) const;
  Int32 LexCompare(const String& other) const { return Compare(other); }

  String operator+(const String& other) const;
  String& operator+=(const String& other);
  String& operator+=(Utf32Char character);
  Bool operator==(const String& other) const { return text_ == other.text_; }
  Bool operator!=(const String& other) const { return text_ != other.text_; }
  Bool operator<(const String& other) const { return text_ < other.text_; }

  // Decimal text of an integer; Float with the given number of fraction digits (-1: shortest).
  static String IntToString(Int64 value);
  static String FloatToString(Float value, Int32 fractionDigits = -1);
  // The whole String as a decimal number; error set when it is not one.
  Int32 ParseToInt32(Bool* error = nullptr) const;
  Float ParseToFloat(Bool* error = nullptr) const;

private:
  std::u32string text_;
};

String operator+(const Char* left, const String& right);
