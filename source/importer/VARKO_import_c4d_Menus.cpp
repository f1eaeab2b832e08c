#include "VARKO_import_c4d_Menus.h"

#include "VARKO_import_c4d_Ids.h"
#include "pravik_Console.h"

namespace
{
// Entry ids of the host's menu resources.
constexpr Int32 MENU_SUBMENU = 1;
constexpr Int32 MENU_SEPARATOR = 2;
constexpr Int32 MENU_COMMAND = 3;
constexpr Int32 MENU_TITLE = 4;
constexpr Int32 MENU_PLUGIN_SUBMENU = 5;
constexpr Int32 MENU_ICON = 7;

constexpr const char* LOGO_FILE = "Varko_logo.tif";
constexpr Int32 LOGO_SIZE = 50;

// The submenu's entries after title and icon: commands by id, 0 for a separator.
constexpr Int32 MENU_COMMANDS[] = {ID_VARKO_IMPORT_COMMAND, 0, ID_VARKO_SORTER, ID_VARKO_CLEANER, 0,
                                   ID_VARKO_UPDATER};

// Written once in the plug-in's life, with the first submenu.
Bool menuLinesWritten = false;

String CommandName(Int32 id)
{
  return String("PLUGIN_CMD_") + String::IntToString(id);
}

Bool IsVarkoSubmenu(Int32 id, const GeData& entry)
{
  if (id != MENU_SUBMENU && id != MENU_PLUGIN_SUBMENU)
    return false;
  const BaseContainer* submenu = entry.GetContainer();
  return submenu && submenu->GetString(MENU_TITLE) == String(VARKO_MENU_TITLE);
}

// A submenu titled "Varko" that an earlier build put into this same menu.
Bool HoldsVarkoSubmenu(const BaseContainer& menu)
{
  for (Int32 i = 0; i < menu.GetCount(); ++i)
  {
    if (IsVarkoSubmenu(menu.GetIndexId(i), *menu.GetIndexData(i)))
      return true;
  }
  return false;
}
}  // namespace

void ResetEnhancedMenus()
{
  menuLinesWritten = false;
}

void BuildEnhancedMenus()
{
  BaseContainer* pipeline = FindPipelineMenu(String("IDS_EDITOR_PIPELINE"));
  if (pipeline)
    FindPluginsAnchor(pipeline);
}

BaseContainer* FindPipelineMenu(const String& title)
{
  BaseContainer* mainMenu = GetMenuResource(String("M_EDITOR"));
  if (!mainMenu)
    return nullptr;
  for (Int32 i = 0; i < mainMenu->GetCount(); ++i)
  {
    if (mainMenu->GetIndexId(i) != MENU_SUBMENU)
      continue;
    BaseContainer* submenu = mainMenu->GetIndexData(i)->GetContainer();
    if (submenu && submenu->GetString(MENU_TITLE) == title)
      return submenu;
  }
  return nullptr;
}

// The entries are walked in order: a "Varko" title entry ends the walk with nothing inserted,
// the plug-ins command entry is the anchor, whichever comes first. A menu that already holds
// the submenu (built into it before) gets no second one.
void FindPluginsAnchor(BaseContainer* menu)
{
  if (!menu || HoldsVarkoSubmenu(*menu))
    return;
  for (Int32 i = 0; i < menu->GetCount(); ++i)
  {
    const Int32 id = menu->GetIndexId(i);
    const GeData* entry = menu->GetIndexData(i);
    if (id == MENU_TITLE && entry->GetString() == String(VARKO_MENU_TITLE))
      return;
    if (id == MENU_COMMAND && entry->GetString() == String("IDM_PLUGINS"))
    {
      InsertVarkoMenu(menu, entry);
      return;
    }
  }
  InsertVarkoMenu(menu, SearchPluginMenuResource(String("IDS_EDITOR_PIPELINE")));
}

void InsertVarkoMenu(BaseContainer* menu, const GeData* anchor)
{
  if (!menu || !anchor)
    return;
  BaseContainer submenu;
  submenu.InsData(MENU_TITLE, GeData(String(VARKO_MENU_TITLE)));
  if (RegisterLogoIcon())
    submenu.InsData(MENU_ICON, GeData(ICON_VARKO_LOGO));
  for (Int32 command : MENU_COMMANDS)
  {
    if (command == 0)
      submenu.InsData(MENU_SEPARATOR, GeData(Int32(1)));
    else
      submenu.InsData(MENU_COMMAND, GeData(CommandName(command)));
  }
  menu->InsDataAfter(MENU_PLUGIN_SUBMENU, GeData(submenu), anchor);
  if (!menuLinesWritten)
  {
    PrintConsole("! Varko use enhanced menus");
    PrintConsole("! -------------------------------------");
    menuLinesWritten = true;
  }
  UpdateMenus();
}

// The icon stays registered for the life of the host, so a menu built again finds it there
// and keeps its icon.
Bool RegisterLogoIcon()
{
  if (GetIcon(ICON_VARKO_LOGO))
    return true;
  const Filename file = GeGetPluginPath() + Filename("res") + Filename(LOGO_FILE);
  // The host keeps a copy; this one goes on every way out, also when a lack of memory
  // (std::bad_alloc) passes through.
  struct Logo
  {
    BaseBitmap* bitmap = BaseBitmap::Alloc();
    ~Logo() { BaseBitmap::Free(bitmap); }
  } logo;
  if (!logo.bitmap)
    return false;
  Bool registered = false;
  if (logo.bitmap->Init(file) == IMAGERESULT::OK)
    registered = RegisterIcon(ICON_VARKO_LOGO, logo.bitmap, 0, 0, LOGO_SIZE, LOGO_SIZE, ICONFLAG::COPY);
  else
    PrintConsole("Varko failed to load image: %s", LOGO_FILE);
  return registered;
}
