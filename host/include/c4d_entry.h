// The plug-in contract: the host calls the exported c4d_main(action, p1, p2, p3). The SDK's
// entry layer (host/sdk, linked into the plug-in) dispatches it to the three functions
// every plug-in defines.
#pragma once

#include "c4d_types.h"

constexpr Int32 C4DPL_INIT_SYS = 1;  // p1: interface version, p2: function table, p3: host info
constexpr Int32 C4DPL_INIT = 2;      // PluginStart
constexpr Int32 C4DPL_END = 3;       // PluginEnd
constexpr Int32 C4DPL_VERSION = 4;   // answers the entry layer's own version, 5
constexpr Int32 C4DPL_MESSAGE = 6;   // p1: message id, p2: data -> PluginMessage

constexpr Int32 C4D_API_VERSION = 26000;  // the lowest interface version a plug-in accepts

// Plug-in messages the host sends.
constexpr Int32 C4DMSG_PRIORITY = 0;          // data: Int32* that receives the load priority
constexpr Int32 C4DPL_INIT_RESOURCES = 1;     // initialise the plug-in's resources (before C4DPL_INIT)
constexpr Int32 C4DPL_BUILDMENU = 1001188;    // build the plug-in's menus

// What the host passes with C4DPL_INIT_SYS.
struct C4D_FunctionTable
{
  Int32 version = 0;  // interface version of the host
  Int32 size = 0;     // sizeof(C4D_FunctionTable) of the host
};

struct C4D_HostInfo
{
  const char* pluginFolder = nullptr;  // folder the plug-in library was loaded from
};

// Defined by the plug-in.
Bool PluginStart();
void PluginEnd();
Bool PluginMessage(Int32 id, void* data);

// The exported entry point; defined by the SDK's entry layer.
extern "C" Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);
// Function table the entry layer stored at C4DPL_INIT_SYS (null before).
const C4D_FunctionTable* GetHostFunctionTable();
