// The headless host: starts the host stand-in and the plug-in the way the application does
// and runs what it is asked, printing the console. A library, so end-to-end tests run it in
// their own process; the program c4d_headless is a thin main around it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace headless
{
enum ExitCode : int
{
  kExitOk = 0,
  kExitFailed = 1,    // an action failed (open, import, load, merge, select, clean, sort, undo,
                      // check-update), a file or folder given is refused, the host could not start,
                      // read or write the preferences or save, or a write to standard output failed;
                      // a run whose actions fail never replaces the --save target
  kExitBadUsage = 2,  // unknown, incomplete, repeated or conflicting arguments (--save and --prefs
                      // naming one file, --save naming a file the run reads), or a script whose
                      // content is wrong
                      // (also a step a dialog refused, which stops the run, or one no dialog took)
  kExitLeaks = 3,     // --check-leaks: host blocks were left when the host ended
};

struct Options
{
  std::string preferences;  // --prefs FILE: world containers, loaded at start, saved at the end
  std::string pluginPath;   // --plugin PATH: the plug-in library (DefaultPluginPath() when empty)
  std::string openFile;     // --open FILE.json: a document saved with --save becomes the active one
  std::string importFile;   // --import FILE: runs the visible import command on this file
  std::string loadFile;     // --load FILE: opens the file through the File menu (a new document)
  std::string mergeFile;    // --merge FILE: merges the file into the active document through the File menu
  std::vector<std::string> selectNames;  // --select NAME (repeatable): selects the first object of the name
  bool clean = false;       // --clean: runs the clean command on the active document
  bool sort = false;        // --sort: runs the sort command on the active document, after --clean
  bool undo = false;        // --undo: undoes the last undo group of the active document
  bool checkUpdate = false; // --check-update: runs the plug-in's update command
  std::string scriptFile;   // --script FILE: answers for message boxes and file dialogs
  bool printTree = false;   // --tree: the object tree of the active document at the end
  bool printMenu = false;   // --menu: the host's main menu at the end
  std::string saveFile;     // --save FILE.json: the active document in the host's file format
  bool progress = false;    // --progress: the status bar's text and percentage as they change, on the error stream
  bool checkLeaks = false;  // --check-leaks: host blocks left at the end are an error
  long long failAllocation = -1;  // --fail-alloc K: allocations of the actions fail after K successes
  bool failOnce = false;          // --fail-alloc-once K: only the allocation after K successes fails
  std::string tempFolder;   // --temp DIR: where the host makes its temporary folder (the system's when empty)
  std::string updateServer;  // --update-server URL: the server the plug-in's update check asks

  std::FILE* output = stdout;  // the console and the tree
  std::FILE* errors = stderr;  // the host program's own messages, boxes shown, progress
};

// The plug-in library the host loads when no --plugin is given.
std::string DefaultPluginPath();

// What the command line asks for: a run with the options, the usage, the versions, or
// nothing because an argument is wrong (refusal names it).
struct CommandLine
{
  enum class Action
  {
    Run,
    Help,
    Version,
    Refuse,
  };
  Action action = Action::Run;
  std::string refusal;
};
// Fills options from the command line.
CommandLine ParseArguments(int argc, char** argv, Options& options);
void PrintUsage(std::FILE* stream);
// The host stand-in's interface version and the version of the plug-in built with it.
void PrintVersion(std::FILE* stream);

// Runs the host with these options; returns the exit code. The document is saved only when
// every action went through and the script was used as written. Output that options.output
// could not take ends the run with one line and kExitFailed (kExitBadUsage stays); the save is
// made all the same.
int Run(const Options& options);
// Parses the command line and runs: --help and --version print on standard output and answer
// kExitOk (kExitFailed, with one line on standard error, when standard output cannot take the
// text); a wrong argument is named on standard error and answers kExitBadUsage.
int Run(int argc, char** argv);
}  // namespace headless
