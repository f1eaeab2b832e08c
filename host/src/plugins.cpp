// The registry of plug-ins: the five registration functions, the lookup by id and type,
// the node types that documents instantiate, and the refusals tests can script.
//
// A registration fails (false, nothing recorded) when its id is taken, when a test refused
// that id with host::RefuseRegistration (once), or when it lacks the object or allocator the
// plug-in kind needs. A successful registration of a command or message plug-in hands the
// object to the host, which frees it when the plug-ins end; after a failed one the caller
// still owns it. Icons passed with a registration are copied; the caller keeps its bitmap.
#include <map>
#include <set>

#include "host_internal.h"
#include "plugins_internal.h"

namespace
{
class PluginRecord final : public BasePlugin
{
public:
  Int32 id = 0;
  PLUGINTYPE type = PLUGINTYPE::ANY;
  String name;
  Int32 info = 0;
  String helpOrDescription;
  Int32 diskLevel = 0;
  DataAllocator* allocator = nullptr;
  CommandData* command = nullptr;  // owned
  MessageData* message = nullptr;  // owned
  BaseBitmap* icon = nullptr;      // owned copy

  Int32 GetID() const override { return id; }
  PLUGINTYPE GetPluginType() const override { return type; }
  String GetName() const override { return name; }
  Int32 GetInfo() const override { return info; }
  CommandData* GetCommandData() const override { return command; }
};

struct Registry
{
  std::vector<std::unique_ptr<PluginRecord>> plugins;  // registration order
  std::vector<host::RegisteredPlugin> listed;
  std::map<Int32, host::detail::RegisteredNodeType> nodeTypes;
  std::set<Int32> refusedRegistrations;
  std::set<Int32> refusedDescriptions;
  std::set<Int32> refusedParameters;
};

Registry& TheRegistry()
{
  static Registry registry;
  return registry;
}

PluginRecord* FindRecord(Int32 id)
{
  for (const auto& record : TheRegistry().plugins)
  {
    if (record->id == id)
      return record.get();
  }
  return nullptr;
}

// False when the id is taken or refused; a refusal is used up by the attempt it refuses.
Bool MayRegister(Int32 id)
{
  Registry& registry = TheRegistry();
  if (registry.refusedRegistrations.erase(id) != 0)
    return false;
  return FindRecord(id) == nullptr;
}

// Objects are freed through their most derived address, which is where the plug-in's
// NewObj placed the block.
template <typename T>
void FreeHostOwned(T*& object)
{
  if (!object)
    return;
  void* block = dynamic_cast<void*>(object);
  object->~T();
  HostFree(block);
  object = nullptr;
}

void FreeRecord(PluginRecord& record)
{
  FreeHostOwned(record.command);
  FreeHostOwned(record.message);
  BaseBitmap::Free(record.icon);
}

struct NewRegistration
{
  Int32 id;
  PLUGINTYPE type;
  const String& name;
  Int32 info;
  const String& helpOrDescription;
  BaseBitmap* icon;
  Int32 diskLevel;
  DataAllocator* allocator;
  CommandData* command;
  MessageData* message;
};

Bool Record(const NewRegistration& registration)
{
  auto record = std::make_unique<PluginRecord>();
  // A bitmap that holds no picture (its file did not load) registers no icon.
  if (registration.icon && registration.icon->GetBw() > 0)
  {
    record->icon = host::detail::CopyBitmap(*registration.icon);
    if (!record->icon)
      return false;
  }
  record->id = registration.id;
  record->type = registration.type;
  record->name = registration.name;
  record->info = registration.info;
  record->helpOrDescription = registration.helpOrDescription;
  record->diskLevel = registration.diskLevel;
  record->allocator = registration.allocator;
  record->command = registration.command;
  record->message = registration.message;

  Registry& registry = TheRegistry();
  if (registration.allocator)
  {
    registry.nodeTypes[registration.id] = {registration.id, registration.type, registration.allocator,
                                           registration.helpOrDescription};
  }
  registry.listed.push_back({registration.id, registration.type, registration.name.ToUtf8(), registration.info,
                             registration.helpOrDescription.ToUtf8(), record->icon != nullptr});
  registry.plugins.push_back(std::move(record));
  return true;
}

Bool RegisterNodeType(PLUGINTYPE type, Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                      const String& description, BaseBitmap* icon, Int32 diskLevel)
{
  if (!allocator || !MayRegister(id))
    return false;
  return Record({id, type, name, info, description, icon, diskLevel, allocator, nullptr, nullptr});
}
}  // namespace

Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                       const String& description, BaseBitmap* icon, Int32 diskLevel)
{
  return RegisterNodeType(PLUGINTYPE::TAG, id, name, info, allocator, description, icon, diskLevel);
}

Bool RegisterSceneLoaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                               const String& description)
{
  return RegisterNodeType(PLUGINTYPE::SCENELOADER, id, name, info, allocator, description, nullptr, 0);
}

Bool RegisterNodePlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator, BaseBitmap* icon,
                        Int32 diskLevel)
{
  return RegisterNodeType(PLUGINTYPE::NODE, id, name, info, allocator, String(), icon, diskLevel);
}

Bool RegisterCommandPlugin(Int32 id, const String& name, Int32 info, BaseBitmap* icon, const String& help,
                           CommandData* command)
{
  if (!command || !MayRegister(id))
    return false;
  return Record({id, PLUGINTYPE::COMMAND, name, info, help, icon, 0, nullptr, command, nullptr});
}

Bool RegisterMessagePlugin(Int32 id, const String& name, Int32 info, MessageData* message)
{
  if (!message || !MayRegister(id))
    return false;
  return Record({id, PLUGINTYPE::MESSAGE, name, info, String(), nullptr, 0, nullptr, nullptr, message});
}

BasePlugin* FindPlugin(Int32 id, PLUGINTYPE type)
{
  PluginRecord* record = FindRecord(id);
  if (!record || (type != PLUGINTYPE::ANY && record->type != type))
    return nullptr;
  return record;
}

namespace host::detail
{
const BaseBitmap* RegisteredPluginIcon(Int32 id)
{
  const PluginRecord* record = FindRecord(id);
  return record ? record->icon : nullptr;
}

const RegisteredNodeType* FindNodeType(Int32 id)
{
  const auto& nodeTypes = TheRegistry().nodeTypes;
  auto found = nodeTypes.find(id);
  return found != nodeTypes.end() ? &found->second : nullptr;
}

std::vector<MessageData*> MessagePlugins()
{
  std::vector<MessageData*> messages;
  for (const auto& record : TheRegistry().plugins)
  {
    if (record->message)
      messages.push_back(record->message);
  }
  return messages;
}

void ForgetRegistrations()
{
  Registry& registry = TheRegistry();
  // Taken out first, so a destructor that looks up plug-ins finds none half-freed.
  std::vector<std::unique_ptr<PluginRecord>> plugins = std::move(registry.plugins);
  registry.plugins.clear();
  registry.listed.clear();
  registry.nodeTypes.clear();
  for (const auto& record : plugins)
    FreeRecord(*record);
}

Bool IsDescriptionRefused(Int32 nodeType)
{
  return TheRegistry().refusedDescriptions.count(nodeType) != 0;
}

Bool IsDescriptionParameterRefused(Int32 parameterId)
{
  return TheRegistry().refusedParameters.count(parameterId) != 0;
}

void ResetPlugins()
{
  EndPlugins();
  ResetMessages();
  ResetDescriptionCache();
  Registry& registry = TheRegistry();
  registry.refusedRegistrations.clear();
  registry.refusedDescriptions.clear();
  registry.refusedParameters.clear();
}
}  // namespace host::detail

namespace host
{
const std::vector<RegisteredPlugin>& RegisteredPlugins()
{
  return TheRegistry().listed;
}

void RefuseRegistration(Int32 id)
{
  TheRegistry().refusedRegistrations.insert(id);
}

void RefuseDescription(Int32 nodeType)
{
  TheRegistry().refusedDescriptions.insert(nodeType);
}

void RefuseDescriptionParameter(Int32 parameterId)
{
  TheRegistry().refusedParameters.insert(parameterId);
}
}  // namespace host
