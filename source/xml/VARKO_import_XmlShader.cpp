/*
 * Builds host gradients from the shader roots of a light's channel tree and writes shader values
 * into light parameters. CreateShaderFromTree looks up a root by name and allocates a gradient
 * only for the four gradient ids. FillGradient then walks the root's records: enum records are
 * resolved through the helper and other records with an id are written directly. Among records
 * without an id, a "KNOTS" list becomes knots built from other roots, and an "ALPHA" name fills a
 * nested gradient recursively. The filling array is a stack of the roots currently being filled;
 * FillGradient and FillAlphaGradient share it to bound nesting and refuse cycles. Failed
 * allocations set statistics->outOfMemory, and every other problem is one console line.
 */
#include "VARKO_import_XmlShader.h"

#include "VARKO_import_XmlHelper.h"
#include "VARKO_import_XmlMap.h"
#include "pravik_Console.h"
#include "pravik_Helper.h"
#include "pravik_String.h"

#include <memory>

namespace
{
std::string Utf8(const String& text)
{
  return text.ToUtf8();
}

Bool IsGradient(Int32 shaderId)
{
  return shaderId == SHADERID::GRADIENT_BASE || shaderId == SHADERID::GRADIENT_RGB ||
         shaderId == SHADERID::GRADIENT_3 || shaderId == SHADERID::GRADIENT_ALPHA;
}

Bool IsKnot(Int32 shaderId)
{
  return shaderId == SHADERID::GRADIENT_KNOT || shaderId == SHADERID::GRADIENT_KNOT_2;
}
struct GradientFree
{
  void operator()(Gradient* gradient) const { Gradient::Free(gradient); }
};
}  // namespace

// Frees the gradient and the spline, but only forgets the shader, which belongs to the object it
// was inserted under.
void ShaderValue::Release()
{
  Gradient::Free(gradient);
  if (spline)
  {
    DeleteObj(spline);
  }
  shader = nullptr;
  kind = SHADERVALUEKIND::NONE;
}

cXmlShader::cXmlShader(cXmlHelper* helperIn, LightStatistics* statisticsIn, ChannelTree* treeIn,
                       const VersionKey* keyIn)
    : helper(helperIn), statistics(statisticsIn), tree(treeIn), key(keyIn)
{
}

ShaderRoot* cXmlShader::FindShaderRoot(const String& name) const
{
  auto* node = tree ? tree->shaders.Find(name) : nullptr;
  return node ? &node->value : nullptr;
}

// Every failure returns kind NONE with the name already set, so SetShader can still name the value
// in its error line.
ShaderValue cXmlShader::CreateShaderFromTree(const String& name)
{
  ShaderValue value;
  value.name = name;
  ShaderRoot* root = FindShaderRoot(name);
  if (!root)
  {
    PrintConsole("Error: Not found shader in tree: %s\n", Utf8(name).c_str());
    return value;
  }
  if (!IsGradient(root->id))
  {
    PrintConsole("Error: Shader without allocation: %s '%s'\n", Utf8(root->name).c_str(), Utf8(name).c_str());
    return value;
  }
  Gradient* gradient = Gradient::Alloc();
  if (!gradient)
  {
    if (statistics)
      statistics->outOfMemory = true;
    PrintConsole("Error: Cannot allocate gradient shader: %s\n", Utf8(root->name).c_str());
    PrintConsole("Error: Cannot create Gradient shader: %s\n", Utf8(name).c_str());
    return value;
  }
  // Held here while it is filled: a lack of memory (std::bad_alloc) passing through frees it.
  std::unique_ptr<Gradient, GradientFree> filling(gradient);
  FillGradient(*root, *gradient);
  value.kind = SHADERVALUEKIND::GRADIENT;
  // Ownership passes to the returned value; the caller frees it with Release unless the host took
  // it.
  value.gradient = filling.release();
  return value;
}

// Returns 1 on every path, including when the nesting limit skips the root without any message.
Int32 cXmlShader::FillGradient(ShaderRoot& root, Gradient& gradient)
{
  if (root.parentParams.count != 0)
    PrintConsole("Error: Parent parameters not allowed in Gradient: %s\n", Utf8(root.name).c_str());
  if (fillingCount >= MAX_SHADER_NESTING)
    return 1;
  // Push before the walk, pop after it: the cycle check in FillAlphaGradient then sees only the
  // roots enclosing the current one, not earlier siblings.
  filling[fillingCount++] = &root;
  // A record with an id is an enum, a refused sub-shader or a direct value. Only records without
  // an id reach the knots, alpha and bitmap-flag cases.
  root.params.ForEach([&](XmlParamMap::Node& node) {
    const String& name = node.key;
    XmlParam& param = node.value;
    if (param.c4dId != 0 && cXmlHelper::IsEnumType(param.type))
    {
      // A missing helper or key gives -1, which is treated the same as an unknown enum name.
      const Int32 value = helper && key ? helper->GetEnumValue(*key, param.type, param.value) : -1;
      if (value >= 0)
        gradient.SetData(param.c4dId, GeData(value));
      else
        PrintConsole("Error: Not found enum value: %s_%s\n", Utf8(root.name).c_str(), Utf8(name).c_str());
      return;
    }
    if (param.c4dId != 0 && cXmlHelper::IsShaderType(param.type))
    {
      PrintConsole("Error: Gradient not contain SubShader with id: %s_%s\n", Utf8(root.name).c_str(),
                   Utf8(name).c_str());
      return;
    }
    if (param.c4dId != 0)
    {
      gradient.SetData(param.c4dId, param.value);
      return;
    }
    if ((param.type == SHADERID::GRADIENT_KNOT || param.type == SHADERID::GRADIENT_KNOT_2) && name == String("KNOTS"))
    {
      AddKnots(param, gradient);
      return;
    }
    if (root.id == SHADERID::GRADIENT_ALPHA && name == String("ALPHA"))
    {
      FillAlphaGradient(root, name, param, gradient);
      return;
    }
    CheckBitmapFlags(root, param, name);
  });
  --fillingCount;
  return 1;
}

// The value is a comma list of root names, e.g. "K1,K2" builds two knots in that order. Names
// missing from the tree are skipped silently; an incomplete split or a failed insert marks out of
// memory.
void cXmlShader::AddKnots(const XmlParam& param, Gradient& gradient)
{
  if (param.value.GetType() != DA_STRING || param.value.GetString().IsEmpty())
    return;
  pravik_Vector<String> parts = SplitString(param.value.GetString(), String(","));
  if (!SplitIsComplete(param.value.GetString(), U',', parts.count) && statistics)
    statistics->outOfMemory = true;
  for (Int32 i = 0; i < parts.count; ++i)
  {
    ShaderRoot* knotRoot = FindShaderRoot(*parts.items[i]);
    if (!knotRoot)
      continue;
    if (gradient.InsertKnot(BuildGradientKnot(*knotRoot)) < 0 && statistics)
      statistics->outOfMemory = true;
  }
  pravik_FreeVector(parts);
}

// Only a single name is accepted: "A1,A2" returns without a message. The alpha gradient is
// allocated before the named root is looked up.
void cXmlShader::FillAlphaGradient(ShaderRoot& root, const String& recordName, const XmlParam& param,
                                   Gradient& gradient)
{
  const String text = param.value.GetType() == DA_STRING ? param.value.GetString() : String();
  if (text.IsEmpty())
    return;
  pravik_Vector<String> parts = SplitString(text, String(","));
  const Bool single = parts.count == 1;
  pravik_FreeVector(parts);
  if (!single)
    return;
  Gradient* alpha = gradient.AllocAlphaGradient();
  if (!alpha)
  {
    PrintConsole("Error: Cannot create gradient alpha shader: %s_%s\\n", Utf8(root.name).c_str(),
                 Utf8(recordName).c_str());
    return;
  }
  ShaderRoot* alphaRoot = FindShaderRoot(text);
  if (!alphaRoot)
    return;
  // Refuses a root that is already being filled, so an alpha chain that points back into itself
  // cannot recurse.
  for (Int32 i = 0; i < fillingCount; ++i)
  {
    if (filling[i] == alphaRoot)
    {
      PrintConsole("Error: Gradient alpha cycle refused: %s\n", Utf8(text).c_str());
      return;
    }
  }
  FillGradient(*alphaRoot, *alpha);
}

// Counts the four required records COLOR, INTENSITY, POSITION and BIAS; INTERPOL is optional and
// not counted. A Real COLOR of 0.5 becomes the grey vector (0.5, 0.5, 0.5). A record of the wrong
// kind is logged and not counted. A missing count only logs, and the knot keeps its defaults for
// those fields.
GradientKnot cXmlShader::BuildGradientKnot(ShaderRoot& root)
{
  GradientKnot knot;
  if (!IsKnot(root.id))
  {
    PrintConsole("Error: ShaderRoot is not GradientKnot: %s\n", Utf8(root.name).c_str());
    return knot;
  }
  Int32 found = 0;
  root.params.ForEach([&](const XmlParamMap::Node& node) {
    const String& name = node.key;
    const GeData& value = node.value.value;
    const Int32 kind = value.GetType();
    const std::string rootName = Utf8(root.name);
    if (name == String("COLOR"))
    {
      if (kind == DA_VECTOR)
        knot.col = value.GetVector();
      else if (kind == DA_REAL)
        knot.col = Vector(value.GetFloat());
      else
      {
        PrintConsole("Error: Wrong Gradient Knot 'COLOR' data: %s_%s\n", rootName.c_str(), Utf8(name).c_str());
        return;
      }
      ++found;
    }
    else if (name == String("INTENSITY") || name == String("POSITION") || name == String("BIAS"))
    {
      if (kind != DA_REAL)
      {
        const char* label = name == String("INTENSITY") ? "INTESITY" : name == String("POSITION") ? "POSITION" : "BIAS";
        PrintConsole("Error: Wrong Gradient Knot '%s' data: %s_%s\n", label, rootName.c_str(), Utf8(name).c_str());
        return;
      }
      (name == String("INTENSITY") ? knot.brightness : name == String("POSITION") ? knot.pos : knot.bias) =
          value.GetFloat();
      ++found;
    }
    else if (name == String("INTERPOL") && cXmlHelper::IsEnumType(node.value.type) && helper && key)
    {
      // The knot's interpolation is read as well, so an exported interpolation is not lost.
      const Int32 interpolation = helper->GetEnumValue(*key, node.value.type, value);
      if (interpolation >= 0)
        knot.interpolation = interpolation;
    }
  });
  if (found != 4)
    PrintConsole("Error: Cannot found all Gradient Knot parameter: %s\n", Utf8(root.name).c_str());
  return knot;
}

// Bitmap mirror and alpha-only flags are expected to have no id; any other record without an id is
// reported.
void cXmlShader::CheckBitmapFlags(const ShaderRoot& root, const XmlParam&, const String& name) const
{
  if (root.id == SHADERID::BITMAP &&
      (name == String("ALPHAONLY") || name == String("MIRRORX") || name == String("MIRRORY")))
    return;
  PrintConsole("Error: parameter without ID: %s_%s\n", Utf8(root.name).c_str(), Utf8(name).c_str());
}

// Returns 1 only when the host stored the value. An empty value or a null object falls through to
// the error line. An id of 0 is logged, but storing is still attempted.
Int32 cXmlShader::SetShader(BaseList2D* object, Int32 c4dId, const ShaderValue& value)
{
  const Bool hasData = (value.kind == SHADERVALUEKIND::SHADER && value.shader) ||
                       (value.kind == SHADERVALUEKIND::GRADIENT && value.gradient) ||
                       (value.kind == SHADERVALUEKIND::SPLINE && value.spline);
  if (hasData && object)
  {
    if (c4dId == 0)
      PrintConsole("Error: Shader C4dId in null: '%s'\n", Utf8(value.name).c_str());
    Bool stored = false;
    if (value.kind == SHADERVALUEKIND::SHADER)
    {
      stored = object->InsertShader(value.shader);
      if (stored)
        object->GetDataInstance()->SetLink(c4dId, value.shader);
    }
    else if (value.kind == SHADERVALUEKIND::GRADIENT)
      stored = SetGradientParameter(object, c4dId, value.gradient);
    else
      stored = SetSplineParameter(object, c4dId, value.spline);
    if (stored)
      return 1;
    // The value was there; only the host could not take it.
    if (statistics)
      statistics->outOfMemory = true;
  }
  if (value.kind == SHADERVALUEKIND::LAYER_IMAGE_ALPHA)
    PrintConsole("Error: LayerImgAlpha is not allowed in material: '%s'\n", Utf8(value.name).c_str());
  PrintConsole("Error: Cannot set shader: '%s'\n", Utf8(value.name).c_str());
  return 0;
}
