// The value helper of the parameter mapping: converts the value of one exported parameter into
// host data by the kind (XmlParamType) of the mapped parameter, turns enumeration names into
// host integers and answers the type predicates of the collector, the shader builder and the
// light worker.
//
// Every exported value is untrusted: a value of the wrong parameter type or table shape, a
// real that is not finite (or becomes infinite when scaled), a real outside the Int32 range
// for a switch or an integer, and a file value whose file part is not a plain file name are
// refused with "Warning: Not found GetXmlValue: '%s'", and the caller then uses the default.
#pragma once

#include "c4d.h"

class cXmlMap;
struct AcParam;
struct VersionKey;
struct XmlParam;

// The exported keys whose text names a file in the texture folder.
constexpr const char* KEY_PHOTOMETRIC_FILE = "C4D_PHO_FILE";
constexpr const char* KEY_SHADER_IMAGE_FILE = "C4D_SHIMAGE_FILE";
// The exported version parameters of a block.
constexpr const char* KEY_VERSION_MAIN = "C4D_VER_MAIN";
constexpr const char* KEY_VERSION_SUB = "C4D_VER_SUB";

// The real truncated toward zero when it is finite and the result fits Int32.
Bool RealToInt32(Float real, Int32& result);

class cXmlHelper
{
public:
  // Neither the map nor anything else is owned; scale and folder are copied.
  cXmlHelper(cXmlMap* map, Float scale, const Filename& textureFolder);

  cXmlMap* GetXmlMap() const { return map; }

  static Bool IsEnumType(Int32 type);
  static Bool IsShaderType(Int32 type);
  static Bool IsMergedParentType(Int32 shaderId);
  static Bool IsFileParam(const String& name, const XmlParam& param);

  // 1 when out received the converted value, 0 (logged) otherwise.
  Int32 GetXmlValue(Int32 type, const AcParam& param, GeData& out) const;
  // The conversion of the plain kinds (up to 1000); 1 when a value was produced.
  Int32 SetValueByType(Int32 type, const AcParam& param, GeData& out) const;
  // The host integer of the enumeration value name, or -1 (logged).
  Int32 GetEnumValue(const VersionKey& key, Int32 enumId, const GeData& value) const;

  cXmlMap* map = nullptr;
  Float scale = 1.0;
  Filename textureFolder;

private:
  Bool ReadVector(const AcParam& param, Vector& out) const;
  Int32 SetFileValue(const AcParam& param, GeData& out) const;
};
