// The headless host's command line: options with a value and switches (each at most once,
// --select as often as wanted), --help, -h and --version (which answer whatever else is given).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "c4d.h"
#include "headless.h"

namespace headless
{
namespace
{
// An option that takes the next argument as its value, bound through a pointer to member to the
// string field of Options it sets. The name is compared exactly, so a "--name=value" form is not
// read.
struct ValueFlag
{
  const char* name;
  std::string Options::*field;
};
// Each option here is accepted at most once. A name found here never reaches the later readers,
// because ReadOne stops at the first reader that claims the argument.
constexpr ValueFlag VALUE_FLAGS[] = {
    {"--prefs", &Options::preferences}, {"--plugin", &Options::pluginPath},
    {"--open", &Options::openFile},     {"--import", &Options::importFile},
    {"--load", &Options::loadFile},     {"--merge", &Options::mergeFile},
    {"--script", &Options::scriptFile}, {"--save", &Options::saveFile},
    {"--temp", &Options::tempFolder},   {"--update-server", &Options::updateServer},
};

// A switch takes no value. Reading it sets its bool field of Options to true, and nothing on the
// command line sets one back to false.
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

// Wraps an argument in single quotes for the refusal texts, e.g. unknown option '--x'.
std::string Quoted(const std::string& text)
{
  return "'" + text + "'";
}

// Reads the arguments one after the other; the first wrong one ends the reading.
class ArgumentReader
{
public:
  ArgumentReader(int argc, char** argv, Options& options) : argc_(argc), argv_(argv), options_(options) {}

  // The text answer is decided before any option is read, so "--bogus --help" gives Help rather
  // than a refusal. The loop stops as soon as Refuse turns the action away from Run, so
  // result_.refusal holds the first problem only.
  CommandLine Read()
  {
    result_.action = AskedForText();
    // TakeValue moves index_ onto the value it consumes, and this loop's increment then steps past
    // it. With "--save out.json --tree", index 1 is read, TakeValue moves to 2, and reading goes
    // on at 3.
    for (index_ = 1; index_ < argc_ && result_.action == CommandLine::Action::Run; ++index_)
      ReadOne(argv_[index_]);
    return result_;
  }

private:
  // --help, -h or --version anywhere on the command line answers with its text, whatever the
  // other arguments are (they are not read); --help wins over --version.
  CommandLine::Action AskedForText() const
  {
    // Version is only remembered while the scan goes on, so a later help option still wins:
    // "--version -h" gives Help.
    CommandLine::Action asked = CommandLine::Action::Run;
    for (int index = 1; index < argc_; ++index)
    {
      const std::string argument = argv_[index];
      if (argument == "--help" || argument == "-h")
        return CommandLine::Action::Help;
      if (argument == "--version")
        asked = CommandLine::Action::Version;
    }
    return asked;
  }

  // Each reader returns true once it claims the argument, even when it refused it, so no second
  // message replaces the first. An argument no reader claims is told apart by its leading dash:
  // "-x" is an unknown option, while "x" is an unexpected argument.
  void ReadOne(const std::string& argument)
  {
    if (ReadValueFlag(argument) || ReadSelect(argument) || ReadFailFlag(argument) || ReadSwitch(argument))
      return;
    else if (argument.starts_with("-"))
      Refuse("unknown option " + Quoted(argument));
    else
      Refuse("unexpected argument " + Quoted(argument));
  }

  void Refuse(std::string refusal)
  {
    result_.action = CommandLine::Action::Refuse;
    result_.refusal = std::move(refusal);
  }

  // The value after the option; an empty word or another option ("--...") is no value, so a
  // forgotten value is not silently replaced by the next option.
  const char* TakeValue(const std::string& option)
  {
    const char* next = index_ + 1 < argc_ ? argv_[index_ + 1] : nullptr;
    // Only a leading "--" marks another option, so "--save -out" takes "-out" as its value. An
    // empty word is refused as well.
    if (!next || next[0] == '\0' || std::strncmp(next, "--", 2) == 0)
    {
      Refuse("option " + Quoted(option) + " needs a value");
      return nullptr;
    }
    // Advancing index_ here keeps the value from being read again as an argument of its own.
    return argv_[++index_];
  }

  // False (refused) when the option was given before.
  bool FirstTime(const std::string& option)
  {
    // The insert's second member tells whether the spelling was new. The set records each option
    // once, on first sight.
    if (given_.insert(option).second)
      return true;
    Refuse("option " + Quoted(option) + " is given more than once");
    return false;
  }

  bool ReadValueFlag(const std::string& argument)
  {
    for (const ValueFlag& flag : VALUE_FLAGS)
    {
      if (argument != flag.name)
        continue;
      // A repeated option is still claimed (true), so ReadOne does not report it again as unknown.
      if (!FirstTime(argument))
        return true;
      // When the value is missing, TakeValue has already refused and the field keeps its earlier
      // contents.
      if (const char* value = TakeValue(argument))
        options_.*flag.field = value;
      return true;
    }
    return false;
  }

  // --select may be given several times; each adds one name.
  bool ReadSelect(const std::string& argument)
  {
    if (argument != "--select")
      return false;
    if (const char* value = TakeValue(argument))
      options_.selectNames.push_back(value);
    return true;
  }

  // --fail-alloc K and --fail-alloc-once K (only one of them): K is a count of successful
  // allocations, 0 or more.
  bool ReadFailFlag(const std::string& argument)
  {
    // Any argument other than the two spellings returns false before given_ is touched.
    const bool once = argument == "--fail-alloc-once";
    if (!once && argument != "--fail-alloc")
      return false;
    const std::string other = once ? "--fail-alloc" : "--fail-alloc-once";
    // The pair is exclusive: whichever of the two comes second is refused. "--fail-alloc 3
    // --fail-alloc-once 5" is refused at --fail-alloc-once.
    if (given_.count(other) != 0)
    {
      Refuse("option " + Quoted(argument) + " cannot be combined with " + Quoted(other));
      return true;
    }
    if (!FirstTime(argument))
      return true;
    const char* text = TakeValue(argument);
    if (!text)
      return true;
    char* end = nullptr;
    // errno is cleared so that a later ERANGE can only come from this strtoll.
    errno = 0;
    const long long count = std::strtoll(text, &end, 10);
    // strtoll alone would accept leading spaces, a sign and trailing text. The test on the first
    // character refuses "-1", "+3" and " 3", *end refuses "3x", and ERANGE refuses counts beyond
    // long long. "007" passes as 7.
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE)
    {
      Refuse("option " + Quoted(argument) + " needs a count (0 or more), not " + Quoted(text));
      return true;
    }
    options_.failAllocation = count;
    // failOnce records which spelling was used; the exclusion above lets only one of them reach
    // here in a run.
    options_.failOnce = once;
    return true;
  }

  // A repeated switch is claimed and refused, not ignored; its bool is set only on first sight.
  bool ReadSwitch(const std::string& argument)
  {
    for (const SwitchFlag& flag : SWITCH_FLAGS)
    {
      if (argument == flag.name)
      {
        if (FirstTime(argument))
          options_.*flag.field = true;
        return true;
      }
    }
    return false;
  }

  // argv is read and never changed. options_ is the caller's Options, filled in place, while
  // result_ carries only the action and a refusal.
  int argc_;
  char** argv_;
  Options& options_;
  // Starts past argv[0], the program name; Read sets it again before its loop.
  int index_ = 1;
  CommandLine result_;
  // Spellings of the options already seen. --select never enters this set, so it may repeat.
  std::set<std::string> given_;
};
}  // namespace

// Fields read before a refusal keep their values in the caller's Options, which the caller gets
// together with the refusal.
CommandLine ParseArguments(int argc, char** argv, Options& options)
{
  return ArgumentReader(argc, argv, options).Read();
}

// Only the default plug-in path, from DefaultPluginPath(), fills a placeholder; the rest of the
// text is fixed.
void PrintUsage(std::FILE* stream)
{
  std::fprintf(stream,
               "usage: c4d_headless [--prefs FILE] [--plugin PATH] [--open FILE.json] [--import FILE]\n"
               "                    [--load FILE] [--merge FILE]\n"
               "                    [--script FILE] [--select NAME]... [--clean] [--sort] [--undo]\n"
               "                    [--tree] [--menu] [--save FILE.json] [--progress] [--temp DIR]\n"
               "                    [--check-update] [--update-server URL]\n"
               "                    [--check-leaks] [--fail-alloc K | --fail-alloc-once K]\n"
               "       c4d_headless --help | -h | --version\n"
               "  --prefs FILE     world containers of plug-ins, loaded at start and saved at the end when changed\n"
               "  --plugin PATH    the plug-in library (default %s)\n"
               "  --open FILE      make a document saved with --save the active document\n"
               "  --import FILE    run the import command, its file dialog answered with FILE\n"
               "  --load FILE      open FILE through the File menu\n"
               "  --merge FILE     merge FILE into the active document through the File menu\n"
               "  --script FILE    answers for message boxes, file dialogs and dialogs (JSON, see\n"
               "                   docs/headless-host.md)\n"
               "  --select NAME    select the first object of that name (repeatable)\n"
               "  --clean          run the clean command on the active document\n"
               "  --sort           run the sort command on the active document (after --clean)\n"
               "  --undo           undo the last undo group of the active document\n"
               "  --check-update   run the plug-in's update command (after --undo)\n"
               "  --tree           print the object tree of the active document at the end\n"
               "  --menu           print the host's main menu at the end\n"
               "  --save FILE      save the active document in the host's JSON file format\n"
               "                   (over a regular file or none; never the --prefs file nor a file the run\n"
               "                   reads: the --import, --load or --merge scene, the --script, the plug-in)\n"
               "  --progress       show the status bar's text and percentage on standard error as they change\n"
               "  --temp DIR       where the host makes its own temporary folder (default: TMPDIR, else /tmp)\n"
               "  --update-server URL  the server of the plug-in's update check, kept in the --prefs file\n"
               "                   (default: the one kept there, else the build's)\n"
               "  --check-leaks    report host blocks left at the end (exit 3)\n"
               "  --fail-alloc K   the host allocator fails after K allocations of the actions\n"
               "  --fail-alloc-once K  only the allocation after K of the actions fails\n"
               "  --help, -h       print this text\n"
               "  --version        print the versions of the host stand-in and of the plug-in\n"
               "--help, -h or --version anywhere on the command line prints its text and exits with 0;\n"
               "the other arguments are not read (--help wins over --version).\n"
               "Every option and switch except --select is given at most once. Exit codes: 0 done,\n"
               "1 an action, a file or standard output failed, 2 wrong arguments or script, 3 host blocks\n"
               "left (--check-leaks).\n"
               "An action, script or save that fails never replaces the --save target: it stays as it was.\n"
               "The --prefs file is read at the start and written back when the host ends if the run\n"
               "changed it, failed runs included (preset changes made in a dialog are kept). It is not\n"
               "written when nothing in it changed, when it could not be read, when the run ended before\n"
               "reading it (a file or folder refused, wrong arguments or script), nor when the file changed\n"
               "since this run read it (another run wrote it): then it stays as it is and the run ends with 1.\n",
               DefaultPluginPath().c_str());
}

// Prints the plug-in interface version number and the plug-in version string, both taken from
// build constants.
void PrintVersion(std::FILE* stream)
{
  std::fprintf(stream,
               "c4d_headless: host stand-in for Cinema 4D R26, plug-in interface version %d\n"
               "VARKO_import_r26 %s (the plug-in built with this host)\n",
               int(C4D_API_VERSION), VARKO_PLUGIN_VERSION);
}
}  // namespace headless
