/*
 * Registers every plug-in object with the host and answers the host's start, message and end
 * calls. PluginStart resets the enhanced menus, then runs the REGISTRATIONS table top to bottom,
 * and prints the banner only when every entry succeeds. Each registration helper loads its name
 * and help strings and an icon from the plug-in's res folder before calling the host. OwnedBitmap
 * frees each icon when the helper returns, whatever the host answered. A command or message object
 * goes to the host on success and is deleted on failure. PluginMessage routes the host's own
 * messages and the two plug-in messages to their handlers.
 */
#include "VARKO_import_c4d_Main.h"

#include "VARKO_import_c4d_Cleaner.h"
#include "VARKO_import_c4d_Commands.h"
#include "VARKO_import_c4d_Direct.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Menus.h"
#include "VARKO_import_c4d_ObjectNode.h"
#include "VARKO_import_c4d_Sort.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Null.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "VARKO_import_c4d_Update.h"
#include "pravik_Console.h"

namespace
{
// Info flags, passed to the host as they stand.
constexpr Int32 INFO_TAG = 1;                 // a tag the user can add
constexpr Int32 INFO_HIDDEN_TAG = 0x30000000;  // a tag the user never sees
constexpr Int32 INFO_COMMAND = 0x20000000;     // not in the host's plug-in menu: the plug-in's submenu lists it
constexpr Int32 INFO_MESSAGE = 1;
constexpr Int32 INFO_SCENE_LOADER = 0;
constexpr Int32 INFO_NODE = 0x40000000;

// Icons of the instance dialog, cut from Varko_type.tif.
constexpr Int32 ICON_OBJECT_COPY = 1033710;
constexpr Int32 ICON_INSTANCE = 1033711;
// Both type icons are cut from one sheet, side by side: the object-copy icon at x 0 and the
// instance icon at x 16, each 16 by 16 pixels.
constexpr Int32 TYPE_ICON_SIZE = 16;
constexpr const char* TYPE_ICONS_FILE = "Varko_type.tif";

constexpr const char* OBJECT_NODE_NAME = "Varko AcObject Node";
constexpr const char* BANNER_RULE = "! =====================================";

// String resources of the loader commands.
constexpr Int32 IDS_IMPORTNAME = 16001;
constexpr Int32 IDS_STATUSCLICK = 16003;
constexpr Int32 IDS_LOADERNAME = 16004;

// Frees the bitmap it holds when it goes out of scope, also when a lack of memory
// (std::bad_alloc) passes through.
class OwnedBitmap
{
public:
  explicit OwnedBitmap(BaseBitmap* bitmap) : bitmap_(bitmap) {}
  ~OwnedBitmap() { BaseBitmap::Free(bitmap_); }
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  BaseBitmap* Get() const { return bitmap_; }
  // The bitmap, whose owner the caller becomes.
  BaseBitmap* Release()
  {
    BaseBitmap* released = bitmap_;
    bitmap_ = nullptr;
    return released;
  }

private:
  BaseBitmap* bitmap_;
};

Filename ResourceFile(const char* fileName)
{
  // For example, "Varko_tag.tif" becomes the plug-in path, then res, then Varko_tag.tif.
  return GeGetPluginPath() + Filename("res") + Filename(fileName);
}

// A picture of the res folder; null when it cannot be loaded (or no file is named).
BaseBitmap* LoadResourceBitmap(const char* fileName)
{
  if (!fileName)
    return nullptr;
  const Filename file = ResourceFile(fileName);
  OwnedBitmap bitmap(BaseBitmap::Alloc());
  // When Alloc or Init fails, the wrapper's destructor frees whatever was allocated; only a loaded
  // bitmap is released to the caller.
  if (!bitmap.Get() || bitmap.Get()->Init(file) != IMAGERESULT::OK)
    return nullptr;
  return bitmap.Release();
}

// The string, or an empty one after a console line naming the missing resource.
String LoadRequiredString(Int32 id, const char* resourceName)
{
  String text = GeLoadString(id);
  // An empty result counts as missing, so a resource that exists but is empty also fails its
  // registration.
  if (text.IsEmpty())
    PrintConsole("Varko failed to load str: %s", resourceName);
  return text;
}

// ---- Tags ----

struct TagRegistration
{
  Int32 id;
  Int32 nameId;
  Int32 info;
  DataAllocator* allocator;
  const char* description;
  const char* iconFile;  // null: no icon
};

Bool RegisterTag(const TagRegistration& tag)
{
  const String name = GeLoadString(tag.nameId);
  // A missing tag name fails the registration without a console line.
  if (name.IsEmpty())
    return false;
  // A null icon file or a picture that fails to load still registers the tag, only without an
  // icon.
  OwnedBitmap icon(LoadResourceBitmap(tag.iconFile));
  return RegisterTagPlugin(tag.id, name, tag.info, tag.allocator, String(tag.description), icon.Get(), 0);
}

// ---- Commands ----

// Hands the command to the host; the host keeps it only when the registration succeeds.
Bool RegisterCommand(Int32 id, const String& name, BaseBitmap* icon, const String& help, CommandData* command)
{
  if (!command)
    return false;
  // Only a failed registration deletes the command here; after a success the object is no longer
  // freed by the plug-in.
  if (RegisterCommandPlugin(id, name, INFO_COMMAND, icon, help, command))
    return true;
  DeleteObj(command);
  return false;
}

template <typename Command>
CommandData* NewCommand()
{
  // A null result makes RegisterCommand answer false without calling the host.
  return NewObj<Command>();
}

struct ToolCommandRegistration
{
  Int32 id;
  Int32 nameId;
  const char* nameResource;
  Int32 helpId;
  const char* helpResource;
  const char* iconFile;
  CommandData* (*create)();
};

Bool RegisterToolCommand(const ToolCommandRegistration& command)
{
  // Help is checked before the name, so when both are missing the console names only the help
  // resource.
  const String help = LoadRequiredString(command.helpId, command.helpResource);
  if (help.IsEmpty())
    return false;
  const String name = LoadRequiredString(command.nameId, command.nameResource);
  if (name.IsEmpty())
    return false;
  OwnedBitmap icon(LoadResourceBitmap(command.iconFile));
  // The command object is created only after both strings are present, so a missing string never
  // leaves an orphaned command.
  return RegisterCommand(command.id, name, icon.Get(), help, command.create());
}

void WriteBanner()
{
  PrintConsole("%s", BANNER_RULE);
  PrintConsole("! %s", VARKO_BANNER_TITLE);
  PrintConsole("!");
  PrintConsoleString(String());
  PrintConsole("%s", BANNER_RULE);
}

// Message 0: the host asks for the plug-in's load priority.
Bool AnswerLoadPriority(void* data)
{
  // A null answer slot makes the priority message fail rather than write through null.
  if (!data)
    return false;
  *static_cast<Int32*>(data) = VARKO_LOAD_PRIORITY;
  return true;
}

struct Registration
{
  const char* logName;
  Bool (*run)();
};

// Order matters: the loop stops at the first failure, so later entries are never registered.
constexpr Registration REGISTRATIONS[] = {
  {"VarkoTag", RegisterVarkoTag},
  {"NewNullTag", RegisterNewNullTag},
  {"SortTag", RegisterSortTag},
  {"UpdateTag", RegisterUpdateTag},
  {"LoaderCommand", RegisterLoaderCommands},
  {"Sorter", RegisterSorter},
  {"Cleaner", RegisterCleaner},
  {"Updater", RegisterUpdater},
  {"LoaderDirect", RegisterLoaderDirect},
  {"ReceiveMessage", RegisterReceiveMessage},
  {"ObjNode", RegisterObjectNode},
};
}  // namespace

Bool RegisterVarkoTag()
{
  return RegisterTag({ID_VARKO_TAG, 15000, INFO_TAG, cTagVarkoPlugin::Alloc, "tvarkotag", "Varko_tag.tif"});
}

Bool RegisterNewNullTag()
{
  return RegisterTag(
      {ID_VARKO_NEWNULL_TAG, 15001, INFO_HIDDEN_TAG, cTagNewNullPlugin::Alloc, "tnewnulltag", nullptr});
}

Bool RegisterSortTag()
{
  return RegisterTag({ID_VARKO_NOSORT_TAG, 15002, INFO_TAG, cTagSortPlugin::Alloc, "tsorttag", "Varko_nosort.tif"});
}

Bool RegisterUpdateTag()
{
  return RegisterTag(
      {ID_VARKO_NOUPDATE_TAG, 15003, INFO_TAG, cTagUpdatePlugin::Alloc, "tupdatetag", "Varko_noupdate.tif"});
}

Bool RegisterLoaderCommands()
{
  // The sheet stays alive until both icons are registered from it and is freed when the function
  // returns.
  OwnedBitmap typeIcons(LoadResourceBitmap(TYPE_ICONS_FILE));
  if (!typeIcons.Get())
  {
    PrintConsole("Varko failed to load image: %s", TYPE_ICONS_FILE);
    return false;
  }
  RegisterIcon(ICON_OBJECT_COPY, typeIcons.Get(), 0, 0, TYPE_ICON_SIZE, TYPE_ICON_SIZE, ICONFLAG::COPY);
  RegisterIcon(ICON_INSTANCE, typeIcons.Get(), TYPE_ICON_SIZE, 0, TYPE_ICON_SIZE, TYPE_ICON_SIZE, ICONFLAG::COPY);

  const String help = LoadRequiredString(IDS_STATUSCLICK, "IDS_STATUSCLICK");
  if (help.IsEmpty())
    return false;
  const String name = LoadRequiredString(IDS_IMPORTNAME, "IDS_IMPORTNAME");
  if (name.IsEmpty())
    return false;

  OwnedBitmap windowIcon(LoadResourceBitmap("Varko_window.tif"));
  // If the visible command fails, the hidden one is never registered.
  if (!RegisterCommand(ID_VARKO_IMPORT_COMMAND, name, windowIcon.Get(), help, NewCommand<cCommandPluginVARKO>()))
    return false;
  // The hidden command shares the visible one's name and help but has no icon.
  return RegisterCommand(ID_VARKO_IMPORT_HIDDEN, name, nullptr, help, NewCommand<cCommandPluginHideVARKO>());
}

Bool RegisterSorter()
{
  return RegisterToolCommand({ID_VARKO_SORTER, 18000, "IDS_SORTERNAME", 18001, "IDS_SORTERSTATUS", "Varko_sort.tif",
                              NewCommand<cCommandSorter>});
}

Bool RegisterCleaner()
{
  return RegisterToolCommand({ID_VARKO_CLEANER, 19000, "IDS_CLEANERNAME", 19001, "IDS_CLEANERSTATUS",
                              "Varko_delnull.tif", NewCommand<cCommandCleaner>});
}

Bool RegisterUpdater()
{
  return RegisterToolCommand({ID_VARKO_UPDATER, 21000, "IDS_UPDATERNAME", 21001, "IDS_UPDATERSTATUS",
                              "Varko_update.tif", NewCommand<cCommandUpdater>});
}

Bool RegisterLoaderDirect()
{
  const String name = GeLoadString(IDS_LOADERNAME);
  // A missing loader name fails the registration without a console line.
  if (name.IsEmpty())
    return false;
  return RegisterSceneLoaderPlugin(ID_VARKO_LOADER_DIRECT, name, INFO_SCENE_LOADER, cDirectMethod::Alloc, String());
}

Bool RegisterReceiveMessage()
{
  MessageData* message = NewObj<cMessage>();
  if (!message)
    return false;
  // Same hand-off as RegisterCommand: the message object is deleted only when the host refuses it.
  if (RegisterMessagePlugin(ID_VARKO_MESSAGE, String(), INFO_MESSAGE, message))
    return true;
  DeleteObj(message);
  return false;
}

Bool RegisterObjectNode()
{
  return RegisterNodePlugin(ID_VARKO_OBJECT_NODE, String(OBJECT_NODE_NAME), INFO_NODE, cObjectNode::Alloc, nullptr, 0);
}

Bool PluginStart()
{
  ResetEnhancedMenus();
  for (const Registration& registration : REGISTRATIONS)
  {
    if (!registration.run())
    {
      // The console line names the failed entry's logName, and PluginStart answers false at once.
      PrintConsole("Varko failed to register '%s'", registration.logName);
      return false;
    }
  }
  // The banner is printed only when every registration succeeded.
  WriteBanner();
  return true;
}

Bool PluginMessage(Int32 id, void* data)
{
  switch (id)
  {
    case C4DMSG_PRIORITY: return AnswerLoadPriority(data);
    // Resources load from the same res folder that ResourceFile builds paths into.
    case C4DPL_INIT_RESOURCES: return GeResourceInit(GeGetPluginPath() + Filename("res"));
    case C4DPL_BUILDMENU: BuildEnhancedMenus(); return true;
    case VARKO_MSG_RUN_HIDDEN_IMPORT: return OnImportMessage();
    case VARKO_MSG_CLOSE_LOADER_DOCUMENT: return CloseLoaderDocument();
    // Any other message id answers false.
    default: return false;
  }
}

void PluginEnd()
{
  // The registered objects belong to the host; the plug-in keeps nothing of its own.
}
