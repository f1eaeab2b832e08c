// The headless host as a user meets it: every file and folder it is given is checked before
// anything runs (a missing, unreadable, FIFO or folder argument is refused at once with one
// line naming the path and the reason, never blocking in an open call), the command line
// follows the usual conventions, --progress shows the status bar while the work runs,
// preferences reached through a symbolic link update the file it points to and keep the keys
// the host does not know, --save and --prefs never name one file, an output replaces only a
// regular file (also when its target changed while the run went on), host blocks left at the
// end are reported, and injected allocation failures end the import with its message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless.h"
#include "headless_output.h"
#include "program_run.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "loopback_http_server.h"
#include "unprivileged.h"
#include "varko_writer.h"


namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";

struct RunResult
{
  int exitCode = -1;
  std::string output;  // the console, the tree (with merged streams: everything)
  std::string errors;  // the host program's own messages
};

class HeadlessFilesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("folder"));
    fs::create_symlink(Path("loop"), Path("loop"));
    vf::SampleSize size;
    size.elements = 2;
    size.polysPerElement = 2;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Path("scene.VARKO")));
  }

  void TearDown() override
  {
    // Folders a test locked are opened again, so the temporary folder can be removed.
    for (const char* locked : {"locked", "readonly"})
    {
      std::error_code ignored;
      fs::permissions(Path(locked), fs::perms::owner_all, ignored);
    }
    host::Reset();
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // The plug-in library where an unprivileged user reaches it: the build folder may lie where
  // only root can go, so a copy in the test folder, which is opened to everyone. The checks
  // refuse the file under test before the plug-in would be loaded.
  std::string ReachablePlugin() const
  {
    if (::geteuid() != 0)
      return PLUGIN;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(PLUGIN, Path("plugin.so"), fs::copy_options::overwrite_existing);
    return Path("plugin.so");
  }

  headless::Options BaseOptions() const
  {
    headless::Options options;
    options.pluginPath = PLUGIN;
    options.checkLeaks = true;
    return options;
  }

  // Runs the host in this process; answers the exit code and what it wrote on each stream.
  // Unprivileged, a process that runs as root runs the host in a child under an unprivileged
  // user id (see unprivileged.h).
  RunResult Run(headless::Options options, bool unprivileged = false) const
  {
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    options.output = output;
    options.errors = errors;
    host::Reset();
    RunResult result;
    if (unprivileged && ::geteuid() == 0)
      result.exitCode = RunUnprivileged([&options] { return headless::Run(options); });
    else
      result.exitCode = headless::Run(options);
    result.output = ReadAll(output);
    result.errors = ReadAll(errors);
    std::fclose(output);
    std::fclose(errors);
    return result;
  }

  // Runs the program c4d_headless as a user does, its standard output and error into files;
  // with mergeStreams both go into one file, in the order they were written. It starts in the
  // working folder when one is given.
  RunResult RunProgram(const std::vector<std::string>& arguments, bool mergeStreams = false,
                       const std::string& workingFolder = std::string()) const
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string errorFile = mergeStreams ? std::string() : Path("stderr.txt");
    const ProgramRun run = ::RunProgram(std::move(words), Path("stdout.txt"), errorFile, workingFolder);
    return RunResult{run.exitCode, run.output, run.errors};
  }

  TempFolder temp_{"varko_headless"};
  fs::path folder_;
};

// ---- Every file and folder given is checked before anything runs ----

enum class Form
{
  Missing,     // nothing there (for an output or preferences: in a folder that does not exist)
  Unreadable,  // by its permissions (an output: its folder takes no new files)
  Fifo,
  Folder,      // a folder (for --temp: a regular file)
  LinkLoop,    // a symbolic link to itself: unreadable for everyone, root included
  NewFile,     // a file that does not exist yet, in a folder that does
};

struct FileRow
{
  const char* option;
  Form form;
  const char* verb;    // "" when the run goes ahead
  const char* reason;
};

std::string FormName(Form form)
{
  switch (form)
  {
    case Form::Missing: return "Missing";
    case Form::Unreadable: return "Unreadable";
    case Form::Fifo: return "Fifo";
    case Form::Folder: return "Folder";
    case Form::LinkLoop: return "LinkLoop";
    case Form::NewFile: return "NewFile";
  }
  return "";
}

void PrintTo(const FileRow& row, std::ostream* stream)
{
  *stream << row.option << " " << FormName(row.form);
}

constexpr const char* READ = "cannot read ";
constexpr const char* WRITE = "cannot write ";
constexpr const char* TEMP = "cannot use the temporary folder ";
constexpr const char* READ_PREFS = "cannot read preferences ";
constexpr const char* WRITE_PREFS = "cannot write preferences ";
constexpr const char* NO_ENTRY = "No such file or directory";
constexpr const char* DENIED = "Permission denied";
constexpr const char* IS_FIFO = "Is a FIFO";
constexpr const char* IS_FOLDER = "Is a directory";
constexpr const char* NOT_FOLDER = "Not a directory";
constexpr const char* LOOP = "Too many levels of symbolic links";
// "{}" stands for the folder of the path.
constexpr const char* FOLDER_DENIED = "its folder {} takes no new files: Permission denied";

const FileRow FILE_ROWS[] = {
    {"--import", Form::Missing, READ, NO_ENTRY},     {"--import", Form::Unreadable, READ, DENIED},
    {"--import", Form::Fifo, READ, IS_FIFO},          {"--import", Form::Folder, READ, IS_FOLDER},
    {"--import", Form::LinkLoop, READ, LOOP},         {"--load", Form::Missing, READ, NO_ENTRY},
    {"--load", Form::Unreadable, READ, DENIED},       {"--load", Form::Fifo, READ, IS_FIFO},
    {"--load", Form::Folder, READ, IS_FOLDER},        {"--load", Form::LinkLoop, READ, LOOP},
    {"--merge", Form::Missing, READ, NO_ENTRY},       {"--merge", Form::Unreadable, READ, DENIED},
    {"--merge", Form::Fifo, READ, IS_FIFO},           {"--merge", Form::Folder, READ, IS_FOLDER},
    {"--merge", Form::LinkLoop, READ, LOOP},          {"--open", Form::Missing, READ, NO_ENTRY},
    {"--open", Form::Unreadable, READ, DENIED},       {"--open", Form::Fifo, READ, IS_FIFO},
    {"--open", Form::Folder, READ, IS_FOLDER},        {"--open", Form::LinkLoop, READ, LOOP},
    {"--script", Form::Missing, READ, NO_ENTRY},      {"--script", Form::Unreadable, READ, DENIED},
    {"--script", Form::Fifo, READ, IS_FIFO},          {"--script", Form::Folder, READ, IS_FOLDER},
    {"--script", Form::LinkLoop, READ, LOOP},         {"--plugin", Form::Missing, READ, NO_ENTRY},
    {"--plugin", Form::Unreadable, READ, DENIED},     {"--plugin", Form::Fifo, READ, IS_FIFO},
    {"--plugin", Form::Folder, READ, IS_FOLDER},      {"--plugin", Form::LinkLoop, READ, LOOP},
    {"--prefs", Form::Missing, WRITE_PREFS, NO_ENTRY}, {"--prefs", Form::Unreadable, READ_PREFS, DENIED},
    {"--prefs", Form::Fifo, READ_PREFS, IS_FIFO},      {"--prefs", Form::Folder, READ_PREFS, IS_FOLDER},
    {"--prefs", Form::LinkLoop, READ_PREFS, LOOP},     {"--prefs", Form::NewFile, "", ""},
    {"--save", Form::Missing, WRITE, NO_ENTRY},       {"--save", Form::Unreadable, WRITE, FOLDER_DENIED},
    {"--save", Form::Fifo, WRITE, IS_FIFO},           {"--save", Form::Folder, WRITE, IS_FOLDER},
    {"--save", Form::LinkLoop, WRITE, LOOP},          {"--save", Form::NewFile, "", ""},
    {"--temp", Form::Missing, TEMP, NO_ENTRY},        {"--temp", Form::Unreadable, TEMP, DENIED},
    {"--temp", Form::Fifo, TEMP, NOT_FOLDER},         {"--temp", Form::Folder, TEMP, NOT_FOLDER},
    {"--temp", Form::LinkLoop, TEMP, LOOP},
};

class RefusedFileTest : public HeadlessFilesTest, public ::testing::WithParamInterface<FileRow>
{
protected:
  // The path of the form for the option, made ready in the test folder.
  std::string Prepare(const FileRow& row)
  {
    const std::string option = row.option;
    const bool output = option == "--save" || option == "--prefs";
    const bool folder = option == "--temp";
    switch (row.form)
    {
      case Form::Missing:
        return output ? Path("no-such-folder/file.json") : Path(folder ? "no-such-folder" : "missing");
      case Form::Unreadable:
        if (option == "--save")
        {
          // Everyone may look into it; nobody may add a file to it.
          fs::create_directory(Path("readonly"));
          fs::permissions(Path("readonly"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
          return Path("readonly/file.json");
        }
        if (folder)
        {
          fs::create_directory(Path("locked"));
          fs::permissions(Path("locked"), fs::perms::none);
          return Path("locked");
        }
        std::ofstream(Path("unreadable")) << "{}";
        fs::permissions(Path("unreadable"), fs::perms::none);
        return Path("unreadable");
      case Form::Fifo: return Path("fifo");
      case Form::Folder: return Path(folder ? "scene.VARKO" : "folder");
      case Form::LinkLoop: return Path("loop");
      case Form::NewFile: return Path("new.json");
    }
    return "";
  }
};

TEST_P(RefusedFileTest, IsRefusedWithItsPathAndReasonBeforeAnythingRuns)
{
  const FileRow& row = GetParam();
  const std::string path = Prepare(row);
  std::vector<std::string> words = {"c4d_headless", "--check-leaks", row.option, path};
  if (std::string(row.option) != "--plugin")
    words.insert(words.end(), {"--plugin", row.form == Form::Unreadable ? ReachablePlugin() : PLUGIN});
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  headless::Options options;
  ASSERT_EQ(headless::ParseArguments(int(argv.size()), argv.data(), options).action,
            headless::CommandLine::Action::Run);

  const RunResult result = Run(options, row.form == Form::Unreadable);
  if (row.verb[0] == '\0')
  {
    EXPECT_EQ(result.exitCode, headless::kExitOk) << result.errors;
    EXPECT_TRUE(fs::is_regular_file(path));
    return;
  }
  std::string reason = row.reason;
  if (const size_t folder = reason.find("{}"); folder != std::string::npos)
    reason.replace(folder, 2, fs::path(path).parent_path().string());
  EXPECT_EQ(result.exitCode, headless::kExitFailed);
  EXPECT_EQ(result.errors, "c4d_headless: " + std::string(row.verb) + path + ": " + reason + "\n");
  EXPECT_EQ(result.output, "") << "the plug-in was started";
}

INSTANTIATE_TEST_SUITE_P(EveryOptionAndForm, RefusedFileTest, ::testing::ValuesIn(FILE_ROWS),
                         [](const ::testing::TestParamInfo<FileRow>& info) {
                           std::string name = info.param.option + 2;  // without "--"
                           return name + "_" + FormName(info.param.form);
                         });

// The host stand-in's file object and its File menu refuse a FIFO themselves, so no caller
// can block on one.
TEST_F(HeadlessFilesTest, TheHostsFileObjectAndFileMenuRefuseAFifo)
{
  BaseFile* file = BaseFile::Alloc();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Open(Filename(Path("fifo").c_str()), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  EXPECT_EQ(file->GetError(), FILEERROR::OPEN);
  BaseFile::Free(file);
  EXPECT_EQ(host::OpenSceneFile(Path("fifo"), false), FILEERROR::OPEN);
  EXPECT_EQ(host::OpenSceneFile(Path("fifo"), true), FILEERROR::OPEN);
}

// ---- Command-line conventions ----

TEST_F(HeadlessFilesTest, ArgumentsFollowTheCommandLineConventions)
{
  struct Case
  {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // the start of standard output
    std::string errors;  // all of standard error
  };
  const std::string missing = Path("missing.VARKO");
  const Case cases[] = {
      {{"--help"}, headless::kExitOk, "usage: c4d_headless ", ""},
      {{"-h"}, headless::kExitOk, "usage: c4d_headless ", ""},
      {{"--tree", "--help"}, headless::kExitOk, "usage: c4d_headless ", ""},
      {{"--version"}, headless::kExitOk,
       "c4d_headless: host stand-in for Cinema 4D R26, plug-in interface version 26000\nVARKO_import_r26 ", ""},
      {{"--frob"}, headless::kExitBadUsage, "", "c4d_headless: unknown option '--frob' (see --help)\n"},
      {{"-x"}, headless::kExitBadUsage, "", "c4d_headless: unknown option '-x' (see --help)\n"},
      {{"scene.VARKO"}, headless::kExitBadUsage, "", "c4d_headless: unexpected argument 'scene.VARKO' (see --help)\n"},
      {{"--import"}, headless::kExitBadUsage, "", "c4d_headless: option '--import' needs a value (see --help)\n"},
      {{"--save", ""}, headless::kExitBadUsage, "", "c4d_headless: option '--save' needs a value (see --help)\n"},
      {{"--import", "--tree"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--import' needs a value (see --help)\n"},
      {{"--import", "a", "--import", "b"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--import' is given more than once (see --help)\n"},
      {{"--prefs", "a", "--tree", "--prefs", "a"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--prefs' is given more than once (see --help)\n"},
      {{"--tree", "--tree"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--tree' is given more than once (see --help)\n"},
      {{"--fail-alloc", "1", "--fail-alloc-once", "2"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--fail-alloc-once' cannot be combined with '--fail-alloc' (see --help)\n"},
      {{"--fail-alloc", "-1"}, headless::kExitBadUsage, "",
       "c4d_headless: option '--fail-alloc' needs a count (0 or more), not '-1' (see --help)\n"},
      // --select is repeatable: the arguments are taken and the run stops at the missing scene.
      {{"--select", "A", "--select", "B", "--import", missing}, headless::kExitFailed, "",
       "c4d_headless: cannot read " + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const RunResult result = RunProgram(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output;
    if (c.output.empty())
    {
      EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(result.errors, c.errors);
  }
}

// A switch given twice is refused as a repeated option is, wherever the second one stands.
TEST_F(HeadlessFilesTest, EverySwitchGivenTwiceIsRefusedLikeARepeatedOption)
{
  for (const std::string name :
       {"--clean", "--sort", "--undo", "--check-update", "--tree", "--menu", "--progress", "--check-leaks"})
  {
    SCOPED_TRACE(name);
    std::vector<std::string> words = {"c4d_headless", name, "--import", "scene.VARKO", name, "--save", "out.json"};
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    headless::Options options;
    const headless::CommandLine commandLine = headless::ParseArguments(int(argv.size()), argv.data(), options);
    EXPECT_EQ(commandLine.action, headless::CommandLine::Action::Refuse);
    EXPECT_EQ(commandLine.refusal, "option '" + name + "' is given more than once");
  }
}

// A --plugin path without a folder names the file in the current folder, as every other file
// option does (the loader would search the library path for a bare name), and the plug-in still
// learns its folder by its full path: it finds the material library beside it.
TEST_F(HeadlessFilesTest, APlugInNamedWithoutAFolderIsTheFileInTheCurrentFolder)
{
  vf::SampleSize size;
  size.materialLevel = 3;
  ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Path("level3.VARKO")));
  const std::string saved = Path("saved.json");
  const RunResult result = RunProgram({"--plugin", "VARKO_import_r26.so", "--import", Path("level3.VARKO"), "--temp",
                                       folder_.string(), "--save", saved, "--check-leaks"},
                                      false, VARKO_PLUGIN_DIR);
  EXPECT_EQ(result.exitCode, headless::kExitOk) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find("\nCreateMaterialFile: success\n"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::is_regular_file(saved));
}

// The plug-in version --version names is the one the plug-in prints in its banner.
TEST_F(HeadlessFilesTest, VersionNamesThePluginVersionItsBannerShows)
{
  const RunResult version = RunProgram({"--version"});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(version.output, match, std::regex("\nVARKO_import_r26 ([0-9.]+) ")));
  const RunResult started = RunProgram({"--plugin", PLUGIN, "--temp", folder_.string()});
  ASSERT_EQ(started.exitCode, headless::kExitOk) << started.errors;
  EXPECT_NE(started.output.find("! Varko importer for Cinema4D v" + match[1].str() + "\n"), std::string::npos)
      << started.output;
}

// ---- Script values are checked against the gadget's kind before anything runs ----

TEST_F(HeadlessFilesTest, ScriptValuesOfAnotherKindThanTheGadgetsAreRefusedBeforeTheImport)
{
  struct Case
  {
    std::string step;  // one dialog step
    std::string message;  // the end of the refusal; empty: the script is taken
  };
  const Case cases[] = {
      {R"({"dialog": "options", "set": 12101, "value": "yes"})", "a check box takes true or false"},
      {R"({"dialog": "options", "set": 12101, "value": 1})", "a check box takes true or false"},
      {R"({"dialog": "options", "set": 11304, "value": false})",
       "a radio button takes true (another one of its group is chosen to switch it off)"},
      {R"({"dialog": "options", "set": 11304, "value": 1})",
       "a radio button takes true (another one of its group is chosen to switch it off)"},
      {R"({"dialog": "options", "set": 12405, "value": "wide"})", "a number field takes a number"},
      {R"({"dialog": "options", "set": 12405, "value": true})", "a number field takes a number"},
      {R"({"dialog": "options", "set": 12112, "value": 5})", "a text field takes a text"},
      {R"({"dialog": "options", "set": 12205, "value": false})", "a text field takes a text"},
      {R"({"dialog": "options", "set": 12409, "value": "3"})", "a combo or popup button takes the id of a line"},
      {R"({"dialog": "options", "set": 12409, "value": 2.5})", "a combo or popup button takes the id of a line"},
      {R"({"dialog": "instances", "set": 20004, "value": true})", "a combo or popup button takes the id of a line"},
      {R"({"dialog": "options", "set": 12101, "value": false})", ""},
      {R"({"dialog": "options", "set": 11304, "value": true})", ""},
      {R"({"dialog": "options", "set": 12405, "value": "2.5"})", ""},
      {R"({"dialog": "options", "set": 12405, "value": 3})", ""},
      {R"({"dialog": "options", "set": 12206, "value": 3})", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.step);
    const std::string script = Path("script.json");
    std::ofstream(script) << R"({"dialogs": [{"dialog": "options", "set": 12102, "value": true}, )" << c.step << "]}";
    headless::Options options = BaseOptions();
    options.importFile = Path("scene.VARKO");
    options.scriptFile = script;
    options.tempFolder = folder_.string();
    const RunResult result = Run(options);
    if (c.message.empty())
    {
      // The check lets it through and the dialog takes it.
      EXPECT_EQ(result.exitCode, headless::kExitOk) << result.errors;
      EXPECT_EQ(result.errors.find("dialog step"), std::string::npos) << result.errors;
      EXPECT_NE(result.output.find("Total Run Time:"), std::string::npos) << result.errors;
      continue;
    }
    EXPECT_EQ(result.exitCode, headless::kExitBadUsage);
    const std::string start = "c4d_headless: script " + script + ": dialog step 2: ";
    EXPECT_EQ(result.errors.substr(0, start.size()), start) << result.errors;
    EXPECT_TRUE(result.errors.ends_with(": " + c.message + "\n")) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_EQ(result.output, "") << "the import ran";
  }
}

// ---- A failed run never replaces a file ----

// Every run that fails before the save (an action that fails, a script step a dialog refused or
// that no dialog took) leaves the --save target byte for byte as it was, also when it is the
// file that failed to open, and no other file in its folder (the import's own texture folder goes
// beside the scene). The tree and the menu are still
// printed, and the failure is named by its last line: the action and its file, or the script's
// step; every other line lists a message box the plug-in showed.
TEST_F(HeadlessFilesTest, AFailedRunSavesNothingAndNamesWhatFailed)
{
  const fs::path targets = folder_ / "documents";
  fs::create_directory(targets);
  {
    BaseDocument* document = BaseDocument::Alloc();
    ASSERT_NE(document, nullptr);
    BaseObject* kept = BaseObject::Alloc(Onull);
    ASSERT_NE(kept, nullptr);
    kept->SetName(String("Kept"));
    document->InsertObject(kept, nullptr, nullptr);
    ASSERT_TRUE(host::SaveDocument(document, (targets / "document.json").string()));
    BaseDocument::Free(document);
  }
  const std::string document = (targets / "document.json").string();
  const std::string damaged = (targets / "damaged.json").string();
  std::ofstream(damaged) << "{\"objects\": [ not a document";
  const std::string junk = Path("junk.VARKO");
  std::ofstream(junk) << "this is no scene file";
  const std::string refused = Path("refused.json");
  std::ofstream(refused) << R"({"dialogs": [{"dialog": "options", "set": 11306, "value": true}]})";
  const std::string unused = Path("unused.json");
  std::ofstream(unused) << R"({"dialogs": [{"dialog": "options", "button": "ok"}, {"dialog": "options", "button": "ok"},
                                {"dialog": "rename", "value": "x"}]})";
  const std::string scene = Path("scene.VARKO");
  const std::string kept = "Onull \"Kept\"\n";

  struct Case
  {
    const char* name;
    std::string open;  // also the --save target
    std::string import;
    std::string load;
    std::string merge;
    std::string select;
    std::string script;
    bool undo;
    int exitCode;
    std::string line;        // the last line on the error stream
    const char* tree;        // the tree printed; null: not compared
  };
  const Case cases[] = {
      {"a damaged document saved onto itself", damaged, "", "", "", "", "", false, headless::kExitFailed,
       "--open " + damaged + " failed: ", ""},
      {"a failed import", document, junk, "", "", "", "", false, headless::kExitFailed, "--import " + junk + " failed",
       kept.c_str()},
      {"a failed load", document, "", junk, "", "", "", false, headless::kExitFailed, "--load " + junk + " failed",
       kept.c_str()},
      {"a failed merge", document, "", "", junk, "", "", false, headless::kExitFailed, "--merge " + junk + " failed",
       kept.c_str()},
      {"an unknown name", document, "", "", "", "Nowhere", "", false, headless::kExitFailed,
       "--select Nowhere failed: no object of that name", kept.c_str()},
      {"nothing to undo", document, "", "", "", "", "", true, headless::kExitFailed, "--undo failed: nothing to undo",
       kept.c_str()},
      {"a step a dialog refused", document, scene, "", "", "", refused, false, headless::kExitBadUsage,
       "script " + refused + ": dialog step 1: options: set 11306 = true: the gadget is disabled", kept.c_str()},
      {"steps no dialog took", document, scene, "", "", "", unused, false, headless::kExitBadUsage,
       "script " + unused + ": dialog step 2: options: ok: no dialog took this step (nor the 1 after it)", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    headless::Options options = BaseOptions();
    options.tempFolder = Path("folder");
    options.openFile = c.open;
    options.importFile = c.import;
    options.loadFile = c.load;
    options.mergeFile = c.merge;
    if (!c.select.empty())
      options.selectNames = {c.select};
    options.scriptFile = c.script;
    options.undo = c.undo;
    options.printTree = true;
    options.printMenu = true;
    options.saveFile = c.open;
    const std::string before = ReadFile(c.open);
    const std::vector<fs::path> entries = {fs::directory_iterator(targets), fs::directory_iterator()};

    const RunResult result = Run(options);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    EXPECT_EQ(ReadFile(c.open), before) << "the target was replaced";
    std::vector<fs::path> after = {fs::directory_iterator(targets), fs::directory_iterator()};
    std::sort(after.begin(), after.end());
    std::vector<fs::path> expected = entries;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "a file appeared or went";
    // The failure is the last line; the lines before it list message boxes.
    std::vector<std::string> lines;
    std::istringstream stream(result.errors);
    for (std::string line; std::getline(stream, line);)
      lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("c4d_headless: " + c.line)) << result.errors;
    if (!c.line.ends_with(": "))
    {
      EXPECT_EQ(lines.back(), "c4d_headless: " + c.line);
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with("c4d_headless: message box: ")) << lines[i];
    // The tree (of the document as the failure left it) and the menu follow the console.
    if (c.tree)
    {
      EXPECT_EQ(TreeLines(result.output), c.tree);
      EXPECT_NE(result.output.find("\n" + std::string(c.tree) + "["), std::string::npos) << result.output;
    }
    EXPECT_NE(result.output.find("\n  [Varko]"), std::string::npos) << "no menu printed";
  }
}

// The clean and the sort command answer false when they could not do all their work for lack
// of memory: the selection cannot be taken, an empty object cannot be removed, a level or the
// selected siblings cannot be sorted (each shown in an error box). The run names them as every
// failed action and saves nothing; a run that ends well saved what the run without a failure
// saved. Every allocation of the actions fails once in turn, until none is left to fail.
TEST_F(HeadlessFilesTest, ACleanOrSortThatFailsIsNamed)
{
  {
    BaseDocument* document = BaseDocument::Alloc();
    ASSERT_NE(document, nullptr);
    // Top holds c, b and a, and b holds y and x: each level has something to sort, and every
    // object is an empty null for the clean.
    BaseObject* top = BaseObject::Alloc(Onull);
    ASSERT_NE(top, nullptr);
    top->SetName(String("Top"));
    document->InsertObject(top, nullptr, nullptr);
    for (const char* name : {"a", "b", "c", "x", "y"})
    {
      BaseObject* child = BaseObject::Alloc(Onull);
      ASSERT_NE(child, nullptr);
      child->SetName(String(name));
      BaseObject* parent = name[0] < 'x' ? top : document->SearchObject(String("b"));
      document->InsertObject(child, parent, nullptr);
    }
    ASSERT_TRUE(host::SaveDocument(document, Path("document.json")));
    BaseDocument::Free(document);
  }
  const std::string earlier = "an earlier file";
  const struct
  {
    const char* name;
    bool sort;
    std::vector<std::string> selected;
  } rows[] = {
      {"clean of Top", false, {"Top"}},
      {"sort of Top", true, {"Top"}},
      {"sort of the siblings c, b and a", true, {"c", "b", "a"}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    const std::string line = row.sort ? "c4d_headless: --sort failed\n" : "c4d_headless: --clean failed\n";
    headless::Options options = BaseOptions();
    options.openFile = Path("document.json");
    options.selectNames = row.selected;
    options.clean = !row.sort;
    options.sort = row.sort;
    options.saveFile = Path("saved.json");
    ASSERT_EQ(Run(options).exitCode, headless::kExitOk);
    const std::string done = ReadFile(options.saveFile);
    int named = 0;
    bool finished = false;
    for (long long k = 0; k < 100000 && !finished; ++k)
    {
      std::ofstream(options.saveFile) << earlier;
      options.failAllocation = k;
      options.failOnce = true;
      const RunResult result = Run(options);
      // No allocation failed: k is past the last one.
      finished = host::OutOfMemoryErrors() == 0;
      EXPECT_NE(result.exitCode, headless::kExitLeaks) << k << result.errors;
      // A command that showed an error box did not do all its work: it must not pass for done.
      const bool boxShown = result.errors.find("c4d_headless: message box: ") != std::string::npos;
      EXPECT_TRUE(!boxShown || result.errors.ends_with(line)) << k << result.errors;
      if (result.exitCode == headless::kExitOk)
      {
        EXPECT_EQ(ReadFile(options.saveFile), done) << k << ": a run that ended well left work undone";
      }
      if (!result.errors.ends_with(line))
        continue;
      ++named;
      EXPECT_EQ(result.exitCode, headless::kExitFailed) << k;
      EXPECT_EQ(ReadFile(options.saveFile), earlier) << k << ": the document was saved";
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(named, 0);
  }
}

// ---- Two outputs never share a file; an output replaces only a regular file ----

// --save and --prefs that name one file, however spelt, are refused as a conflict of options
// before the file checks, the script or the plug-in: the preferences written at the end would
// replace the saved document. Nothing is written. Paths whose words differ only where the
// system would go elsewhere ("link/.." goes up from where the link leads), or two files of one
// content, are different files and the run goes ahead. Each pair runs alone and with a script
// that is no script, which would be refused if it were read first.
TEST_F(HeadlessFilesTest, SaveAndPreferencesNamingOneFileAreRefusedBeforeAnythingRuns)
{
  struct Case
  {
    std::string save;
    std::string preferences;
    std::string named;  // the file the refusal names; empty: the run goes ahead
    std::string saved;  // when it goes ahead: the file the document is saved in
  };
  const std::string work = Path("work");
  const Case cases[] = {
      {"p.json", "p.json", "p.json", ""},
      {"./p.json", "p.json", "./p.json", ""},
      {"sub/../p.json", "p.json", "sub/../p.json", ""},
      {work + "/p.json", "p.json", work + "/p.json", ""},
      {"link.json", "p.json", "p.json", ""},
      {"p.json", "chain.json", "p.json", ""},
      {"sub/up.json", "p.json", "sub/../p.json", ""},
      {"hard.json", "p.json", "hard.json", ""},
      {"new.json", "./new.json", "new.json", ""},
      {"new.json", "dangling.json", "new.json", ""},
      {"deep/../p.json", "p.json", "", "sub/p.json"},
      {"copy.json", "p.json", "", "copy.json"},
  };
  for (const Case& c : cases)
  {
    for (const bool withScript : {false, true})
    {
      SCOPED_TRACE("--save " + c.save + " --prefs " + c.preferences + (withScript ? " --script script.json" : ""));
      fs::remove_all(work);
      fs::create_directories(Path("work/sub/inner"));
      host::Reset();
      ASSERT_TRUE(host::SavePreferences(Path("work/p.json")));
      fs::copy_file(Path("work/p.json"), Path("work/copy.json"));
      fs::create_hard_link(Path("work/p.json"), Path("work/hard.json"));
      fs::create_symlink("p.json", Path("work/link.json"));
      fs::create_symlink("link.json", Path("work/chain.json"));
      fs::create_symlink("../p.json", Path("work/sub/up.json"));
      fs::create_symlink("new.json", Path("work/dangling.json"));
      fs::create_symlink("sub/inner", Path("work/deep"));
      std::ofstream(Path("work/script.json")) << "not a script";
      const std::map<std::string, std::string> before = FolderContent(work);
      std::vector<std::string> arguments = {"--save", c.save, "--prefs", c.preferences, "--plugin", PLUGIN,
                                            "--temp", folder_.string()};
      if (withScript)
        arguments.insert(arguments.end(), {"--script", "script.json"});

      const RunResult result = RunProgram(arguments, false, work);

      if (!c.named.empty())
      {
        EXPECT_EQ(result.exitCode, headless::kExitBadUsage);
        EXPECT_EQ(result.errors,
                  "c4d_headless: --save and --prefs name the same file " + c.named + " (see --help)\n");
        EXPECT_EQ(result.output, "") << "the plug-in was started";
        EXPECT_EQ(FolderContent(work), before) << "a file was written";
      }
      else if (withScript)
      {
        EXPECT_EQ(result.exitCode, headless::kExitBadUsage) << result.errors;
        EXPECT_TRUE(result.errors.starts_with("c4d_headless: script script.json ")) << result.errors;
      }
      else
      {
        EXPECT_EQ(result.exitCode, headless::kExitOk) << result.errors;
        const std::string document = ReadFile(Path("work/" + c.saved));
        EXPECT_NE(document.find("\"format\":\"c4dhost-document\""), std::string::npos) << document.substr(0, 80);
      }
    }
  }
}

// The outputs' targets are looked up again just before the rename: a link pointed at a FIFO or a
// folder, or the target replaced by one, while the run went on (here while the update command
// asks its server) is refused like at the start, with the file and its kind, and is left as it
// is, as is the file the output named at the start; no temporary file stays. The FIFO is never
// opened (by the program nor by the test), so nothing can block.
TEST_F(HeadlessFilesTest, AnOutputWhoseTargetBecameAFifoOrFolderDuringTheRunIsRefusedAndLeftAlone)
{
  enum class Change
  {
    LinkToFifo,
    LinkToFolder,
    FileByFifo,
    FileByFolder,
  };
  struct Case
  {
    const char* name;
    const char* option;
    Change change;
    std::string line;  // the last line on the error stream
  };
  const Case cases[] = {
      {"a saved link pointed at a FIFO", "--save", Change::LinkToFifo,
       "cannot save the document to link.json: Is a FIFO"},
      {"a saved link pointed at a folder", "--save", Change::LinkToFolder,
       "cannot save the document to link.json: Is a directory"},
      {"a saved file replaced by a FIFO", "--save", Change::FileByFifo,
       "cannot save the document to real.json: Is a FIFO"},
      {"a saved file replaced by a folder", "--save", Change::FileByFolder,
       "cannot save the document to real.json: Is a directory"},
      {"a preferences link pointed at a FIFO", "--prefs", Change::LinkToFifo,
       "cannot write preferences link.json: Is a FIFO"},
      {"a preferences file replaced by a FIFO", "--prefs", Change::FileByFifo,
       "cannot write preferences real.json: Is a FIFO"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const fs::path work = Path("work");
    fs::remove_all(work);
    fs::create_directory(work);
    host::Reset();
    ASSERT_TRUE(host::SavePreferences((work / "real.json").string()));
    const std::string original = ReadFile((work / "real.json").string());
    fs::create_symlink("real.json", work / "link.json");
    const bool throughLink = c.change == Change::LinkToFifo || c.change == Change::LinkToFolder;
    const bool toFifo = c.change == Change::LinkToFifo || c.change == Change::FileByFifo;
    // Where the FIFO or folder appears, and where the file the output named at the start is then.
    const fs::path changed = work / (throughLink ? "other" : "real.json");
    const fs::path kept = work / (throughLink ? "real.json" : "moved.json");

    loopback::HttpServer server;
    ASSERT_NE(server.Port(), 0);
    loopback::Answer answer;
    answer.body = "name=Varko\r\nversion=2.62\r\ndate=2027-01-02\r\ndownload=https://varko.example/get/2.62\r\n";
    // On the server's thread: nothing may throw there; a change that failed shows in the checks.
    answer.onRequest = [&] {
      std::error_code ignored;
      if (!throughLink)
        fs::rename(changed, kept, ignored);
      if (toFifo)
        ::mkfifo(changed.c_str(), 0600);
      else
        fs::create_directory(changed, ignored);
      if (throughLink)
      {
        fs::create_symlink("other", work / "repointed.json", ignored);
        fs::rename(work / "repointed.json", work / "link.json", ignored);
      }
    };
    server.SetAnswer(answer);

    const std::string target = throughLink ? "link.json" : "real.json";
    const RunResult result = RunProgram({"--check-update", "--update-server", server.BaseUrl(), c.option, target,
                                         "--plugin", PLUGIN, "--temp", folder_.string()},
                                        false, work.string());

    ASSERT_EQ(server.Requests(), 1);
    EXPECT_EQ(result.exitCode, headless::kExitFailed) << result.errors;
    EXPECT_TRUE(result.errors.ends_with("c4d_headless: " + c.line + "\n")) << result.errors;
    const fs::file_status status = fs::symlink_status(changed);
    EXPECT_TRUE(toFifo ? fs::is_fifo(status) : fs::is_directory(status)) << "the FIFO or folder was replaced";
    if (!toFifo)
    {
      EXPECT_TRUE(fs::is_empty(changed));
    }
    EXPECT_EQ(ReadFile(kept.string()), original);
    if (throughLink)
    {
      EXPECT_EQ(fs::read_symlink(work / "link.json"), "other");
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// ---- --progress ----

// The status bar's lines come while the import runs: in the merged output of the program,
// the first status text and the first percentage stand before the import's closing times.
TEST_F(HeadlessFilesTest, ProgressLinesAppearWhileTheImportRuns)
{
  const RunResult result = RunProgram(
      {"--import", Path("scene.VARKO"), "--progress", "--plugin", PLUGIN, "--temp", folder_.string()}, true);
  ASSERT_EQ(result.exitCode, headless::kExitOk) << result.output;
  const size_t end = result.output.find("\nTotal Run Time:");
  const size_t status = result.output.find("\nc4d_headless: status: ");
  const size_t percent = result.output.find("\nc4d_headless: progress: ");
  ASSERT_NE(end, std::string::npos) << result.output;
  ASSERT_NE(status, std::string::npos) << result.output;
  ASSERT_NE(percent, std::string::npos) << result.output;
  EXPECT_LT(status, end) << result.output;
  EXPECT_LT(percent, end) << result.output;
}

TEST_F(HeadlessFilesTest, PreferencesThroughALinkUpdateTheirTargetAndKeepUnknownKeys)
{
  BaseContainer presets;
  presets.SetInt32(1006, 1);
  ASSERT_TRUE(SetWorldPluginData(1027288, presets, false));
  ASSERT_TRUE(host::SavePreferences(Path("real.json")));
  json stored;
  {
    std::ifstream in(Path("real.json"));
    stored = json::parse(in, nullptr, false);
  }
  stored["window"] = {{"width", 1200}};
  const std::string compact = stored.dump();
  std::ofstream(Path("real.json")) << compact;
  fs::create_symlink(Path("real.json"), Path("link.json"));

  headless::Options options = BaseOptions();
  options.preferences = Path("link.json");
  ASSERT_EQ(Run(options).exitCode, headless::kExitOk);

  EXPECT_TRUE(fs::is_symlink(Path("link.json")));
  std::ifstream in(Path("real.json"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text, compact) << "the host wrote the file back through the link";
  const json written = json::parse(text, nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["window"], json({{"width", 1200}}));
  EXPECT_EQ(written["worldData"], stored["worldData"]);
}

// Every injected failure, from an index on or at that index only, ends the import with its
// message and leaves no host block; a failure past the last allocation lets it succeed.
TEST_F(HeadlessFilesTest, InjectedAllocationFailuresEndTheImportWithItsMessage)
{
  for (const bool once : {false, true})
  {
    int failed = 0;
    for (long long k = 0; k < 100000; k += 7)
    {
      headless::Options options = BaseOptions();
      options.importFile = Path("scene.VARKO");
      options.failAllocation = k;
      options.failOnce = once;
      const RunResult result = Run(options);
      const int exitCode = result.exitCode;
      const std::string& errors = result.errors;
      EXPECT_NE(exitCode, headless::kExitLeaks) << k << errors;
      if (exitCode == headless::kExitOk)
        break;
      ++failed;
      EXPECT_EQ(exitCode, headless::kExitFailed) << k;
      EXPECT_NE(errors.find("message box: "), std::string::npos) << k << errors;
    }
    EXPECT_GT(failed, 0);
  }
}
}  // namespace
