// Controls of the host stand-in for tests and the headless host. The state lives in the
// modules of host/src; this file only scripts and reads it. The allocator controls live
// with the allocator.
#include "host_testing.h"

#include "../src/container_json.h"
#include "../src/host_internal.h"
#include "../src/preferences_lock.h"

namespace host
{
Int64 Reset()
{
  // Documents first (their plug-in tags run plug-in code when freed), then the plug-ins,
  // then the services; the allocator's counters last.
  detail::ResetDocuments();
  detail::ResetPlugins();
  detail::ResetConsole();
  detail::ResetResources();
  detail::ResetScriptedUser();
  detail::ResetHostEvents();
  // Clears the containers, the kept unknown members and the record of the last file read, so a
  // later save to the path loaded before writes without first checking whether the file changed.
  detail::ResetWorldData();
  detail::ResetModeling();
  detail::ResetUndo();
  detail::ResetMenus();
  detail::ResetFileFaults();
  // Read before ResetAllocator starts the counters again: the blocks still live once every module
  // above has let go are the answer, and ResetAllocator would lose them.
  const Int64 leaked = LiveAllocations();
  detail::ResetAllocator();
  return leaked;
}

// ---- Console ----

const std::vector<std::string>& ConsoleLines()
{
  return detail::Console().lines;
}

void KeepConsoleLines(bool keep)
{
  detail::Console().keepLines = keep;
}

void ClearConsole()
{
  detail::Console().lines.clear();
  detail::Console().pendingLine.clear();
}

void EchoConsoleTo(std::FILE* stream)
{
  detail::Console().echo = stream;
  // Zeroed with each new stream, so ConsoleEchoError reports only failures of writes to the stream
  // set here.
  detail::Console().echoError = 0;
}

int ConsoleEchoError()
{
  return detail::Console().echoError;
}

// ---- Message boxes, file selector, keyboard input ----

void ScriptBoxAnswer(GEMB_R answer)
{
  detail::ScriptedUser().boxAnswers.push_back(answer);
}

const std::vector<ShownBox>& ShownBoxes()
{
  return detail::ScriptedUser().shownBoxes;
}

void ScriptFileSelect(std::optional<std::string> path)
{
  detail::ScriptedUser().fileAnswers.push_back(std::move(path));
}

const std::vector<ShownFileSelect>& ShownFileSelects()
{
  return detail::ScriptedUser().shownFileSelects;
}

void PushInputEvent(Int32 device, Int32 channel)
{
  detail::ScriptedUser().inputEvents.push_back({device, channel});
}

Int32 PendingInputEvents()
{
  // The queue's size, narrowed to Int32.
  return Int32(detail::ScriptedUser().inputEvents.size());
}

// ---- Status bar, events, threads, mouse pointer ----

const std::vector<StatusEvent>& StatusEvents()
{
  return detail::HostEvents().statusEvents;
}

void SetStatusListener(std::function<void(const StatusEvent&)> listener)
{
  detail::HostEvents().statusListener = std::move(listener);
}

Int32 EventAddCount()
{
  return detail::HostEvents().eventAddCount;
}

Int32 StopAllThreadsCount()
{
  return detail::HostEvents().stopAllThreadsCount;
}

Int32 LastMousePointer()
{
  return detail::HostEvents().lastMousePointer;
}

// ---- String resources and paths ----

void HideStringResource(Int32 id)
{
  detail::Resources().hidden.insert(id);
}

void SetStringResource(Int32 id, const std::string& text)
{
  detail::Resources().strings[id] = String(text);
}

void SetPluginPath(const std::string& folder)
{
  detail::Resources().pluginPath = detail::FilenameOfPath(folder);
}

void SetC4DPath(Int32 kind, const std::string& folder)
{
  detail::Resources().c4dPaths[kind] = detail::FilenameOfPath(folder);
}

// ---- Preferences and the JSON form of containers ----

Bool LoadPreferences(const std::string& path, std::string& reason)
{
  // LoadWorldData clears reason and reserves room for it first, so a failure can say "not enough
  // memory" without allocating.
  return detail::LoadWorldData(path, reason);
}

Bool LoadPreferences(const std::string& path)
{
  std::string reason;
  // The reason is made and dropped here; the load is the same all-or-nothing load as with a
  // reason.
  return detail::LoadWorldData(path, reason);
}

Bool SavePreferences(const std::string& path)
{
  std::string reason;
  return SavePreferences(path, reason);
}

Bool SavePreferences(const std::string& path, std::string& reason)
{
  return detail::SaveWorldData(path, reason);
}

// The public constants and the lock's own must agree; the notice is kept in milliseconds by the
// lock, hence the factor 1000.
static_assert(kPreferencesLockLimitSeconds == detail::kPreferencesLockLimitSeconds &&
              kPreferencesLockNoticeSeconds * 1000 == detail::kPreferencesLockNoticeMilliseconds);

Bool SavePreferences(const std::string& path, std::string& reason,
                     const std::function<void(const std::string& lockFile)>& waitNotice)
{
  return detail::SaveWorldData(path, reason, waitNotice);
}

void ForgetPreferences()
{
  // Also forgets what the last load read, so a save after this one replaces the file without
  // comparing it with an earlier read.
  detail::ResetWorldData();
}

std::string ContainerToJson(const BaseContainer& container)
{
  // Indent -1 dumps the value on one line; the replace handler writes invalid UTF-8 in strings as
  // U+FFFD instead of throwing.
  return detail::ContainerToJsonValue(container).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Bool ContainerFromJson(const std::string& json, BaseContainer& container)
{
  // With exceptions off, malformed text yields a discarded value rather than a parse_error, and
  // the answer is false with the container left untouched.
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(json, nullptr, false);
  if (value.is_discarded())
    return false;
  return detail::ContainerFromJsonValue(value, container);
}
}  // namespace host
