#include "headless.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "c4d.h"
#include "host_testing.h"
#include "file_checks.h"
#include "progress.h"
#include "script.h"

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

void Report(const Options& options, const std::string& text)
{
  std::fprintf(options.errors, "c4d_headless: %s\n", text.c_str());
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

// Runs a command of the plug-in on the active document, as the menu does; false when the
// plug-in registered no such command or the command answered false.
bool ExecuteCommand(const Options& options, Int32 id, const char* what)
{
  BasePlugin* plugin = FindPlugin(id, PLUGINTYPE::COMMAND);
  CommandData* command = plugin ? plugin->GetCommandData() : nullptr;
  if (!command)
  {
    Report(options, std::string("the plug-in registered no ") + what + " command");
    return false;
  }
  const Bool done = command->Execute(GetActiveDocument(), nullptr);
  host::ProcessCoreMessages();
  return done;
}

// The document holds plug-in tags, so it is read only once the plug-in has registered them.
bool OpenDocument(const Options& options)
{
  std::string reason;
  BaseDocument* document = host::LoadDocument(options.openFile, reason);
  if (!document)
  {
    Report(options, "cannot open the document " + options.openFile + ": " + reason);
    return false;
  }
  InsertBaseDocument(document);
  SetActiveDocument(document);
  return true;
}

// The file dialog of the import answers with the file, as an absolute path so the import
// records where the file lies.
bool RunImportCommand(const Options& options, const Script& script)
{
  host::ScriptFileSelect(std::filesystem::absolute(options.importFile).string());
  QueueScript(script);
  return ExecuteCommand(options, IMPORT_COMMAND_ID, "import");
}

// Opens or merges the file as the host's File menu does, then lets the host deliver the core
// messages the load posted.
bool RunFileMenu(const Options& options, const std::string& file, bool merge)
{
  const FILEERROR result = host::OpenSceneFile(std::filesystem::absolute(file).string(), merge);
  host::ProcessCoreMessages();
  if (result == FILEERROR::NONE)
    return true;
  Report(options, std::string("the File menu could not ") + (merge ? "merge " : "open ") + file);
  return false;
}

// A name that matches no object is an error: the commands after it would run on a selection
// other than the one asked for.
bool SelectObjects(const Options& options)
{
  BaseDocument* document = GetActiveDocument();
  for (const std::string& name : options.selectNames)
  {
    BaseObject* object = document ? document->SearchObject(String(name)) : nullptr;
    if (!object)
    {
      Report(options, "no object named " + name);
      return false;
    }
    object->SetBit(BIT_ACTIVE);
  }
  return true;
}

bool UndoLastGroup(const Options& options)
{
  BaseDocument* document = GetActiveDocument();
  if (document && document->DoUndo())
    return true;
  Report(options, "nothing to undo");
  return false;
}

bool RunActionSequence(const Options& options, const Script& script);

// The actions with the injected allocation failure, which counts their allocations only.
bool RunActions(const Options& options, const Script& script)
{
  if (options.failAllocation >= 0 && options.failOnce)
    host::FailOneAllocationAfter(options.failAllocation);
  else if (options.failAllocation >= 0)
    host::FailAllocationsAfter(options.failAllocation);
  const bool done = RunActionSequence(options, script);
  host::ClearAllocationFailure();
  return done;
}

// The actions in their fixed order; the first that fails ends the sequence.
bool RunActionSequence(const Options& options, const Script& script)
{
  if (options.importFile.empty())
    QueueScript(script);
  if (!options.openFile.empty() && !OpenDocument(options))
    return false;
  if (!options.importFile.empty() && !RunImportCommand(options, script))
    return false;
  if (!options.loadFile.empty() && !RunFileMenu(options, options.loadFile, false))
    return false;
  if (!options.mergeFile.empty() && !RunFileMenu(options, options.mergeFile, true))
    return false;
  if (!SelectObjects(options))
    return false;
  if (options.clean && !ExecuteCommand(options, CLEAN_COMMAND_ID, "clean"))
    return false;
  if (options.sort && !ExecuteCommand(options, SORT_COMMAND_ID, "sort"))
    return false;
  if (options.undo && !UndoLastGroup(options))
    return false;
  return !options.checkUpdate || ExecuteCommand(options, UPDATE_COMMAND_ID, "update");
}

void ReportUserInterface(const Options& options)
{
  for (const host::ShownBox& box : host::ShownBoxes())
    Report(options, "message box: " + box.text);
  for (const std::string& address : host::OpenedWebAddresses())
    Report(options, "opened in the browser: " + address);
}

// A step the dialogs refused, or one no dialog took, means the script did not do what it
// says: each is reported and the run counts as a bad script.
bool ReportScriptUse(const Options& options)
{
  for (const host::DialogRefusal& refusal : host::DialogRefusals())
    Report(options, "script step refused: " + refusal.step + ": " + refusal.reason);
  const std::vector<std::string> unused = host::PendingDialogSteps();
  for (const std::string& step : unused)
    Report(options, "script step not used: " + step);
  const std::vector<std::string> partFailures = TakePartStepFailures();
  for (const std::string& failure : partFailures)
    Report(options, "script step refused: " + failure);
  host::ClearDialogSteps();
  return host::DialogRefusals().empty() && unused.empty() && partFailures.empty();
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

// Prints and saves the active document as asked; false when saving failed.
bool WriteResults(const Options& options)
{
  const BaseDocument* document = GetActiveDocument();
  if (options.printTree && document)
    std::fputs(host::TreeText(document).c_str(), options.output);
  if (options.printMenu)
    std::fputs(host::MenuText("M_EDITOR").c_str(), options.output);
  if (options.saveFile.empty())
    return true;
  std::string reason = "no active document";
  if (document && host::SaveDocument(document, options.saveFile, reason))
    return true;
  Report(options, "cannot save the document to " + options.saveFile + ": " + reason);
  return false;
}

// The host's folders the plug-in asks for: the temporary folder (path kind 9) and the
// preferences folder (path kind 1, the folder of the preferences file when one is given).
void SetHostFolders(const Options& options)
{
  const std::filesystem::path temporary =
      options.tempFolder.empty() ? std::filesystem::temp_directory_path() : std::filesystem::absolute(options.tempFolder);
  host::SetC4DPath(9, temporary.string());
  const std::filesystem::path preferences =
      options.preferences.empty() ? temporary : std::filesystem::absolute(options.preferences).parent_path();
  host::SetC4DPath(1, preferences.string());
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
int RunWithPlugin(const Options& options, const Script& script)
{
  SetHostFolders(options);
  SetUpdateServer(options);
  const std::string pluginPath = PluginPathOf(options);
  if (!host::LoadPlugin(pluginPath))
  {
    Report(options, "cannot start the plug-in " + pluginPath + ": " + host::LastPluginLoadError());
    return kExitFailed;
  }
  // As the application does after starting its plug-ins.
  host::BuildMenus();

  int exitCode = kExitOk;
  {
    const LiveProgress progress(options);
    exitCode = RunActions(options, script) ? kExitOk : kExitFailed;
  }
  ReportUserInterface(options);
  if (!ReportScriptUse(options))
    exitCode = kExitBadUsage;
  if (!WriteResults(options))
    exitCode = kExitFailed;
  return exitCode;
}
}  // namespace

std::string DefaultPluginPath()
{
  return VARKO_DEFAULT_PLUGIN_DIR "/VARKO_import_r26.so";
}

int Run(const Options& options)
{
  if (const std::optional<std::string> refusal = CheckFiles(options))
  {
    Report(options, *refusal);
    return kExitFailed;
  }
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

  int exitCode = RunWithPlugin(options, script);
  CloseAllDocuments();
  host::EndPlugins();

  if (!options.preferences.empty() && !host::SavePreferences(options.preferences))
  {
    Report(options, "cannot write preferences " + options.preferences + ": " + std::strerror(errno));
    exitCode = kExitFailed;
  }
  const Int64 blocksLeft = host::LiveAllocations() - blocksAtStart;
  if (options.checkLeaks && blocksLeft != 0)
  {
    Report(options, std::to_string(blocksLeft) + " host blocks left at the end");
    if (exitCode == kExitOk)
      exitCode = kExitLeaks;
  }
  std::fflush(options.output);
  host::EchoConsoleTo(nullptr);
  return exitCode;
}

int Run(int argc, char** argv)
{
  Options options;
  const CommandLine commandLine = ParseArguments(argc, argv, options);
  switch (commandLine.action)
  {
    case CommandLine::Action::Help: PrintUsage(stdout); return kExitOk;
    case CommandLine::Action::Version: PrintVersion(stdout); return kExitOk;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "c4d_headless: %s (see --help)\n", commandLine.refusal.c_str());
      return kExitBadUsage;
    case CommandLine::Action::Run: break;
  }
  return Run(options);
}
}  // namespace headless
