// The update check through the headless host against a loopback HTTP server: the update
// command (--check-update) and the check after a file of unknown version open the update
// dialog for a newer version, the script answers it, an unanswered one is confirmed as it
// opened, and only an https download address is ever opened; a server that never answers ends
// the check with its failure; a check that lacks memory says so and fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_host.h"
#include "headless.h"
#include "headless_output.h"
#include "program_run.h"
#include "host_testing.h"
#include "loopback_http_server.h"
#include "varko_writer.h"
#include "version_files.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const std::string HTTPS_DOWNLOAD = "https://varko.example/get/2.70";
const std::string PRESS_DOWNLOAD = R"({"dialog": "update", "press": 21507})";
constexpr Int32 UPDATER_ID = 1028635;
constexpr Int32 UPDATE_SETTING_SERVER = 1000;
constexpr Int32 UPDATE_SETTING_TIMEOUT = 1002;

class UpdateCheckEndToEnd : public HeadlessHostTest
{
protected:
  UpdateCheckEndToEnd() : HeadlessHostTest("varko_update_e2e") {}

  void SetUp() override
  {
    HeadlessHostTest::SetUp();
    ASSERT_NE(server_.Port(), 0);
  }

  // The update command, or the import of a file when one is given, with the script's steps.
  headless::Options Options(const std::string& dialogSteps, const std::string& importFile = "")
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.preferences = temp_ / "prefs.json";
    options.tempFolder = temp_.Path().string();
    options.updateServer = server_.BaseUrl();
    options.checkLeaks = true;
    options.checkUpdate = importFile.empty();
    options.importFile = importFile;
    options.output = output_;
    options.errors = output_;
    if (!dialogSteps.empty())
    {
      options.scriptFile = temp_ / "script.json";
      std::ofstream(options.scriptFile) << R"({"dialogs": [)" << dialogSteps << "]}";
    }
    return options;
  }

  void Offer(const std::string& version, const std::string& download)
  {
    loopback::Answer answer;
    answer.body = "name=Varko\r\nversion=" + version + "\r\ndate=2027-01-02\r\ndownload=" + download + "\r\n";
    server_.SetAnswer(answer);
  }

  Bool LocalFileLeft() const { return !version_files::In(temp_.Path()).empty(); }

  loopback::HttpServer server_;
};

TEST_F(UpdateCheckEndToEnd, TheUpdateCommandOpensTheDialogAndTheScriptAnswersIt)
{
  struct Case
  {
    const char* name;
    std::string version;
    std::string download;
    std::string steps;
    int exitCode;
    std::vector<std::string> opened;
    std::string reported;  // a line the host reports, or empty
    Bool dialogShown;
    Bool confirmedByDefault;
  };
  const Case cases[] = {
      {"download pressed", "2.70", HTTPS_DOWNLOAD, PRESS_DOWNLOAD, headless::kExitOk, {HTTPS_DOWNLOAD},
       "c4d_headless: opened in the browser: " + HTTPS_DOWNLOAD, true, false},
      {"no answer: confirmed as it opened", "2.70", HTTPS_DOWNLOAD, "", headless::kExitOk, {}, "", true, true},
      {"cancelled", "2.70", HTTPS_DOWNLOAD, R"({"dialog": "update", "button": "cancel"})", headless::kExitFailed, {},
       "c4d_headless: --check-update failed\n", true, false},
      {"a javascript address is never opened", "2.70", "javascript:alert(1)",
       PRESS_DOWNLOAD + R"(, {"dialog": "update", "button": "close"})", headless::kExitFailed, {},
       "c4d_headless: message box: The download address of the new version is not a secure (https) address",
       true, false},
      {"a file address is never opened", "2.70", "file:///etc/passwd", PRESS_DOWNLOAD, headless::kExitOk, {},
       "Network Version: the download address is not a safe https address and is not opened: file:///etc/passwd",
       true, true},
      {"up to date", "2.62", HTTPS_DOWNLOAD, "", headless::kExitOk, {},
       "c4d_headless: message box: There is no newer version of the Varko importer.", false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    std::fclose(output_);
    output_ = std::tmpfile();
    ASSERT_NE(output_, nullptr);
    Offer(c.version, c.download);

    EXPECT_EQ(headless::Run(Options(c.steps)), c.exitCode) << Output();

    EXPECT_EQ(host::OpenedWebAddresses(), c.opened);
    if (!c.reported.empty())
    {
      EXPECT_NE(Output().find(c.reported), std::string::npos) << Output();
    }
    const auto& dialogs = host::ShownDialogs();
    ASSERT_EQ(dialogs.size(), c.dialogShown ? 1u : 0u);
    if (c.dialogShown)
    {
      EXPECT_EQ(dialogs[0].name, "update");
      EXPECT_EQ(dialogs[0].confirmedByDefault, c.confirmedByDefault);
    }
    EXPECT_FALSE(LocalFileLeft());
  }
}

// A file of a version the importer does not know fails the import and is followed by the
// update check, which offers the newer version in the update dialog.
TEST_F(UpdateCheckEndToEnd, AFileOfUnknownVersionOpensTheUpdateDialog)
{
  vf::SceneDesc scene = vf::MakeSampleScene(vf::SampleSize{});
  scene.version = 30000;
  const std::string file = temp_ / "newer.VARKO";
  ASSERT_TRUE(vf::WriteSceneFile(scene, file));
  Offer("2.70", HTTPS_DOWNLOAD);

  EXPECT_EQ(headless::Run(Options(PRESS_DOWNLOAD, file)), headless::kExitFailed);

  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(10007).ToUtf8());
  ASSERT_FALSE(host::ShownDialogs().empty());
  EXPECT_EQ(host::ShownDialogs().back().name, "update");
  EXPECT_EQ(host::OpenedWebAddresses(), std::vector<std::string>{HTTPS_DOWNLOAD});
  EXPECT_EQ(server_.LastPath(), "/files/updates/VARKO_importer_for_C4D_R26_version.ini");
  EXPECT_FALSE(LocalFileLeft());
}
}  // namespace

namespace
{
// The automatic check after a file of unknown version, against a server that accepts and never
// answers: the check ends with its failure handling instead of holding the host. The stored
// time-out is shortened (it can only ever shorten the check's own 10 s, which the time-out
// table of the update tests checks), so the test does not wait for the full time.
TEST_F(UpdateCheckEndToEnd, ASilentServerEndsTheCheckAfterAFileOfUnknownVersionWithItsFailure)
{
  vf::SceneDesc scene = vf::MakeSampleScene(vf::SampleSize{});
  scene.version = 30000;
  const std::string file = temp_ / "newer.VARKO";
  ASSERT_TRUE(vf::WriteSceneFile(scene, file));
  loopback::Answer silent;
  silent.silent = true;
  server_.SetAnswer(silent);

  host::Reset();
  BaseContainer updater;
  updater.SetInt32(UPDATE_SETTING_TIMEOUT, 300);
  ASSERT_TRUE(SetWorldPluginData(UPDATER_ID, updater, false));
  headless::Options options = Options("", file);
  ASSERT_TRUE(host::SavePreferences(options.preferences));
  host::Reset();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(headless::Run(options), headless::kExitFailed);
  const std::string errors = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(host::ShownBoxes().size(), 2u) << Output();
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(10007).ToUtf8());
  EXPECT_EQ(host::ShownBoxes()[1].text, GeLoadString(21002).ToUtf8());
  for (const auto& dialog : host::ShownDialogs())
    EXPECT_NE(dialog.name, "update");
  EXPECT_NE(errors.find("curl_easy_perform() failed: "), std::string::npos) << errors;
  EXPECT_EQ(server_.Requests(), 1);
  EXPECT_FALSE(LocalFileLeft());
}
}  // namespace

namespace
{
// The program c4d_headless run as a user runs it, both streams into one file.
ProgramRun RunHeadless(std::vector<std::string> arguments, const std::string& printedFile)
{
  arguments.insert(arguments.begin(), C4D_HEADLESS_PROGRAM);
  return RunProgram(std::move(arguments), printedFile);
}

// Eight update commands at once with one preferences folder, against a server that answers
// each request only after a while, so that the checks overlap: each downloads into a file of its
// own, so every run reads the version the server gave (none fails for another's file), and no
// version file is left. The server is stored in the preferences beforehand, so that the runs
// change nothing there.
TEST_F(UpdateCheckEndToEnd, ChecksAtOnceWithOnePreferencesFolderEachReadTheServersVersion)
{
  constexpr int kRuns = 8;
  loopback::Answer slow;
  slow.body = "name=Varko\r\nversion=2.62\r\ndate=2027-01-02\r\ndownload=" + HTTPS_DOWNLOAD + "\r\n";
  slow.delay = std::chrono::milliseconds(100);
  server_.SetAnswer(slow);
  host::Reset();
  BaseContainer updater;
  updater.SetString(UPDATE_SETTING_SERVER, String(server_.BaseUrl().c_str()));
  ASSERT_TRUE(SetWorldPluginData(UPDATER_ID, updater, false));
  ASSERT_TRUE(host::SavePreferences(folder_ / "prefs.json"));
  host::Reset();

  std::vector<pid_t> runs;
  for (int run = 0; run < kRuns; ++run)
  {
    runs.push_back(StartProgram({C4D_HEADLESS_PROGRAM, "--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so", "--prefs",
                                 Path("prefs.json"), "--temp", folder_.string(), "--check-update"},
                                Path("printed" + std::to_string(run) + ".txt")));
  }
  for (int run = 0; run < kRuns; ++run)
  {
    SCOPED_TRACE("run " + std::to_string(run));
    int status = 0;
    if (runs[run] <= 0 || ::waitpid(runs[run], &status, 0) != runs[run])
    {
      ADD_FAILURE() << "the run could not be started or waited for";
      continue;
    }
    const std::string output = ReadFile(Path("printed" + std::to_string(run) + ".txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == headless::kExitOk) << "status " << status << "\n"
                                                                                 << output;
    EXPECT_NE(output.find("Network Version: You already have the newest version"), std::string::npos) << output;
  }
  EXPECT_EQ(server_.Requests(), kRuns);
  EXPECT_EQ(version_files::In(folder_), std::vector<fs::path>{});
}

// The record of the check (its server, its file names) made while the host allocator fails
// from the k-th allocation of the command on: every run until the first that reaches the
// server tells that memory was lacking and asks no server at all, neither the one given nor
// any other (libcurl's failed transfer would say so on standard error).
TEST_F(UpdateCheckEndToEnd, NoServerIsAskedWhenTheRecordLackedMemory)
{
  Offer("2.62", HTTPS_DOWNLOAD);
  const std::string printedFile = Path("printed.txt");
  int lackedBeforeAsking = 0;
  for (int k = 0; k < 64 && server_.Requests() == 0 && !HasFailure(); ++k)
  {
    SCOPED_TRACE("--fail-alloc " + std::to_string(k));
    const ProgramRun run = RunHeadless({"--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so", "--prefs",
                                        Path("prefs.json"), "--temp", folder_.string(), "--update-server",
                                        server_.BaseUrl(), "--check-update", "--check-leaks", "--fail-alloc",
                                        std::to_string(k)},
                                       printedFile);
    if (server_.Requests() != 0)
      break;
    EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.output;
    EXPECT_NE(run.output.find("message box: Not enough memory to ask the Varko server"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("curl_easy_perform"), std::string::npos) << "another server was asked\n" << run.output;
    ++lackedBeforeAsking;
  }
  EXPECT_GT(lackedBeforeAsking, 0);
  EXPECT_EQ(server_.Requests(), 1) << "no run reached the server";
}

// The update command run as a user runs it, the host allocator failing from each allocation on
// and at each one only, against a server that offers the same or a newer version: every run
// either does the whole check (exit 0 with the clean run's box or dialog) or tells that memory
// was lacking (its box) and fails (exit 1). No run says that the server could not be asked, and
// none leaves a host block behind (--check-leaks). k runs from 0 to the first k from which on
// failing leaves the command whole.
TEST_F(UpdateCheckEndToEnd, TheUpdateCommandThatLacksMemoryTellsSoAndFails)
{
  const std::string notAsked = "message box: The Varko server could not be asked";
  const std::string lackedMemory = "message box: Not enough memory to ";
  const std::string printedFile = Path("printed.txt");
  const std::vector<std::string> command = {"--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so", "--prefs",
                                            Path("prefs.json"), "--temp", folder_.string(), "--update-server",
                                            server_.BaseUrl(), "--check-update", "--check-leaks"};
  const struct
  {
    const char* version;
    std::string cleanBox;  // the box of the clean run; none for the update dialog
  } offers[] = {{"2.62", "message box: There is no newer version of the Varko importer."}, {"2.70", ""}};
  for (const auto& offer : offers)
  {
    Offer(offer.version, HTTPS_DOWNLOAD);
    int end = 64;  // past the first k from which on failing leaves the command whole
    for (const char* injection : {"--fail-alloc", "--fail-alloc-once"})
    {
      const bool fromKOn = std::string(injection) == "--fail-alloc";
      int toldLackOfMemory = 0;
      int endedWell = 0;
      for (int k = 0; k < end && !HasFailure(); ++k)
      {
        SCOPED_TRACE(std::string("version ") + offer.version + " " + injection + " " + std::to_string(k));
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {injection, std::to_string(k)});
        const ProgramRun run = RunHeadless(arguments, printedFile);
        EXPECT_EQ(run.output.find(notAsked), std::string::npos) << run.output;
        EXPECT_FALSE(LocalFileLeft());
        const bool toldMemory = run.output.find(lackedMemory) != std::string::npos;
        if (run.exitCode == headless::kExitOk)
        {
          EXPECT_FALSE(toldMemory) << run.output;
          if (offer.cleanBox.empty())
          {
            EXPECT_EQ(run.output.find("message box:"), std::string::npos) << run.output;
          }
          else
          {
            EXPECT_NE(run.output.find(offer.cleanBox), std::string::npos) << run.output;
          }
          ++endedWell;
          if (fromKOn)
            end = k + 1;
          continue;
        }
        EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.output;
        EXPECT_TRUE(toldMemory) << run.output;
        EXPECT_NE(run.output.find("c4d_headless: --check-update failed"), std::string::npos) << run.output;
        ++toldLackOfMemory;
      }
      EXPECT_GT(toldLackOfMemory, 0) << offer.version << " " << injection;
      EXPECT_GT(endedWell, 0) << offer.version << " " << injection << ": no run got through the check";
    }
  }
}
}  // namespace
