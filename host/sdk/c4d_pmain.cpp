// The plug-in side of the entry protocol, compiled into every plug-in: the exported
// c4d_main dispatches the host's actions to PluginStart, PluginEnd and PluginMessage.
//
// Action 1 (system initialisation) must come first and succeed: it refuses a host whose
// interface version (p1, an integer carried in the pointer) is below C4D_API_VERSION or
// that passes no host info (p3) with -3, and otherwise keeps the function table (p2).
// Until then actions 2, 3 and 6 answer -1. Action 4 answers the entry layer's version, 5;
// unknown actions answer -1.
#include <cstdint>

#include "c4d_entry.h"

namespace
{
constexpr Int32 kEntryLayerVersion = 5;
constexpr Int32 kNotHandled = -1;
constexpr Int32 kHostRefused = -3;

const C4D_FunctionTable* hostFunctionTable = nullptr;
Bool systemInitialised = false;

Int32 InitialiseSystem(void* version, void* table, void* hostInfo)
{
  if (reinterpret_cast<std::intptr_t>(version) < C4D_API_VERSION || !hostInfo)
    return kHostRefused;
  hostFunctionTable = static_cast<const C4D_FunctionTable*>(table);
  systemInitialised = true;
  return 1;
}

Int32 Answer(Bool result)
{
  return result ? 1 : 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3)
{
  if (action == C4DPL_INIT_SYS)
    return InitialiseSystem(p1, p2, p3);
  if (action == C4DPL_VERSION)
    return kEntryLayerVersion;
  if (!systemInitialised)
    return kNotHandled;
  switch (action)
  {
    case C4DPL_INIT: return Answer(PluginStart());
    case C4DPL_END: PluginEnd(); return 1;
    case C4DPL_MESSAGE: return Answer(PluginMessage(Int32(reinterpret_cast<std::intptr_t>(p1)), p2));
    default: return kNotHandled;
  }
}

const C4D_FunctionTable* GetHostFunctionTable()
{
  return hostFunctionTable;
}
