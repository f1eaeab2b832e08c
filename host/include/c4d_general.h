// Host services: console, string resources, message boxes, status bar, input events,
// world containers of plug-ins, events, mouse pointer, timer.
#pragma once

#include "c4d_basecontainer.h"
#include "c4d_file.h"
#include "c4d_string.h"

// ---- Console ----
enum class TARGETAUDIENCE : Int32 { DEBUGGER = 2, DEVELOPERS = 4, USERS = 8, ALL = 14 };
enum class WRITEMETA : Int32 { DEFAULT = 1, WARNING = 2, CRITICAL = 4, NONEWLINE = 8 };
// A zero-terminated byte string, decoded as UTF-8; with DEFAULT the host ends the line itself.
void ApplicationOutputText(TARGETAUDIENCE audience, WRITEMETA meta, const Char* text);
void ApplicationOutputString(TARGETAUDIENCE audience, WRITEMETA meta, const String& text);

// ---- String resources of the plug-in (res/strings_en-US/c4d_strings.str) ----
// Loads the plug-in's string table from its resource folder; false when it cannot be read.
Bool GeResourceInit(const Filename& resourceFolder);
// The string of that id; an empty String when the id or the table is missing.
String GeLoadString(Int32 id);
// Folder the host loaded the plug-in from.
Filename GeGetPluginPath();
// Host folders by kind (9: the folder the plug-in writes temporary files into).
Filename GeGetC4DPath(Int32 kind);

// ---- Message boxes ----
enum class GEMB : Int32
{
  OK = 0,
  OKCANCEL = 1,
  ABORTRETRYIGNORE = 2,
  YESNOCANCEL = 3,
  YESNO = 4,
  RETRYCANCEL = 5,
  ICONSTOP = 16,
  ICONQUESTION = 32,
  ICONEXCLAMATION = 48,
  ICONASTERISK = 64,
  MULTILINE = 128,
};
constexpr GEMB operator|(GEMB a, GEMB b) { return GEMB(Int32(a) | Int32(b)); }

enum class GEMB_R : Int32 { V_UNDEFINED = 0, V_OK = 1, V_CANCEL = 2, V_ABORT = 3, V_RETRY = 4, V_IGNORE = 5, V_YES = 6, V_NO = 7 };

// Shows a modal box. The headless host answers from its script; without one it answers
// the first button of the box (OK, or Yes for the Yes/No kinds).
GEMB_R GeOutString(const String& text, GEMB flags);

// ---- Keyboard input ----
constexpr Int32 BFM_INPUT_KEYBOARD = FourCC('k', 'e', 'y', 'b');
constexpr Int32 BFM_INPUT_CHANNEL = FourCC('i', 'p', 'c', 'a');
constexpr Int32 BFM_INPUT_DEVICE = FourCC('i', 'd', 'e', 'v');
constexpr Int32 KEY_ESC = 61723;
// Takes the next pending input event of the device off the queue into result (emptied
// first; then BFM_INPUT_DEVICE and BFM_INPUT_CHANNEL). False, result unchanged, when there is none.
Bool GetInputEvent(Int32 device, BaseContainer& result);

// ---- Status bar ----
void StatusSetBar(Int32 percent);
void StatusSetText(const String& text);
void StatusSetSpin();
void StatusClear();

// ---- Events, threads, mouse pointer, timer ----
void EventAdd(Int32 flags = 0);
void StopAllThreads();
constexpr Int32 MOUSE_SHOW = 1, MOUSE_NORMAL = 2, MOUSE_BUSY = 3;
void GeShowMouse(Int32 mode);
Int32 GeGetTimer();  // milliseconds since the host started

// ---- The system ----
// Has the system open the file with its application (recorded by the stand-in); false when
// the file does not exist.
Bool GeExecuteFile(const Filename& path);
// Has the system's browser open the web address (recorded by the stand-in, never opened);
// false when the address is empty or the browser could not be started.
Bool GeOpenHTML(const String& webAddress);

// ---- World containers of plug-ins (kept between runs in the host's preferences) ----
// The live stored container of the plug-in id, or null when none is stored.
BaseContainer* GetWorldPluginData(Int32 id);
// Stores a copy under the id; with add set an existing container is merged, else replaced.
Bool SetWorldPluginData(Int32 id, const BaseContainer& container, Bool add = true);
