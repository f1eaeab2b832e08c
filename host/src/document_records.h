// The records of the document file as its reader hands them over, and the building of the
// document from them. A record (a layer, material, object or shader) comes as a small JSON
// tree; the geometry of an object and the coordinates of its UVW tags come beside it in flat
// arrays. Each record is checked when it is complete (layout in document_json.cpp):
// a malformed field, an index out of range, an unknown object or material type, or a tag type
// that is neither built in nor registered by a loaded plug-in rejects the whole file. Keys
// that the format does not know are ignored. Shader lists nest at most kMaxShaderNesting deep
// (freeing and copying a node descend through its shader lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "json_tree_reader.h"

namespace host::detail
{
// The reader takes the file in blocks of this many bytes.
constexpr std::size_t kDocumentReadBlock = std::size_t(1) << 16;

// A number as the reader reports it: an integer that fits 64 bits (signed only when
// negative), or the text of any other number (a fraction, an exponent, a larger integer).
struct Number
{
  enum Kind
  {
    Signed,
    Unsigned,
    Text,
  } kind;
  std::int64_t signedValue = 0;
  std::uint64_t unsignedValue = 0;
  std::string_view text;
};

// ParseDouble for any text.
bool ParseDoubleInFull(std::string_view text, double& value);

// A number's text as the nearest double; false when it is out of range. Most numbers of a
// file are short decimals: at most 19 digits that make an integer up to 2^53, and at most 22
// of them after the point. Such a number is that integer divided by a power of ten that a
// double holds exactly, and the division rounds to the nearest double, as the full reading
// would. Any other text (an exponent, more digits) takes the full reading.
inline bool ParseDouble(std::string_view text, double& value)
{
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t kLargestExact = std::uint64_t(1) << 53;
  constexpr int kMostDigits = 19;
  const char* character = text.data();
  const char* end = character + text.size();
  const bool negative = character != end && *character == '-';
  if (negative)
    ++character;
  std::uint64_t digits = 0;
  int digitCount = 0;
  int fractionDigits = -1;  // -1 before the point
  for (; character != end; ++character)
  {
    if (*character == '.' && fractionDigits < 0)
    {
      fractionDigits = 0;
      continue;
    }
    const unsigned digit = unsigned(*character - '0');
    if (digit > 9 || ++digitCount > kMostDigits)
      return ParseDoubleInFull(text, value);
    digits = digits * 10 + digit;
    if (fractionDigits >= 0)
      ++fractionDigits;
  }
  if (digitCount == 0 || fractionDigits == 0 || digits > kLargestExact || fractionDigits > 22)
    return ParseDoubleInFull(text, value);
  double magnitude = double(digits);
  if (fractionDigits > 0)
    magnitude /= kPowersOfTen[fractionDigits];
  value = negative ? -magnitude : magnitude;
  return true;
}

// An integer JSON value from lowest to highest; nothing for any other value.
std::optional<Int64> ReadInteger(const nlohmann::ordered_json* value, Int64 lowest, Int64 highest);

// A list of fixed-shape number arrays: points ([x, y, z]), polygons ([a, b, c, d]) or UVW
// coordinates ([[x, y, z] x 4]), gathered flat.
class GeometryList
{
public:
  enum class Kind
  {
    Points,
    Polygons,
    Uvw,
  };

  explicit GeometryList(Kind kind) : kind_(kind), leafDepth_(kind == Kind::Uvw ? 3 : 2) {}

  Kind GetKind() const { return kind_; }
  // Feed the events of the list's value; false for anything the shape does not allow.
  bool StartArray()
  {
    if (depth_ >= leafDepth_)
      return false;
    counts_[depth_++] = 0;
    return true;
  }
  bool EndArray()
  {
    const int level = --depth_;
    if (level > 0 && counts_[level] != Width(level))
      return false;
    if (level > 0)
      ++counts_[level - 1];
    return true;
  }
  bool Add(const Number& number)
  {
    if (number.kind == Number::Signed)
      return AddSigned(number.signedValue);
    if (number.kind == Number::Unsigned)
      return AddUnsigned(number.unsignedValue);
    return AddText(number.text);
  }
  // The same for a number of each kind, without the Number in between (these run for every
  // number of the geometry).
  bool AddUnsigned(std::uint64_t value)
  {
    if (kind_ == Kind::Polygons)
      return AddIndex(value <= std::uint64_t(LIMIT_MAX_INT32), Int32(value));
    return AddFloat(double(value));
  }
  bool AddSigned(std::int64_t value)
  {
    // A negative integer is no point index; -0 is read as 0.
    if (kind_ == Kind::Polygons)
      return AddIndex(value == 0, 0);
    return AddFloat(double(value));
  }
  bool AddText(std::string_view text)
  {
    double value = 0;
    return kind_ != Kind::Polygons && ParseDouble(text, value) && AddFloat(value);
  }
  // The strings "nan", "inf" and "-inf" stand for floats.
  bool Text(std::string_view text)
  {
    if (!AtLeaf() || kind_ == Kind::Polygons)
      return false;
    if (text == "nan")
      floats_.push_back(std::numeric_limits<double>::quiet_NaN());
    else if (text == "inf")
      floats_.push_back(std::numeric_limits<double>::infinity());
    else if (text == "-inf")
      floats_.push_back(-std::numeric_limits<double>::infinity());
    else
      return false;
    ++counts_[depth_ - 1];
    return true;
  }
  bool Finished() const { return depth_ == 0; }

  size_t Count() const { return counts_[0]; }
  const std::vector<double>& Floats() const { return floats_; }
  const std::vector<Int32>& Indices() const { return indices_; }

private:
  size_t Width(int level) const
  {
    if (kind_ == Kind::Uvw)
      return level == 1 ? 4 : 3;
    return kind_ == Kind::Points ? 3 : 4;
  }
  bool AtLeaf() const { return depth_ == leafDepth_; }
  bool AddFloat(double value)
  {
    if (!AtLeaf())
      return false;
    floats_.push_back(value);
    ++counts_[depth_ - 1];
    return true;
  }
  // A point index: an integer from 0 to the largest Int32 (checked against the point count
  // once the object is complete).
  bool AddIndex(bool inRange, Int32 index)
  {
    if (!AtLeaf() || !inRange)
      return false;
    indices_.push_back(index);
    ++counts_[depth_ - 1];
    return true;
  }

  Kind kind_;
  int leafDepth_;
  int depth_ = 0;
  size_t counts_[3] = {0, 0, 0};
  std::vector<double> floats_;
  std::vector<Int32> indices_;
};

// A record of one of the lists: its JSON tree, and for an object the geometry and the UVW
// coordinates of its tags that were read beside the tree.
struct Record
{
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { EmptyJsonTree(tree); }

  nlohmann::ordered_json tree;
  std::unique_ptr<GeometryList> points;
  std::unique_ptr<GeometryList> polygons;
  std::vector<std::unique_ptr<GeometryList>> tagUvw;  // by the tag's position in "tags"
};

// Builds the document from its records, in the order of the file.
class DocumentBuilder
{
public:
  explicit DocumentBuilder(BaseDocument* document);
  ~DocumentBuilder();
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  // Each false when the record is malformed or refers to what does not exist.
  Bool Layer(const nlohmann::ordered_json& entry);
  Bool Material(const nlohmann::ordered_json& entry);
  Bool Object(const Record& record);
  Bool Shader(const nlohmann::ordered_json& entry);
  Bool DocumentContainer(const nlohmann::ordered_json& value);
  // Sets the links of every container once all nodes exist.
  Bool ResolveLinks();

private:
  class Nodes;
  std::unique_ptr<Nodes> nodes_;
};
}  // namespace host::detail
