// Controls of the host stand-in itself: used by the headless host program and by tests,
// never by the plug-in. Everything the host records for inspection is reachable here.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "c4d.h"

namespace host
{
// Drops every recorded item, scripted answer, fault injection, world container and loaded
// string table, so each test starts from a fresh host. Documents and plug-ins are freed
// first; the answer is the number of host allocator blocks still live after that (0 when
// nothing leaked), taken before the allocator's counters start again.
Int64 Reset();

// ---- Console ----
// Every console line written so far, as UTF-8, in order.
const std::vector<std::string>& ConsoleLines();
void ClearConsole();
// When set, console lines are also written to this stream (the headless host uses stdout).
// Setting a stream (or none) forgets an earlier stream's write error.
void EchoConsoleTo(std::FILE* stream);
// The error number of the first write to the echo stream that failed (0: every line was
// written). A failed write does not stop the console: lines are still kept, and the caller
// decides what the lost output means.
int ConsoleEchoError();
// The text as the console shows it: every control character (C0, DEL and the C1 range
// U+0080..U+009F) and every byte outside a well-formed UTF-8 sequence becomes '?', the rest
// of the UTF-8 text stays as it is. A name or file name printed this way cannot break a line
// or send the terminal a control sequence.
std::string MaskControlCharacters(std::string utf8);
// Off: console lines are echoed but not kept, so that a benchmark of a large import does not
// count the memory of its console log. Reset switches keeping on again.
void KeepConsoleLines(bool keep);

// ---- Message boxes ----
struct ShownBox
{
  std::string text;
  GEMB flags;
  GEMB_R answer;
  Bool whileStopping = false;  // shown once the stopped script's user began cancelling (StopScriptOnRefusal):
                               // a box that follows from the stop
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

// ---- Dialogs: the headless user (see c4d_gui.h for what happens when a dialog opens) ----
// One action of the user in a dialog. `dialog` names the dialog the step belongs to: the
// name or the id (as text) of the layout a modal dialog loaded, "rename" for the host's
// rename dialog, "box" for a message box. Steps are taken in order: an open dialog takes
// the steps at the front of the queue that name it; a rename dialog or box takes the front
// step when it names "rename" or "box" (a box otherwise takes the ScriptBoxAnswer queue).
struct DialogStep
{
  enum class Action
  {
    Set,         // gadget := value (check box Bool; number; text; file name; radio on; combo or popup child id)
    Press,       // a button: Command(gadget)
    SelectRows,  // list view: exactly these row ids selected, then Command with LV_SIMPLE_SELECTIONCHANGED
    Ok,          // Command(IDC_OK); the rename dialog confirms (with value when it is a String)
    Cancel,      // Command(IDC_CANCEL); the rename dialog is cancelled
    Close,       // the window's close box: closed with false unless AskClose keeps it open
    Answer,      // a message box: the button `answer`
    Inspect,     // calls `inspect` with the open dialog (tests look at gadgets mid-script)
    Act,         // calls `act` with the open dialog: a user's action the host has no step for (the
                 // headless host's choice of a library part); a reason it answers is a refusal
  };
  std::string dialog;
  Action action = Action::Ok;
  Int32 gadget = 0;
  GeData value;
  std::vector<Int32> rows;
  GEMB_R answer = GEMB_R::V_OK;
  std::function<void(GeDialog&)> inspect;
  std::function<std::string(GeDialog&)> act;  // empty answer: done
  Int32 number = 0;  // the step's place in the script that gave it, from 1 (0: none)
  std::string text;  // how the step reads in messages when its maker words it (a script shows
                     // values as it wrote them); Describe answers it

  static DialogStep Set(std::string dialog, Int32 gadget, const GeData& value);
  static DialogStep Press(std::string dialog, Int32 gadget);
  static DialogStep SelectRows(std::string dialog, Int32 gadget, std::vector<Int32> rows);
  static DialogStep Ok(std::string dialog);
  static DialogStep Cancel(std::string dialog);
  static DialogStep Close(std::string dialog);
  static DialogStep Rename(const std::string& newName);  // confirms the rename dialog with that name
  static DialogStep Answer(GEMB_R answer);                // a message box
  static DialogStep Inspect(std::string dialog, std::function<void(GeDialog&)> inspect);
  static DialogStep Act(std::string dialog, std::string text, std::function<std::string(GeDialog&)> act);
  // How the step reads in a message: its text, or else built from the step ("options: set
  // 12101 = 1").
  std::string Describe() const;
};
void ScriptDialogStep(DialogStep step);
// Steps not taken yet, described.
std::vector<std::string> PendingDialogSteps();
// Steps not taken yet, in order.
const std::deque<DialogStep>& QueuedDialogSteps();
void ClearDialogSteps();

// A step the dialog did not take: the gadget is missing, disabled or of another kind, the
// value does not fit, or a list row does not exist.
struct DialogRefusal
{
  std::string step;  // described
  std::string reason;
  Int32 number = 0;  // the step's place in its script (DialogStep::number)
};
const std::vector<DialogRefusal>& DialogRefusals();

// When on (the headless host), the first step a dialog refuses stops the script, so that
// nothing goes on with values the script did not ask for: that dialog is cancelled at once,
// the steps after it are dropped, and from then on every dialog and file dialog is cancelled
// as it opens, every message box gets its first button (listed with whileStopping), and the
// keyboard answers Escape, so a running import stops as a user stops it. A modal dialog, the
// rename dialog or a file dialog that cannot be shown for want of memory while steps are left
// stops the script the same way, but records no refusal (the script was not wrong); boxes
// the plug-in shows about it before anything is cancelled are its own (not whileStopping).
// Off by default and after Reset; switching it either way also clears a stop and
// DialogLackedMemory.
void StopScriptOnRefusal(Bool stop);
// True once a refused step, or a dialog that lacked memory, stopped the script.
Bool ScriptStopped();
// True once a modal dialog, the rename dialog or a file dialog could not be shown for want of
// memory (the host's out-of-memory error came up while it was made), script or not.
Bool DialogLackedMemory();

// Every modal dialog, rename dialog and message box shown, in the order they closed.
struct ShownDialog
{
  std::string name;   // layout name ("options"), "rename", or the title when no layout was loaded
  std::string title;
  Bool result = false;
  Int32 stepsTaken = 0;
  Bool confirmedByDefault = false;  // no step closed it: the host pressed OK
};
const std::vector<ShownDialog>& ShownDialogs();

// The gadgets of a layout file, for checking scripts before a run: name, id and gadget ids
// with their kinds. False, with a reason, when the file cannot be read.
struct DialogLayoutInfo
{
  Int32 id = 0;
  std::string name;
  std::map<Int32, DIALOGGADGET> gadgets;
};
Bool ReadDialogLayouts(const std::string& resourceFolder, std::vector<DialogLayoutInfo>& layouts, std::string& error);

// What a user area drew in its last DrawMsg.
const std::vector<UserAreaDrawCall>& UserAreaDrawing(const GeUserArea& area);

// Files the plug-in had the system open (GeExecuteFile), in order.
const std::vector<std::string>& LaunchedFiles();
// Web addresses the plug-in had the browser open (GeOpenHTML), in order.
const std::vector<std::string>& OpenedWebAddresses();
// The next `count` calls of GeOpenHTML fail (return false, nothing recorded), as when the
// system has no browser.
void RefuseOpenHTML(Int32 count = 1);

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
// Called with every status bar change as it happens, after it is recorded (the headless
// host's --progress); an empty function removes it, and so does Reset.
void SetStatusListener(std::function<void(const StatusEvent&)> listener);
Int32 EventAddCount();
Int32 StopAllThreadsCount();
Int32 LastMousePointer();

// ---- Allocator ----
// The allocation after the next `successes` ones fails, and every later one too until
// ClearAllocationFailure; -1 (the default) never fails.
void FailAllocationsAfter(Int64 successes);
// Only the allocation after the next `successes` ones fails; the later ones succeed again.
void FailOneAllocationAfter(Int64 successes);
void ClearAllocationFailure();
// Allocations asked of the host allocator since the last reset, failed ones included.
Int64 AllocationRequests();
Int64 OutOfMemoryErrors();
Int64 LiveAllocations();  // blocks taken from the host allocator and not yet freed

// ---- Files ----
// A file the host replaces (a saved document, the preferences) fails to be written with this
// errno value (for example ENOSPC, a full disk) once `bytes` bytes of it would have been
// written; -1 (the default) never fails. Host::Reset clears it.
void FailFileWritesAfter(Int64 bytes, int error);
// Asked just before any file the host replaces (a saved document, the preferences) is renamed
// over its target, with the path the write was asked for and the target found then (links
// followed): an empty answer lets the rename go on; any other is the reason it is refused,
// and the target stays as it is. None by default; an empty function removes it.
using ReplaceGuard =
    std::function<std::string(const std::filesystem::path& requested, const std::filesystem::path& target)>;
void SetReplaceGuard(ReplaceGuard guard);
// The file that a write to `path` replaces: a symbolic link is followed, link after link, to
// the path it names, which need not exist yet (a relative link is read from the link's own
// folder, as the system does). So a save through a link replaces the file it points to and
// the link stays. A path that is no link is answered as it is; error is set (and nothing
// answered) when a link cannot be read or links lead to links more than 40 times.
std::filesystem::path WriteTargetOf(const std::filesystem::path& path, std::error_code& error);
// Why this process may not replace the file at `target` (links already followed) when it
// exists: it may not write it (as an in-place write would find it), or it lies in a sticky
// folder and neither it nor the folder is the process user's. The errno value (EACCES, EPERM,
// ...), 0 when it may or when nothing is there. Asked before a run and again just before the
// rename, so a target made read-only during the run is kept.
int ReplaceRightError(const std::filesystem::path& target);
// Makes and removes the temporary file a replace of `path` would make beside its target: the
// system's text for why it cannot be made (the folder takes no new files), empty when it can.
std::string TemporaryFileProblem(const std::filesystem::path& path);
// The lines, one per file, of the files replaced since the last call without some of the
// rights of the file they replaced (a group, an ACL, an attribute the process may not give):
// "t.json was replaced without its group 4244 (Operation not permitted); the new file is no
// more open than the old one". The program that asked for the write prints them.
std::vector<std::string> TakeRightsNotKept();
// Removes the files this process has not finished (see pending_files.h): the temporary files
// of the replaces under way (a save, the preferences) and the files the plug-in made through
// BaseFile and has not yet renamed or removed. For a handler of a signal that ends the process:
// async-signal-safe, nothing else is done.
void RemovePendingTemporaryFiles();
// Installs the host's handler on every signal that ends the process by its default action and
// comes from outside the program (see ending_signals.h): it removes the files above and ends
// the process by the same signal. A signal the process was started with ignoring, or with a
// handler, is left as it is.
void RemoveUnfinishedFilesOnEndingSignals();
// Why a file of this type (st_mode of stat) is not read or replaced like a regular file, in
// the words of the system's messages ("Is a directory", "Is a FIFO", "Is a device", "Is a
// socket"); null for a regular file.
const char* NotRegularFileReason(unsigned mode);

// ---- String resources ----
// Makes GeLoadString answer empty for that id, as if the resource file lacked it.
void HideStringResource(Int32 id);
// Sets one string of the table directly (tests that do not load a res folder).
void SetStringResource(Int32 id, const std::string& text);

// ---- Paths ----
void SetPluginPath(const std::string& folder);
void SetC4DPath(Int32 kind, const std::string& folder);

// ---- Preferences: the world containers of plug-ins, kept in a JSON file between runs ----
// Loading a missing file leaves no world container and succeeds. Loading is all or nothing: a
// file that cannot be read, is not JSON, lies beyond the limits of every JSON file the host
// reads (nesting, number length, a repeated key), is no valid preferences file or does not fit
// in memory changes nothing, and reason says why in a few words ("nested deeper than 1000
// levels", "not enough memory", the system's text for an unreadable file).
Bool LoadPreferences(const std::string& path, std::string& reason);
Bool LoadPreferences(const std::string& path);
Bool SavePreferences(const std::string& path);
// As above; on failure reason says why (the system's text for the step that failed, or the
// kind of a target that is no longer a regular file when it is to be replaced).
// Saving to the path last loaded (the same text) writes nothing when the preferences are byte
// for byte what the load read, whatever became of the file meanwhile, and succeeds. Otherwise
// the file is replaced only while it still holds what the load read (or is still missing), under
// the preferences' lock (flock on "NAME.lock" beside the file, made once and kept) held from
// that check to the rename, so that two processes ending at once cannot both pass. A file that
// holds by then exactly what this save would write needs no write: the save succeeds. Any other
// file another process changed, made or removed meanwhile is left as it is and reason is "the
// file changed since this run read it; this run's changes to the preferences were not written: "
// and what they were (`preset "NAME"`, ...). A lock another program holds is waited for at most
// kPreferencesLockLimitSeconds; then nothing is written and reason says so. What a save wrote is
// then what the next save compares with.
Bool SavePreferences(const std::string& path, std::string& reason);
// As above; waitNotice is called once, with the lock file's path, when the lock is not had after
// kPreferencesLockNoticeSeconds.
constexpr int kPreferencesLockLimitSeconds = 10;
constexpr int kPreferencesLockNoticeSeconds = 1;
Bool SavePreferences(const std::string& path, std::string& reason,
                     const std::function<void(const std::string& lockFile)>& waitNotice);
// Drops every world container, as the host does when it ends after saving them: what they hold
// (a gradient's blocks, say) is then no longer taken.
void ForgetPreferences();

// ---- JSON form of containers, shared with the document file format ----
std::string ContainerToJson(const BaseContainer& container);
Bool ContainerFromJson(const std::string& json, BaseContainer& container);
// ---- Plug-ins ----
struct RegisteredPlugin
{
  Int32 id;
  PLUGINTYPE type;
  std::string name;
  Int32 info;
  std::string helpOrDescription;  // a command's help text, a node type's description name
  bool hasIcon;
};
// Every successful registration, in order.
const std::vector<RegisteredPlugin>& RegisteredPlugins();
// The next registration of that id fails (returns false, nothing registered).
void RefuseRegistration(Int32 id);
// Loading the description of that node type fails.
void RefuseDescription(Int32 nodeType);
// Adding that parameter id to a description fails.
void RefuseDescriptionParameter(Int32 parameterId);

using EntryPoint = Int32 (*)(Int32 action, void* p1, void* p2, void* p3);
// Starts a plug-in through its entry point as the application does: system initialisation
// with the function table (interface version 26000), the resources message, initialisation.
// pluginFolder is the folder holding the plug-in and its res folder; it becomes the plug-in
// path. False when a step fails. A plug-in that passed system initialisation stays started
// (messages, end action) even when a later step failed.
Bool StartPlugin(EntryPoint entry, const std::string& pluginFolder);
// Loads a plug-in library (dlopen) and starts it with StartPlugin. A path without a folder
// names the file in the current folder (the library path is never searched).
Bool LoadPlugin(const std::string& libraryPath);
// Why the last LoadPlugin failed (the loader's message, a missing entry point, or a plug-in
// that refused to start); empty after a success.
std::string LastPluginLoadError();
// Sends the end action to every started plug-in, frees what the host owns of them
// (registered commands, message plug-ins, icons), forgets every registration and queued
// core message, and unloads loaded libraries. Free documents holding plug-in tags first.
void EndPlugins();
// Delivers the queued core messages (SpecialEventAdd) to the message plug-ins, in order;
// messages queued while delivering wait for the next call.
void ProcessCoreMessages();
// True on the host's main thread (the thread that loaded the host).
Bool IsMainThread();
// Runs the main-thread jobs that other threads queued (ExecuteOnMainThread) so far, in
// order; returns how many ran. Does nothing on another thread.
Int32 ProcessMainThreadJobs();

// ---- Menus ----
// Puts the host's own menus back (the main menu "M_EDITOR" with its File, Edit, pipeline
// and Help submenus) and sends the plug-ins the message to add theirs.
void BuildMenus();
// Replaces (null: removes) a menu resource.
void SetMenuResource(const std::string& name, const BaseContainer* menu);
// The menu resource as text: submenus as "[title]" (with " icon N"), commands by name,
// separators as "---", entries of a submenu indented by two blanks, control characters in
// titles and names masked as the console does. Empty when missing.
std::string MenuText(const std::string& name);
// Times a plug-in asked the host to update its menus.
Int32 MenuUpdateCount();

// ---- File menu ----
// Opens (merge false) or merges a scene file as the host's File menu does. The registered
// scene loaders are asked in registration order whether they take the file (Identify with
// its first 1024 bytes); the first that does loads it, flags OBJECTS | MATERIALS |
// DIALOGSALLOWED. Open: into a new document named after the file, which the host inserts
// into its document list and makes active when the loader answers FILEERROR::NONE, and
// frees otherwise. Merge: into the active document, with MERGESCENE. With
// loaderOnWorkerThread the loader runs on a thread of its own while the main thread runs
// the main-thread jobs it hands over, as the application calls loaders. Answers the loader's
// result; OPEN when the file cannot be read, UNKNOWN_VALUE when no loader takes it.
FILEERROR OpenSceneFile(const std::string& path, Bool merge, Bool loaderOnWorkerThread = false);
// Core messages queued and not delivered yet.
Int32 PendingCoreMessages();

// Host commands run through CallCommand that are the host's own (e.g. 12148), in order.
const std::vector<Int32>& CalledHostCommands();
Int32 DrawViewsCount();

// ---- Documents ----
// The stand-in's document file: JSON with objects (type, name, position, rotation, scale,
// layer, container, tags with their containers, points, polygons), materials and layers;
// links between them are kept (layout in document_json.cpp).
std::string DocumentToJson(const BaseDocument* document);
Bool SaveDocument(const BaseDocument* document, const std::string& path);
// The same; on failure reason says why (the system's text for the error, or "not enough memory").
// The file is replaced only when the whole document was written; after a failure the target is
// as it was and no temporary file is left.
Bool SaveDocument(const BaseDocument* document, const std::string& path, std::string& reason);
// A new document (not in the document list) from a file of SaveDocument; null on failure,
// also when the file holds a tag type that is neither built in nor registered.
BaseDocument* LoadDocument(const std::string& path);
// The same; on failure reason says why (unreadable, not JSON, not a valid document).
BaseDocument* LoadDocument(const std::string& path, std::string& reason);
// One line per object, indented by depth: type id, name (quoted, quotes and backslashes
// escaped, control characters masked as the console does), point and polygon counts, tag types.
std::string TreeText(const BaseDocument* document);

// ---- Undo ----
// The next `count` undo steps of that type that a document would record are refused
// (AddUndo returns false, nothing is recorded).
void RefuseUndoStep(UNDOTYPE type, Int32 count = 1);

// ---- Modeling commands ----
// The next `count` calls of that command fail (return false, change nothing).
void RefuseModelingCommand(Int32 command, Int32 count = 1);
// Every modeling command sent so far, in order (refused ones included).
const std::vector<Int32>& SentModelingCommands();
// Material previews rebuilt (BaseMaterial::Update), in order.
Int32 MaterialUpdateCount();
}  // namespace host
