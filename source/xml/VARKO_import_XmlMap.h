// The mapping tables of one import: the vocabulary that translates the exported ArchiCAD
// parameters of a light (a channel such as "GEN" and a parameter such as "Type") into host
// description ids, value kinds, enumeration values, shader definitions and named presets.
//
// Promises:
// - After Init every collection holds exactly one version key, "ALL" (the channel presets
//   none), and the built-in tables of VARKO_import_XmlMap_Light are entered under it; the
//   tables are only read afterwards.
// - Every String key is upper-cased before it is stored. The creators normalise a copy of the
//   host data they are given (upper-cased Strings, distances times the scale), so a default
//   shared by several rows is scaled once per row and the caller's value never changes.
// - Free releases every table; a second Free does nothing.
// Every refusal and every failed lookup is one console line; nothing here stops an import.
#pragma once

#include "c4d.h"
#include "pravik_Map.h"
#include "pravik_Vector.h"

// Value kinds of a mapped parameter (XmlParamType). Enumerations are 101 to 999 (the id of
// the EnumValueMap), shaders above 1000 (the id of the ShaderEntry).
namespace XMLPARAMTYPE
{
constexpr Int32 SWITCH = 1;
constexpr Int32 INTEGER = 2;
constexpr Int32 REAL = 3;
constexpr Int32 DISTANCE = 4;
constexpr Int32 REAL_5 = 5;
constexpr Int32 REAL_6 = 6;
constexpr Int32 ANGLE = 7;
constexpr Int32 VECTOR = 8;
constexpr Int32 ANGLE_VECTOR = 9;
constexpr Int32 RELATIVE_SCALE = 10;
constexpr Int32 DISTANCE_VECTOR = 11;
constexpr Int32 COLOUR = 12;
constexpr Int32 FILE = 13;
constexpr Int32 FIRST_ENUM = 101;
constexpr Int32 LAST_ENUM = 999;
constexpr Int32 FIRST_MERGED_PARENT = 1901;
constexpr Int32 LAST_MERGED_PARENT = 1999;
}  // namespace XMLPARAMTYPE

// The one version key of the system.
constexpr const char* XML_KEY_ALL = "ALL";

// One mapped parameter: a light parameter or shader parameter of the tables, or a parameter
// of a light's channel tree.
struct XmlParam
{
  Int32 c4dId = -1;        // host description id the value is written to
  Int32 type = 0;          // XmlParamType
  GeData defaultValue;
  GeData value;            // empty in the tables; the channel tree fills it
  Int32 sourceShaderId = 0;  // the ancestor a tree parameter was inherited from
};
using XmlParamMap = pravik_Map<String, XmlParam>;

// True when the map grew with its entries. A map whose bucket array could not grow keeps
// working, but walks it in another order, so what is built from it would differ.
template <typename Map>
Bool FullyGrown(const Map& map)
{
  return map.count <= map.capacity;
}

// Deep copy of every record of the source into the (empty) target, in the source's order.
// False when a record cannot be entered.
Bool CopyXmlParams(const XmlParamMap& source, XmlParamMap& target);

struct EnumValue
{
  Int32 value = -1;  // the host's integer for the name
  GeData data;       // a String here names a preset the channel tree applies for the value
};

struct EnumValueMap
{
  pravik_Map<String, EnumValue> values;
  void Clear() { values.Clear(); }
};
using EnumIdMap = pravik_Map<Int32, EnumValueMap, pravik_ClearValue<EnumValueMap>>;

struct LightChannel
{
  String name;
  XmlParamMap params;  // the channel's LightParam rows
  void Clear()
  {
    params.Clear();
    name = String();
  }
};
using LightChannelByName = pravik_Map<String, LightChannel, pravik_ClearValue<LightChannel>>;

// A shader definition of the tables. A ShaderRoot of a light's channel tree has the same
// shape, filled for one use.
struct ShaderEntry
{
  String name;
  Int32 id = 0;
  Int32 parentId = 0;
  Int32 thirdId = 0;
  XmlParamMap params;        // own parameters (ShaderParam rows)
  XmlParamMap parentParams;  // inherited parameters (filled in the tree's copies only)
  void Clear()
  {
    params.Clear();
    parentParams.Clear();
    name = String();
  }
};
using ShaderRoot = ShaderEntry;

struct OwnedShaderEntry
{
  static void Release(ShaderEntry*& entry)
  {
    if (!entry)
      return;
    entry->Clear();
    DeleteObj(entry);
  }
};
using ShaderByName = pravik_Map<String, ShaderEntry*, OwnedShaderEntry>;  // owns its entries
using ShaderById = pravik_Map<Int32, ShaderEntry*>;                       // does not own

// The two index maps of one version key, as CreateShaderMap answers them; either may be null.
struct ShaderMapPair
{
  ShaderByName* byName = nullptr;
  ShaderById* byId = nullptr;
};

struct DefaultParam
{
  String name;
  Int32 c4dId = 0;
  Int32 type = 0;
  GeData value;
};

// A named preset of shader parameters (or, in the channel presets, of channel parameters).
struct DefaultValues
{
  LightChannel* channel = nullptr;  // not owned; null in every preset of the shader presets
  Int32 rootShaderId = 0;
  pravik_Vector<DefaultParam> params;
  ShaderEntry* rootShader = nullptr;  // not owned
  void Clear() { pravik_FreeVector(params); }
};
using DefaultByName = pravik_Map<String, DefaultValues, pravik_ClearValue<DefaultValues>>;

// One version key's presets.
struct DefaultMapEntry
{
  String key;
  DefaultByName presets;
  void Clear()
  {
    presets.Clear();
    key = String();
  }
};

struct VersionKey
{
  Int32 main = 0;
  Int32 sub = 0;
  String key;
};

template <typename Inner>
using VersionedMap = pravik_Map<String, Inner, pravik_ClearValue<Inner>>;

class cXmlMap
{
public:
  cXmlMap() = default;
  ~cXmlMap() { Free(); }
  cXmlMap(const cXmlMap&) = delete;
  cXmlMap& operator=(const cXmlMap&) = delete;

  // Empties the map, stores the scale, logs the banner and enters the built-in tables.
  cXmlMap* Init(Float scale);
  void Free();

  // ---- Creators (a null version key means "ALL"). Each refusal is logged. ----
  EnumIdMap* CreateEnumMap(const Char* versionKey = nullptr);
  EnumValueMap* CreateEnumValueMap(EnumIdMap* ids, Int32 id);
  Bool AddEnumValue(EnumValueMap* values, const String& name, Int32 value, const GeData& data = GeData());
  LightChannelByName* CreateLightChannelMap(const Char* versionKey = nullptr);
  LightChannel* CreateLightChannel(LightChannelByName* channels, const String& name);
  Bool AddLightParam(LightChannel* channel, const String& name, Int32 c4dId, Int32 type, const GeData& defaultValue);
  ShaderMapPair CreateShaderMap(const Char* versionKey = nullptr);
  ShaderEntry* CreateShaderEntry(ShaderMapPair maps, const String& name, Int32 id, Int32 parentId, Int32 thirdId);
  Bool AddShaderParam(ShaderEntry* entry, const String& name, Int32 c4dId, Int32 type,
                      const GeData& defaultValue = GeData());
  DefaultMapEntry* CreateDefaultMap(const Char* versionKey = nullptr);
  DefaultMapEntry* CreateNamedDefaultMap(VersionedMap<DefaultMapEntry>& collection, const Char* versionKey);
  DefaultValues* CreateDefaultValues(DefaultMapEntry* entry, const String& name, Int32 rootShaderId);
  Bool AddDefaultParam(DefaultValues* preset, const String& name, const GeData& value);

  // ---- Lookups (the version key is passed upper-case) ----
  EnumValue* FindEnumValue(const String& versionKey, Int32 enumId, const String& name);
  LightChannel* FindLightChannel(const String& versionKey, const String& channel);
  XmlParam* FindLightParam(const String& versionKey, const String& channel, const String& name);
  ShaderEntry* FindShaderByName(const String& versionKey, const String& name);
  ShaderEntry* FindShaderById(const String& versionKey, Int32 id);
  static XmlParam* FindShaderParam(ShaderEntry* entry, const String& name);
  static XmlParam* FindParentShaderParam(ShaderEntry* entry, const String& name);
  DefaultValues* FindDefaultValues(const String& versionKey, const String& name);
  DefaultValues* FindDefaultChannelValues(const String& versionKey, const String& name);

  // ---- Default normalisation: change the data they are given ----
  static void UpperCaseDefault(GeData& value);
  void ScaleDefault(const String& name, Int32 type, GeData& value) const;

  // ---- Tables ----
  VersionedMap<EnumIdMap> enumMap;
  VersionedMap<LightChannelByName> lightChannelMap;
  VersionedMap<ShaderById> shaderMapInt;
  VersionedMap<ShaderByName> shaderMapStr;
  VersionedMap<DefaultMapEntry> defaultMap;
  VersionedMap<DefaultMapEntry> defaultChannelMap;  // no operation fills it
  Float scale = 1.0;
  pravik_Vector<VersionKey> versionKeys;
  // Set when an allocation of the tables failed: the tables are then incomplete.
  Bool outOfMemory = false;

private:
  Bool TablesFullyGrown() const;
  // The normalised copy of a default (upper-cased, scaled by the parameter's kind).
  GeData NormalisedDefault(const String& name, Int32 type, const GeData& value) const;
};

// The builders of the built-in tables, run by cXmlMap::Init in this order.
void BuildEnumTables(cXmlMap& map);
void BuildLightTables(cXmlMap& map);
void BuildGradientShaderTables(cXmlMap& map);
void BuildLightGradientDefaults(cXmlMap& map);

// Host data of a String default from a C string.
GeData MakeStringData(const Char* text);
