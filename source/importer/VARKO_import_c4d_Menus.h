// The plug-in's submenu "Varko" in the host's pipeline (Extensions) menu: the import command,
// the sorter and the cleaner, and the update check, with the plug-in's logo as its icon.
// The host rebuilds its menus from their resources and asks the plug-in each time; the
// plug-in keeps nothing of them. A pipeline menu that holds the submenu already (the
// plug-in's own, or any submenu titled "Varko") gets no second one.
#pragma once

#include "c4d.h"

constexpr Int32 ICON_VARKO_LOGO = 1051411;
constexpr const char* VARKO_MENU_TITLE = "Varko";

// Puts the plug-in's submenu into the host's pipeline menu; called for the host's menu
// message. Without a pipeline menu it adds nothing.
void BuildEnhancedMenus();
// The submenu of the host's main menu "M_EDITOR" with that title, or null.
BaseContainer* FindPipelineMenu(const String& title);
// Puts the plug-in's submenu into the menu: after the host's plug-ins entry "IDM_PLUGINS"
// when there is one, else where the host's search for the pipeline menu points; nothing
// when a "Varko" title entry comes before the plug-ins entry, or when the menu holds the
// submenu already. Null is ignored.
void FindPluginsAnchor(BaseContainer* menu);
// Builds the submenu and inserts it into the menu after the anchor entry (at the end of the
// menu when the anchor is not one of its entries). Nothing for a null anchor.
void InsertVarkoMenu(BaseContainer* menu, const GeData* anchor);
// Forgets that the console lines of the first submenu were written (a new start of the plug-in).
void ResetEnhancedMenus();
// Registers the logo icon from res/Varko_logo.tif; true when it is registered (also when it
// was registered by an earlier menu build).
Bool RegisterLogoIcon();
