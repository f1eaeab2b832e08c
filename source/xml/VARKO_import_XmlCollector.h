// The parameter collector: turns the exported parameters of one light into its channel tree.
// One VrkChannel per light channel of the tables that received an exported parameter, holding
// every parameter of that channel with its host id, kind and resolved value; one ShaderRoot per
// shader or gradient a shader-typed value names.
//
// Promises:
// - The collection never recurses without end and never costs more than linear work in the
//   number of shader roots: a reference back into a root still being built is refused
//   ("Error: Shader reference cycle refused"), roots nest at most MAX_SHADER_NESTING deep, and a
//   root already built for this light is reused.
// - Walks over a channel or root take a snapshot of its records first, so the presets that an
//   enumeration value applies may add records to the map being walked.
// - Every root copied into the tree is moved there whole; a replaced root is freed once.
#pragma once

#include "VARKO_import_XmlMap.h"
#include "c4d.h"
#include "pravik_Map.h"
#include "pravik_Vector.h"

class cXmlHelper;
struct AcParam;

constexpr Int32 MAX_SHADER_NESTING = 32;

// The exported parameters of one group (a channel name, or the decimal text of an index), in
// collected order. The pointers point into the light's parameter block and own nothing.
using ParamGroup = pravik_Vector<const AcParam*>;
struct ParamGroupRelease
{
  static void Release(ParamGroup& group) { pravik_FreeVector(group); }
};
using ParamGroupMap = pravik_Map<String, ParamGroup, ParamGroupRelease>;

struct ParamGroups
{
  ParamGroupMap byGroup;
  ParamGroupMap byIndex;
  void Clear()
  {
    byGroup.Clear();
    byIndex.Clear();
  }
};

struct VrkChannel
{
  String name;
  XmlParamMap params;
  void Clear()
  {
    params.Clear();
    name = String();
  }
};
using VrkChannelMap = pravik_Map<String, VrkChannel, pravik_ClearValue<VrkChannel>>;
using ShaderRootMap = pravik_Map<String, ShaderRoot, pravik_ClearValue<ShaderRoot>>;

struct ChannelTree
{
  VrkChannelMap channels;
  ShaderRootMap shaders;
  void Clear()
  {
    shaders.Clear();
    channels.Clear();
  }
};

// Counters of one light; nothing reads them.
namespace LIGHTSTAT
{
constexpr Int32 PARAMETERS = 0;
constexpr Int32 ACCEPTED = 1;
constexpr Int32 REFUSED = 2;
constexpr Int32 VERSIONS = 3;
constexpr Int32 GROUPS = 4;
constexpr Int32 GROUPED = 5;
constexpr Int32 CHANNELS = 6;
constexpr Int32 RESOLVED = 7;
constexpr Int32 ROOTS = 8;
constexpr Int32 SET = 9;
constexpr Int32 NOT_SET = 10;
constexpr Int32 COUNT = 11;
}  // namespace LIGHTSTAT

// Counters of one light, and whether any allocation of its mapping failed: a light whose
// mapping lacked memory is refused as a whole rather than built with parameters missing.
struct LightStatistics
{
  Int32 counters[LIGHTSTAT::COUNT] = {};
  Bool outOfMemory = false;
  void Count(Int32 counter) { ++counters[counter]; }
};

// Whether a split gave every part: a part that could not be stored is missing from the result.
Bool SplitIsComplete(const String& text, Utf32Char separator, Int32 parts);

class cXmlCollector
{
public:
  cXmlCollector(cXmlHelper* helper, LightStatistics* statistics, ParamGroups* groups);
  ~cXmlCollector();
  cXmlCollector(const cXmlCollector&) = delete;
  cXmlCollector& operator=(const cXmlCollector&) = delete;

  void SetKey(const String& key) { versionKey = key; }

  Bool AddToGroup(const AcParam* param);
  Bool AddToIndexedGroup(const AcParam* param);
  void AddToDefaultTree(ChannelTree& tree, const String& groupKey);
  void AddXmlParamsToChannel(ChannelTree& tree, VrkChannel& channel);
  void ResolveParamValue(ChannelTree& tree, const String& name, XmlParam& param, ShaderRoot* root);
  Bool AddShaderToTree(ChannelTree& tree, const XmlParam& referring, const String& name);
  void AddParentParams(ShaderRoot& root, Int32 parentId);
  void AddEnumChannel(ChannelTree& tree, const XmlParam& param);
  void AddEnumDefaultsToShader(const XmlParam& param, ShaderRoot& root);

  cXmlHelper* helper = nullptr;
  LightStatistics* statistics = nullptr;
  ParamGroups* groups = nullptr;
  String versionKey;

private:
  cXmlMap* Map() const;
  Bool AppendToGroup(ParamGroupMap& map, const String& key, const AcParam* param, const String& groupPart);
  // Builds the root of the name into the working root; false when it cannot be built.
  Bool BuildRootFromGroup(ChannelTree& tree, const ParamGroup& group, const String& name, ShaderRoot& working);
  Bool BuildRootFromPreset(ChannelTree& tree, const String& name, ShaderRoot& working);
  Bool BuildAndStoreRoot(ChannelTree& tree, const String& name);
  // ResolveParamValue for every record of the map as it stands now.
  void ResolveAll(ChannelTree& tree, XmlParamMap& params, ShaderRoot* root);
  // The enumeration value's preset name (a non-empty String of its data), or false.
  Bool EnumPresetName(const XmlParam& param, String& presetName);
  // Records that an allocation of this light's mapping failed.
  void LackedMemory();

  // Roots of this light: 1 while being built, 2 once finished (stored or refused).
  pravik_Map<String, Int32> rootStates;
  Int32 nesting = 0;
};

// Copies the preset's values into the parameter map: a record of the name takes the value, a
// missing one is added with the preset's id and kind. False when a record cannot be added.
Bool ApplyPresetValues(const DefaultValues& preset, XmlParamMap& params, const String& ownerName);
