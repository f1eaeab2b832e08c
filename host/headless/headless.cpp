#include "headless.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "c4d.h"
#include "host_testing.h"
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

struct ValueFlag
{
  const char* name;
  std::string Options::*field;
};
constexpr ValueFlag VALUE_FLAGS[] = {
    {"--prefs", &Options::preferences}, {"--plugin", &Options::pluginPath}, {"--open", &Options::openFile},
    {"--import", &Options::importFile},  {"--script", &Options::scriptFile}, {"--save", &Options::saveFile},
    {"--temp", &Options::tempFolder},    {"--update-server", &Options::updateServer},    {"--load", &Options::loadFile},     {"--merge", &Options::mergeFile},
};

struct SwitchFlag
{
  const char* name;
  bool Options::*field;
};
constexpr SwitchFlag SWITCH_FLAGS[] = {{"--clean", &Options::clean},
                                       {"--sort", &Options::sort},
                                       {"--undo", &Options::undo},
                                       {"--check-update", &Options::checkUpdate},
                                       {"--tree", &Options::printTree},
                                       {"--menu", &Options::printMenu},
                                       {"--progress", &Options::progress},
                                       {"--check-leaks", &Options::checkLeaks}};

// --fail-alloc K and --fail-alloc-once K: K is a count of successful allocations (0 or more).
bool ParseFailFlag(int argc, char** argv, int& i, Options& options, bool& ok)
{
  const bool once = std::strcmp(argv[i], "--fail-alloc-once") == 0;
  if (!once && std::strcmp(argv[i], "--fail-alloc") != 0)
    return false;
  ok = false;
  if (i + 1 >= argc)
    return true;
  const char* text = argv[++i];
  char* end = nullptr;
  const long long count = std::strtoll(text, &end, 10);
  ok = *text >= '0' && *text <= '9' && end && *end == '\0' && count >= 0;
  options.failAllocation = count;
  options.failOnce = once;
  return true;
}

bool ParseValueFlag(int argc, char** argv, int& i, Options& options, bool& ok)
{
  for (const ValueFlag& flag : VALUE_FLAGS)
  {
    if (std::strcmp(argv[i], flag.name) != 0)
      continue;
    ok = i + 1 < argc && argv[i + 1][0] != '\0';
    if (ok)
      options.*flag.field = argv[++i];
    return true;
  }
  return false;
}

// --select may be given several times; each adds one name.
bool ParseSelectFlag(int argc, char** argv, int& i, Options& options, bool& ok)
{
  if (std::strcmp(argv[i], "--select") != 0)
    return false;
  ok = i + 1 < argc && argv[i + 1][0] != '\0';
  if (ok)
    options.selectNames.push_back(argv[++i]);
  return true;
}

bool ParseSwitchFlag(const char* argument, Options& options)
{
  for (const SwitchFlag& flag : SWITCH_FLAGS)
  {
    if (std::strcmp(argument, flag.name) == 0)
    {
      options.*flag.field = true;
      return true;
    }
  }
  return false;
}

void Report(const Options& options, const std::string& text)
{
  std::fprintf(options.errors, "c4d_headless: %s\n", text.c_str());
}

// Files the host reads or writes must be regular files: a directory is refused, and a FIFO or
// a device would block the host in its open call. A path that does not exist passes (a save
// target or preferences file is made; a missing input fails where it is read).
struct FileArgument
{
  const char* flag;
  std::string Options::*field;
};
constexpr FileArgument FILE_ARGUMENTS[] = {
    {"--script", &Options::scriptFile}, {"--prefs", &Options::preferences}, {"--open", &Options::openFile},
    {"--import", &Options::importFile}, {"--save", &Options::saveFile},
};

// The first file argument that names something other than a regular file, or null.
const FileArgument* NonRegularFileArgument(const Options& options)
{
  for (const FileArgument& argument : FILE_ARGUMENTS)
  {
    const std::string& path = options.*argument.field;
    if (path.empty())
      continue;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
      continue;
    if (error || status.type() != std::filesystem::file_type::regular)
      return &argument;
  }
  return nullptr;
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
  if (!options.progress)
    return;
  for (const host::StatusEvent& event : host::StatusEvents())
  {
    if (event.kind == host::StatusEvent::Text && !event.text.empty())
      Report(options, "status: " + event.text);
  }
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

// Everything between the start of the plug-in and its end.
int RunWithPlugin(const Options& options, const Script& script)
{
  SetHostFolders(options);
  SetUpdateServer(options);
  const std::string pluginPath = PluginPathOf(options);
  if (!host::LoadPlugin(pluginPath))
  {
    Report(options, "cannot start the plug-in " + pluginPath);
    return kExitFailed;
  }
  // As the application does after starting its plug-ins.
  host::BuildMenus();

  int exitCode = RunActions(options, script) ? kExitOk : kExitFailed;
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

void PrintUsage(std::FILE* stream)
{
  std::fprintf(stream,
               "usage: c4d_headless [--prefs FILE] [--plugin PATH] [--open FILE.json] [--import FILE]\n"
               "                    [--load FILE] [--merge FILE]\n"
               "                    [--script FILE] [--select NAME]... [--clean] [--sort] [--undo]\n"
               "                    [--tree] [--menu] [--save FILE.json] [--progress] [--temp DIR]\n"
               "                    [--check-update] [--update-server URL]\n"
               "                    [--check-leaks] [--fail-alloc K | --fail-alloc-once K]\n"
               "  --prefs FILE     world containers of plug-ins, loaded at start and saved at the end\n"
               "  --plugin PATH    the plug-in library (default %s)\n"
               "  --open FILE      make a document saved with --save the active document\n"
               "  --import FILE    run the import command, its file dialog answered with FILE\n"
               "  --load FILE      open FILE through the File menu\n"
               "  --merge FILE     merge FILE into the active document through the File menu\n"
               "  --script FILE    answers for message boxes, file dialogs and dialogs (JSON, see README)\n"
               "  --select NAME    select the first object of that name (repeatable)\n"
               "  --clean          run the clean command on the active document\n"
               "  --sort           run the sort command on the active document (after --clean)\n"
               "  --undo           undo the last undo group of the active document\n"
               "  --check-update   run the plug-in's update command (after --undo)\n"
               "  --tree           print the object tree of the active document at the end\n"
               "  --menu           print the host's main menu at the end\n"
               "  --save FILE      save the active document in the host's JSON file format\n"
               "  --progress       print the status bar texts of the run on standard error\n"
               "  --temp DIR       the host's temporary folder (default: the system's)\n"
               "  --update-server URL  the server of the plug-in's update check (default: its setting)\n"
               "  --check-leaks    report host blocks left at the end (exit 3)\n"
               "  --fail-alloc K   the host allocator fails after K allocations of the actions\n"
               "  --fail-alloc-once K  only the allocation after K of the actions fails\n",
               DefaultPluginPath().c_str());
}

bool ParseArguments(int argc, char** argv, Options& options)
{
  for (int i = 1; i < argc; ++i)
  {
    bool ok = true;
    if (ParseValueFlag(argc, argv, i, options, ok) || ParseSelectFlag(argc, argv, i, options, ok) ||
        ParseFailFlag(argc, argv, i, options, ok))
    {
      if (!ok)
        return false;
      continue;
    }
    if (!ParseSwitchFlag(argv[i], options))
      return false;
  }
  return true;
}

int Run(const Options& options)
{
  if (const FileArgument* refused = NonRegularFileArgument(options))
  {
    Report(options, std::string(refused->flag) + " " + options.*refused->field + " is not a regular file");
    return std::strcmp(refused->flag, "--script") == 0 ? kExitBadUsage : kExitFailed;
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
  if (!options.preferences.empty() && !host::LoadPreferences(options.preferences))
  {
    Report(options, "cannot read preferences " + options.preferences);
    host::EchoConsoleTo(nullptr);
    return kExitFailed;
  }

  int exitCode = RunWithPlugin(options, script);
  CloseAllDocuments();
  host::EndPlugins();

  if (!options.preferences.empty() && !host::SavePreferences(options.preferences))
  {
    Report(options, "cannot write preferences " + options.preferences);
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
  if (!ParseArguments(argc, argv, options))
  {
    PrintUsage(stderr);
    return kExitBadUsage;
  }
  return Run(options);
}
}  // namespace headless
