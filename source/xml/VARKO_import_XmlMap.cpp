/*
 * Holds the mapping tables under upper-cased version keys: enumerations, light channels with their
 * parameters, shader entries indexed both by id and by name, and default presets for shaders and
 * channels. Init empties everything, runs the table builders, appends the catch-all version key
 * and checks every table. Any allocation failure along the way only sets outOfMemory, which
 * callers read instead of a per-call error. The Create and Add methods enter records during
 * building, upper-casing names and normalising defaults, and the Find methods serve lookups and
 * log each miss. Shader entries are heap objects owned by the name map, and the id map only points
 * at them.
 */
#include "VARKO_import_XmlMap.h"

#include "pravik_Console.h"
#include "pravik_String.h"

namespace
{
std::string Utf8(const String& text)
{
  return text.ToUtf8();
}

const char* KeyText(const Char* versionKey)
{
  // A null key stands for the catch-all key.
  return versionKey ? versionKey : XML_KEY_ALL;
}

String KeyString(const Char* versionKey)
{
  return String(KeyText(versionKey)).ToUpper();
}

// The inner table of a new version key, or null: a key that is there already logs the
// duplicate message (existing then points to its table), a key that cannot be entered the
// creation message.
template <typename Inner>
Inner* EnterVersionKey(VersionedMap<Inner>& collection, const Char* versionKey, const char* duplicateFormat,
                       const char* fatalFormat, Bool& outOfMemory, Inner** existing = nullptr)
{
  const String key = KeyString(versionKey);
  // The key is searched before inserting, so a duplicate can be told apart from an insert failure;
  // CreateLightChannelMap uses existing to keep filling the earlier table.
  if (auto* node = collection.Find(key))
  {
    PrintConsole(duplicateFormat, KeyText(versionKey));
    if (existing)
      *existing = &node->value;
    return nullptr;
  }
  Bool inserted = false;
  auto* node = collection.FindOrInsert(key, inserted);
  if (!node || !inserted)
  {
    PrintConsole(fatalFormat, KeyText(versionKey));
    outOfMemory = true;
    return nullptr;
  }
  return &node->value;
}

// A new record of the upper-case name in the parameter map, or null when it is there already
// or cannot be made (outOfMemory is then set).
XmlParam* EnterParam(XmlParamMap& params, const String& name, Bool& outOfMemory)
{
  Bool inserted = false;
  // Names are stored upper-cased, so lookups must upper-case too, as FindShaderParam does.
  auto* node = params.FindOrInsert(name.ToUpper(), inserted);
  if (!node)
    outOfMemory = true;
  return node && inserted ? &node->value : nullptr;
}
}  // namespace

Bool CopyXmlParams(const XmlParamMap& source, XmlParamMap& target)
{
  Bool complete = true;
  // Existing keys in target are overwritten; a failed insert is skipped and reported only through
  // the result.
  source.ForEach([&](const auto& node) {
    Bool inserted = false;
    auto* copy = target.FindOrInsert(node.key, inserted);
    if (!copy)
    {
      complete = false;
      return;
    }
    copy->value = node.value;
  });
  return complete;
}

GeData MakeStringData(const Char* text)
{
  return GeData(String(text));
}

// ---- Life cycle ----

cXmlMap* cXmlMap::Init(Float scaleIn)
{
  // Calls Free first, so a second Init starts from empty tables with outOfMemory cleared.
  Free();
  scale = scaleIn;
  PrintConsole("-------------------------------------------\n");
  PrintConsole("       Xml Mapper\n");
  PrintConsole("-------------------------------------------\n");
  PrintConsole("\n");
  // CreateDefaultValues resolves a preset's root shader by id when the preset is created, so a
  // preset built before its shader table would hold a null root.
  BuildEnumTables(*this);
  BuildLightTables(*this);
  BuildGradientShaderTables(*this);
  BuildLightGradientDefaults(*this);

  VersionKey all;
  all.key = String(XML_KEY_ALL);
  pravik_Vector<Int32> parts = SplitStringToInt(all.key, String("_"));
  if (parts.count != 1)
    outOfMemory = true;
  if (parts.count == 2)
  {
    all.main = *parts.items[0];
    all.sub = *parts.items[1];
  }
  pravik_FreeVector(parts);
  // The catch-all key is appended after the builders run; a failed append sets outOfMemory.
  if (!versionKeys.Append(all))
    outOfMemory = true;
  // Any table left short by a failed allocation marks the whole map as lacking memory.
  if (!TablesFullyGrown())
    outOfMemory = true;
  return this;
}

Bool cXmlMap::TablesFullyGrown() const
{
  // Checks the top-level maps and then every nested map and parameter map; a null shader entry in
  // the name map also counts as not grown.
  Bool grown = FullyGrown(enumMap) && FullyGrown(lightChannelMap) && FullyGrown(shaderMapInt) &&
               FullyGrown(shaderMapStr) && FullyGrown(defaultMap);
  enumMap.ForEach([&](const auto& ids) {
    grown = grown && FullyGrown(ids.value);
    ids.value.ForEach([&](const auto& values) { grown = grown && FullyGrown(values.value.values); });
  });
  lightChannelMap.ForEach([&](const auto& channels) {
    grown = grown && FullyGrown(channels.value);
    channels.value.ForEach([&](const auto& channel) { grown = grown && FullyGrown(channel.value.params); });
  });
  shaderMapInt.ForEach([&](const auto& byId) { grown = grown && FullyGrown(byId.value); });
  shaderMapStr.ForEach([&](const auto& byName) {
    grown = grown && FullyGrown(byName.value);
    byName.value.ForEach([&](const auto& entry) {
      grown = grown && entry.value && FullyGrown(entry.value->params) && FullyGrown(entry.value->parentParams);
    });
  });
  defaultMap.ForEach([&](const auto& entry) { grown = grown && FullyGrown(entry.value.presets); });
  return grown;
}

void cXmlMap::Free()
{
  outOfMemory = false;
  pravik_FreeVector(versionKeys);
  defaultChannelMap.Clear();
  defaultMap.Clear();
  shaderMapStr.Clear();
  shaderMapInt.Clear();
  lightChannelMap.Clear();
  enumMap.Clear();
}

// ---- Default normalisation ----

void cXmlMap::UpperCaseDefault(GeData& value)
{
  if (value.GetType() == DA_STRING)
    value = GeData(value.GetString().ToUpper());
}

void cXmlMap::ScaleDefault(const String& name, Int32 type, GeData& value) const
{
  if (type != XMLPARAMTYPE::DISTANCE && type != XMLPARAMTYPE::DISTANCE_VECTOR)
    return;
  // Scaling depends on both the kind and the data type: with scale 0.01, a distance default of 250
  // becomes 2.5. A distance default of another data type is left unscaled and reported.
  if (type == XMLPARAMTYPE::DISTANCE && value.GetType() == DA_REAL)
  {
    value = GeData(value.GetFloat() * scale);
    return;
  }
  if (type == XMLPARAMTYPE::DISTANCE_VECTOR && value.GetType() == DA_VECTOR)
  {
    value = GeData(value.GetVector() * scale);
    return;
  }
  PrintConsole("Warning: wrong default type: %s\n", Utf8(name).c_str());
}

GeData cXmlMap::NormalisedDefault(const String& name, Int32 type, const GeData& value) const
{
  GeData copy = value;
  // Nil defaults stay nil, so the collector can still tell that no default exists.
  if (copy.IsNil())
    return copy;
  UpperCaseDefault(copy);
  ScaleDefault(name, type, copy);
  return copy;
}

// ---- Creators ----

EnumIdMap* cXmlMap::CreateEnumMap(const Char* versionKey)
{
  // A duplicate key returns null, so later enum calls on it do nothing, since both
  // CreateEnumValueMap and AddEnumValue reject null.
  return EnterVersionKey(enumMap, versionKey, "Error: Duplicated EnumMap: %s\n", "Fatal: in EnumMap creation: %s\n", outOfMemory);
}

EnumValueMap* cXmlMap::CreateEnumValueMap(EnumIdMap* ids, Int32 id)
{
  if (!ids)
    return nullptr;
  Bool inserted = false;
  // A duplicate id is reported, but its existing value map is returned so values keep being added
  // to it.
  auto* node = ids->FindOrInsert(id, inserted);
  if (!node)
  {
    outOfMemory = true;
    PrintConsole("Fatal: in EnumValueMap creation: %d\n", id);
    return nullptr;
  }
  if (!inserted)
    PrintConsole("Error: Duplicated EnumValueMap: %d\n", id);
  return &node->value;
}

Bool cXmlMap::AddEnumValue(EnumValueMap* values, const String& name, Int32 value, const GeData& data)
{
  if (!values)
    return false;
  Bool inserted = false;
  auto* node = values->values.FindOrInsert(name.ToUpper(), inserted);
  if (!node)
    outOfMemory = true;
  // A duplicate name keeps its first value; an insert failure shows the same message but also sets
  // outOfMemory.
  if (!node || !inserted)
  {
    PrintConsole("Error: Duplicated EnumValue: %s\n", Utf8(name).c_str());
    return false;
  }
  node->value.value = value;
  node->value.data = data;
  Int32 blank = 0;
  // A name containing a blank is entered a second time, in RemoveWhiteSpace's form, with the same
  // integer value.
  if (name.FindFirst(Utf32Char(' '), &blank))
    AddEnumValue(values, RemoveWhiteSpace(name), value);
  return true;
}

LightChannelByName* cXmlMap::CreateLightChannelMap(const Char* versionKey)
{
  LightChannelByName* existing = nullptr;
  // Unlike the enum and shader maps, a duplicate key hands back the existing table, so channels
  // keep being added to it.
  LightChannelByName* created = EnterVersionKey(lightChannelMap, versionKey, "Error: Duplicated LightChannelMap: %s\n",
                                                "Fatal: in LightChannelMap creation: %s\n", outOfMemory, &existing);
  return created ? created : existing;
}

LightChannel* cXmlMap::CreateLightChannel(LightChannelByName* channels, const String& name)
{
  if (!channels)
    return nullptr;
  Bool inserted = false;
  auto* node = channels->FindOrInsert(name.ToUpper(), inserted);
  if (!node)
  {
    outOfMemory = true;
    PrintConsole("Fatal: in LightChannel creation: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  // A duplicate returns the existing channel; only a new channel gets its name, which is the
  // upper-cased key.
  if (!inserted)
  {
    PrintConsole("Error: Duplicated LightChannel: %s\n", Utf8(name).c_str());
    return &node->value;
  }
  node->value.name = node->key;
  return &node->value;
}

Bool cXmlMap::AddLightParam(LightChannel* channel, const String& name, Int32 c4dId, Int32 type,
                            const GeData& defaultValue)
{
  if (!channel)
    return false;
  // A duplicate is refused and the first record is kept.
  XmlParam* param = EnterParam(channel->params, name, outOfMemory);
  if (!param)
  {
    PrintConsole("Error: Duplicated LightParam: %s\n", Utf8(name).c_str());
    return false;
  }
  param->c4dId = c4dId;
  param->type = type;
  param->defaultValue = NormalisedDefault(name, type, defaultValue);
  return true;
}

ShaderMapPair cXmlMap::CreateShaderMap(const Char* versionKey)
{
  ShaderMapPair pair;
  // The two maps are entered independently; either pointer may be null, and CreateShaderEntry then
  // rejects the pair.
  pair.byId = EnterVersionKey(shaderMapInt, versionKey, "Error: Duplicated ShaderMap: %s\n",
                              "Fatal: in ShaderMap creation: %s\n", outOfMemory);
  pair.byName = EnterVersionKey(shaderMapStr, versionKey, "Error: Duplicated ShaderMap: %s\n",
                                "Fatal: in ShaderMap creation: %s\n", outOfMemory);
  return pair;
}

ShaderEntry* cXmlMap::CreateShaderEntry(ShaderMapPair maps, const String& name, Int32 id, Int32 parentId,
                                        Int32 thirdId)
{
  if (!maps.byId)
  {
    PrintConsole("Fatal: Missing ShaderMapsInt:\n");
    return nullptr;
  }
  if (!maps.byName)
  {
    PrintConsole("Fatal: Missing ShaderMapsStr:\n");
    return nullptr;
  }
  const String key = name.ToUpper();
  // A duplicate name is refused before anything is allocated.
  if (maps.byName->Find(key))
  {
    PrintConsole("Error: Duplicated ShaderMapInt: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  // Held here until the name map owns it: nothing else frees it when the map cannot take it, or
  // when a lack of memory (std::bad_alloc) passes through on its way to the import's end.
  struct HeldEntry
  {
    ShaderEntry* entry = NewObj<ShaderEntry>();
    ~HeldEntry() { OwnedShaderEntry::Release(entry); }
  } held;
  ShaderEntry* entry = held.entry;
  if (!entry)
  {
    outOfMemory = true;
    PrintConsole("Fatal: Cannot allocate ShaderMap: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  entry->name = key;
  entry->id = id;
  entry->parentId = parentId;
  entry->thirdId = thirdId;

  Bool inserted = false;
  auto* byName = maps.byName->FindOrInsert(key, inserted);
  if (!byName)
  {
    PrintConsole("Fatal: in ShaderMapStr creation: %s\n", Utf8(name).c_str());
    outOfMemory = true;
    return nullptr;
  }
  byName->value = entry;
  // From here the name map owns the entry; clearing held prevents its release.
  held.entry = nullptr;
  // An id in use already now designates the new entry; the earlier one stays reachable by name.
  auto* byId = maps.byId->FindOrInsert(id, inserted);
  // On this failure the entry stays owned by the name map but has no id slot, so FindShaderById
  // cannot reach it.
  if (!byId)
  {
    PrintConsole("Fatal: in ShaderMapInt creation: %s\n", Utf8(name).c_str());
    outOfMemory = true;
    return nullptr;
  }
  byId->value = entry;
  return entry;
}

Bool cXmlMap::AddShaderParam(ShaderEntry* entry, const String& name, Int32 c4dId, Int32 type,
                             const GeData& defaultValue)
{
  if (!entry)
    return false;
  XmlParam* param = EnterParam(entry->params, name, outOfMemory);
  if (!param)
  {
    PrintConsole("Error: Duplicated ShaderParam: %s\n", Utf8(name).c_str());
    return false;
  }
  param->c4dId = c4dId;
  param->type = type;
  param->defaultValue = NormalisedDefault(name, type, defaultValue);
  return true;
}

DefaultMapEntry* cXmlMap::CreateDefaultMap(const Char* versionKey)
{
  return CreateNamedDefaultMap(defaultMap, versionKey);
}

DefaultMapEntry* cXmlMap::CreateNamedDefaultMap(VersionedMap<DefaultMapEntry>& collection, const Char* versionKey)
{
  DefaultMapEntry* entry = EnterVersionKey(collection, versionKey, "Error: Duplicated DefaultMap: %s\n",
                                           "Fatal: in DefaultMap creation: %s\n", outOfMemory);
  // The entry keeps its version key, so CreateDefaultValues can find the root shader under the
  // same key.
  if (entry)
    entry->key = KeyString(versionKey);
  return entry;
}

DefaultValues* cXmlMap::CreateDefaultValues(DefaultMapEntry* entry, const String& name, Int32 rootShaderId)
{
  if (!entry)
  {
    PrintConsole("Error: Missing DefaultMap:\n");
    return nullptr;
  }
  Bool inserted = false;
  auto* node = entry->presets.FindOrInsert(name.ToUpper(), inserted);
  if (!node)
  {
    outOfMemory = true;
    PrintConsole("Fatal: in DefaultValues creation: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  // A duplicate returns the existing preset with its root shader unchanged.
  if (!inserted)
  {
    PrintConsole("Error: Duplicated DefaultValues: %s\n", Utf8(name).c_str());
    return &node->value;
  }
  node->value.rootShaderId = rootShaderId;
  // The root shader is looked up now, by id, in the shader tables of the same key; it stays null
  // if that shader is not entered yet.
  node->value.rootShader = FindShaderById(entry->key, rootShaderId);
  return &node->value;
}

Bool cXmlMap::AddDefaultParam(DefaultValues* preset, const String& name, const GeData& value)
{
  if (!preset)
    return false;
  // A default is stored only for a parameter the root shader defines with a host id of 0 or more;
  // the id and kind are taken from that parameter.
  if (!preset->rootShader || preset->rootShader->id < 1)
  {
    PrintConsole("Error: Cannot found ShaderRoot: %s\n", Utf8(name).c_str());
    return false;
  }
  const String key = name.ToUpper();
  const XmlParam* rootParam = FindShaderParam(preset->rootShader, key);
  if (!rootParam || rootParam->c4dId < 0)
  {
    PrintConsole("Error: Cannot found DefaultParam c4dId: %s\n", Utf8(name).c_str());
    return false;
  }
  DefaultParam param;
  param.name = key;
  param.c4dId = rootParam->c4dId;
  param.type = rootParam->type;
  // The value is normalised by the root parameter's kind, so a distance default is scaled like a
  // table default.
  param.value = NormalisedDefault(key, rootParam->type, value);
  if (preset->params.Append(param))
    return true;
  outOfMemory = true;
  return false;
}

// ---- Lookups ----

EnumValue* cXmlMap::FindEnumValue(const String& versionKey, Int32 enumId, const String& name)
{
  // The version key is matched as given, while the enum name is upper-cased.
  auto* ids = enumMap.Find(versionKey);
  if (!ids)
  {
    PrintConsole("Fatal: Missing EnumMap: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  auto* values = ids->value.Find(enumId);
  auto* value = values ? values->value.values.Find(name.ToUpper()) : nullptr;
  if (!value)
  {
    PrintConsole("Error: Cannot find Channel Enum: %d %s\n", enumId, Utf8(name).c_str());
    return nullptr;
  }
  return &value->value;
}

LightChannel* cXmlMap::FindLightChannel(const String& versionKey, const String& channel)
{
  auto* channels = lightChannelMap.Find(versionKey);
  if (!channels)
  {
    PrintConsole("Fatal: Missing LightChannelMap: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  // The channel name is matched as given; channels are stored under upper-cased names.
  auto* found = channels->value.Find(channel);
  if (!found)
  {
    PrintConsole("Error: Cannot find LightChannel: %s\n", Utf8(channel).c_str());
    return nullptr;
  }
  return &found->value;
}

XmlParam* cXmlMap::FindLightParam(const String& versionKey, const String& channel, const String& name)
{
  auto* channels = lightChannelMap.Find(versionKey);
  if (!channels)
  {
    PrintConsole("Fatal: Missing LightChannelMap:\n");
    return nullptr;
  }
  auto* found = channels->value.Find(channel);
  if (!found)
  {
    PrintConsole("Error: Cannot find LightChannel: %s\n", Utf8(channel).c_str());
    return nullptr;
  }
  auto* param = found->value.params.Find(name);
  if (!param)
  {
    PrintConsole("Error: Cannot find LightParam: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  return &param->value;
}

ShaderEntry* cXmlMap::FindShaderByName(const String& versionKey, const String& name)
{
  auto* byName = shaderMapStr.Find(versionKey);
  if (!byName)
  {
    PrintConsole("Fatal: Missing ShaderMapStr: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  // The name is upper-cased, and a slot holding null counts as missing.
  auto* found = byName->value.Find(name.ToUpper());
  if (!found || !found->value)
  {
    PrintConsole("Error: Cannot find Shader ID: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  return found->value;
}

ShaderEntry* cXmlMap::FindShaderById(const String& versionKey, Int32 id)
{
  auto* byId = shaderMapInt.Find(versionKey);
  if (!byId)
  {
    PrintConsole("Fatal: Missing ShaderMapInt: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  // A slot holding null counts as missing.
  auto* found = byId->value.Find(id);
  if (!found || !found->value)
  {
    PrintConsole("Error: Cannot find Shader ID: %d\n", id);
    return nullptr;
  }
  return found->value;
}

XmlParam* cXmlMap::FindShaderParam(ShaderEntry* entry, const String& name)
{
  auto* found = entry ? entry->params.Find(name.ToUpper()) : nullptr;
  return found ? &found->value : nullptr;
}

XmlParam* cXmlMap::FindParentShaderParam(ShaderEntry* entry, const String& name)
{
  auto* found = entry ? entry->parentParams.Find(name.ToUpper()) : nullptr;
  return found ? &found->value : nullptr;
}

DefaultValues* cXmlMap::FindDefaultValues(const String& versionKey, const String& name)
{
  auto* entry = defaultMap.Find(versionKey);
  if (!entry)
  {
    PrintConsole("Fatal: Missing DefaultMap: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  auto* found = entry->value.presets.Find(name.ToUpper());
  if (!found)
  {
    PrintConsole("Error: Cannot find Default: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  return &found->value;
}

DefaultValues* cXmlMap::FindDefaultChannelValues(const String& versionKey, const String& name)
{
  auto* entry = defaultChannelMap.Find(versionKey);
  if (!entry)
  {
    PrintConsole("Fatal: Missing DefaultMap: %s\n", Utf8(versionKey).c_str());
    return nullptr;
  }
  // The preset name is matched as given, without the upper-casing that FindDefaultValues applies.
  auto* found = entry->value.presets.Find(name);
  if (!found)
  {
    PrintConsole("Error: Cannot find Default: %s\n", Utf8(name).c_str());
    return nullptr;
  }
  return &found->value;
}
