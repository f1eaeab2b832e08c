/*
 * Converts one exported parameter into host GeData according to the kind of the table record it
 * maps to. GetXmlValue splits kinds three ways: enumeration kinds take the parameter's text, kinds
 * up to 1000 go through SetValueByType, and larger kinds are shader references read as non-empty
 * text. SetValueByType checks the exported type and table shape, converts reals with a
 * kind-specific factor (the scene scale for distances, degrees to radians for angles) and sends
 * files to SetFileValue. The static predicates classify kinds for callers, and GetEnumValue turns
 * an enum name back into its integer through the table map.
 */
#include "VARKO_import_XmlHelper.h"

#include <cmath>
#include <cstring>

#include "VARKO_import_XmlMap.h"
#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "pravik_Console.h"
#include "VARKO_import_XmlText.h"

namespace
{
constexpr Float DEGREES_TO_RADIANS = 0.017453292519943295;

Bool IsRealTable(Int32 type)
{
  // Every parameter type except none, real and the two text types counts as a table of reals for
  // ReadVector.
  return type != ACPARAMTYPE::NONE && type != ACPARAMTYPE::REAL && type != ACPARAMTYPE::TEXT &&
         type != ACPARAMTYPE::TEXT_TABLE;
}

// A finite real, or nothing: the scaled value must stay finite too.
Bool FiniteReal(Float value, Float factor, Float& result)
{
  // Both values are checked, because a finite value can still overflow once scaled: 1e308 times a
  // scale of 10 is infinite.
  result = value * factor;
  return std::isfinite(value) && std::isfinite(result);
}
}  // namespace

Bool RealToInt32(Float real, Int32& result)
{
  // This test must come first, because NaN would pass both range comparisons below.
  if (!std::isfinite(real))
    return false;
  // Truncates toward zero: 3.9 gives 3 and -2.7 gives -2, while 3e9 lies above the Int32 maximum
  // and is refused.
  const Float truncated = std::trunc(real);
  if (truncated < Float(LIMIT_MIN_INT32) || truncated > Float(LIMIT_MAX_INT32))
    return false;
  result = Int32(truncated);
  return true;
}

cXmlHelper::cXmlHelper(cXmlMap* mapIn, Float scaleIn, const Filename& textureFolderIn)
    : map(mapIn), scale(scaleIn), textureFolder(textureFolderIn)
{
}

Bool cXmlHelper::IsEnumType(Int32 type)
{
  return type >= XMLPARAMTYPE::FIRST_ENUM && type <= XMLPARAMTYPE::LAST_ENUM;
}

Bool cXmlHelper::IsShaderType(Int32 type)
{
  // Kinds above 1000 are shader references; GetXmlValue uses the same boundary.
  return type > 1000;
}

Bool cXmlHelper::IsMergedParentType(Int32 shaderId)
{
  return shaderId >= XMLPARAMTYPE::FIRST_MERGED_PARENT && shaderId <= XMLPARAMTYPE::LAST_MERGED_PARENT;
}

Bool cXmlHelper::IsFileParam(const String& name, const XmlParam& param)
{
  return param.type == XMLPARAMTYPE::FILE && name == String("FILE");
}

Int32 cXmlHelper::GetXmlValue(Int32 type, const AcParam& param, GeData& out) const
{
  if (IsEnumType(type))
  {
    // An enum kind accepts only text; the name is resolved later through the enum tables.
    if (param.type == ACPARAMTYPE::TEXT)
    {
      out = GeData(ParamText(param.text));
      return 1;
    }
  }
  else if (type <= 1000)
  {
    if (SetValueByType(type, param, out) != 0)
      return 1;
  }
  else if (param.type == ACPARAMTYPE::TEXT)
  {
    out = GeData(ParamText(param.text));
    // An empty text names no shader and is refused like a failed conversion.
    if (!out.GetString().IsEmpty())
      return 1;
  }
  PrintConsole("Warning: Not found GetXmlValue: '%s'\n", ParamText(param.key).ToUtf8().c_str());
  return 0;
}

Int32 cXmlHelper::SetValueByType(Int32 type, const AcParam& param, GeData& out) const
{
  switch (type)
  {
    case XMLPARAMTYPE::SWITCH:
    case XMLPARAMTYPE::INTEGER:
    {
      Int32 integer = 0;
      // A switch or an integer comes from a real, so 2.0 becomes 2; any other parameter type is
      // refused.
      if (param.type != ACPARAMTYPE::REAL || !RealToInt32(param.value, integer))
        return 0;
      out = GeData(integer);
      return 1;
    }
    case XMLPARAMTYPE::REAL:
    case XMLPARAMTYPE::REAL_5:
    case XMLPARAMTYPE::REAL_6:
    case XMLPARAMTYPE::DISTANCE:
    case XMLPARAMTYPE::ANGLE:
    {
      // Distances are multiplied by the scene scale and angles are converted from degrees to
      // radians, so 90 becomes about 1.5708; other reals keep a factor of 1.
      const Float factor = type == XMLPARAMTYPE::DISTANCE ? scale : type == XMLPARAMTYPE::ANGLE ? DEGREES_TO_RADIANS : 1.0;
      Float real = 0.0;
      if (param.type != ACPARAMTYPE::REAL || !FiniteReal(param.value, factor, real))
        return 0;
      out = GeData(real);
      return 1;
    }
    case XMLPARAMTYPE::VECTOR:
    case XMLPARAMTYPE::RELATIVE_SCALE:
    case XMLPARAMTYPE::COLOUR:
    case XMLPARAMTYPE::ANGLE_VECTOR:
    case XMLPARAMTYPE::DISTANCE_VECTOR:
    {
      const Float factor =
          type == XMLPARAMTYPE::DISTANCE_VECTOR ? scale : type == XMLPARAMTYPE::ANGLE_VECTOR ? DEGREES_TO_RADIANS : 1.0;
      Vector cells;
      if (!ReadVector(param, cells))
        return 0;
      Vector vector;
      // Each component is scaled and checked on its own, and one non-finite component refuses the
      // whole vector.
      if (!FiniteReal(cells.x, factor, vector.x) || !FiniteReal(cells.y, factor, vector.y) ||
          !FiniteReal(cells.z, factor, vector.z))
        return 0;
      out = GeData(vector);
      return 1;
    }
    case XMLPARAMTYPE::FILE: return SetFileValue(param, out);
    default: return 0;
  }
}

// The first three cells of a table of reals of three rows, or of no columns and at least three
// rows, in stored order.
Bool cXmlHelper::ReadVector(const AcParam& param, Vector& out) const
{
  if (!IsRealTable(param.type) || !param.cells)
    return false;
  const Bool threeRows = param.rows == 3;
  const Bool columnOfThree = param.columns == 0 && param.rows >= 3;
  // Rows 3 with any column count, or columns 0 with 5 rows, are accepted; 4 rows with 2 columns
  // are not. Fewer than three stored cells always refuse.
  if ((!threeRows && !columnOfThree) || AcParamCellCount(param) < 3)
    return false;
  out = Vector(param.cells[0].value, param.cells[1].value, param.cells[2].value);
  return true;
}

// The two file keys name a file in the texture folder by their text's file part only, so a
// scene file can never name a file elsewhere; any other key keeps its text as a String.
Int32 cXmlHelper::SetFileValue(const AcParam& param, GeData& out) const
{
  if (param.type != ACPARAMTYPE::TEXT)
    return 0;
  const String key = ParamText(param.key);
  const String text = ParamText(param.text);
  // Only these two keys become paths; CleanTextureFileName must reduce the text to a plain file
  // name, or the value is refused.
  if (key == String(KEY_PHOTOMETRIC_FILE) || key == String(KEY_SHADER_IMAGE_FILE))
  {
    String fileName;
    if (!CleanTextureFileName(text, fileName))
      return 0;
    out = GeData(textureFolder + Filename(fileName));
    return 1;
  }
  // Any other key keeps its raw text as a String, with a warning.
  PrintConsole("Warning: String value set: '%s' '%s'\n", key.ToUtf8().c_str(), text.ToUtf8().c_str());
  out = GeData(text);
  return 1;
}

Int32 cXmlHelper::GetEnumValue(const VersionKey& key, Int32 enumId, const GeData& value) const
{
  // Returns -1 for non-string data, an empty name, a missing map or a name not in the enum table.
  if (value.GetType() != DA_STRING)
  {
    PrintConsole("Warning: Enum value is not string:\n");
    return -1;
  }
  if (value.GetString().IsEmpty())
  {
    PrintConsole("Warning: Enum value is empty:\n");
    return -1;
  }
  if (!map)
    return -1;
  const EnumValue* found = map->FindEnumValue(key.key, enumId, value.GetString());
  return found ? found->value : -1;
}
