// Every signal that ends c4d_headless by its default action, sent while the run writes a file it
// has not finished (a texture of the import, the saved document, the preferences, the update
// check's version file): the program ends by that signal, the file is gone and everything else
// is as it was. A signal the program was started with ignoring (nohup) stays ignored. Two
// imports at once that write a texture of one name into one folder both end with it whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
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
#include "version_files.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const char* const PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
// A setting the run stores in the preferences, so that they differ from the file and are
// written at the end.
const std::vector<std::string> CHANGED_PREFERENCES = {"--update-server", "http://127.0.0.1:9"};

struct EndingSignal
{
  int number;
  std::string name;
};

// Every signal the host handles: the named ones and the first and last real-time signal.
std::vector<EndingSignal> EndingSignalsTable()
{
  std::vector<EndingSignal> table = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},     {SIGPIPE, "SIGPIPE"},
      {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
      {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},     {SIGIO, "SIGIO"},
      {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"},
  };
  table.push_back({SIGRTMIN, "SIGRTMIN"});
  table.push_back({SIGRTMAX, "SIGRTMAX"});
  return table;
}

bool IsTexturePart(const std::string& name)
{
  return name.ends_with(".varko-part");
}

std::vector<uint8_t> PictureBytes(size_t size, unsigned seed)
{
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (uint8_t& byte : bytes)
    byte = uint8_t(random());
  return bytes;
}

// The file name of the sample scene's one picture in the texture folder.
const char* const PICTURE = "tex_000.tif";

// The sample scene with one picture (used by materials), which holds these bytes.
bool WriteSceneWithPicture(const fs::path& path, const std::vector<uint8_t>& bytes)
{
  vf::SampleSize size;
  size.textures = 1;
  vf::SceneDesc scene = vf::MakeSampleScene(size);
  if (scene.textures.size() != 1 || scene.textures[0].path.text != PICTURE)
    return false;
  scene.textures[0].data = bytes;
  return vf::WriteSceneFile(scene, path.string());
}

void WriteBytes(const fs::path& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What a folder holds, to tell that a run left everything as it was: every entry by its
// relative path, with its kind, and for a file its size, inode and time of change.
using Snapshot = std::map<std::string, std::tuple<unsigned, off_t, ino_t, long long>>;

Snapshot TakeSnapshot(const fs::path& folder, const std::vector<std::string>& skipped)
{
  Snapshot snapshot;
  for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry)
  {
    const std::string name = fs::relative(entry->path(), folder).string();
    if (std::find(skipped.begin(), skipped.end(), name) != skipped.end())
    {
      entry.disable_recursion_pending();
      continue;
    }
    struct stat status = {};
    if (::lstat(entry->path().c_str(), &status) != 0)
      continue;
    if (S_ISDIR(status.st_mode))
      snapshot[name] = {S_IFDIR, 0, 0, 0};
    else
      snapshot[name] = {status.st_mode & S_IFMT, status.st_size, status.st_ino,
                        status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
  }
  return snapshot;
}

std::string Describe(const Snapshot& snapshot)
{
  std::string text;
  for (const auto& [name, entry] : snapshot)
    text += name + " (" + std::to_string(std::get<1>(entry)) + " bytes, inode " + std::to_string(std::get<2>(entry)) +
            ")\n";
  return text;
}

class EndingSignalTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    fs::create_directory(folder_ / "logs");
    fs::create_directory(folder_ / "temp");
    // SIGQUIT and SIGXCPU dump core by default: no core file in the test folder.
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &coreLimit_), 0);
    rlimit none = coreLimit_;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
    host::Reset();
    ASSERT_TRUE(host::SavePreferences((folder_ / "prefs.json").string()));
    host::Reset();
  }
  void TearDown() override
  {
    ::setrlimit(RLIMIT_CORE, &coreLimit_);
    host::Reset();
  }

  std::string Output() const { return ReadFile((folder_ / "logs" / "output.txt").string()); }

  // Starts c4d_headless with these arguments in the working folder.
  pid_t Start(const std::vector<std::string>& arguments, const fs::path& work, const std::vector<int>& ignored = {})
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN, "--temp", (folder_ / "temp").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return StartProgram(words, (folder_ / "logs" / "output.txt").string(), "", work.string(), ignored);
  }

  // Starts the program and stops it at the point (held_run::StartAndHold). Answers the stopped
  // program, or -1 when the point was missed every time: before each start restore puts back
  // what the test set up, and before is what the test folder held when the caught run started.
  pid_t StartAndStopAt(const std::vector<std::string>& arguments, const fs::path& work, const held_run::HoldPoint& point,
                       const std::function<void()>& restore, Snapshot& before, const std::vector<int>& ignored = {})
  {
    return held_run::StartAndHold(
        point, [&] { return Start(arguments, work, ignored); },
        [&] {
          restore();
          before = TakeSnapshot(folder_, SKIPPED);
        });
  }

  // For every ending signal: the run caught by catchRun (stopped at its phase, or -1 when it
  // could never be caught) gets the signal, ends by it, and leaves the test folder as it was.
  void ExpectEverySignalLeavesNothing(const std::function<pid_t(Snapshot& before)>& catchRun)
  {
    for (const EndingSignal& signal : EndingSignalsTable())
    {
      SCOPED_TRACE(signal.name);
      Snapshot before;
      const pid_t program = catchRun(before);
      ASSERT_GT(program, 0) << "the run was never caught in its phase\n" << Output();
      const int status = held_run::ContinueToTheEnd(program, signal.number);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal.number)
          << "status " << status << "\n" << Output();
      const Snapshot after = TakeSnapshot(folder_, SKIPPED);
      EXPECT_EQ(after, before) << "before:\n" << Describe(before) << "after:\n" << Describe(after);
    }
  }

  // The server takes the update request and never answers; the preferences are copied into a
  // folder of their own, where the run makes its version file.
  void SetUpSilentUpdate(loopback::HttpServer& server, const fs::path& preferences)
  {
    ASSERT_NE(server.Port(), 0);
    loopback::Answer silent;
    silent.silent = true;
    server.SetAnswer(silent);
    fs::create_directory(preferences);
    fs::copy_file(folder_ / "prefs.json", preferences / "prefs.json");
  }

  // Starts the update command against the server (which never answers) with the preferences
  // in the folder, and stops it once the server has its request: the transfer waits. Answers
  // the stopped program, -1 when it could not be stopped.
  pid_t StartCheckAndStopInTheTransfer(const loopback::HttpServer& server, const fs::path& preferences)
  {
    const int requests = server.Requests();
    const pid_t program = Start({"--prefs", "prefs.json", "--update-server", server.BaseUrl(), "--check-update"},
                                preferences);
    if (program < 0)
      return -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Requests() == requests && !held_run::HasEnded(program) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!held_run::Stop(program))
      return -1;
    EXPECT_EQ(version_files::In(preferences).size(), 1u) << "not one version file while the transfer waits";
    return program;
  }

  // The program's output and its own temporary folder are no outcome of a run.
  const std::vector<std::string> SKIPPED = {"logs", "temp"};
  TempFolder temp_{"varko_signals"};
  fs::path folder_;
  rlimit coreLimit_ = {};
};

// The import writes a large picture into the texture folder: caught while its part file is
// there, the signal removes the part file and no texture is left.
TEST_F(EndingSignalTest, DuringATextureWriteLeavesNoTextureFile)
{
  const fs::path scene = folder_ / "scene";
  fs::create_directories(scene / "tex");
  ASSERT_TRUE(WriteSceneWithPicture(scene / "big.VARKO", PictureBytes(32 << 20, 1)));
  const auto clearTextures = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(scene / "tex"))
      fs::remove(entry.path());
  };
  ExpectEverySignalLeavesNothing([&](Snapshot& before) {
    return StartAndStopAt({"--prefs", "../prefs.json", "--import", "big.VARKO"}, scene, {scene / "tex", IsTexturePart, 0},
                          clearTextures, before);
  });
  EXPECT_TRUE(fs::is_empty(scene / "tex"));
}

// The save of a large document, caught halfway: the target keeps the earlier document.
TEST_F(EndingSignalTest, DuringASaveLeavesTheTargetAsItWas)
{
  const std::uintmax_t documentSize = WriteLargeDocument(folder_ / "large.json");
  fs::create_directory(folder_ / "out");
  ExpectEverySignalLeavesNothing([&](Snapshot& before) {
    return StartAndStopAt({"--prefs", "../prefs.json", "--open", "../large.json", "--save", "out.json"},
                          folder_ / "out", {folder_ / "out", held_run::IsTemporaryOfAReplace, off_t(documentSize / 2)},
                          [&] { WriteBytes(folder_ / "out" / "out.json", "the earlier document"); }, before);
  });
  EXPECT_EQ(ReadFile((folder_ / "out" / "out.json").string()), "the earlier document");
}

// A preferences file with a large value kept under a key the host does not know, so its write
// can be caught halfway: the preferences stay as they were.
TEST_F(EndingSignalTest, DuringThePreferencesWriteLeavesThemAsTheyWere)
{
  std::string text = ReadFile((folder_ / "prefs.json").string());
  const size_t open = text.find('{');
  ASSERT_NE(open, std::string::npos);
  text.insert(open + 1, "\"kept\": \"" + std::string(8 << 20, 'k') + "\",");
  fs::create_directory(folder_ / "p");
  std::vector<std::string> arguments = {"--prefs", "prefs.json"};
  arguments.insert(arguments.end(), CHANGED_PREFERENCES.begin(), CHANGED_PREFERENCES.end());
  ExpectEverySignalLeavesNothing([&](Snapshot& before) {
    return StartAndStopAt(arguments, folder_ / "p",
                          {folder_ / "p", held_run::IsTemporaryOfAReplace, off_t(text.size() / 2)},
                          [&] { WriteBytes(folder_ / "p" / "prefs.json", text); }, before);
  });
  EXPECT_TRUE(ReadFile((folder_ / "p" / "prefs.json").string()) == text) << "the preferences changed";
}

// The update check against a server that takes the request and never answers: the signal
// comes while the transfer waits, with the version file made in the preferences' folder.
TEST_F(EndingSignalTest, DuringTheUpdateDownloadLeavesNoVersionFile)
{
  loopback::HttpServer server;
  const fs::path preferences = folder_ / "u";
  ASSERT_NO_FATAL_FAILURE(SetUpSilentUpdate(server, preferences));
  ExpectEverySignalLeavesNothing([&](Snapshot& before) -> pid_t {
    before = TakeSnapshot(folder_, SKIPPED);
    return StartCheckAndStopInTheTransfer(server, preferences);
  });
  EXPECT_TRUE(version_files::In(preferences).empty());
}

// A file that another program put in the place of the run's version file while the run's
// transfer waited is not the run's, and stays when a signal ends the run.
TEST_F(EndingSignalTest, AVersionFileOfAnotherRunIsKept)
{
  loopback::HttpServer server;
  const fs::path preferences = folder_ / "u";
  ASSERT_NO_FATAL_FAILURE(SetUpSilentUpdate(server, preferences));
  const pid_t program = StartCheckAndStopInTheTransfer(server, preferences);
  ASSERT_GT(program, 0) << Output();
  const std::vector<fs::path> made = version_files::In(preferences);
  ASSERT_EQ(made.size(), 1u);
  WriteBytes(preferences / "another.ini", "version=2.70\r\n");
  fs::rename(preferences / "another.ini", made[0]);

  const int status = held_run::ContinueToTheEnd(program, SIGTERM);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(ReadFile(made[0].string()), "version=2.70\r\n");
}

// A run started with a signal ignored (SIGHUP by nohup; SIGINT and SIGQUIT, as a shell
// script's background job is started) and sent that signal while it saves goes on and
// saves the document.
TEST_F(EndingSignalTest, ASignalIgnoredAtTheStartStaysIgnored)
{
  const std::uintmax_t documentSize = WriteLargeDocument(folder_ / "large.json");
  fs::create_directory(folder_ / "out");
  const bool haveNohup = fs::exists("/usr/bin/nohup");
  struct Row
  {
    const char* name;
    int signal;
    bool byNohup;
  };
  const Row rows[] = {
      {"SIGHUP under nohup", SIGHUP, true},
      {"SIGINT of a background job", SIGINT, false},
      {"SIGQUIT of a background job", SIGQUIT, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    if (row.byNohup && !haveNohup)
      continue;
    std::vector<std::string> arguments = {"--prefs", "../prefs.json", "--open", "../large.json", "--save", "out.json"};
    const std::vector<int> ignored = row.byNohup ? std::vector<int>{} : std::vector<int>{row.signal};
    const fs::path work = folder_ / "out";
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN, "--temp", (folder_ / "temp").string()};
    if (row.byNohup)
      words.insert(words.begin(), "/usr/bin/nohup");
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t program = held_run::StartAndHold(
        {work, held_run::IsTemporaryOfAReplace, off_t(documentSize / 2)},
        [&] { return StartProgram(words, (folder_ / "logs" / "output.txt").string(), "", work.string(), ignored); },
        [&] { WriteBytes(work / "out.json", "the earlier document"); });
    ASSERT_GT(program, 0) << "the save was never caught while it wrote\n" << Output();
    const int status = held_run::ContinueToTheEnd(program, row.signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == headless::kExitOk) << "status " << status << "\n"
                                                                                << Output();
    EXPECT_NE(ReadFile((work / "out.json").string()).find("\"format\":\"c4dhost-document\""), std::string::npos);
    for (const fs::directory_entry& entry : fs::directory_iterator(work))
      EXPECT_FALSE(held_run::IsTemporaryOfAReplace(entry.path().filename().string())) << entry.path();
  }
  if (!haveNohup)
    GTEST_SKIP() << "no /usr/bin/nohup: only the background job's signals were tried";
}

// Two scenes in one folder, each with a large picture of one name, imported at once into the
// one texture folder: the first run is held while its picture's part file is written, the
// second runs whole meanwhile, then the first goes on. Both end 0 without a warning, the
// texture is one of the two pictures whole, and no part file is left.
TEST_F(EndingSignalTest, TwoImportsAtOnceWriteOnePictureNameWithoutLosingIt)
{
  const fs::path scenes = folder_ / "scenes";
  fs::create_directories(scenes / "tex");
  const std::vector<uint8_t> first = PictureBytes(24 << 20, 2);
  const std::vector<uint8_t> second = PictureBytes(20 << 20, 3);
  ASSERT_TRUE(WriteSceneWithPicture(scenes / "first.VARKO", first));
  ASSERT_TRUE(WriteSceneWithPicture(scenes / "second.VARKO", second));
  Snapshot ignoredBefore;
  const auto clearTextures = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(scenes / "tex"))
      fs::remove(entry.path());
  };
  // Each run with preferences of its own: this test is about the texture folder they share.
  fs::copy_file(folder_ / "prefs.json", folder_ / "second-prefs.json");
  const pid_t held = StartAndStopAt({"--prefs", "../prefs.json", "--import", "first.VARKO"}, scenes,
                                    {scenes / "tex", IsTexturePart, 0}, clearTextures, ignoredBefore);
  ASSERT_GT(held, 0) << "the first import was never caught while it wrote its picture\n" << Output();
  const std::string secondOutput = (folder_ / "logs" / "second.txt").string();
  const ProgramRun second_run = RunProgram({C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN, "--temp",
                                            (folder_ / "temp").string(), "--prefs", "../second-prefs.json", "--import",
                                            "second.VARKO"},
                                           secondOutput, "", scenes.string());
  const int status = held_run::ContinueToTheEnd(held);

  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), headless::kExitOk) << Output();
  EXPECT_EQ(second_run.exitCode, headless::kExitOk) << second_run.output;
  EXPECT_EQ(Output().find("Warning: Texture"), std::string::npos) << Output();
  EXPECT_EQ(second_run.output.find("Warning: Texture"), std::string::npos) << second_run.output;
  const std::string written = ReadFile((scenes / "tex" / PICTURE).string());
  const std::vector<uint8_t> bytes(written.begin(), written.end());
  EXPECT_TRUE(bytes == first || bytes == second) << "the picture is not whole: " << bytes.size() << " bytes";
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(scenes / "tex"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{PICTURE});
}
}  // namespace
