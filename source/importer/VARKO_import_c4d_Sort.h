// The sorter: puts the children of host objects into name order, honouring the no-sort tag.
#pragma once

#include "c4d.h"

// The sort command of the plug-in's menu: sorts the trees below the selected objects and the
// selected objects among their siblings. Registered now; until its sort is built it keeps
// the host's default behaviour.
class cCommandSorter : public CommandData
{
};
