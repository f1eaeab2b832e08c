// A light's parameter block made in memory the way the scene reader fills it: every array on
// the host allocator, names split by SplitParamName. The block is released with the builder.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "VARKO_import_c4d_ParamBlock.h"
#include "c4d.h"

namespace xml_test
{
struct ParamSpec
{
  std::string name;
  Int32 type = ACPARAMTYPE::NONE;
  Float value = 0.0;
  std::string text;
  Int64 rows = 0;
  Int64 columns = 0;
  std::vector<Float> cells;
};

inline ParamSpec Real(std::string name, Float value)
{
  return {std::move(name), ACPARAMTYPE::REAL, value, {}, 0, 0, {}};
}
inline ParamSpec Text(std::string name, std::string text)
{
  return {std::move(name), ACPARAMTYPE::TEXT, 0.0, std::move(text), 0, 0, {}};
}
// A vector as the exporter writes it: a table of reals of three rows and no columns.
inline ParamSpec Vec(std::string name, Float x, Float y, Float z)
{
  return {std::move(name), 3, 0.0, {}, 3, 0, {x, y, z}};
}
inline ParamSpec Table(std::string name, Int64 rows, Int64 columns, std::vector<Float> cells)
{
  return {std::move(name), 3, 0.0, {}, rows, columns, std::move(cells)};
}
inline ParamSpec Nothing(std::string name)
{
  return {std::move(name), ACPARAMTYPE::NONE, 0.0, {}, 0, 0, {}};
}

class ParamBlockBuilder
{
public:
  explicit ParamBlockBuilder(const std::vector<ParamSpec>& specs)
  {
    block = {};
    if (specs.empty())
      return;
    block.params = NewMemClear<AcParam>(Int(specs.size()));
    block.paramCount = AcInt(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
      Fill(block.params[i], specs[i]);
  }
  ~ParamBlockBuilder() { FreeParamBlock(block); }
  ParamBlockBuilder(const ParamBlockBuilder&) = delete;
  ParamBlockBuilder& operator=(const ParamBlockBuilder&) = delete;

  AcParamBlock block;

private:
  void Fill(AcParam& param, const ParamSpec& spec)
  {
    std::strncpy(param.name, spec.name.c_str(), sizeof(param.name) - 1);
    if (SplitParamName(String(spec.name), param))
      ++block.validCount;
    param.type = spec.type;
    param.value = spec.value;
    std::strncpy(param.text, spec.text.c_str(), sizeof(param.text) - 1);
    param.rows = spec.rows;
    param.columns = spec.columns;
    if (spec.cells.empty())
      return;
    param.cells = NewMemClear<AcParamCell>(Int(spec.cells.size()));
    for (size_t c = 0; c < spec.cells.size(); ++c)
      param.cells[c].value = spec.cells[c];
  }
};
}  // namespace xml_test
