#include "preference_changes.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "container_json.h"
#include "json_tree_reader.h"

using json = nlohmann::ordered_json;

namespace
{
using host::detail::EntryMark;

// The world containers this host's plug-in keeps, as the import and its update check name them.
constexpr Int32 kPresetWorld = 1027288;   // one sub-container per preset, and the list's counters
constexpr Int32 kPresetNameEntry = 11401;  // a preset's stored name
constexpr Int32 kFirstUserPreset = 1010;   // below: the presets the import keeps by itself
constexpr Int32 kUpdaterWorld = 1028635;
constexpr Int32 kUpdateServerEntry = 1000;
// A preset name is shown up to this many bytes (the rest as "...").
constexpr std::size_t kLongestShownName = 64;

std::string PresetNameIn(const json& entry)
{
  const json* value = host::detail::JsonField(entry, "value");
  const json* entries = value ? host::detail::JsonField(*value, "entries") : nullptr;
  if (!entries || !entries->is_array())
    return std::string();
  for (const json& inner : *entries)
  {
    const json* id = host::detail::JsonField(inner, "id");
    const json* type = host::detail::JsonField(inner, "type");
    const json* text = host::detail::JsonField(inner, "value");
    if (id && *id == kPresetNameEntry && type && *type == "string" && text && text->is_string())
      return text->get<std::string>();
  }
  return std::string();
}

std::string ShownName(const std::string& name)
{
  if (name.size() <= kLongestShownName)
    return name;
  std::size_t cut = kLongestShownName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a UTF-8 sequence
  return name.substr(0, cut) + "...";
}

std::string NameOf(Int32 world, Int32 entry, const EntryMark& mark)
{
  if (world == kPresetWorld && mark.isPreset)
  {
    if (mark.presetName.empty())
      return "preset " + std::to_string(entry);
    return "preset \"" + ShownName(mark.presetName) + "\"";
  }
  if (world == kPresetWorld)
    return "the preset list";
  if (world == kUpdaterWorld && entry == kUpdateServerEntry)
    return "the update check's server";
  if (world == kUpdaterWorld)
    return "update check setting " + std::to_string(entry);
  return "setting " + std::to_string(entry) + " of plug-in " + std::to_string(world);
}

struct Change
{
  Int32 world;
  Int32 entry;
  const EntryMark* mark;
  bool removed;
};

// The entries of one world container this run changed (from `read` to `now`) that the file
// does not hold as this run would write them (all of them when the file is not known), its
// presets first. The preset list's counters are counted again each time the options dialog
// lists the presets, whatever the file holds: they are never lost, and named (as the preset
// list) only when the file is not known and no preset is named.
void CollectChanges(Int32 world, const std::map<Int32, EntryMark>* read, const std::map<Int32, EntryMark>* now,
                    const std::map<Int32, EntryMark>* file, bool fileKnown, std::vector<Change>& changes)
{
  static const std::map<Int32, EntryMark> none;
  const auto& before = read ? *read : none;
  const auto& after = now ? *now : none;
  const auto& there = file ? *file : none;
  const std::size_t first = changes.size();
  std::vector<Change> plain;
  const auto add = [&](Int32 entry, const EntryMark& mark, bool removed) {
    if (fileKnown)
    {
      const auto inFile = there.find(entry);
      const bool held = removed ? inFile == there.end() : inFile != there.end() && inFile->second.digest == mark.digest;
      if (held || (world == kPresetWorld && !mark.isPreset))
        return;
    }
    (mark.isPreset || world != kPresetWorld ? changes : plain).push_back({world, entry, &mark, removed});
  };
  for (const auto& [entry, mark] : after)
  {
    const auto old = before.find(entry);
    if (old == before.end() || old->second.digest != mark.digest)
      add(entry, mark, false);
  }
  for (const auto& [entry, mark] : before)
  {
    if (after.count(entry) == 0)
      add(entry, mark, true);
  }
  // The user's own presets first: the ones the import keeps by itself it makes again.
  std::stable_partition(changes.begin() + std::ptrdiff_t(first), changes.end(),
                        [](const Change& change) { return change.mark->isPreset && change.entry >= kFirstUserPreset; });
  bool presetNamed = false;
  for (const Change& change : changes)
    presetNamed = presetNamed || (change.world == kPresetWorld && change.mark->isPreset);
  if (!plain.empty() && !presetNamed)
    changes.push_back(plain.front());
}

const std::map<Int32, EntryMark>* EntriesOf(const host::detail::WorldMarks* marks, Int32 world)
{
  if (!marks)
    return nullptr;
  const auto found = marks->find(world);
  return found != marks->end() ? &found->second : nullptr;
}
}  // namespace

namespace host::detail
{
WorldMarks MarksOf(const std::map<Int32, BaseContainer>& containers)
{
  WorldMarks marks;
  for (const auto& [world, container] : containers)
  {
    auto& entries = marks[world];
    JsonTree value;  // freed without allocating, also when memory ran out while it was built
    ContainerToJsonInto(container, value.root);
    const json* items = JsonField(value.root, "entries");
    if (!items || !items->is_array())
      continue;
    for (const json& item : *items)
    {
      const json* id = JsonField(item, "id");
      const std::optional<Int32> key = id ? JsonToInt32(*id) : std::nullopt;
      if (!key)
        continue;
      EntryMark mark;
      mark.digest = std::hash<std::string>()(item.dump(-1, ' ', false, json::error_handler_t::replace));
      const json* type = JsonField(item, "type");
      mark.isPreset = world == kPresetWorld && type && *type == "container";
      if (mark.isPreset)
        mark.presetName = PresetNameIn(item);
      entries[*key] = std::move(mark);
    }
  }
  return marks;
}

std::string DescribeLostChanges(const WorldMarks& read, const WorldMarks& now, const WorldMarks* file,
                                std::size_t maxNamed)
{
  std::vector<Change> changes;
  for (const auto& [world, entries] : now)
    CollectChanges(world, EntriesOf(&read, world), &entries, EntriesOf(file, world), file != nullptr, changes);
  for (const auto& [world, entries] : read)
  {
    if (now.count(world) == 0)
      CollectChanges(world, &entries, nullptr, EntriesOf(file, world), file != nullptr, changes);
  }
  std::vector<std::string> names;
  for (const Change& change : changes)
  {
    std::string name = NameOf(change.world, change.entry, *change.mark) + (change.removed ? " (removed)" : "");
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < maxNamed; ++i)
    text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > maxNamed)
    text += " and " + std::to_string(names.size() - maxNamed) + " more";
  return text;
}
}  // namespace host::detail
