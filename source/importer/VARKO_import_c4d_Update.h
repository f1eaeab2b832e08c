// The update check: asks the maker's web server whether a newer version of the plug-in
// exists and tells the user.
#pragma once

#include "c4d.h"

// The update command of the plug-in's menu. Registered now; until the check is built it
// keeps the host's default behaviour.
class cCommandUpdater : public CommandData
{
};
