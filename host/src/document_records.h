// The records of the document file as its reader hands them over, and the building of the
// document from them. A record (a layer, material, object or shader) comes as a small JSON
// tree; the geometry of an object and the coordinates of its UVW tags come beside it in flat
// arrays. Each record is checked when it is complete (layout in document_json.cpp):
// a malformed field, an index out of range, an unknown object or material type, or a tag type
// that is neither built in nor registered by a loaded plug-in rejects the whole file. Keys
// that the format does not know are ignored. Shader lists nest at most kMaxShaderNesting deep
// (freeing and copying a node descend through its shader lists).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "c4d.h"

namespace host::detail
{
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

// A number's text as the nearest double; false when it is out of range.
bool ParseDouble(std::string_view text, double& value);

// The number as a double; false for a float out of range. (No optional here: this runs for
// every coordinate of a file.)
inline bool NumberAsDouble(const Number& number, double& value)
{
  if (number.kind == Number::Signed)
    value = double(number.signedValue);
  else if (number.kind == Number::Unsigned)
    value = double(number.unsignedValue);
  else
    return ParseDouble(number.text, value);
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

  explicit GeometryList(Kind kind) : kind_(kind) {}

  Kind GetKind() const { return kind_; }
  // Feed the events of the list's value; false for anything the shape does not allow.
  bool StartArray()
  {
    if (depth_ >= Depth())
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
    if (!AtLeaf())
      return false;
    if (kind_ == Kind::Polygons)
      return Index(number);
    double value = 0;
    if (!NumberAsDouble(number, value))
      return false;
    floats_.push_back(value);
    ++counts_[depth_ - 1];
    return true;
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
  int Depth() const { return kind_ == Kind::Uvw ? 3 : 2; }
  size_t Width(int level) const
  {
    if (kind_ == Kind::Uvw)
      return level == 1 ? 4 : 3;
    return kind_ == Kind::Points ? 3 : 4;
  }
  bool AtLeaf() const { return depth_ == Depth(); }
  // A point index: an integer from 0 to the largest Int32 (checked against the point count
  // once the object is complete).
  bool Index(const Number& number)
  {
    const bool inRange = (number.kind == Number::Signed && number.signedValue == 0) ||
                         (number.kind == Number::Unsigned && number.unsignedValue <= std::uint64_t(LIMIT_MAX_INT32));
    if (!inRange)
      return false;
    indices_.push_back(Int32(number.kind == Number::Signed ? 0 : number.unsignedValue));
    ++counts_[depth_ - 1];
    return true;
  }

  Kind kind_;
  int depth_ = 0;
  size_t counts_[3] = {0, 0, 0};
  std::vector<double> floats_;
  std::vector<Int32> indices_;
};

// A record of one of the lists: its JSON tree, and for an object the geometry and the UVW
// coordinates of its tags that were read beside the tree.
struct Record
{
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
