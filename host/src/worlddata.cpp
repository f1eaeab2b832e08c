// World containers of plug-ins and the preferences file that keeps them between runs.
//
// Preferences file (UTF-8 JSON):
//   {"format": "c4dhost-preferences", "version": 1,
//    "worldData": [{"id": <plug-in id>, "container": <container in its JSON form>}, ...]}
// Loading is all or nothing: a file that is not well formed changes nothing. Other top-level
// keys (written by a newer host, or by hand) are kept and written back unchanged.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "container_json.h"
#include "host_internal.h"

using json = nlohmann::ordered_json;

namespace
{
constexpr const char* kFormat = "c4dhost-preferences";
constexpr Int64 kVersion = 1;
constexpr std::uintmax_t kMaxPreferencesBytes = 256u << 20;

// Map nodes keep their address, so the pointer GetWorldPluginData hands out stays valid
// while other plug-ins store their containers.
std::map<Int32, BaseContainer>& WorldContainers()
{
  static std::map<Int32, BaseContainer> containers;
  return containers;
}

// The top-level entries of the last preferences file read that this host does not know.
json& OtherPreferenceKeys()
{
  static json keys = json::object();
  return keys;
}

bool IsOwnPreferenceKey(const std::string& key)
{
  return key == "format" || key == "version" || key == "worldData";
}

std::optional<std::map<Int32, BaseContainer>> ReadPreferences(const json& root)
{
  // find answers end() on values that are no objects.
  const auto format = root.find("format");
  const auto version = root.find("version");
  const auto worldData = root.find("worldData");
  if (format == root.end() || *format != kFormat || version == root.end() || *version != kVersion ||
      worldData == root.end() || !worldData->is_array())
    return std::nullopt;
  std::map<Int32, BaseContainer> containers;
  for (const json& item : *worldData)
  {
    const auto id = item.find("id");
    const auto container = item.find("container");
    if (id == item.end() || container == item.end())
      return std::nullopt;
    const std::optional<Int32> key = host::detail::JsonToInt32(*id);
    BaseContainer read;
    if (!key || containers.count(*key) != 0 || !host::detail::ContainerFromJsonValue(*container, read))
      return std::nullopt;
    containers.emplace(*key, std::move(read));
  }
  return containers;
}

}  // namespace

namespace host::detail
{
void ResetWorldData()
{
  WorldContainers().clear();
  OtherPreferenceKeys() = json::object();
}

Bool LoadWorldData(const std::string& path)
{
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
  {
    WorldContainers().clear();
    return true;
  }
  if (error || status.type() != std::filesystem::file_type::regular)
    return false;
  std::optional<std::string> text = ReadFileText(path, kMaxPreferencesBytes);
  if (!text)
    return false;
  const json root = json::parse(*text, nullptr, false);
  if (root.is_discarded())
    return false;
  std::optional<std::map<Int32, BaseContainer>> loaded = ReadPreferences(root);
  if (!loaded)
    return false;
  // Assign into existing entries so pointers to containers that stay remain valid.
  auto& containers = WorldContainers();
  json others = json::object();
  for (const auto& [key, value] : root.items())
  {
    if (!IsOwnPreferenceKey(key))
      others[key] = value;
  }
  OtherPreferenceKeys() = std::move(others);
  std::erase_if(containers, [&](const auto& entry) { return loaded->count(entry.first) == 0; });
  for (auto& [id, container] : *loaded)
    containers[id] = std::move(container);
  return true;
}

Bool SaveWorldData(const std::string& path)
{
  json worldData = json::array();
  for (const auto& [id, container] : WorldContainers())
    worldData.push_back({{"id", id}, {"container", ContainerToJsonValue(container)}});
  json root = {{"format", kFormat}, {"version", kVersion}, {"worldData", std::move(worldData)}};
  for (const auto& [key, value] : OtherPreferenceKeys().items())
    root[key] = value;
  return WriteFileAtomically(path, root.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}
}  // namespace host::detail

BaseContainer* GetWorldPluginData(Int32 id)
{
  auto& containers = WorldContainers();
  auto entry = containers.find(id);
  return entry != containers.end() ? &entry->second : nullptr;
}

Bool SetWorldPluginData(Int32 id, const BaseContainer& container, Bool add)
{
  // A copy first: the caller may pass the stored container or a part of it.
  BaseContainer incoming = container;
  auto& containers = WorldContainers();
  auto entry = containers.find(id);
  if (entry == containers.end())
  {
    containers.emplace(id, std::move(incoming));
    return true;
  }
  // Replacing assigns into the stored container, so its address stays what
  // GetWorldPluginData handed out.
  BaseContainer& stored = entry->second;
  if (!add)
  {
    stored = std::move(incoming);
    return true;
  }
  for (Int32 i = 0; i < incoming.GetCount(); ++i)
    stored.SetData(incoming.GetIndexId(i), *incoming.GetIndexData(i));
  return true;
}
