// Descriptions of node types: read from the plug-in's res/description/<name>.json (format in
// c4d_description.h), filled into a Description, and asked for parameter defaults when a
// node reads a parameter its container lacks.
//
// The file is read strictly: unknown keys, values of the wrong type, duplicate ids, a
// default on a group or static text, or a group reference that is not a group of the file
// make the whole description fail. Defaults are read from a per-type cache that is loaded
// on first use; LoadDescription always reads the file anew and refreshes the cache.
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "container_json.h"
#include "host_internal.h"
#include "plugins_internal.h"

using json = nlohmann::ordered_json;

namespace
{
constexpr std::uintmax_t kMaxDescriptionBytes = 1u << 20;

struct DescribedParameter
{
  Int32 id = 0;
  Int32 dataType = DTYPE_NONE;
  String name;
  std::optional<GeData> defaultValue;
  std::optional<Int32> group;
};
using DescribedParameters = std::vector<DescribedParameter>;

struct CachedDescription
{
  std::string path;
  DescribedParameters parameters;
};

std::map<Int32, CachedDescription>& Cache()
{
  static std::map<Int32, CachedDescription> cache;
  return cache;
}

std::optional<Int32> DataTypeOfName(const std::string& name)
{
  static const std::map<std::string, Int32> types = {
      {"group", DTYPE_GROUP},   {"bool", DTYPE_BOOL},         {"long", DTYPE_LONG},
      {"real", DTYPE_REAL},     {"string", DTYPE_STRING},     {"filename", DTYPE_FILENAME},
      {"statictext", DTYPE_STATICTEXT},
  };
  auto found = types.find(name);
  return found != types.end() ? std::optional<Int32>(found->second) : std::nullopt;
}

Bool HasValue(Int32 dataType)
{
  return dataType != DTYPE_GROUP && dataType != DTYPE_STATICTEXT;
}

// The value a parameter of the type holds when nothing was set; nothing for types
// without a value.
std::optional<GeData> ZeroValueOf(Int32 dataType)
{
  switch (dataType)
  {
    case DTYPE_GROUP:
    case DTYPE_STATICTEXT: return std::nullopt;
    case DTYPE_REAL: return GeData(0.0);
    case DTYPE_STRING: return GeData(String());
    case DTYPE_FILENAME: return GeData(Filename());
    default: return GeData(Int32(0));
  }
}

std::optional<GeData> ReadDefault(const json& value, Int32 dataType)
{
  switch (dataType)
  {
    case DTYPE_BOOL:
    {
      if (value.is_boolean())
        return GeData(value.get<bool>());
      const std::optional<Int32> number = host::detail::JsonToInt32(value);
      if (!number || (*number != 0 && *number != 1))
        return std::nullopt;
      return GeData(*number != 0);
    }
    case DTYPE_LONG:
    {
      const std::optional<Int32> number = host::detail::JsonToInt32(value);
      return number ? std::optional<GeData>(GeData(*number)) : std::nullopt;
    }
    case DTYPE_REAL:
      return value.is_number() ? std::optional<GeData>(GeData(value.get<double>())) : std::nullopt;
    case DTYPE_STRING:
      return value.is_string() ? std::optional<GeData>(GeData(String(value.get<std::string>()))) : std::nullopt;
    case DTYPE_FILENAME:
      return value.is_string() ? std::optional<GeData>(GeData(Filename(String(value.get<std::string>()))))
                               : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<DescribedParameter> ReadParameter(const json& entry)
{
  static const std::set<std::string> knownKeys = {"id", "type", "name", "default", "group"};
  if (!entry.is_object())
    return std::nullopt;
  for (const auto& item : entry.items())
  {
    if (knownKeys.count(item.key()) == 0)
      return std::nullopt;
  }
  const auto id = entry.find("id");
  const auto type = entry.find("type");
  if (id == entry.end() || type == entry.end() || !type->is_string())
    return std::nullopt;
  DescribedParameter parameter;
  const std::optional<Int32> idValue = host::detail::JsonToInt32(*id);
  const std::optional<Int32> dataType = DataTypeOfName(type->get<std::string>());
  if (!idValue || !dataType)
    return std::nullopt;
  parameter.id = *idValue;
  parameter.dataType = *dataType;

  if (const auto name = entry.find("name"); name != entry.end())
  {
    if (!name->is_string())
      return std::nullopt;
    parameter.name = String(name->get<std::string>());
  }
  if (const auto value = entry.find("default"); value != entry.end())
  {
    parameter.defaultValue = HasValue(parameter.dataType) ? ReadDefault(*value, parameter.dataType) : std::nullopt;
    if (!parameter.defaultValue)
      return std::nullopt;
  }
  if (const auto group = entry.find("group"); group != entry.end())
  {
    parameter.group = host::detail::JsonToInt32(*group);
    if (!parameter.group)
      return std::nullopt;
  }
  return parameter;
}

// Every id is unique and every group reference names a group of the same description.
Bool IsConsistent(const DescribedParameters& parameters)
{
  std::set<Int32> ids;
  std::set<Int32> groups;
  for (const DescribedParameter& parameter : parameters)
  {
    if (!ids.insert(parameter.id).second)
      return false;
    if (parameter.dataType == DTYPE_GROUP)
      groups.insert(parameter.id);
  }
  for (const DescribedParameter& parameter : parameters)
  {
    if (parameter.group && groups.count(*parameter.group) == 0)
      return false;
  }
  return true;
}

std::optional<DescribedParameters> ParseDescription(const std::string& text)
{
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || root.size() != 1)
    return std::nullopt;
  const auto list = root.find("parameters");
  if (list == root.end() || !list->is_array())
    return std::nullopt;
  DescribedParameters parameters;
  for (const json& entry : *list)
  {
    std::optional<DescribedParameter> parameter = ReadParameter(entry);
    if (!parameter)
      return std::nullopt;
    parameters.push_back(std::move(*parameter));
  }
  if (!IsConsistent(parameters))
    return std::nullopt;
  return parameters;
}

// A description name is one plain file name, never a path.
Bool IsPlainName(const std::string& name)
{
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The description file of a registered node type; nothing when the type has none.
std::optional<std::string> DescriptionPath(Int32 nodeType)
{
  const host::detail::RegisteredNodeType* registered = host::detail::FindNodeType(nodeType);
  if (!registered)
    return std::nullopt;
  const std::string name = registered->description.ToUtf8();
  if (!IsPlainName(name))
    return std::nullopt;
  const std::filesystem::path folder(host::detail::PathOfFilename(GeGetPluginPath()));
  return (folder / "res" / "description" / (name + ".json")).string();
}

// Reads and parses the description of the type and stores it in the cache.
const DescribedParameters* ReadDescription(Int32 nodeType)
{
  const std::optional<std::string> path = DescriptionPath(nodeType);
  if (!path)
    return nullptr;
  const std::optional<std::string> text = host::detail::ReadFileText(*path, kMaxDescriptionBytes);
  if (!text)
    return nullptr;
  std::optional<DescribedParameters> parameters = ParseDescription(*text);
  if (!parameters)
    return nullptr;
  CachedDescription& cached = Cache()[nodeType];
  cached = {*path, std::move(*parameters)};
  return &cached.parameters;
}

// The cached description of the type, read when the cache lacks it or holds the file of
// another plug-in folder.
const DescribedParameters* CachedParameters(Int32 nodeType)
{
  const std::optional<std::string> path = DescriptionPath(nodeType);
  if (!path)
    return nullptr;
  auto cached = Cache().find(nodeType);
  if (cached != Cache().end() && cached->second.path == *path)
    return &cached->second.parameters;
  return ReadDescription(nodeType);
}

Description::Parameter ToParameter(const DescribedParameter& described)
{
  Description::Parameter parameter;
  parameter.id = DescID(DescLevel(described.id, described.dataType, 0));
  parameter.settings.SetInt32(0, described.dataType);
  parameter.settings.SetString(DESC_NAME, described.name);
  if (described.defaultValue)
    parameter.settings.SetData(DESC_DEFAULT, *described.defaultValue);
  if (described.group)
    parameter.group = DescID(DescLevel(*described.group, DTYPE_GROUP, 0));
  return parameter;
}

// Defaults of the host's own object types that plug-ins read back, as (type, parameter id)
// -> value. A new light is a white omni light of brightness 1 without shadow, photometric
// data off; its type and its photometric switch answer Int32 values.
const std::map<std::pair<Int32, Int32>, GeData>& BuiltInDefaults()
{
  static const std::map<std::pair<Int32, Int32>, GeData> defaults = {
      {{Olight, LIGHT_COLOR}, GeData(Vector(1.0, 1.0, 1.0))},
      {{Olight, LIGHT_BRIGHTNESS}, GeData(1.0)},
      {{Olight, LIGHT_TYPE}, GeData(Int32(LIGHT_TYPE_OMNI))},
      {{Olight, LIGHT_SHADOWTYPE}, GeData(Int32(0))},
      {{Olight, LIGHT_PHOTOMETRIC_DATA}, GeData(Int32(0))},
      // A new view shows the editor camera (its camera mode, parameter 1018, is 0).
      {{Tbasedraw, 1018}, GeData(Int32(0))},
  };
  return defaults;
}
}  // namespace

BaseContainer GetCustomDataTypeDefault(Int32 type)
{
  BaseContainer settings;
  settings.SetInt32(0, type);
  settings.SetString(DESC_NAME, String());
  if (std::optional<GeData> zero = ZeroValueOf(type))
    settings.SetData(DESC_DEFAULT, *zero);
  return settings;
}

Bool Description::LoadDescription(Int32 nodeType)
{
  if (host::detail::IsDescriptionRefused(nodeType))
    return false;
  const DescribedParameters* described = ReadDescription(nodeType);
  if (!described)
    return false;
  parameters_.clear();
  for (const DescribedParameter& parameter : *described)
    parameters_.push_back(ToParameter(parameter));
  return true;
}

Bool Description::SetParameter(const DescID& id, const BaseContainer& settings, const DescID& group)
{
  if (id.GetDepth() == 0 || host::detail::IsDescriptionParameterRefused(id[0].id))
    return false;
  for (Parameter& parameter : parameters_)
  {
    if (parameter.id[0].id == id[0].id)
    {
      parameter = {id, settings, group};
      return true;
    }
  }
  parameters_.push_back({id, settings, group});
  return true;
}

const Description::Parameter* Description::Find(Int32 id) const
{
  for (const Parameter& parameter : parameters_)
  {
    if (parameter.id[0].id == id)
      return &parameter;
  }
  return nullptr;
}

namespace host::detail
{
// A parameter without a default of its own answers the zero value of its type.
Bool ParameterDefault(Int32 nodeType, Int32 parameterId, GeData& value)
{
  const auto& builtIn = BuiltInDefaults();
  if (auto found = builtIn.find({nodeType, parameterId}); found != builtIn.end())
  {
    value = found->second;
    return true;
  }
  const DescribedParameters* described = CachedParameters(nodeType);
  if (!described)
    return false;
  for (const DescribedParameter& parameter : *described)
  {
    if (parameter.id != parameterId)
      continue;
    std::optional<GeData> answer = parameter.defaultValue ? parameter.defaultValue : ZeroValueOf(parameter.dataType);
    if (!answer)
      return false;
    value = std::move(*answer);
    return true;
  }
  return false;
}

void ResetDescriptionCache()
{
  Cache().clear();
}
}  // namespace host::detail
