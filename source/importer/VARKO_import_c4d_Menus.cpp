#include "VARKO_import_c4d_Menus.h"

void BuildEnhancedMenus()
{
}
