// What the programs say on their command line, run as a user runs them: --help, -h and
// --version of c4d_headless answer whatever else is given; the scene generator refuses an
// unknown option as unknown, a value that is no number as no number, and says why a write
// failed; a script names a dialog by its name or by its id, as a text or a number, and a
// value of another kind is refused with a line that says so; the update check without
// --update-server asks the server kept in the preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_host.h"
#include "headless_output.h"
#include "loopback_http_server.h"
#include "program_run.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const std::string HEADLESS = C4D_HEADLESS_PROGRAM;
const std::string SCENE_GEN = VARKO_SCENE_GEN_PROGRAM;
const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";

class ProgramsSayTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }

  std::string Path(const std::string& name) const { return temp_ / name; }

  // The program's run with its standard output and standard error apart.
  ProgramRun Run(const std::vector<std::string>& words) const
  {
    return RunProgram(words, Path("stdout.txt"), Path("stderr.txt"), temp_.Path().string());
  }

  TempFolder temp_{"varko_programs_say"};
};

TEST_F(ProgramsSayTest, CommandLinesAreAnsweredAsTheUsageSays)
{
  struct Case
  {
    std::vector<std::string> words;
    int exitCode;
    std::string outputStart;  // the start of standard output (all of it when empty)
    std::string errors;       // all of standard error
  };
  const std::string usage = "usage: c4d_headless ";
  const std::string versions = "c4d_headless: host stand-in for Cinema 4D R26, plug-in interface version 26000\n";
  const std::string missingFolder = Path("missing") + "/scene.VARKO";
  const Case cases[] = {
      // --help, -h and --version anywhere answer with their text; the other words are not read.
      {{HEADLESS, "--help", "extra"}, 0, usage, ""},
      {{HEADLESS, "--frob", "--help"}, 0, usage, ""},
      {{HEADLESS, "--import", "-h"}, 0, usage, ""},
      {{HEADLESS, "--version", "--tree"}, 0, versions, ""},
      {{HEADLESS, "--tree", "--tree", "--version"}, 0, versions, ""},
      {{HEADLESS, "--version", "--help"}, 0, usage, ""},
      // The scene generator.
      {{SCENE_GEN, "--help"}, 0, "usage: varko_scene_gen --out FILE", ""},
      {{SCENE_GEN, "--out", "x.VARKO", "-h"}, 0, "usage: varko_scene_gen --out FILE", ""},
      {{SCENE_GEN, "--frob"}, 2, "", "varko_scene_gen: unknown option '--frob' (see --help)\n"},
      {{SCENE_GEN, "--frob", "3", "--out", "x.VARKO"}, 2, "",
       "varko_scene_gen: unknown option '--frob' (see --help)\n"},
      {{SCENE_GEN, "scene.VARKO"}, 2, "", "varko_scene_gen: unexpected argument 'scene.VARKO' (see --help)\n"},
      {{SCENE_GEN, "--out", "x.VARKO", "--elements"}, 2, "",
       "varko_scene_gen: option '--elements' needs a value (see --help)\n"},
      {{SCENE_GEN, "--elements", "abc", "--out", "x.VARKO"}, 2, "",
       "varko_scene_gen: option '--elements' needs a number, not 'abc' (see --help)\n"},
      {{SCENE_GEN, "--elements", "12x", "--out", "x.VARKO"}, 2, "",
       "varko_scene_gen: option '--elements' needs a number, not '12x' (see --help)\n"},
      {{SCENE_GEN, "--elements", "-3", "--out", "x.VARKO"}, 2, "",
       "varko_scene_gen: option '--elements' needs a number from 0 to 2147483647, not '-3' (see --help)\n"},
      {{SCENE_GEN, "--lights", "99999999999", "--out", "x.VARKO"}, 2, "",
       "varko_scene_gen: option '--lights' needs a number from 0 to 2147483647, not '99999999999' (see --help)\n"},
      {{SCENE_GEN, "--elements", "2"}, 2, "", "varko_scene_gen: option '--out' is needed (see --help)\n"},
      {{SCENE_GEN, "--out", missingFolder}, 1, "",
       "varko_scene_gen: cannot write " + missingFolder + ": No such file or directory\n"},
      {{SCENE_GEN, "--out", temp_.Path().string()}, 1, "",
       "varko_scene_gen: cannot write " + temp_.Path().string() + ": Is a directory\n"},
  };
  for (const Case& c : cases)
  {
    std::string shown;
    for (size_t i = 1; i < c.words.size(); ++i)
      shown += " " + c.words[i];
    SCOPED_TRACE(fs::path(c.words[0]).filename().string() + shown);
    const ProgramRun run = Run(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.outputStart.empty())
      EXPECT_EQ(run.output, "");
    else
      EXPECT_EQ(run.output.substr(0, c.outputStart.size()), c.outputStart) << run.output;
    EXPECT_EQ(run.errors, c.errors);
  }
  EXPECT_FALSE(fs::exists(Path("x.VARKO"))) << "a refused command line wrote its file";
}

// A script names a dialog by its name or its id; the id may be written as a number. A dialog
// named by a value of another kind is refused before anything runs, with a line that says how
// a dialog is named.
TEST_F(ProgramsSayTest, AScriptNamesADialogByItsNameOrItsIdAsATextOrANumber)
{
  vf::SampleSize size;
  size.elements = 2;
  size.polysPerElement = 2;
  ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Path("scene.VARKO")));
  const std::string script = Path("s.json");
  struct Case
  {
    std::string steps;
    int exitCode;
    std::string errors;  // a line standard error holds (nothing when empty)
  };
  const std::string refused = "c4d_headless: script " + script + ": dialog step 1: ";
  const Case cases[] = {
      {R"({"dialog": 11000, "set": 12101, "value": true}, {"dialog": 11000, "button": "ok"})", 0, ""},
      {R"({"dialog": "11000", "button": "ok"})", 0, ""},
      {R"({"dialog": 11000, "button": "cancel"})", 1,
       "c4d_headless: --import " + Path("scene.VARKO") + " failed\n"},
      {R"({"dialog": 11000, "set": 12101, "value": "yes"})", 2,
       refused + "11000: set 12101 = \"yes\": a check box takes true or false\n"},
      {R"({"dialog": 11001, "button": "ok"})", 2, refused + "the plug-in has no dialog \"11001\"\n"},
      {R"({"dialog": true, "button": "ok"})", 2,
       refused + "a dialog is named by a string (its name) or a number (its id), not true\n"},
      {R"({"dialog": 11000.5, "button": "ok"})", 2,
       refused + "a dialog is named by a string (its name) or a number (its id), not 11000.5\n"},
      {R"({"dialog": ["options"], "button": "ok"})", 2,
       refused + "a dialog is named by a string (its name) or a number (its id), not [\"options\"]\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.steps);
    std::ofstream(script, std::ios::trunc) << R"({"dialogs": [)" << c.steps << "]}";
    const ProgramRun run = Run({HEADLESS, "--plugin", PLUGIN, "--temp", temp_.Path().string(), "--import",
                                Path("scene.VARKO"), "--script", script, "--check-leaks"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    if (c.errors.empty())
      EXPECT_EQ(run.errors, "");
    else
      EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
  }
}

// Without --update-server the check asks the server kept in the preferences: the one an
// earlier run named with --update-server.
TEST_F(ProgramsSayTest, TheUpdateCheckAsksTheServerKeptInThePreferences)
{
  loopback::HttpServer server;
  ASSERT_NE(server.Port(), 0);
  loopback::Answer answer;
  answer.body = "name=Varko\r\nversion=0.1\r\ndate=2020-01-02\r\ndownload=https://varko.example/get\r\n";
  server.SetAnswer(answer);
  const std::vector<std::string> check = {HEADLESS,   "--plugin", PLUGIN, "--temp", temp_.Path().string(),
                                          "--prefs", Path("prefs.json"), "--check-update"};
  std::vector<std::string> naming = check;
  naming.insert(naming.end(), {"--update-server", server.BaseUrl()});

  const ProgramRun named = Run(naming);
  ASSERT_EQ(named.exitCode, 0) << named.errors;
  ASSERT_EQ(server.Requests(), 1);
  const ProgramRun kept = Run(check);
  EXPECT_EQ(kept.exitCode, 0) << kept.errors;
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_NE(kept.errors.find("message box: There is no newer version of the Varko importer."), std::string::npos)
      << kept.errors;
}

// "--save -" names a file called "-" in the current folder; the document never goes to
// standard output.
TEST_F(ProgramsSayTest, SaveDashWritesAFileNamedDash)
{
  const ProgramRun run = Run({HEADLESS, "--plugin", PLUGIN, "--temp", temp_.Path().string(), "--save", "-"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(fs::is_regular_file(Path("-")));
  EXPECT_EQ(ReadFile(Path("-")).substr(0, 1), "{");
  EXPECT_EQ(run.output.find("c4dhost-document"), std::string::npos);
}
}  // namespace
