// The cleaner: removes what an import leaves behind (empty grouping nulls, polygon objects
// without geometry, the objects of an earlier import on an update).
#pragma once

#include "c4d.h"

// The clean command of the plug-in's menu: cleans the trees below the selected objects.
// Registered now; until its walks are built it keeps the host's default behaviour.
class cCommandCleaner : public CommandData
{
};
