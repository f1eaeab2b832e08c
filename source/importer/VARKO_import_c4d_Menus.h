// The plug-in's submenu in the host's pipeline menu.
#pragma once

#include "c4d.h"

// Puts the plug-in's submenu into the host's main menu; called when the host builds its menus.
// Until the submenu is built it adds nothing.
void BuildEnhancedMenus();
