// Writing JSON as a stream: RapidJSON's writer with line breaks where the caller asks for
// them, numbers in their shortest exact form, and a buffer that hands the text on in blocks.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/writer.h>

#include "c4d_memory.h"
#include "host_allocator.h"

namespace host::detail
{
// The output stream of the writer: characters gather in a buffer that is handed to the
// consumer whenever it is full and when the writer flushes.
class BlockOutput
{
public:
  using Ch = char;
  using Consumer = std::function<void(const char*, size_t)>;

  explicit BlockOutput(Consumer consumer, size_t blockSize = size_t(1) << 20)
      : consumer_(std::move(consumer)), buffer_(blockSize)
  {
  }

  void Put(char character)
  {
    if (used_ == buffer_.size())
      Flush();
    buffer_[used_++] = character;
  }

  // Appends text in one piece (the writer's raw values).
  void Append(const char* text, size_t length)
  {
    while (length > 0)
    {
      if (used_ == buffer_.size())
        Flush();
      const size_t part = std::min(length, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, text, part);
      used_ += part;
      text += part;
      length -= part;
    }
  }

  void Flush()
  {
    if (used_ == 0)
      return;
    consumer_(buffer_.data(), used_);
    used_ = 0;
  }

private:
  Consumer consumer_;
  std::vector<char, HostAllocator<char>> buffer_;
  size_t used_ = 0;
};

// The shortest text that reads back as the same double: a whole number is written as an
// integer (-0.0 keeps its fraction, so that it reads back with its sign). Returns the end.
inline char* FormatFloat(double value, char* text)
{
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53: every integer below is a double
  if (value == 0)
  {
    if (std::signbit(value))
    {
      std::memcpy(text, "-0.0", 4);
      return text + 4;
    }
    *text = '0';
    return text + 1;
  }
  if (std::fabs(value) < kExactIntegers && value == double(std::int64_t(value)))
    return std::to_chars(text, text + 24, std::int64_t(value)).ptr;
  return std::to_chars(text, text + 32, value).ptr;
}

// The text of a number array written as one raw value: [x, y, z] points, [a, b, c, d]
// polygons and [[x, y, z] x 4] UVW entries. Floats that are no numbers are written as the
// strings "nan", "inf" and "-inf".
class NumberLine
{
public:
  void Open() { *end_++ = '['; }
  void Close()
  {
    if (end_[-1] == ',')
      --end_;
    *end_++ = ']';
    *end_++ = ',';
  }
  void Float(double value)
  {
    if (std::isnan(value))
      end_ = Put(end_, "\"nan\"");
    else if (std::isinf(value))
      end_ = Put(end_, value > 0 ? "\"inf\"" : "\"-inf\"");
    else
      end_ = FormatFloat(value, end_);
    *end_++ = ',';
  }
  void Vector3(double x, double y, double z)
  {
    Open();
    Float(x);
    Float(y);
    Float(z);
    Close();
  }
  void Int(std::int32_t value)
  {
    end_ = std::to_chars(end_, end_ + 12, value).ptr;
    *end_++ = ',';
  }
  // The text so far, without the comma after the last value.
  const char* Text() const { return text_; }
  size_t Length() const { return size_t(end_ - text_) - 1; }
  void Clear() { end_ = text_; }

private:
  static char* Put(char* end, const char* text)
  {
    const size_t length = std::strlen(text);
    std::memcpy(end, text, length);
    return end + length;
  }

  // Room for the longest line: a UVW entry of 12 floats of at most 26 characters each.
  char text_[512];
  char* end_ = text_;
};

// RapidJSON's compact writer with line breaks on request: BreakLine before a key or an
// element starts it on a line of its own (the comma stays at the end of the line before).
class LayoutWriter : public rapidjson::Writer<BlockOutput>
{
  using Base = rapidjson::Writer<BlockOutput>;

public:
  explicit LayoutWriter(BlockOutput& output) : Base(output) {}

  void BreakLine(int indent)
  {
    if (level_stack_.Empty())
      return;
    Level* level = level_stack_.template Top<Level>();
    if (level->valueCount > 0)
    {
      os_->Put(',');
      // The comma is written: the writer's own prefix must not write one again. An object's
      // count restarts at an even number, so the next value is still taken as a key.
      level->valueCount = 0;
    }
    PutIndentedLineBreak(indent);
  }

  // A line break before the closing bracket of the current object or array.
  void PutIndentedLineBreak(int indent)
  {
    os_->Put('\n');
    for (int i = 0; i < indent; ++i)
      os_->Put(' ');
  }

  void Key(const char* name) { Base::Key(name, rapidjson::SizeType(std::strlen(name))); }

  void Text(const std::string& text) { Base::String(text.data(), rapidjson::SizeType(text.size())); }

  // A float as a number, or "nan", "inf", "-inf".
  void Float(double value)
  {
    if (std::isnan(value))
      Base::String("nan", 3);
    else if (std::isinf(value))
      value > 0 ? Base::String("inf", 3) : Base::String("-inf", 4);
    else
    {
      char text[40];
      const char* end = FormatFloat(value, text);
      Base::RawValue(text, size_t(end - text), rapidjson::kNumberType);
    }
  }

  // A number array on a line of its own, without indentation.
  void Line(const NumberLine& line)
  {
    BreakLine(0);
    Prefix(rapidjson::kArrayType);
    os_->Append(line.Text(), line.Length());
    EndValue(true);
  }

  void Vector3(double x, double y, double z)
  {
    Base::StartArray();
    Float(x);
    Float(y);
    Float(z);
    Base::EndArray();
  }

  // A value of a JSON tree: arrays of objects one element a line, indented by `indent` blanks.
  void Tree(const nlohmann::ordered_json& value, int indent)
  {
    switch (value.type())
    {
      case nlohmann::ordered_json::value_t::object:
        Base::StartObject();
        for (const auto& [key, member] : value.items())
        {
          Base::Key(key.data(), rapidjson::SizeType(key.size()));
          Tree(member, indent);
        }
        Base::EndObject();
        return;
      case nlohmann::ordered_json::value_t::array:
        Base::StartArray();
        for (const nlohmann::ordered_json& element : value)
        {
          if (element.is_object())
            BreakLine(indent + 2);
          Tree(element, indent + 2);
        }
        Base::EndArray();
        return;
      case nlohmann::ordered_json::value_t::string: Text(value.get_ref<const std::string&>()); return;
      case nlohmann::ordered_json::value_t::boolean: Base::Bool(value.get<bool>()); return;
      case nlohmann::ordered_json::value_t::number_integer: Base::Int64(value.get<std::int64_t>()); return;
      case nlohmann::ordered_json::value_t::number_unsigned: Base::Uint64(value.get<std::uint64_t>()); return;
      case nlohmann::ordered_json::value_t::number_float: Float(value.get<double>()); return;
      default: Base::Null(); return;
    }
  }
};
}  // namespace host::detail
