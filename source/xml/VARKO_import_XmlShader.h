// The shader and gradient builder: turns a ShaderRoot of a light's channel tree into host data
// a light parameter can hold (in this system always a gradient) and writes it into that
// parameter. Alpha gradients nest at most MAX_SHADER_NESTING deep and never through a root
// that is already being filled.
#pragma once

#include "VARKO_import_XmlCollector.h"
#include "c4d.h"

class cXmlHelper;
struct VersionKey;

namespace SHADERVALUEKIND
{
constexpr Int32 NONE = 0;
constexpr Int32 SHADER = 1;
constexpr Int32 GRADIENT = 2;
constexpr Int32 SPLINE = 3;
constexpr Int32 LAYER_IMAGE_ALPHA = 4;
}  // namespace SHADERVALUEKIND

// Shader ids of the tables and what they become.
namespace SHADERID
{
constexpr Int32 GRADIENT_BASE = 1001;
constexpr Int32 GRADIENT_RGB = 1002;
constexpr Int32 GRADIENT_KNOT = 1003;
constexpr Int32 GRADIENT_KNOT_2 = 1004;
constexpr Int32 GRADIENT_3 = 1005;
constexpr Int32 GRADIENT_ALPHA = 1006;
constexpr Int32 BITMAP = 1007;
constexpr Int32 KNOTS_OF_GRADIENT = 1003;  // type of the "Knots" parameter
}  // namespace SHADERID

// The result of CreateShaderFromTree. Owns its gradient data; Release frees it.
struct ShaderValue
{
  String name;
  Int32 kind = SHADERVALUEKIND::NONE;
  BaseShader* shader = nullptr;    // kind 1; belongs to the object it is inserted under
  Gradient* gradient = nullptr;    // kind 2
  SplineData* spline = nullptr;    // kind 3
  void Release();
};

class cXmlShader
{
public:
  cXmlShader(cXmlHelper* helper, LightStatistics* statistics, ChannelTree* tree, const VersionKey* key);

  ShaderRoot* FindShaderRoot(const String& name) const;
  ShaderValue CreateShaderFromTree(const String& name);
  Int32 FillGradient(ShaderRoot& root, Gradient& gradient);
  GradientKnot BuildGradientKnot(ShaderRoot& root);
  void CheckBitmapFlags(const ShaderRoot& root, const XmlParam& param, const String& name) const;
  Int32 SetShader(BaseList2D* object, Int32 c4dId, const ShaderValue& value);

  cXmlHelper* helper = nullptr;
  LightStatistics* statistics = nullptr;
  ChannelTree* tree = nullptr;
  const VersionKey* key = nullptr;

private:
  void AddKnots(const XmlParam& param, Gradient& gradient);
  void FillAlphaGradient(ShaderRoot& root, const String& recordName, const XmlParam& param, Gradient& gradient);

  // The roots being filled, outermost first (alpha gradients nest).
  ShaderRoot* filling[MAX_SHADER_NESTING] = {};
  Int32 fillingCount = 0;
};
