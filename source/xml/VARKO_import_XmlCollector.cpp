/*
 * Builds the channel tree of one light from its exported parameters. Parameters are first grouped
 * by channel name or by index text; AddToDefaultTree and AddXmlParamsToChannel then copy a
 * channel's table records and overwrite those that received an exported value, and ResolveAll
 * hands every record to ResolveParamValue. A string value of an enumeration kind applies a preset
 * to the channel or root being resolved, and a value of a shader kind names roots that
 * AddShaderToTree builds from an index group or a preset and moves into tree.shaders. rootStates
 * and nesting persist across calls and are emptied only by the destructor, so a root name finished
 * once is later answered from the tree's shader map.
 */
#include "VARKO_import_XmlCollector.h"

#include "VARKO_import_XmlHelper.h"
#include "VARKO_import_XmlText.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "pravik_Console.h"
#include "pravik_String.h"

namespace
{
// The states kept in rootStates; a name absent from rootStates has not been asked for yet.
constexpr Int32 ROOT_IN_PROGRESS = 1;
constexpr Int32 ROOT_FINISHED = 2;

std::string Utf8(const String& text)
{
  return text.ToUtf8();
}

// The nodes of a map as they stand, in map order: a walk over them stays sound when the map
// grows meanwhile (nodes keep their addresses).
class RecordSnapshot
{
public:
  using Node = XmlParamMap::Node;
  // Sized by the map's count at this moment; when the map is empty or the allocation fails, count
  // stays 0 and ResolveAll sees the shortfall against params.count.
  explicit RecordSnapshot(const XmlParamMap& params)
  {
    if (params.count == 0)
      return;
    nodes = NewMemClear<Node*>(Int(params.count));
    if (!nodes)
      return;
    // Fills in map order; count ends equal to params.count because the array was sized from that
    // same count.
    params.ForEach([this](const Node& node) { nodes[count++] = const_cast<Node*>(&node); });
  }
  ~RecordSnapshot() { DeleteMem(nodes); }
  RecordSnapshot(const RecordSnapshot&) = delete;
  RecordSnapshot& operator=(const RecordSnapshot&) = delete;

  Node** nodes = nullptr;
  Int32 count = 0;
};

// Releases the working root of a build whatever way the build ends.
struct WorkingRoot
{
  ShaderRoot root;
  WorkingRoot() = default;
  // Runs on every return of BuildAndStoreRoot; after MoveRoot the root's maps are already empty.
  ~WorkingRoot() { root.Clear(); }
  WorkingRoot(const WorkingRoot&) = delete;
  WorkingRoot& operator=(const WorkingRoot&) = delete;
};

// The working root starts as a copy of the entry's identity and parameter maps.
Bool CopyEntry(const ShaderEntry& entry, ShaderRoot& root)
{
  root.name = entry.name;
  root.id = entry.id;
  root.parentId = entry.parentId;
  root.thirdId = entry.thirdId;
  // Both maps are copied even when the first copy fails, and the result is false if either copy
  // was incomplete.
  const Bool own = CopyXmlParams(entry.params, root.params);
  return CopyXmlParams(entry.parentParams, root.parentParams) && own;
}

// Moves the whole root into the tree's slot: the slot's earlier root is freed first, and the
// source keeps nothing, so every record has exactly one owner.
void MoveRoot(ShaderRoot& source, ShaderRoot& target)
{
  // The target's earlier records go first, so a root built again under the same name replaces them
  // rather than merging with them.
  target.Clear();
  target.name = source.name;
  target.id = source.id;
  target.parentId = source.parentId;
  target.thirdId = source.thirdId;
  target.params = source.params;
  target.parentParams = source.parentParams;
  // Resetting the source maps is what keeps WorkingRoot's destructor from releasing the records
  // that target now holds.
  source.params = {};
  source.parentParams = {};
}
}  // namespace

Bool SplitIsComplete(const String& text, Utf32Char separator, Int32 parts)
{
  // One part more than there are separators: "a,b,c" has two commas, so 3 parts are expected, and
  // a split that returned 2 reports false. An empty text expects 1.
  Int32 expected = 1;
  for (const Utf32Char c : text.CodePoints())
  {
    if (c == separator)
      ++expected;
  }
  return parts == expected;
}

Bool ApplyPresetValues(const DefaultValues& preset, XmlParamMap& params, const String& ownerName)
{
  Bool complete = true;
  for (Int32 i = 0; i < preset.params.count; ++i)
  {
    const DefaultParam& value = *preset.params.items[i];
    Bool inserted = false;
    // An existing record keeps its id, kind and default and only takes the value; a new one gets
    // all of these from the preset, with sourceShaderId 0.
    auto* node = params.FindOrInsert(value.name, inserted);
    if (!node)
    {
      // A record that cannot be made is logged and skipped so the remaining values still apply;
      // the false result lets the caller flag the lack of memory.
      PrintConsole("Error: in AddShaderToTree: '%s'-'%s'\n", Utf8(ownerName).c_str(), Utf8(value.name).c_str());
      complete = false;
      continue;
    }
    if (inserted)
    {
      node->value.c4dId = value.c4dId;
      node->value.type = value.type;
      node->value.defaultValue = value.value;
      node->value.sourceShaderId = 0;
    }
    node->value.value = value.value;
  }
  return complete;
}

cXmlCollector::cXmlCollector(cXmlHelper* helperIn, LightStatistics* statisticsIn, ParamGroups* groupsIn)
    : helper(helperIn), statistics(statisticsIn), groups(groupsIn)
{
}

cXmlCollector::~cXmlCollector()
{
  rootStates.Clear();
}

void cXmlCollector::LackedMemory()
{
  if (statistics)
    statistics->outOfMemory = true;
}

cXmlMap* cXmlCollector::Map() const
{
  return helper ? helper->GetXmlMap() : nullptr;
}

// ---- Groups ----

Bool cXmlCollector::AppendToGroup(ParamGroupMap& map, const String& key, const AcParam* param, const String& groupPart)
{
  Bool inserted = false;
  auto* node = map.FindOrInsert(key, inserted);
  // A failed insert or append counts as lack of memory; groupPart is only the text shown in the
  // message.
  if (!node || !node->value.Append(param))
  {
    PrintConsole("Error: Cannot get channel node: %s\n", Utf8(groupPart).c_str());
    LackedMemory();
    return false;
  }
  // GROUPS counts distinct keys, and GROUPED counts every appended parameter.
  if (statistics)
  {
    if (inserted)
      statistics->Count(LIGHTSTAT::GROUPS);
    statistics->Count(LIGHTSTAT::GROUPED);
  }
  return true;
}

Bool cXmlCollector::AddToGroup(const AcParam* param)
{
  if (!param || !groups)
    return false;
  const String key = ParamText(param->group);
  // A parameter without group text is refused without touching the map; this is not counted as
  // lack of memory.
  if (key.IsEmpty())
  {
    PrintConsole("Error: Group Name is empty: %s\n", Utf8(ParamText(param->key)).c_str());
    return false;
  }
  return AppendToGroup(groups->byGroup, key, param, key);
}

Bool cXmlCollector::AddToIndexedGroup(const AcParam* param)
{
  if (!param || !groups)
    return false;
  // Keyed by the decimal text of the index: index 7 goes under "7". BuildAndStoreRoot later looks
  // up a shader value's name under that same byIndex key.
  return AppendToGroup(groups->byIndex, String::IntToString(Int64(param->index)), param, ParamText(param->group));
}

// ---- Channels ----

void cXmlCollector::AddToDefaultTree(ChannelTree& tree, const String& groupKey)
{
  cXmlMap* map = Map();
  // With no channel table for the version key or the group, the tree is left unchanged;
  // FindLightChannel logs which lookup failed.
  const LightChannel* channel = map ? map->FindLightChannel(versionKey, groupKey) : nullptr;
  if (!channel)
    return;
  Bool inserted = false;
  auto* node = tree.channels.FindOrInsert(groupKey, inserted);
  if (!node)
  {
    PrintConsole("Fatal: Create VrkChannel in AddToDefaultTree: %s\n", Utf8(groupKey).c_str());
    LackedMemory();
    return;
  }
  // A key already in the tree is emptied and refilled, so repeating a group replaces its records
  // instead of duplicating them.
  node->value.Clear();
  node->value.name = channel->name;
  // An incomplete copy still keeps the channel; the light is then refused through the
  // out-of-memory flag.
  if (!CopyXmlParams(channel->params, node->value.params))
    LackedMemory();
  if (statistics)
    statistics->Count(LIGHTSTAT::CHANNELS);
}

void cXmlCollector::AddXmlParamsToChannel(ChannelTree& tree, VrkChannel& channel)
{
  // Exported parameters are matched to the channel by its name in byGroup; with no groups or no
  // such group, only the resolve pass runs.
  const auto* group = groups ? groups->byGroup.Find(channel.name) : nullptr;
  for (Int32 i = 0; group && i < group->value.count; ++i)
  {
    const AcParam* param = *group->value.items[i];
    const String key = ParamText(param->param);
    if (auto* record = channel.params.Find(key))
    {
      // The value is set to nil before conversion, so if GetXmlValue refuses it, ResolveParamValue
      // falls back to the default.
      record->value.value.SetNil();
      if (helper)
        helper->GetXmlValue(record->value.type, *param, record->value.value);
      continue;
    }
    // A parameter the channel has no record for adds nothing; the lookup only logs where in the
    // tables the name is missing.
    if (cXmlMap* map = Map())
      map->FindLightParam(versionKey, channel.name, key);
  }
  // Resolves every record, exported or not, so defaults fill nil values and string values trigger
  // enum presets and shader roots.
  ResolveAll(tree, channel.params, nullptr);
}

void cXmlCollector::ResolveAll(ChannelTree& tree, XmlParamMap& params, ShaderRoot* root)
{
  // The snapshot keeps the walk on the records present now; presets applied while resolving may
  // insert records into params, and those are not resolved in this pass.
  const RecordSnapshot snapshot(params);
  // A short snapshot means its allocation failed; the records it lacks stay unresolved and the
  // light is flagged.
  if (snapshot.count != Int32(params.count))
    LackedMemory();
  for (Int32 i = 0; i < snapshot.count; ++i)
    ResolveParamValue(tree, snapshot.nodes[i]->key, snapshot.nodes[i]->value, root);
}

void cXmlCollector::ResolveParamValue(ChannelTree& tree, const String& name, XmlParam& param, ShaderRoot* root)
{
  if (statistics)
    statistics->Count(LIGHTSTAT::RESOLVED);
  const Int32 defaultKind = param.defaultValue.GetType();
  // The default is taken before the kind is read, so a nil value with a string default still goes
  // through the enum and shader handling below.
  if (param.value.IsNil())
    param.value = param.defaultValue;
  const Int32 valueKind = param.value.GetType();
  // A filename produced by SetFileValue against a string default is already final and needs no
  // warning.
  if (valueKind == DA_FILENAME && defaultKind == DA_STRING)
    return;
  if (defaultKind != DA_NIL && defaultKind != valueKind)
    PrintConsole("Warning: XmlParam type is different: '%s' %d - %d\n", Utf8(name).c_str(), defaultKind, valueKind);
  // Only strings carry names to follow; numbers, vectors and nil are finished at this point.
  if (valueKind != DA_STRING)
    return;

  if (cXmlHelper::IsEnumType(param.type))
  {
    // Inside a root build the enum preset goes to that root; otherwise it goes to a channel
    // already in the tree.
    if (root)
      AddEnumDefaultsToShader(param, *root);
    else
      AddEnumChannel(tree, param);
    return;
  }
  if (cXmlHelper::IsShaderType(param.type))
  {
    const String text = param.value.GetString();
    if (text.IsEmpty())
      return;
    // Comma-separated names: "A,B" gives two parts, and each part is tried as a root name, first
    // as an index key in byIndex and then as a preset.
    pravik_Vector<String> parts = SplitString(text, String(","));
    // Fewer parts than commas plus one means a part could not be stored, which counts as lack of
    // memory.
    if (!SplitIsComplete(text, U',', parts.count))
      LackedMemory();
    // A part that fails is logged inside AddShaderToTree, and the remaining parts are still built.
    for (Int32 i = 0; i < parts.count; ++i)
      AddShaderToTree(tree, param, *parts.items[i]);
    pravik_FreeVector(parts);
    return;
  }
  // A record of kind FILE named "FILE" may keep a string; any other unhandled string is only
  // reported.
  if (cXmlHelper::IsFileParam(name, param))
    return;
  PrintConsole("Warning: Unknown string value: %s %s\n", Utf8(name).c_str(), Utf8(param.value.GetString()).c_str());
}

// ---- Shader roots ----

Bool cXmlCollector::AddShaderToTree(ChannelTree& tree, const XmlParam&, const String& name)
{
  Bool inserted = false;
  // The first request for a name inserts it; after that, the stored state decides among refusing a
  // cycle, reusing the root and building it.
  auto* state = rootStates.FindOrInsert(name, inserted);
  if (!state)
  {
    LackedMemory();
    return false;
  }
  // Example: root A names B and B names A. While A builds, B's request for A finds A in progress
  // and is refused, and B is still stored without that reference.
  if (!inserted && state->value == ROOT_IN_PROGRESS)
  {
    PrintConsole("Error: Shader reference cycle refused: %s\n", Utf8(name).c_str());
    return false;
  }
  // A finished name is never rebuilt; the answer is whether it reached tree.shaders, so a name
  // refused earlier keeps answering false.
  if (!inserted)
    return tree.shaders.Find(name) != nullptr;
  // The name is marked finished before it is refused, so later references to it are answered at
  // once instead of reaching the limit again.
  if (nesting >= MAX_SHADER_NESTING)
  {
    PrintConsole("Error: Shader nesting too deep, refused: %s\n", Utf8(name).c_str());
    state->value = ROOT_FINISHED;
    return false;
  }
  state->value = ROOT_IN_PROGRESS;
  // nesting counts the roots under construction on this call stack; it is restored before the
  // state becomes finished.
  ++nesting;
  const Bool stored = BuildAndStoreRoot(tree, name);
  --nesting;
  state->value = ROOT_FINISHED;
  return stored;
}

Bool cXmlCollector::BuildAndStoreRoot(ChannelTree& tree, const String& name)
{
  WorkingRoot working;
  // A name that matches an index group is built from those exported values; any other name is
  // taken as a preset name.
  const auto* group = groups ? groups->byIndex.Find(name) : nullptr;
  const Bool built = group ? BuildRootFromGroup(tree, group->value, name, working.root)
                           : BuildRootFromPreset(tree, name, working.root);
  // On failure nothing enters tree.shaders, and WorkingRoot releases the partial root.
  if (!built)
    return false;
  Bool inserted = false;
  auto* node = tree.shaders.FindOrInsert(name, inserted);
  if (!node)
  {
    PrintConsole("Fatal: In AddShaderToTree: %s\n", Utf8(name).c_str());
    LackedMemory();
    return false;
  }
  // Ownership passes to the tree node; a root already stored under the name is cleared first by
  // MoveRoot.
  MoveRoot(working.root, node->value);
  if (statistics)
    statistics->Count(LIGHTSTAT::ROOTS);
  return true;
}

Bool cXmlCollector::BuildRootFromGroup(ChannelTree& tree, const ParamGroup& group, const String& name,
                                       ShaderRoot& working)
{
  cXmlMap* map = Map();
  if (group.count == 0)
  {
    PrintConsole("Fatal: ArchiCAD shader param size is null: %s\n", Utf8(name).c_str());
    return false;
  }
  // The shader table entry is found by the group text of the group's first parameter; the group is
  // keyed by index, so all of its parameters are applied to that one shader.
  const ShaderEntry* entry = map ? map->FindShaderByName(versionKey, ParamText((*group.items[0])->group)) : nullptr;
  if (!entry)
    return false;
  if (!CopyEntry(*entry, working))
    LackedMemory();
  // Ancestors are added before any values are set, so exported values can land on inherited
  // records as well.
  AddParentParams(working, working.parentId);

  Int32 parentValues = 0;
  for (Int32 i = 0; i < group.count; ++i)
  {
    const AcParam* param = *group.items[i];
    const String key = ParamText(param->param);
    // An own record wins over an inherited one of the same name; a name found in neither is logged
    // and skipped.
    XmlParam* record = cXmlMap::FindShaderParam(&working, key);
    const Bool own = record != nullptr;
    if (!record)
      record = cXmlMap::FindParentShaderParam(&working, key);
    if (!record)
    {
      PrintConsole("Error: not found ShaderParam: '%s'-'%s'\n", Utf8(working.name).c_str(), Utf8(key).c_str());
      continue;
    }
    // The value is set to nil first, so a refused conversion leaves the record to take its default
    // during resolving.
    record->value.SetNil();
    if (helper)
      helper->GetXmlValue(record->type, *param, record->value);
    if (!own)
      ++parentValues;
  }
  // When no exported value landed on an inherited record, the inherited map is dropped, so only
  // own records are resolved and stored.
  if (parentValues == 0)
    working.parentParams.Clear();
  else
    ResolveAll(tree, working.parentParams, &working);
  ResolveAll(tree, working.params, &working);
  return true;
}

Bool cXmlCollector::BuildRootFromPreset(ChannelTree& tree, const String& name, ShaderRoot& working)
{
  if (name.IsEmpty())
  {
    PrintConsole("Fatal: DefaultShaderName is empty:\n");
    return false;
  }
  cXmlMap* map = Map();
  const DefaultValues* preset = map ? map->FindDefaultValues(versionKey, name) : nullptr;
  // A preset without a root shader entry gives no table layout, so no root is built from it.
  if (!preset || !preset->rootShader)
    return false;
  if (!CopyEntry(*preset->rootShader, working))
    LackedMemory();
  AddParentParams(working, working.parentId);
  // Preset values go onto the own map after ancestors are added, so records merged in from an
  // ancestor can receive them too.
  if (!ApplyPresetValues(*preset, working.params, name))
    LackedMemory();
  // A preset gives no inherited value.
  working.parentParams.Clear();
  ResolveAll(tree, working.params, &working);
  return true;
}

void cXmlCollector::AddParentParams(ShaderRoot& root, Int32 parentId)
{
  cXmlMap* map = Map();
  // Each ancestor is visited once: a chain of parent ids that loops ends at the nesting limit.
  for (Int32 depth = 0; map && parentId >= 1 && depth < MAX_SHADER_NESTING; ++depth)
  {
    const ShaderEntry* ancestor = map->FindShaderById(versionKey, parentId);
    if (!ancestor)
      return;
    // Records of a merged ancestor type join the root's own map; all others go to parentParams,
    // tagged with the ancestor's id.
    const Bool merged = cXmlHelper::IsMergedParentType(ancestor->id);
    XmlParamMap& target = merged ? root.params : root.parentParams;
    ancestor->params.ForEach([&](const XmlParamMap::Node& node) {
      Bool inserted = false;
      // The walk goes from the parent upward, so a name already present takes the more distant
      // ancestor's record; a merged ancestor can likewise replace a record copied from the entry.
      auto* copy = target.FindOrInsert(node.key, inserted);
      if (!copy)
      {
        LackedMemory();
        return;
      }
      copy->value = node.value;
      if (!merged)
        copy->value.sourceShaderId = ancestor->id;
    });
    // The chain ends at a parent id below 1, at an id the table lacks, or after MAX_SHADER_NESTING
    // steps.
    parentId = ancestor->parentId;
  }
}

// ---- Presets named by enumeration values ----

Bool cXmlCollector::EnumPresetName(const XmlParam& param, String& presetName)
{
  cXmlMap* map = Map();
  const EnumValue* value = map ? map->FindEnumValue(versionKey, param.type, param.value.GetString()) : nullptr;
  // Only an enum value whose data is a non-empty String names a preset; any other enum value
  // leaves the record unchanged.
  if (!value || value->data.GetType() != DA_STRING || value->data.GetString().IsEmpty())
    return false;
  presetName = value->data.GetString();
  return true;
}

void cXmlCollector::AddEnumChannel(ChannelTree& tree, const XmlParam& param)
{
  String presetName;
  if (!EnumPresetName(param, presetName))
    return;
  // The name is looked up in the channel presets, not in the shader presets that roots use.
  const DefaultValues* preset = Map()->FindDefaultChannelValues(versionKey, presetName);
  if (!preset)
    return;
  // The preset's channel must already be in the tree; presets never create channels.
  auto* channel = preset->channel ? tree.channels.Find(preset->channel->name) : nullptr;
  if (!channel)
  {
    PrintConsole("Error: Missing EnumChannel: %s\n", Utf8(presetName).c_str());
    return;
  }
  if (!ApplyPresetValues(*preset, channel->value.params, presetName))
    LackedMemory();
}

void cXmlCollector::AddEnumDefaultsToShader(const XmlParam& param, ShaderRoot& root)
{
  String presetName;
  if (!EnumPresetName(param, presetName))
    return;
  const DefaultValues* preset = Map()->FindDefaultValues(versionKey, presetName);
  if (!preset)
    return;
  // A preset's parameter ids come from its own root shader, so a preset made for another root is
  // refused.
  if (preset->rootShaderId != root.id)
  {
    const String presetRoot = preset->rootShader ? preset->rootShader->name : String();
    PrintConsole("Error: Different Shader root: '%s' - '%s'\n", Utf8(root.name).c_str(), Utf8(presetRoot).c_str());
    return;
  }
  if (!ApplyPresetValues(*preset, root.params, presetName))
    LackedMemory();
}
