// The host's menu resources. A menu is a container of entries in order, ids repeating:
// MENURESOURCE_SUBMENU (1) a submenu container, MENURESOURCE_SEPERATOR (2) a separator,
// MENURESOURCE_COMMAND (3) a command name ("IDM_..." of the host, "PLUGIN_CMD_<id>" of a
// plug-in), MENURESOURCE_SUBTITLE (4) the title of a submenu, MENURESOURCE_STRING (5) a
// submenu a plug-in inserted, MENURESOURCE_SUBTITLE_ICONID (7) the icon of a submenu.
//
// The main menu "M_EDITOR" starts with the host's File, Edit, Extensions (pipeline) and Help
// submenus. host::BuildMenus puts it back to that and sends the plug-ins the message to add
// their menus, as the application does whenever it builds its menus.
#include <map>

#include "host_internal.h"

namespace
{
constexpr Int32 SUBMENU = 1;
constexpr Int32 SEPARATOR = 2;
constexpr Int32 COMMAND = 3;
constexpr Int32 TITLE = 4;
constexpr Int32 PLUGIN_SUBMENU = 5;
constexpr Int32 ICON = 7;

struct MenuState
{
  std::map<std::string, BaseContainer> menus;
  Int32 updates = 0;
  bool defaults = false;  // menus holds the host's own menus
};

MenuState& Menus()
{
  static MenuState state;
  return state;
}

BaseContainer Submenu(const char* title, std::initializer_list<const char*> commands)
{
  BaseContainer submenu;
  submenu.InsData(TITLE, GeData(String(title)));
  for (const char* command : commands)
  {
    if (command)
      submenu.InsData(COMMAND, GeData(String(command)));
    else
      submenu.InsData(SEPARATOR, GeData(Int32(1)));
  }
  return submenu;
}

BaseContainer DefaultMainMenu()
{
  BaseContainer menu;
  menu.InsData(SUBMENU, GeData(Submenu("IDS_EDITOR_FILE", {"IDM_NEU", "IDM_OEFFNEN", "IDM_MERGE", nullptr,
                                                          "IDM_SPEICHERN", "IDM_CLOSE"})));
  menu.InsData(SUBMENU, GeData(Submenu("IDS_EDITOR_EDIT", {"IDM_UNDO", "IDM_REDO"})));
  menu.InsData(SUBMENU, GeData(Submenu("IDS_EDITOR_PIPELINE",
                                       {"IDM_SCRIPTMANAGER", "IDM_CONSOLE", nullptr, "IDM_PLUGINS"})));
  menu.InsData(SUBMENU, GeData(Submenu("IDS_EDITOR_HELP", {"IDM_HELP"})));
  return menu;
}

void EnsureDefaults()
{
  MenuState& state = Menus();
  if (state.defaults)
    return;
  state.menus["M_EDITOR"] = DefaultMainMenu();
  state.defaults = true;
}

void AppendMenuText(const BaseContainer& menu, const std::string& indent, std::string& text)
{
  for (Int32 i = 0; i < menu.GetCount(); ++i)
  {
    const GeData& entry = *menu.GetIndexData(i);
    switch (menu.GetIndexId(i))
    {
      case SUBMENU:
      case PLUGIN_SUBMENU:
      {
        const BaseContainer* submenu = entry.GetContainer();
        if (!submenu)
          break;
        text += indent + "[" + host::MaskControlCharacters(submenu->GetString(TITLE).ToUtf8()) + "]";
        if (const GeData* icon = submenu->GetDataPointer(ICON))
          text += " icon " + std::to_string(icon->GetInt32());
        text += "\n";
        AppendMenuText(*submenu, indent + "  ", text);
        break;
      }
      case SEPARATOR: text += indent + "---\n"; break;
      case COMMAND: text += indent + host::MaskControlCharacters(entry.GetString().ToUtf8()) + "\n"; break;
      default: break;
    }
  }
}
}  // namespace

BaseContainer* GetMenuResource(const String& menuName)
{
  EnsureDefaults();
  auto& menus = Menus().menus;
  auto found = menus.find(menuName.ToUtf8());
  return found != menus.end() ? &found->second : nullptr;
}

const GeData* SearchPluginMenuResource(const String& identifier)
{
  const BaseContainer* mainMenu = GetMenuResource(String("M_EDITOR"));
  if (!mainMenu)
    return nullptr;
  for (Int32 i = 0; i < mainMenu->GetCount(); ++i)
  {
    const GeData* entry = mainMenu->GetIndexData(i);
    const BaseContainer* submenu = mainMenu->GetIndexId(i) == SUBMENU ? entry->GetContainer() : nullptr;
    if (submenu && submenu->GetString(TITLE) == identifier)
      return entry;
  }
  return nullptr;
}

void UpdateMenus()
{
  ++Menus().updates;
}

namespace host
{
void SetMenuResource(const std::string& name, const BaseContainer* menu)
{
  EnsureDefaults();
  auto& menus = Menus().menus;
  if (menu)
    menus[name] = *menu;
  else
    menus.erase(name);
}

void BuildMenus()
{
  Menus().defaults = false;
  Menus().menus.clear();
  EnsureDefaults();
  GePluginMessage(C4DPL_BUILDMENU, nullptr);
}

std::string MenuText(const std::string& name)
{
  const BaseContainer* menu = GetMenuResource(String(name));
  std::string text;
  if (menu)
    AppendMenuText(*menu, "", text);
  return text;
}

Int32 MenuUpdateCount()
{
  return Menus().updates;
}

namespace detail
{
void ResetMenus()
{
  Menus() = MenuState();
}
}  // namespace detail
}  // namespace host
