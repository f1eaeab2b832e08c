// The plug-in's start, messages and end behind the exported entry point, and the
// registration of every plug-in object with the host.
//
// PluginStart, PluginMessage and PluginEnd are declared by the SDK's entry layer (c4d_entry.h).
// PluginStart registers, in this order: the tags VarkoTag, NewNullTag, SortTag, UpdateTag,
// the two import commands (LoaderCommand), Sorter, Cleaner, Updater, the File-menu scene
// loader (LoaderDirect), the message plug-in (ReceiveMessage) and the node type (ObjNode).
// The first registration that fails stops the start; what was registered before stays.
#pragma once

#include "c4d.h"

// Plug-in messages the plug-in answers besides the host's own.
constexpr Int32 VARKO_MSG_RUN_HIDDEN_IMPORT = 1027289;  // run the hidden import on the hand-off
constexpr Int32 VARKO_MSG_CLOSE_LOADER_DOCUMENT = 1054062;  // close the File-menu load target
// What message 0 answers as the plug-in's load priority.
constexpr Int32 VARKO_LOAD_PRIORITY = 10100;

// The product line of the start banner.
constexpr const char* VARKO_BANNER_TITLE = "Varko importer for Cinema4D v2.62";

// Each registration answers the host's result; false when a name or help string it needs is
// missing (the command registrations say which on the console).
Bool RegisterVarkoTag();
Bool RegisterNewNullTag();
Bool RegisterSortTag();
Bool RegisterUpdateTag();
// The visible and the hidden import command, and the two type icons of the instance dialog.
Bool RegisterLoaderCommands();
Bool RegisterSorter();
Bool RegisterCleaner();
Bool RegisterUpdater();
Bool RegisterLoaderDirect();
Bool RegisterReceiveMessage();
Bool RegisterObjectNode();
