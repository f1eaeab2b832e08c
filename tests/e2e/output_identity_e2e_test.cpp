// The headless host knows its outputs by what they are, not by how their paths are spelt: a
// --save target is the file (device and inode) it names, or the name in the folder it would be
// made in. --save never names a file the run reads (the scene, the script, the plug-in), also
// through a link or a hard link; a folder reached through a bind mount is the same folder; a
// path through a folder that does not exist is refused as missing; and a link pointed at the
// other output while the run goes on is found just before the output replaces its target, also
// when it is pointed there once the output's temporary file is being written; so is a
// preferences file another program changed meanwhile. Every test runs the program c4d_headless
// as a user does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "held_run.h"
#include "host_testing.h"
#include "large_document.h"
#include "loopback_http_server.h"
#include "program_run.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";

class OutputIdentityTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(temp_.Path().empty());
    work_ = temp_.Path() / "work";
    fs::create_directory(work_);
  }

  std::string Work(const std::string& name) const { return (work_ / name).string(); }

  // Runs the words (a program and its arguments) in the work folder; standard output and
  // standard error are kept apart.
  ProgramRun Run(std::vector<std::string> words) const
  {
    return ::RunProgram(std::move(words), temp_ / "stdout.txt", temp_ / "stderr.txt", work_.string());
  }

  ProgramRun RunHost(const std::vector<std::string>& arguments) const
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--temp", temp_.Path().string()});
    return Run(std::move(words));
  }

  // The names of the entries of the work folder that are not as they were (the files can be
  // large, a plug-in library among them, so only their names are shown).
  std::string ChangedSince(const std::map<std::string, std::string>& before) const
  {
    const std::map<std::string, std::string> now = FolderContent(work_);
    std::string changed;
    for (const auto& [name, content] : before)
    {
      const auto found = now.find(name);
      if (found == now.end() || found->second != content)
        changed += " " + name;
    }
    for (const auto& [name, content] : now)
    {
      if (!before.contains(name))
        changed += " " + name + " (new)";
    }
    return changed;
  }

  // The files the run reads, afresh: a scene (also through a link and as a hard link), a
  // script (also through a link) and a saved document; and once, beside the work folder, a copy
  // of the plug-in library (large: it is looked at by its identity, size and time, not read).
  void MakeInputs() const
  {
    fs::remove_all(work_);
    fs::create_directory(work_);
    vf::SampleSize size;
    size.elements = 2;
    size.polysPerElement = 2;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Work("scene.VARKO")));
    std::ofstream(Work("script.json")) << "{}";
    if (!fs::exists(Plugin()))
    {
      // With its resources beside it, so that it would start if the run went ahead.
      fs::copy_file(PLUGIN, Plugin());
      fs::create_directory_symlink(VARKO_PLUGIN_DIR "/res", temp_ / "res");
    }
    fs::create_symlink("scene.VARKO", Work("scene-link.json"));
    fs::create_symlink("script.json", Work("script-link.json"));
    fs::create_hard_link(Work("scene.VARKO"), Work("scene-hard.json"));
    const std::string document = temp_ / "doc.json";
    if (!fs::exists(document))
    {
      ASSERT_EQ(RunHost({"--plugin", PLUGIN, "--save", document}).exitCode, headless::kExitOk);
    }
    fs::copy_file(document, Work("doc.json"));
  }

  std::string Plugin() const { return temp_ / "plugin.so"; }

  TempFolder temp_{"varko_output_identity"};
  fs::path work_;
};

// --save naming a file the run reads as something else (the scene of --import, --load or
// --merge, the script, the plug-in library), directly, through a symbolic link or as a hard
// link of it, is refused like a conflict of options before anything runs: one line naming both
// options and the file, exit 2, every file as it was (byte for byte; the large plug-in library by
// its inode, size and time). Saving an --open document back over itself goes ahead.
TEST_F(OutputIdentityTest, SaveNamingAFileTheRunReadsIsRefusedBeforeAnythingRuns)
{
  struct Case
  {
    std::vector<std::string> input;  // the option that reads a file, and the file
    std::string save;
    std::string refusal;  // empty: the run goes ahead
  };
  const Case cases[] = {
      {{"--import", "scene.VARKO"}, "scene.VARKO", "--save and --import name the same file scene.VARKO"},
      {{"--import", "scene.VARKO"}, "scene-link.json", "--save and --import name the same file scene.VARKO"},
      {{"--load", "scene.VARKO"}, "scene.VARKO", "--save and --load name the same file scene.VARKO"},
      {{"--load", "scene.VARKO"}, "scene-link.json", "--save and --load name the same file scene.VARKO"},
      {{"--merge", "scene.VARKO"}, "scene-hard.json", "--save and --merge name the same file scene-hard.json"},
      {{"--script", "script.json"}, "script.json", "--save and --script name the same file script.json"},
      {{"--script", "script.json"}, "script-link.json", "--save and --script name the same file script.json"},
      {{"--plugin", "../plugin.so"}, "../plugin.so", "--save and --plugin name the same file ../plugin.so"},
      {{"--open", "doc.json"}, "doc.json", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.input[0] + " " + c.input[1] + " --save " + c.save);
    MakeInputs();
    const std::map<std::string, std::string> before = FolderContent(work_);
    struct stat pluginBefore = {};
    ASSERT_EQ(::stat(Plugin().c_str(), &pluginBefore), 0);
    std::vector<std::string> arguments = c.input;
    arguments.insert(arguments.end(), {"--save", c.save, "--check-leaks"});
    if (c.input[0] != "--plugin")
      arguments.insert(arguments.end(), {"--plugin", PLUGIN});

    const ProgramRun run = RunHost(arguments);

    if (c.refusal.empty())
    {
      EXPECT_EQ(run.exitCode, headless::kExitOk) << run.errors;
      EXPECT_NE(ReadFile(Work(c.save)).find("\"format\":\"c4dhost-document\""), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.exitCode, headless::kExitBadUsage);
    EXPECT_EQ(run.errors, "c4d_headless: " + c.refusal + " (see --help)\n");
    EXPECT_EQ(run.output, "") << "the plug-in was started";
    EXPECT_EQ(ChangedSince(before), "") << "a file was written";
    struct stat pluginAfter = {};
    ASSERT_EQ(::stat(Plugin().c_str(), &pluginAfter), 0);
    EXPECT_EQ(pluginAfter.st_ino, pluginBefore.st_ino) << "the plug-in library was replaced";
    EXPECT_EQ(pluginAfter.st_size, pluginBefore.st_size);
    EXPECT_EQ(pluginAfter.st_mtim.tv_sec, pluginBefore.st_mtim.tv_sec);
    EXPECT_EQ(pluginAfter.st_mtim.tv_nsec, pluginBefore.st_mtim.tv_nsec);
  }
}

// A folder reached through a bind mount is the same folder: --save and --prefs naming one name
// in it, one through each path, name one file, whether the file is there yet or not. The mount
// is made in a mount namespace of its own, as a user without root can make one.
TEST_F(OutputIdentityTest, OneFolderThroughABindMountIsOneFolder)
{
  const char* unshare = "/usr/bin/unshare";
  const ProgramRun probe = Run({unshare, "--user", "--map-root-user", "--mount", "/bin/true"});
  if (probe.exitCode != 0)
    GTEST_SKIP() << "no user and mount namespace can be made here: " << probe.errors;
  fs::create_directory(work_ / "real");
  fs::create_directory(work_ / "view");
  for (const bool exists : {false, true})
  {
    SCOPED_TRACE(exists ? "out.json there" : "out.json not there");
    if (exists)
      std::ofstream(Work("real/out.json")) << "earlier";
    const std::map<std::string, std::string> before = FolderContent(work_);

    // The shell mounts, then becomes the host with the arguments after its own.
    const ProgramRun run =
        Run({unshare, "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
             "mount --bind real view || exit 99; exec \"$0\" \"$@\"", C4D_HEADLESS_PROGRAM, "--save", "real/out.json",
             "--prefs", "view/out.json", "--plugin", PLUGIN, "--temp", temp_.Path().string()});

    ASSERT_NE(run.exitCode, 99) << "the bind mount could not be made: " << run.errors;
    EXPECT_EQ(run.exitCode, headless::kExitBadUsage) << run.errors;
    EXPECT_EQ(run.errors, "c4d_headless: --save and --prefs name the same file real/out.json (see --help)\n");
    EXPECT_EQ(ChangedSince(before), "") << "a file was written";
  }
}

// An output whose path leads through a folder that does not exist ("nosuch/../p.json" with
// nosuch missing: the system does not shorten the path by its words) names no file: the file
// checks refuse it as missing, exit 1, whatever the other output's path says.
TEST_F(OutputIdentityTest, AnOutputThroughAMissingFolderIsRefusedAsMissing)
{
  std::ofstream(Work("p.json")) << "earlier";
  const std::vector<std::string> pairs[] = {
      {"--save", "p.json", "--prefs", "nosuch/../p.json"},
      {"--save", "nosuch/../p.json", "--prefs", "p.json"},
  };
  for (const std::vector<std::string>& pair : pairs)
  {
    SCOPED_TRACE(pair[0] + " " + pair[1] + " " + pair[2] + " " + pair[3]);
    std::vector<std::string> arguments = pair;
    arguments.insert(arguments.end(), {"--plugin", PLUGIN});

    const ProgramRun run = RunHost(arguments);

    EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.errors;
    const std::string refused = pair[1].starts_with("nosuch") ? "cannot write " : "cannot write preferences ";
    EXPECT_TRUE(run.errors.starts_with("c4d_headless: " + refused + "nosuch/../p.json")) << run.errors;
    EXPECT_TRUE(run.errors.ends_with(": No such file or directory\n")) << run.errors;
    EXPECT_EQ(ReadFile(Work("p.json")), "earlier");
  }
}

// Just before an output replaces its target, the target found then must not be the other
// output's file: a link pointed at it while the run goes on (here while the update command asks
// its server) is refused with one line naming both outputs, exit 1, and the other output's file
// keeps what it held: the preferences file its preferences, the saved document the document.
TEST_F(OutputIdentityTest, ALinkPointedAtTheOtherOutputDuringTheRunIsRefused)
{
  loopback::HttpServer server;
  ASSERT_NE(server.Port(), 0);
  loopback::Answer answer;
  // An older version than the one installed: the command shows its information box and succeeds.
  answer.body = "name=Varko\r\nversion=1.0\r\ndate=2020-01-02\r\ndownload=https://varko.example/get/1.0\r\n";
  const std::string box = "c4d_headless: message box: There is no newer version of the Varko importer.\n";
  server.SetAnswer(answer);
  const std::vector<std::string> update = {"--check-update", "--update-server", server.BaseUrl(), "--plugin", PLUGIN};

  // What a run that nothing disturbs writes to each output.
  std::vector<std::string> arguments = update;
  arguments.insert(arguments.end(), {"--save", "expected-doc.json", "--prefs", "expected-prefs.json"});
  ASSERT_EQ(RunHost(arguments).exitCode, headless::kExitOk);
  const std::string document = ReadFile(Work("expected-doc.json"));
  const std::string preferences = ReadFile(Work("expected-prefs.json"));
  ASSERT_NE(document.find("\"format\":\"c4dhost-document\""), std::string::npos);

  struct Case
  {
    std::string save;
    std::string prefs;
    std::string link;  // pointed at the file of the other output while the run goes on
    std::string to;
    std::string line;
    std::string savedDocument;  // what doc.json holds afterwards
  };
  const Case cases[] = {
      {"save-link.json", "prefs.json", "save-link.json", "prefs.json",
       "cannot save the document to save-link.json: it now names the same file as --prefs prefs.json", "earlier"},
      {"doc.json", "prefs-link.json", "prefs-link.json", "doc.json",
       "cannot write preferences prefs-link.json: it now names the same file as --save doc.json", document},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.link + " pointed at " + c.to);
    std::ofstream(Work("doc.json"), std::ios::trunc) << "earlier";
    std::ofstream(Work("prefs.json"), std::ios::trunc) << preferences;
    fs::remove(Work("save-link.json"));
    fs::remove(Work("prefs-link.json"));
    fs::create_symlink("doc.json", Work("save-link.json"));
    fs::create_symlink("prefs.json", Work("prefs-link.json"));
    // On the server's thread: nothing may throw there; a change that failed shows in the checks.
    answer.onRequest = [this, &c] {
      std::error_code ignored;
      fs::create_symlink(c.to, Work("repointed.json"), ignored);
      fs::rename(Work("repointed.json"), Work(c.link), ignored);
    };
    server.SetAnswer(answer);
    const int requestsBefore = server.Requests();
    arguments = update;
    arguments.insert(arguments.end(), {"--save", c.save, "--prefs", c.prefs});

    const ProgramRun run = RunHost(arguments);

    ASSERT_EQ(server.Requests(), requestsBefore + 1);
    EXPECT_EQ(fs::read_symlink(Work(c.link)), c.to);
    EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.errors;
    EXPECT_EQ(run.errors, box + "c4d_headless: " + c.line + "\n");
    EXPECT_EQ(ReadFile(Work("prefs.json")), preferences);
    EXPECT_EQ(ReadFile(Work("doc.json")), c.savedDocument);
    for (const fs::directory_entry& entry : fs::directory_iterator(work_))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// ---- Changes made while an output's temporary file is written ----

// The change reaches the target after the writer has made its temporary file (the program is
// stopped there), so only the checks made just before the rename can find it: a --save link
// pointed at the preferences file, a --prefs link pointed at the saved document, a preferences
// file another program changed. Each is refused with its line, exit 1, and the file the change
// led to keeps what it held; no temporary file is left.
TEST_F(OutputIdentityTest, AChangeMadeWhileTheTemporaryFileIsWrittenIsFoundJustBeforeTheRename)
{
  host::Reset();
  WriteLargeDocument(temp_ / "large.json");
  // Preferences whose write takes long enough to be stopped: a large member the host keeps.
  ASSERT_TRUE(host::SavePreferences(temp_ / "small-prefs.json"));
  host::Reset();
  std::string largePreferences = ReadFile(temp_ / "small-prefs.json");
  const size_t open = largePreferences.find('{');
  ASSERT_NE(open, std::string::npos);
  largePreferences.insert(open + 1, "\"kept\": \"" + std::string(16 << 20, 'k') + "\",");
  const std::string otherProgram = R"({"format": "c4dhost-preferences", "version": 1, "worldData": []})";

  struct Case
  {
    const char* name;
    std::vector<std::string> arguments;
    std::string watched;  // the folder (below the work folder) the temporary file is made in
    std::function<void()> change;  // made while the program is stopped
    std::string line;      // the refusal, as the run's last line
    std::string untouched;  // the file the change led to
    std::string held;       // what it holds afterwards
  };
  const std::vector<std::string> changeSetting = {"--update-server", "http://127.0.0.1:9/"};
  std::vector<Case> cases = {
      {"a --save link pointed at the preferences",
       {"--open", "../large.json", "--save", "save-link.json", "--prefs", "prefs.json"},
       ".",
       [this] {
         fs::create_symlink("prefs.json", Work("repointed.json"));
         fs::rename(Work("repointed.json"), Work("save-link.json"));
       },
       "cannot save the document to save-link.json: it now names the same file as --prefs prefs.json",
       "prefs.json",
       ""},
      {"a --prefs link pointed at the saved document",
       {"--save", "doc.json", "--prefs", "prefs-link.json", changeSetting[0], changeSetting[1]},
       "held",
       [this] {
         fs::create_symlink("doc.json", Work("repointed.json"));
         fs::rename(Work("repointed.json"), Work("prefs-link.json"));
       },
       // The commit check, asked first, finds the file it read changed; the replace guard would
       // find the saved document.
       "cannot write preferences prefs-link.json: the file changed since this run read it",
       "held/prefs.json",
       largePreferences},
      {"the preferences changed by another program",
       {"--prefs", "held/prefs.json", changeSetting[0], changeSetting[1]},
       "held",
       [this, &otherProgram] {
         std::ofstream(Work("held/prefs.json"), std::ios::binary | std::ios::trunc) << otherProgram;
       },
       "cannot write preferences held/prefs.json: the file changed since this run read it",
       "held/prefs.json",
       otherProgram},
  };
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The work folder afresh: the earlier document, the preferences, the links.
    const auto restore = [&] {
      fs::remove_all(work_);
      fs::create_directories(work_ / "held");
      std::ofstream(Work("doc.json")) << "earlier";
      std::ofstream(Work("prefs.json"), std::ios::binary) << ReadFile(temp_ / "small-prefs.json");
      std::ofstream(Work("held/prefs.json"), std::ios::binary) << largePreferences;
      fs::create_symlink("doc.json", Work("save-link.json"));
      fs::create_symlink("held/prefs.json", Work("prefs-link.json"));
    };
    if (c.held.empty())
      c.held = ReadFile(temp_ / "small-prefs.json");
    const fs::path watched = work_ / c.watched;
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN, "--temp", temp_.Path().string()};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());

    // Stopped once the temporary file holds its first byte: the writer's, not the empty file the
    // checks before the run make and remove to see that the folder takes one. The work folder
    // is made afresh before each start, the watched folder with it.
    const pid_t program = held_run::StartAndHold(
        {watched, held_run::IsTemporaryOfAReplace, 1},
        [&] { return StartProgram(words, temp_ / "stdout.txt", temp_ / "stderr.txt", work_.string()); }, restore);
    ASSERT_GT(program, 0) << "the write was never caught while its temporary file was there";
    c.change();
    const int status = held_run::ContinueToTheEnd(program);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), headless::kExitFailed);
    const std::string errors = ReadFile(temp_ / "stderr.txt");
    EXPECT_NE(errors.find("c4d_headless: " + c.line), std::string::npos) << errors;
    EXPECT_TRUE(ReadFile(Work(c.untouched)) == c.held) << c.untouched << " was replaced";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work_))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}
}  // namespace
