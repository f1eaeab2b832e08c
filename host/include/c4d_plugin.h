// Plug-in classes the host calls back, their registration, and the host's message and
// command services.
#pragma once

#include <functional>

#include "c4d_basedocument.h"
#include "c4d_bitmap.h"
#include "c4d_description.h"
#include "c4d_gui.h"

class BaseThread;

enum class EXECUTIONRESULT : Int32 { OK = 0, USERBREAK = 1, OUTOFMEMORY = 2 };
enum class SCENEFILTER : Int32 { NONE = 0, OBJECTS = 1, MATERIALS = 2, DIALOGSALLOWED = 8, MERGESCENE = 32 };
constexpr SCENEFILTER operator|(SCENEFILTER a, SCENEFILTER b) { return SCENEFILTER(Int32(a) | Int32(b)); }
constexpr SCENEFILTER operator&(SCENEFILTER a, SCENEFILTER b) { return SCENEFILTER(Int32(a) & Int32(b)); }

// Loads a document file of the host; the document is not inserted into the document list.
// Without OBJECTS in the filter its objects are left out, without MATERIALS its materials.
// Null when the file cannot be loaded; error (when given) then says why.
BaseDocument* LoadDocument(const Filename& name, SCENEFILTER flags, BaseThread* thread, String* error = nullptr);

// Base of every node plug-in (tags, scene loaders, node types). The defaults are the host's:
// GetDDescription loads the registered description and marks it loaded.
class NodeData
{
public:
  virtual ~NodeData() = default;
  virtual Bool Init(GeListNode* node);
  virtual void Free(GeListNode* node);
  virtual Bool Message(GeListNode* node, Int32 type, void* data);
  virtual Bool GetDDescription(GeListNode* node, Description* description, DESCFLAGS_DESC& flags);
  virtual Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData& value, DESCFLAGS_ENABLE flags,
                            const BaseContainer* itemDescription);
};

// Creates one plug-in object for a new node; null when it cannot be allocated.
using DataAllocator = NodeData*();

class TagData : public NodeData
{
public:
  virtual EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument* document, BaseObject* object, BaseThread* thread,
                                  Int32 priority, Int32 flags);
};

class SceneLoaderData : public NodeData
{
public:
  // True when the loader takes the file; probe holds the first `size` bytes of it.
  virtual Bool Identify(BaseList2D* node, const Filename& name, UChar* probe, Int32 size);
  virtual FILEERROR Load(BaseList2D* node, const Filename& name, BaseDocument* document, SCENEFILTER flags,
                         String* error, BaseThread* thread);
};

class CommandData
{
public:
  virtual ~CommandData() = default;
  virtual Bool Execute(BaseDocument* document, GeDialog* parentManager);
  // CMD_ENABLED (0x40000000) | CMD_VALUE (2); the host default is enabled.
  virtual Int32 GetState(BaseDocument* document, GeDialog* parentManager);
};
constexpr Int32 CMD_ENABLED = 0x40000000;
constexpr Int32 CMD_VALUE = 2;

class MessageData
{
public:
  virtual ~MessageData() = default;
  // Milliseconds between timer messages; 0 (the default) asks for none.
  virtual Int32 GetTimer();
  virtual Bool CoreMessage(Int32 id, const BaseContainer& message);
};

// ---- Registration ----
// Each returns false, registering nothing, when the id is already registered or the host
// refuses it. Command and message objects are allocated by the plug-in with NewObj; a
// successful registration hands them to the host, which frees them when the plug-ins end.
// After a failed registration the caller still owns the object and frees it. An icon is
// copied (a bitmap without a picture counts as no icon); the caller keeps its bitmap.
Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                       const String& description, BaseBitmap* icon, Int32 diskLevel);
Bool RegisterCommandPlugin(Int32 id, const String& name, Int32 info, BaseBitmap* icon, const String& help,
                           CommandData* command);
Bool RegisterSceneLoaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                               const String& description);
Bool RegisterMessagePlugin(Int32 id, const String& name, Int32 info, MessageData* message);
Bool RegisterNodePlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator, BaseBitmap* icon,
                        Int32 diskLevel);

enum class PLUGINTYPE : Int32 { ANY = 0, SHADER = 1, MATERIAL = 2, COMMAND = 4, OBJECT = 5, TAG = 6, SCENELOADER = 10, MESSAGE = 12, NODE = 14 };

class BasePlugin
{
public:
  virtual ~BasePlugin() = default;
  virtual Int32 GetID() const = 0;
  virtual PLUGINTYPE GetPluginType() const = 0;
  virtual String GetName() const = 0;
  virtual Int32 GetInfo() const = 0;
  // The command object of a command plug-in, else null.
  virtual CommandData* GetCommandData() const = 0;
};

// The registered plug-in of that id and type (ANY: any type), or null.
BasePlugin* FindPlugin(Int32 id, PLUGINTYPE type);

// Runs a command: a registered command plug-in's Execute on the active document, or a
// built-in host command (recorded). False for an unknown id.
Bool CallCommand(Int32 id);
// ---- Menus ----
// Entries of menu resources: MENURESOURCE_SUBMENU (1) a submenu container, SEPERATOR (2),
// COMMAND (3) a command name such as "PLUGIN_CMD_<id>", SUBTITLE (4) the title of a submenu,
// STRING (5) a submenu a plug-in inserted, SUBTITLE_ICONID (7) the icon of a submenu.
// The menu resource of that name ("M_EDITOR": the main menu), or null; live until the host
// builds its menus again.
BaseContainer* GetMenuResource(const String& menuName);
// The entry of the main menu that is the submenu with that title, or null.
const GeData* SearchPluginMenuResource(const String& identifier = String("IDS_EDITOR_PLUGINS"));
// Asks the host to show the changed menu resources.
void UpdateMenus();

// Sends a plug-in message to every loaded plug-in (through its entry point).
Bool GePluginMessage(Int32 id, void* data);
// Queues a core message for the message plug-ins; the host delivers it when it is idle, as
// a container with the message id as its id and p1 and p2 as Int64 under these keys.
Bool SpecialEventAdd(Int32 messageId, UInt p1 = 0, UInt p2 = 0);
constexpr Int32 BFM_CORE_PAR1 = 1;
constexpr Int32 BFM_CORE_PAR2 = 2;

enum class WAITMODE : Int32 { DEFAULT = 0, RETURN_ON_CANCEL = 1 };
// Runs the job on the host's main thread; with DEFAULT the call waits until the job ended.
Bool ExecuteOnMainThread(std::function<void()> job, WAITMODE mode, Float maxWaitSeconds);

// The folder of the host of the kind (9: the user's temporary folder) is in c4d_general.h.
