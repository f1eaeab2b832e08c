// Shared between the stand-in's own source files; never included by the plug-in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "c4d.h"
#include "host_testing.h"

namespace host::detail
{
// Runs a host call that the plug-in made. When the call lacks memory (std::bad_alloc from a
// standard container or String), it answers `failed` and leaves the host's out-of-memory
// error, as a call whose block the host allocator refused does: no exception reaches the
// plug-in.
template <typename Result, typename Call>
Result AnswerOutOfMemory(Result failed, Call&& call)
{
  try
  {
    return call();
  }
  catch (const std::bad_alloc&)
  {
    CreateOutOfMemoryError();
    return failed;
  }
}

// The memory of a window the host shows while it is open (a dialog, the rename dialog, the
// file dialog): taken from the host allocator, so a host without memory shows no window and
// leaves its out-of-memory error (the allocator creates it), which tells that false answer
// from the user's Cancel.
class WindowMemory
{
public:
  WindowMemory() : block_(HostAlloc(kBytes, true)) {}
  ~WindowMemory() { HostFree(block_); }
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;
  explicit operator bool() const { return block_ != nullptr; }

private:
  static constexpr Int kBytes = 64;
  void* block_;
};

// Each module that keeps state clears it here; host::Reset calls them all.
void ResetAllocator();
void ResetConsole();
void ResetResources();
void ResetScriptedUser();
void ResetHostEvents();
void ResetWorldData();
void ResetModeling();
void ResetUndo();
void ResetMenus();
void ResetFileFaults();

// ---- file_text.cpp ----
// The whole content of a regular file of at most maxBytes; nothing when it cannot be read.
std::optional<std::string> ReadFileText(const std::string& path, std::uintmax_t maxBytes);
// Replaces the file by the text all at once (temporary file, sync, rename); false on failure,
// with errno and reason set by the step that failed. A commit check, when given, is asked just
// before the rename (see AtomicFileWriter::SetCommitCheck).
Bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text, std::string& reason,
                         std::function<std::string(const std::filesystem::path& target)> commitCheck = nullptr);

// ---- string.cpp ----
// Decodes one well-formed UTF-8 sequence at bytes[0]; returns its length, or 0 when the
// bytes there do not start one (bad lead byte, missing continuation, overlong form,
// surrogate or value beyond U+10FFFF).
size_t DecodeUtf8Sequence(const UChar* bytes, size_t available, Utf32Char* codePoint);
// A path as this system names it (bytes) and back: every byte that is not UTF-8 is kept (see
// string.cpp), and a backslash is an ordinary character of a name here, so the round trip gives the
// same bytes.
Filename FilenameOfPath(std::string_view path);
std::string PathOfFilename(const Filename& name);

// ---- console.cpp ----
struct ConsoleState
{
  std::vector<std::string> lines;  // complete lines, UTF-8
  std::string pendingLine;         // text written without a line end so far
  std::FILE* echo = nullptr;
  int echoError = 0;  // errno of the first echo write that failed
  bool keepLines = true;  // off: lines are only echoed (long benchmark runs)
};
ConsoleState& Console();

// ---- resources.cpp: string table and host folders ----
struct ResourceState
{
  std::unordered_map<Int32, String> strings;
  std::set<Int32> hidden;
  Filename pluginPath;
  Filename resourceFolder;  // what GeResourceInit was given last
  std::map<Int32, Filename> c4dPaths;
};
ResourceState& Resources();

// ---- scripted_user.cpp: message boxes, file selector, keyboard input ----
struct InputEvent
{
  Int32 device;
  Int32 channel;
};
struct ScriptedUserState
{
  std::deque<GEMB_R> boxAnswers;
  std::vector<ShownBox> shownBoxes;
  std::deque<std::optional<std::string>> fileAnswers;
  std::vector<ShownFileSelect> shownFileSelects;
  std::deque<InputEvent> inputEvents;
};
ScriptedUserState& ScriptedUser();

// ---- general.cpp: status bar, events, threads, mouse pointer ----
struct HostEventState
{
  std::vector<StatusEvent> statusEvents;
  std::function<void(const StatusEvent&)> statusListener;
  Int32 eventAddCount = 0;
  Int32 stopAllThreadsCount = 0;
  Int32 lastMousePointer = 0;  // 0 until the pointer was set
};
HostEventState& HostEvents();

// ---- main_thread.cpp ----
// Runs main-thread jobs as they come until finished() answers true (checked under the job
// queue's lock, so it must not take that lock itself).
void RunMainThreadJobsUntil(const std::function<bool()>& finished);

// ---- worlddata.cpp: world containers of plug-ins and the preferences file ----
// False, with a short reason, when the file is refused; nothing changes then.
Bool LoadWorldData(const std::string& path, std::string& reason);
// False, with errno and the reason of the step that failed, when the file is not written. A save
// to the path last loaded writes nothing when nothing changed, and is refused when the file
// changed since (see host::SavePreferences). waitNotice is called once, with the lock file's
// path, when the preferences' lock is not had after the first second.
Bool SaveWorldData(const std::string& path, std::string& reason,
                   const std::function<void(const std::string& lockFile)>& waitNotice = {});
}  // namespace host::detail

// ---- Between the document model and the plug-in registry ----
namespace host::detail
{
// A node type registered by a plug-in (tag, scene loader, node), or null.
struct RegisteredNodeType
{
  Int32 id;
  PLUGINTYPE kind;
  DataAllocator* allocator;
  String description;
};
const RegisteredNodeType* FindNodeType(Int32 id);
// Frees every document of the host's list (documents.cpp).
void ResetDocuments();
// Ends and unloads every plug-in and forgets every registration, icon and queued message.
void ResetPlugins();
// The description default of a parameter of a node type (built-in types and plug-in
// descriptions); false when the type has none for that id.
Bool ParameterDefault(Int32 nodeType, Int32 parameterId, GeData& value);
}  // namespace host::detail

