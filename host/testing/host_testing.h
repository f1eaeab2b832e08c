// Controls of the host stand-in itself: used by the headless host program and by tests,
// never by the plug-in. Everything the host records for inspection is reachable here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "c4d.h"

namespace host
{
// Drops every recorded item, scripted answer, fault injection, world container and loaded
// string table, so each test starts from a fresh host.
void Reset();

// ---- Console ----
// Every console line written so far, as UTF-8, in order.
const std::vector<std::string>& ConsoleLines();
void ClearConsole();
// When set, console lines are also written to this stream (the headless host uses stdout).
void EchoConsoleTo(std::FILE* stream);

// ---- Message boxes ----
struct ShownBox
{
  std::string text;
  GEMB flags;
  GEMB_R answer;
};
// Answers for the next boxes, first in, first out; an empty script answers the first button.
void ScriptBoxAnswer(GEMB_R answer);
const std::vector<ShownBox>& ShownBoxes();

// ---- File selector ----
struct ShownFileSelect
{
  std::string title;
  Int32 type;
  Int32 flags;
};
// The next file dialog returns this file; std::nullopt scripts a cancel. Without a script
// the dialog is cancelled.
void ScriptFileSelect(std::optional<std::string> path);
const std::vector<ShownFileSelect>& ShownFileSelects();

// ---- Keyboard input ----
// Queues an input event of the device with the channel (e.g. KEY_ESC).
void PushInputEvent(Int32 device, Int32 channel);
Int32 PendingInputEvents();

// ---- Status bar ----
struct StatusEvent
{
  enum Kind { Bar, Text, Spin, Clear } kind;
  Int32 percent;
  std::string text;
};
const std::vector<StatusEvent>& StatusEvents();
Int32 EventAddCount();
Int32 StopAllThreadsCount();
Int32 LastMousePointer();

// ---- Allocator ----
// The allocation after the next `successes` ones fails, and every later one too until
// ClearAllocationFailure; -1 (the default) never fails.
void FailAllocationsAfter(Int64 successes);
void ClearAllocationFailure();
Int64 OutOfMemoryErrors();
Int64 LiveAllocations();  // blocks taken from the host allocator and not yet freed

// ---- String resources ----
// Makes GeLoadString answer empty for that id, as if the resource file lacked it.
void HideStringResource(Int32 id);
// Sets one string of the table directly (tests that do not load a res folder).
void SetStringResource(Int32 id, const std::string& text);

// ---- Paths ----
void SetPluginPath(const std::string& folder);
void SetC4DPath(Int32 kind, const std::string& folder);

// ---- Preferences: the world containers of plug-ins, kept in a JSON file between runs ----
// Loading a missing file leaves no world container and succeeds.
Bool LoadPreferences(const std::string& path);
Bool SavePreferences(const std::string& path);

// ---- JSON form of containers, shared with the document file format ----
std::string ContainerToJson(const BaseContainer& container);
Bool ContainerFromJson(const std::string& json, BaseContainer& container);
}  // namespace host
