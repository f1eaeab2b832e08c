// Shared between the modules of the plug-in machinery (registry, loader, messages,
// descriptions, bitmaps); never included by the plug-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "c4d.h"
#include "host_testing.h"

namespace host::detail
{
// ---- plugin_loader.cpp: the plug-ins whose system initialisation succeeded ----
struct StartedPlugin
{
  EntryPoint entry = nullptr;
  void* library = nullptr;  // dlopen handle, null for an entry the caller linked in
  std::unique_ptr<std::string> folder;  // keeps the text C4D_HostInfo points to alive
  C4D_HostInfo info;
};
// In start order; stable records, so a pointer stays valid while others are added.
std::vector<std::unique_ptr<StartedPlugin>>& StartedPlugins();

// ---- plugins.cpp: the registry ----
// Frees the command and message objects and icon copies the host owns and forgets every
// registration. Refusals scripted by tests stay.
void ForgetRegistrations();
// Message plug-ins in registration order.
std::vector<MessageData*> MessagePlugins();
Bool IsDescriptionRefused(Int32 nodeType);
// The icon registered with the plug-in of that id, or null.
const BaseBitmap* RegisteredPluginIcon(Int32 id);
Bool IsDescriptionParameterRefused(Int32 parameterId);

// ---- messages.cpp ----
// Makes the queue of core messages (when the host starts, before any plug-in call uses it).
void PrepareMessages();
void DropQueuedCoreMessages();
void ResetMessages();

// ---- description.cpp ----
void ResetDescriptionCache();

// ---- bitmap.cpp ----
// A copy of the bitmap on the host allocator; null when out of memory.
BaseBitmap* CopyBitmap(const BaseBitmap& bitmap);
void ResetIcons();
}  // namespace host::detail
