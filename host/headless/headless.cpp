#include "headless.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "c4d.h"
#include "host_testing.h"
#include "file_checks.h"
#include "progress.h"
#include "script.h"
#include "temp_folder.h"

namespace headless
{
namespace
{
// The plug-in's visible import command: it asks for the file in the file dialog.
constexpr Int32 IMPORT_COMMAND_ID = 1027288;
// The plug-in's clean command: removes empty nulls and polygon objects below the selection.
constexpr Int32 CLEAN_COMMAND_ID = 1027292;
// The plug-in's sort command: sorts the trees below the selection and the selection itself.
constexpr Int32 SORT_COMMAND_ID = 1027293;
// The plug-in's update command: asks the update server for a newer version.
constexpr Int32 UPDATE_COMMAND_ID = 1028635;

// One line on the error stream. Its text holds names from files and the command line, so
// control characters are masked as the console does: the line stays one line and sends the
// terminal nothing but text.
void Report(const Options& options, const std::string& text)
{
  std::fprintf(options.errors, "c4d_headless: %s\n", host::MaskControlCharacters(text).c_str());
}

// Whether this run wrote its line for a lack of memory.
bool& LackOfMemoryTold()
{
  static bool told = false;
  return told;
}

// The run's line for a lack of memory that no part of it could tell in its own words: written
// without allocating, and once, so that a run whose telling of another failure lacked memory too
// (the memory it ran short of is still taken) ends with one such line.
void TellLackOfMemory(std::FILE* stream)
{
  if (!LackOfMemoryTold())
    std::fputs("c4d_headless: not enough memory\n", stream);
  LackOfMemoryTold() = true;
}

// The first write to standard output in this run that failed, as its error number (0: none).
int& OutputError()
{
  static int error = 0;
  return error;
}

// Writes the text to standard output at once; a failed write is kept for the run's end, and
// the run goes on (a save asked for is still made).
void WriteOutput(const Options& options, const std::string& text)
{
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), options.output) == text.size() &&
                       std::fflush(options.output) == 0;
  if (!written && OutputError() == 0)
    OutputError() = errno != 0 ? errno : EIO;
}

// Whether everything written to standard output reached it (the console's echo, the tree, the
// menu), as the error number of the first write that failed (0: all of it did).
int StandardOutputError(const Options& options)
{
  if (const int echoError = host::ConsoleEchoError())
    return echoError;
  if (OutputError() != 0)
    return OutputError();
  errno = 0;
  if (std::fflush(options.output) != 0)
    return errno != 0 ? errno : EIO;
  return std::ferror(options.output) ? EIO : 0;
}

// Documents go before the plug-ins end: their plug-in tags run plug-in code when freed.
void CloseAllDocuments()
{
  std::vector<BaseDocument*> documents;
  for (BaseDocument* document = GetFirstDocument(); document; document = document->GetNext())
    documents.push_back(document);
  for (BaseDocument* document : documents)
    KillDocument(document);
}

// Why an action failed, as the line that reports it: the option, its argument and, when the
// host knows it, the reason ("--select Roof failed: no object of that name"). Message boxes
// the plug-in showed are listed beside it.
using Failure = std::optional<std::string>;

Failure Failed(const std::string& action, const std::string& reason = std::string())
{
  return action + " failed" + (reason.empty() ? std::string() : ": " + reason);
}

// Runs a command of the plug-in on the active document, as the menu does.
Failure ExecuteCommand(Int32 id, const std::string& action)
{
  BasePlugin* plugin = FindPlugin(id, PLUGINTYPE::COMMAND);
  CommandData* command = plugin ? plugin->GetCommandData() : nullptr;
  if (!command)
    return Failed(action, "the plug-in registered no such command");
  const Bool done = command->Execute(GetActiveDocument(), nullptr);
  host::ProcessCoreMessages();
  // A dialog of the command that could not be shown for want of memory never asked the user:
  // the command failed for that reason, whatever it answered (a script that answers the
  // dialogs stopped there, and the steps it left are no fault of it).
  if (host::DialogLackedMemory())
    return Failed(action, "not enough memory");
  return done ? Failure() : Failed(action);
}

// The document holds plug-in tags, so it is read only once the plug-in has registered them.
Failure OpenDocument(const Options& options)
{
  std::string reason;
  BaseDocument* document = host::LoadDocument(options.openFile, reason);
  if (!document)
    return Failed("--open " + options.openFile, reason);
  InsertBaseDocument(document);
  SetActiveDocument(document);
  return std::nullopt;
}

// The file dialog of the import answers with the file, as an absolute path so the import
// records where the file lies.
Failure RunImportCommand(const Options& options, const Script& script)
{
  host::ScriptFileSelect(std::filesystem::absolute(options.importFile).string());
  QueueScript(script);
  return ExecuteCommand(IMPORT_COMMAND_ID, "--import " + options.importFile);
}

// Opens or merges the file as the host's File menu does, then lets the host deliver the core
// messages the load posted.
Failure RunFileMenu(const std::string& file, bool merge)
{
  const FILEERROR result = host::OpenSceneFile(std::filesystem::absolute(file).string(), merge);
  host::ProcessCoreMessages();
  const std::string action = (merge ? "--merge " : "--load ") + file;
  // As for a command: the loader's dialogs lacked memory.
  if (host::DialogLackedMemory())
    return Failed(action, "not enough memory");
  switch (result)
  {
    case FILEERROR::NONE: return std::nullopt;
    case FILEERROR::UNKNOWN_VALUE: return Failed(action, "no scene loader takes the file");
    case FILEERROR::OPEN: return Failed(action, "the file cannot be read");
    default: return Failed(action);
  }
}

// A name that matches no object is an error: the commands after it would run on a selection
// other than the one asked for.
Failure SelectObjects(const Options& options)
{
  BaseDocument* document = GetActiveDocument();
  for (const std::string& name : options.selectNames)
  {
    BaseObject* object = document ? document->SearchObject(String(name)) : nullptr;
    if (!object)
      return Failed("--select " + name, "no object of that name");
    object->SetBit(BIT_ACTIVE);
  }
  return std::nullopt;
}

Failure UndoLastGroup()
{
  BaseDocument* document = GetActiveDocument();
  if (document && document->DoUndo())
    return std::nullopt;
  return Failed("--undo", "nothing to undo");
}

Failure RunActionSequence(const Options& options, const Script& script);

// The actions with the injected allocation failure, which counts their allocations only.
Failure RunActions(const Options& options, const Script& script)
{
  if (options.failAllocation >= 0 && options.failOnce)
    host::FailOneAllocationAfter(options.failAllocation);
  else if (options.failAllocation >= 0)
    host::FailAllocationsAfter(options.failAllocation);
  Failure failure = RunActionSequence(options, script);
  host::ClearAllocationFailure();
  return failure;
}

// The actions in their fixed order; the first that fails ends the sequence.
Failure RunActionSequence(const Options& options, const Script& script)
{
  if (options.importFile.empty())
    QueueScript(script);
  Failure failure;
  if (!options.openFile.empty() && (failure = OpenDocument(options)))
    return failure;
  if (!options.importFile.empty() && (failure = RunImportCommand(options, script)))
    return failure;
  if (!options.loadFile.empty() && (failure = RunFileMenu(options.loadFile, false)))
    return failure;
  if (!options.mergeFile.empty() && (failure = RunFileMenu(options.mergeFile, true)))
    return failure;
  if ((failure = SelectObjects(options)))
    return failure;
  if (options.clean && (failure = ExecuteCommand(CLEAN_COMMAND_ID, "--clean")))
    return failure;
  if (options.sort && (failure = ExecuteCommand(SORT_COMMAND_ID, "--sort")))
    return failure;
  if (options.undo && (failure = UndoLastGroup()))
    return failure;
  if (options.checkUpdate)
    return ExecuteCommand(UPDATE_COMMAND_ID, "--check-update");
  return std::nullopt;
}

// Boxes answered while a stopped script ended the run (the stop question, the plug-in's
// "cancelled") follow from the refused step, which is reported instead.
void ReportUserInterface(const Options& options)
{
  for (const host::ShownBox& box : host::ShownBoxes())
  {
    if (!box.whileStopping)
      Report(options, "message box: " + box.text);
  }
  for (const std::string& address : host::OpenedWebAddresses())
    Report(options, "opened in the browser: " + address);
}

// The script did not do what it says: a step a dialog refused (which stopped the run), or,
// after a run whose actions all went through, the first step no dialog took. One line, with
// the step's place in the script and the step as the script wrote it. A dialog that lacked
// memory is no fault of the script: it stopped the script without a refusal and failed the
// action, so the steps it left are not reported.
std::optional<std::string> ScriptFault(const Options& options, bool actionsDone)
{
  const std::string where = "script " + options.scriptFile + ": dialog step ";
  const std::vector<host::DialogRefusal>& refusals = host::DialogRefusals();
  if (!refusals.empty())
  {
    const host::DialogRefusal& refused = refusals.front();
    return where + std::to_string(refused.number) + ": " + refused.step + ": " + refused.reason;
  }
  const std::deque<host::DialogStep>& pending = host::QueuedDialogSteps();
  if (!actionsDone || pending.empty())
    return std::nullopt;
  std::string line = where + std::to_string(pending.front().number) + ": " + pending.front().Describe() +
                     ": no dialog took this step";
  if (pending.size() > 1)
    line += " (nor the " + std::to_string(pending.size() - 1) + " after it)";
  return line;
}

std::string PluginPathOf(const Options& options)
{
  return options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
}

// The plug-in's res folder lies beside the library.
std::string ResourceFolderOf(const Options& options)
{
  return (std::filesystem::path(PluginPathOf(options)).parent_path() / "res").string();
}

// Prints the active document's tree and the menu as asked.
void PrintResults(const Options& options)
{
  const BaseDocument* document = GetActiveDocument();
  if (options.printTree && document)
    WriteOutput(options, host::TreeText(document));
  if (options.printMenu)
    WriteOutput(options, host::MenuText("M_EDITOR"));
}

// The host's replace guard for as long as one output is written: the output's check of the
// target found just before the rename. The check is a lambda that holds one reference, which
// the guard keeps without allocating.
class ScopedReplaceGuard
{
public:
  explicit ScopedReplaceGuard(host::ReplaceGuard guard) { host::SetReplaceGuard(std::move(guard)); }
  ~ScopedReplaceGuard() { host::SetReplaceGuard({}); }
  ScopedReplaceGuard(const ScopedReplaceGuard&) = delete;
  ScopedReplaceGuard& operator=(const ScopedReplaceGuard&) = delete;
};

// One line for each file just replaced without some right of the file it replaced (a group,
// an ACL, an attribute this user may not give).
void ReportRightsNotKept(const Options& options)
{
  for (const std::string& line : host::TakeRightsNotKept())
    Report(options, line);
}

// Saves the active document as asked; false when saving failed. The save never replaces the
// preferences file, which a link pointed elsewhere during the run may lead to.
bool SaveResult(const Options& options, OutputsApart& outputs)
{
  const BaseDocument* document = GetActiveDocument();
  if (options.saveFile.empty())
    return true;
  std::string reason = "no active document";
  bool saved = false;
  {
    const ScopedReplaceGuard guard([&outputs](const std::filesystem::path&, const std::filesystem::path& target) {
      return outputs.SaveRefusal(target);
    });
    saved = document && host::SaveDocument(document, options.saveFile, reason);
  }
  if (saved)
  {
    outputs.Saved();
    ReportRightsNotKept(options);
    return true;
  }
  Report(options, "cannot save the document to " + options.saveFile + ": " + reason);
  return false;
}

// The plug-in's update check asks the server that its setting names (the updater's world
// container); --update-server sets it, and with --prefs it stays in the preferences.
void SetUpdateServer(const Options& options)
{
  if (options.updateServer.empty())
    return;
  constexpr Int32 UPDATER_ID = 1028635;
  constexpr Int32 UPDATER_SERVER = 1000;
  BaseContainer settings;
  if (const BaseContainer* stored = GetWorldPluginData(UPDATER_ID))
    settings = *stored;
  settings.SetString(UPDATER_SERVER, String(options.updateServer));
  SetWorldPluginData(UPDATER_ID, settings, false);
}

// With --progress, the status bar is shown on the error stream while the plug-in works.
class LiveProgress
{
public:
  explicit LiveProgress(const Options& options) : enabled_(options.progress), report_(options.errors)
  {
    if (enabled_)
      host::SetStatusListener([this](const host::StatusEvent& event) { report_.Show(event); });
  }
  ~LiveProgress()
  {
    if (!enabled_)
      return;
    host::SetStatusListener({});
    report_.Finish();
  }
  LiveProgress(const LiveProgress&) = delete;
  LiveProgress& operator=(const LiveProgress&) = delete;

private:
  bool enabled_;
  ProgressReport report_;
};

// Everything between the start of the plug-in and its end.
int RunWithPlugin(const Options& options, const Script& script, OutputsApart& outputs)
{
  SetUpdateServer(options);
  const std::string pluginPath = PluginPathOf(options);
  if (!host::LoadPlugin(pluginPath))
  {
    Report(options, "cannot start the plug-in " + pluginPath + ": " + host::LastPluginLoadError());
    return kExitFailed;
  }
  // As the application does after starting its plug-ins.
  host::BuildMenus();

  Failure failure;
  host::StopScriptOnRefusal(true);
  {
    const LiveProgress progress(options);
    failure = RunActions(options, script);
  }
  const std::optional<std::string> scriptFault = ScriptFault(options, !failure);
  host::StopScriptOnRefusal(false);
  host::ClearDialogSteps();
  ReportUserInterface(options);
  // A refused step stopped the run, so the action's failure is its consequence.
  if (scriptFault)
    Report(options, *scriptFault);
  else if (failure)
    Report(options, *failure);
  PrintResults(options);
  // A failed run never replaces a file: the document holds what the failed action left.
  if (scriptFault)
    return kExitBadUsage;
  if (failure)
    return kExitFailed;
  return SaveResult(options, outputs) ? kExitOk : kExitFailed;
}
}  // namespace

std::string DefaultPluginPath()
{
  return VARKO_DEFAULT_PLUGIN_DIR "/VARKO_import_r26.so";
}

int Run(const Options& options)
{
  OutputError() = 0;
  LackOfMemoryTold() = false;
  if (const std::optional<std::string> conflict = CheckOutputsApart(options))
  {
    Report(options, *conflict + " (see --help)");
    return kExitBadUsage;
  }
  if (const std::optional<std::string> refusal = CheckFiles(options))
  {
    Report(options, *refusal);
    return kExitFailed;
  }
  if (const std::optional<std::string> refusal = SetHostFolders(options))
  {
    Report(options, *refusal);
    return kExitFailed;
  }
  OutputsApart outputs(options);
  const Int64 blocksAtStart = host::LiveAllocations();
  Script script;
  std::string error;
  if (!options.scriptFile.empty() && !LoadScript(options.scriptFile, script, error))
  {
    Report(options, error);
    return kExitBadUsage;
  }
  if (!CheckScriptDialogs(script, ResourceFolderOf(options), error))
  {
    Report(options, "script " + options.scriptFile + ": " + error);
    return kExitBadUsage;
  }

  host::EchoConsoleTo(options.output);
  std::string preferencesRefusal;
  if (!options.preferences.empty() && !host::LoadPreferences(options.preferences, preferencesRefusal))
  {
    Report(options, "cannot read preferences " + options.preferences + ": " + preferencesRefusal);
    host::EchoConsoleTo(nullptr);
    return kExitFailed;
  }

  int exitCode = kExitFailed;
  try
  {
    exitCode = RunWithPlugin(options, script, outputs);
  }
  catch (const std::bad_alloc&)
  {
    // The host's own part of the run lacked memory: one line, and the host still ends as usual.
    TellLackOfMemory(options.errors);
  }
  CloseAllDocuments();
  host::EndPlugins();

  std::string preferencesReason;
  bool preferencesSaved = true;
  if (!options.preferences.empty())
  {
    // Never over the document just saved, which a link pointed elsewhere may lead to: looked
    // at before the preferences are written, and again just before their file is replaced.
    preferencesReason = outputs.PreferencesRefusal();
    const ScopedReplaceGuard guard([&outputs](const std::filesystem::path&, const std::filesystem::path& target) {
      return outputs.PreferencesRefusal(target);
    });
    const auto waiting = [&options](const std::string& lockFile) {
      Report(options, "waiting for another program that holds the lock of the preferences " + options.preferences +
                          " (" + lockFile + "); this run gives up after " +
                          std::to_string(host::kPreferencesLockLimitSeconds) + " s");
    };
    preferencesSaved =
        preferencesReason.empty() && host::SavePreferences(options.preferences, preferencesReason, waiting);
    ReportRightsNotKept(options);
  }
  if (!preferencesSaved)
  {
    Report(options, "cannot write preferences " + options.preferences + ": " + preferencesReason);
    exitCode = kExitFailed;
  }
  // The world containers go with the host; only blocks taken beyond them are left behind.
  host::ForgetPreferences();
  const Int64 blocksLeft = host::LiveAllocations() - blocksAtStart;
  if (options.checkLeaks && blocksLeft != 0)
  {
    Report(options, std::to_string(blocksLeft) + " host blocks left at the end");
    if (exitCode == kExitOk)
      exitCode = kExitLeaks;
  }
  // Output lost unseen would pass for a run that printed everything: the lost output is the
  // run's failure, but what the run did (a save made) stays as it is.
  if (const int outputError = StandardOutputError(options))
  {
    Report(options, std::string("cannot write to standard output: ") + std::strerror(outputError));
    if (exitCode == kExitOk || exitCode == kExitLeaks)
      exitCode = kExitFailed;
  }
  host::EchoConsoleTo(nullptr);
  return exitCode;
}

namespace
{
// --help and --version: the text is all they do, so a text that could not be written is
// their failure, named on standard error.
int PrintOrFail(void (*print)(std::FILE*))
{
  errno = 0;
  print(stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    return kExitOk;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "c4d_headless: cannot write to standard output: %s\n", std::strerror(error));
  return kExitFailed;
}

int RunCommandLine(int argc, char** argv)
{
  Options options;
  const CommandLine commandLine = ParseArguments(argc, argv, options);
  switch (commandLine.action)
  {
    case CommandLine::Action::Help: return PrintOrFail(PrintUsage);
    case CommandLine::Action::Version: return PrintOrFail(PrintVersion);
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "c4d_headless: %s (see --help)\n",
                   host::MaskControlCharacters(commandLine.refusal).c_str());
      return kExitBadUsage;
    case CommandLine::Action::Run: break;
  }
  return Run(options);
}
}  // namespace

int Run(int argc, char** argv)
{
  LackOfMemoryTold() = false;
  try
  {
    return RunCommandLine(argc, argv);
  }
  catch (const std::bad_alloc&)
  {
    // The last resort: a lack of memory outside every part that tells it ends the run in words.
    TellLackOfMemory(stderr);
    return kExitFailed;
  }
}
}  // namespace headless
