// Writing JSON as a stream: RapidJSON's writer with line breaks where the caller asks for
// them, numbers in their shortest exact form, and a buffer that hands the text on in blocks.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/writer.h>

#include "c4d_memory.h"

namespace host::detail
{
// A standard allocator over the host allocator: the memory of a save is the host's, and a
// failed allocation throws std::bad_alloc.
template <typename T>
class HostAllocator
{
public:
  using value_type = T;

  HostAllocator() noexcept = default;
  template <typename U>
  HostAllocator(const HostAllocator<U>&) noexcept
  {
  }

  T* allocate(std::size_t count)
  {
    if (count > std::size_t(INT64_MAX) / sizeof(T))
      throw std::bad_alloc();
    void* block = HostAlloc(Int(count * sizeof(T)), false);
    if (!block)
      throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t) noexcept { HostFree(block); }

  template <typename U>
  bool operator==(const HostAllocator<U>&) const noexcept
  {
    return true;
  }
};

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

// The shortest text that reads back as the same double, always with a fraction or an exponent
// so that it reads back as a float (-0.0 keeps its sign); the length is returned.
inline size_t FormatFloat(double value, char (&text)[40])
{
  const std::to_chars_result result = std::to_chars(text, text + 36, value);
  size_t length = size_t(result.ptr - text);
  if (!std::memchr(text, '.', length) && !std::memchr(text, 'e', length))
  {
    text[length++] = '.';
    text[length++] = '0';
  }
  return length;
}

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
      const size_t length = FormatFloat(value, text);
      Base::RawValue(text, length, rapidjson::kNumberType);
    }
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
