// Starting plug-ins through their entry point, loading plug-in libraries, and ending them.
//
// Start: system initialisation (action 1) with the host's function table and host info,
// then the resources message (action 6, message 1), then initialisation (action 2). A
// plug-in that passed system initialisation counts as started: it gets plug-in messages
// and the end action, and its library stays loaded until the plug-ins end, since what it
// registered before a later step failed stays registered.
#include <dlfcn.h>

#include <filesystem>
#include <new>

#include "host_internal.h"
#include "plugins_internal.h"
#include "sha256.h"

namespace
{
const C4D_FunctionTable& HostFunctionTable()
{
  static const C4D_FunctionTable table{C4D_API_VERSION, Int32(sizeof(C4D_FunctionTable))};
  return table;
}

void* AsPointer(Int32 value)
{
  return reinterpret_cast<void*>(std::intptr_t(value));
}

void UnloadLibrary(void* library)
{
  if (library)
    dlclose(library);
}

// Runs the start steps after system initialisation; false at the first that fails.
Bool InitialisePlugin(host::EntryPoint entry)
{
  if (entry(C4DPL_MESSAGE, AsPointer(C4DPL_INIT_RESOURCES), nullptr, nullptr) != 1)
    return false;
  return entry(C4DPL_INIT, nullptr, nullptr, nullptr) == 1;
}

// System initialisation; the started plug-in, or null when the plug-in refused the host.
host::detail::StartedPlugin* InitialiseSystem(host::EntryPoint entry, const std::string& pluginFolder,
                                              void* library)
{
  auto started = std::make_unique<host::detail::StartedPlugin>();
  started->entry = entry;
  started->library = library;
  started->folder = std::make_unique<std::string>(pluginFolder);
  started->info.pluginFolder = started->folder->c_str();
  auto* table = const_cast<C4D_FunctionTable*>(&HostFunctionTable());
  if (entry(C4DPL_INIT_SYS, AsPointer(C4D_API_VERSION), table, &started->info) != 1)
    return nullptr;
  auto& plugins = host::detail::StartedPlugins();
  plugins.push_back(std::move(started));
  return plugins.back().get();
}

// The host's state that the plug-in's calls use (the queue of core messages, the record of the
// boxes shown, the status bar's record) is made before the plug-in starts, where a lack of memory
// fails the start, and not on a call's first use. libcrypto, which the host's digest and the
// plug-in's libraries (libcurl's TLS) share, is started here too: a start that failed would
// leave it to crash in the first call of either.
void PrepareHostState()
{
  host::detail::PrepareMessages();
  host::detail::ScriptedUser();
  host::detail::HostEvents();
  if (!host::detail::CryptoStarted())
    throw std::bad_alloc();
}

Bool StartWithLibrary(host::EntryPoint entry, const std::string& pluginFolder, void* library)
{
  if (!entry)
    return false;
  PrepareHostState();
  host::detail::Resources().pluginPath = host::detail::FilenameOfPath(pluginFolder);
  if (!InitialiseSystem(entry, pluginFolder, library))
  {
    UnloadLibrary(library);
    return false;
  }
  return InitialisePlugin(entry);
}
}  // namespace

namespace host::detail
{
std::vector<std::unique_ptr<StartedPlugin>>& StartedPlugins()
{
  static std::vector<std::unique_ptr<StartedPlugin>> plugins;
  return plugins;
}
}  // namespace host::detail

namespace
{
std::string& LastPluginLoadErrorText()
{
  static std::string text;
  return text;
}
}  // namespace

namespace host
{
Bool StartPlugin(EntryPoint entry, const std::string& pluginFolder)
{
  return StartWithLibrary(entry, pluginFolder, nullptr);
}

Bool LoadPlugin(const std::string& libraryPath)
{
  std::string& reason = LastPluginLoadErrorText();
  reason.clear();
  // Room for the host's own reasons, so that telling a lack of memory needs no allocation.
  reason.reserve(64);
  // A plug-in stays mapped until the process ends, as in the application: the libraries it
  // pulls in (TLS libraries among them) do not cope with being unmapped and mapped again,
  // and a host that loads the same plug-in once per run gets the module it had before.
  // A name without a folder is the file in the current folder, as for every other file:
  // dlopen would search the library path for it.
  const std::string openedPath = libraryPath.find('/') == std::string::npos ? "./" + libraryPath : libraryPath;
  dlerror();
  void* library = dlopen(openedPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library)
  {
    const char* text = dlerror();
    reason = text ? text : "the library could not be loaded";
    return false;
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "c4d_main"));
  if (!entry)
  {
    reason = "the library has no entry point c4d_main";
    UnloadLibrary(library);
    return false;
  }
  // The application names a plug-in's folder by its full path, whatever path it was loaded by.
  std::error_code error;
  std::filesystem::path fullPath = std::filesystem::absolute(libraryPath, error);
  if (error)
    fullPath = libraryPath;
  try
  {
    if (StartWithLibrary(entry, fullPath.parent_path().string(), library))
      return true;
    reason = "the plug-in refused to start";
  }
  catch (const std::bad_alloc&)
  {
    // The start ran out of memory (reading its resources, say): told as such, never an abort.
    reason = "not enough memory";
  }
  return false;
}

std::string LastPluginLoadError()
{
  return LastPluginLoadErrorText();
}

// The plug-ins' objects are freed before their libraries are unloaded, since their code
// lives there. Documents holding plug-in tags must be freed before this.
void EndPlugins()
{
  std::vector<std::unique_ptr<detail::StartedPlugin>> plugins = std::move(detail::StartedPlugins());
  detail::StartedPlugins().clear();
  for (const auto& plugin : plugins)
    plugin->entry(C4DPL_END, nullptr, nullptr, nullptr);
  detail::ForgetRegistrations();
  detail::ResetIcons();
  detail::DropQueuedCoreMessages();
  detail::ResetDescriptionCache();
  for (const auto& plugin : plugins)
    UnloadLibrary(plugin->library);
}
}  // namespace host
