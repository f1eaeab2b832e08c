// Batches of runs of the program on one preferences file, as `xargs -P` starts them: imports
// that change no preference end well together, also on a file that does not exist yet (every
// run wants to write the same bytes); of runs that each add a preset, every one that ends well
// kept its preset and every refused one names it, also in a folder its user may write but not
// read; a lock held by another program is waited for with one line, and only so long.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless.h"
#include "program_run.h"
#include "unprivileged.h"

namespace
{
namespace fs = std::filesystem;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
constexpr int kRuns = 8;
constexpr const char* NOT_WRITTEN = "; this run's changes to the preferences were not written: ";

void WriteText(const fs::path& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// A script that adds a preset of that name in the import's options dialog ("new preset", then
// the name in the rename dialog) and confirms the import.
std::string PresetScript(const std::string& name)
{
  return R"({"dialogs": [{"dialog": "options", "press": 11408}, {"dialog": "rename", "value": ")" + name +
         R"("}, {"dialog": "options", "button": "ok"}]})";
}

std::string PresetOfRun(int run)
{
  return "Preset of run " + std::to_string(run);
}

// The words of run `run` on the folder's preferences file, with a temporary folder of its own;
// one that adds a preset imports the scene with the preset script.
std::vector<std::string> RunWords(const fs::path& work, const std::string& scene, const std::string& run,
                                  const std::string& preset)
{
  const fs::path temp = work / ("temp-" + run);
  fs::create_directory(temp);
  std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--prefs", (work / "prefs.json").string(), "--plugin", PLUGIN,
                                    "--temp", temp.string(), "--import", scene};
  if (!preset.empty())
  {
    const fs::path script = work / ("script-" + run + ".json");
    WriteText(script, PresetScript(preset));
    words.insert(words.end(), {"--script", script.string()});
  }
  return words;
}

// Starts kRuns runs at once and waits for them all. Their standard output and error go to
// run-N.out and run-N.err in the folder, and their exit codes (-1: not ended by itself) to
// codes.txt, one a line, so that a body run as another user can hand them over.
int RunBatch(const fs::path& work, const std::string& scene, bool addPresets)
{
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run)
  {
    const std::string name = std::to_string(run);
    children.push_back(StartProgram(RunWords(work, scene, name, addPresets ? PresetOfRun(run) : ""),
                                    (work / ("run-" + name + ".out")).string(),
                                    (work / ("run-" + name + ".err")).string()));
  }
  std::string codes;
  for (const pid_t child : children)
  {
    int status = 0;
    const bool ended = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
    codes += std::to_string(ended ? WEXITSTATUS(status) : -1) + "\n";
  }
  WriteText(work / "codes.txt", codes);
  return 0;
}

struct BatchRun
{
  int exitCode = -1;
  std::string errors;
};

std::vector<BatchRun> BatchOutcome(const fs::path& work)
{
  std::vector<BatchRun> runs(kRuns);
  std::ifstream codes(work / "codes.txt");
  for (int run = 0; run < kRuns; ++run)
  {
    codes >> runs[size_t(run)].exitCode;
    runs[size_t(run)].errors = ReadFile((work / ("run-" + std::to_string(run) + ".err")).string());
  }
  return runs;
}

// Entry 1006 of the import's world container in the preferences file (the number of presets
// its options dialog listed); -1 when there is none.
int PresetCount(const std::string& preferences)
{
  const auto root = nlohmann::json::parse(preferences, nullptr, false);
  if (!root.is_object() || !root.contains("worldData"))
    return -1;
  for (const auto& world : root["worldData"])
  {
    if (world.value("id", 0) != 1027288)
      continue;
    for (const auto& entry : world["container"]["entries"])
    {
      if (entry.value("id", 0) == 1006)
        return entry.value("value", -1);
    }
  }
  return -1;
}

void ExpectNothingLeftBehind(const fs::path& work)
{
  for (const fs::directory_entry& entry : fs::directory_iterator(work))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

class PreferencesBatchEndToEnd : public HeadlessHostTest
{
protected:
  PreferencesBatchEndToEnd() : HeadlessHostTest("varko_prefs_batch_e2e") {}

  void SetUp() override
  {
    HeadlessHostTest::SetUp();
    fs::permissions(folder_, fs::perms(0755));
    scene_ = Path("scene.VARKO");
    ASSERT_EQ(RunProgram({VARKO_SCENE_GEN_PROGRAM, "--out", scene_}, Path("gen.txt")).exitCode, 0);
  }

  // A fresh folder for the runs, that the user of the body owns: a user without root when
  // `withoutRoot` and the tests run as root.
  fs::path WorkFolder(bool withoutRoot)
  {
    const fs::path work = folder_ / "work";
    if (fs::exists(work))
      ::chmod(work.c_str(), 0755);
    fs::remove_all(work);
    fs::create_directory(work);
    if (withoutRoot && ::geteuid() == 0)
    {
      EXPECT_EQ(::chown(work.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    return work;
  }

  // Runs the body as a user without root when `withoutRoot` and the tests run as root, else as
  // it is; answers the body's answer.
  static int RunBody(bool withoutRoot, const std::function<int()>& body)
  {
    return withoutRoot && ::geteuid() == 0 ? RunUnprivileged(body) : body();
  }

  std::string scene_;
};

// kRuns imports at once on a new preferences file, and kRuns at once on a file one import made:
// none of them ends with an error, none names the preferences. The first runs on a new file each
// change the preset counters (the options dialog counts the presets it lists: the defaults on
// the first run, which confirms the import and stores the last used options, and two from the
// second run on), so runs of such a batch write files that differ in the counters alone, which
// the dialog counts again whenever it opens: none of them lost anything.
TEST_F(PreferencesBatchEndToEnd, ImportsAtOnceThatChangeNoPreferenceAllEndWell)
{
  const struct
  {
    const char* name;
    bool fileMadeByOneRun;
    int presetCount;  // entry 1006 of the presets' world container afterwards, at most
  } cases[] = {
      {"a new preferences file", false, 2},
      {"a file one run made", true, 2},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const fs::path work = WorkFolder(false);
    if (c.fileMadeByOneRun)
    {
      ASSERT_EQ(RunProgram(RunWords(work, scene_, "first", ""), (work / "first.out").string()).exitCode,
                headless::kExitOk);
      ASSERT_EQ(PresetCount(ReadFile((work / "prefs.json").string())), 1);
    }
    RunBatch(work, scene_, false);
    const std::vector<BatchRun> runs = BatchOutcome(work);
    for (int run = 0; run < kRuns; ++run)
    {
      SCOPED_TRACE("run " + std::to_string(run));
      EXPECT_EQ(runs[size_t(run)].exitCode, headless::kExitOk) << runs[size_t(run)].errors;
      EXPECT_EQ(runs[size_t(run)].errors.find("preferences"), std::string::npos) << runs[size_t(run)].errors;
    }
    // 1 when every run read no file, 2 when one of them read a file another had made.
    const int presetCount = PresetCount(ReadFile((work / "prefs.json").string()));
    EXPECT_GE(presetCount, 1);
    EXPECT_LE(presetCount, c.presetCount);
    ExpectNothingLeftBehind(work);
  }
}

// kRuns at once, each adding a preset of its own, on a new preferences file: every run that ends
// well kept its preset in the file; every other ends with exit code 1 and one last line saying
// that the file changed since it read it, which names its preset. Also as a user without root in
// a folder that user may write and search but not read, where the folder itself cannot be
// locked. Three batches each.
TEST_F(PreferencesBatchEndToEnd, RunsAtOnceThatEachAddAPresetNeverLoseOneSilently)
{
  for (const bool unreadableFolder : {false, true})
  {
    for (int batch = 0; batch < 3; ++batch)
    {
      SCOPED_TRACE(std::string(unreadableFolder ? "a folder that may not be read, as a user without root"
                                                : "a plain folder") +
                   ", batch " + std::to_string(batch));
      const fs::path work = WorkFolder(unreadableFolder);
      const std::string preferences = (work / "prefs.json").string();
      ASSERT_EQ(RunBody(unreadableFolder,
                        [&] {
                          if (unreadableFolder && ::chmod(work.c_str(), 0333) != 0)
                            return 100;
                          const int answer = RunBatch(work, scene_, true);
                          ::chmod(work.c_str(), 0755);
                          return answer;
                        }),
                0);
      const std::vector<BatchRun> runs = BatchOutcome(work);
      const std::string file = ReadFile(preferences);
      int endedWell = 0;
      for (int run = 0; run < kRuns; ++run)
      {
        SCOPED_TRACE("run " + std::to_string(run));
        const BatchRun& outcome = runs[size_t(run)];
        const std::string preset = "\"" + PresetOfRun(run) + "\"";
        if (outcome.exitCode == headless::kExitOk)
        {
          ++endedWell;
          EXPECT_NE(file.find(preset), std::string::npos) << "a run that ended well lost its preset";
          EXPECT_EQ(outcome.errors.find("cannot write preferences"), std::string::npos) << outcome.errors;
          continue;
        }
        EXPECT_EQ(outcome.exitCode, headless::kExitFailed) << outcome.errors;
        EXPECT_EQ(file.find(preset), std::string::npos);
        const std::string line = "c4d_headless: cannot write preferences " + preferences +
                                 ": the file changed since this run read it" + NOT_WRITTEN;
        const size_t at = outcome.errors.rfind(line);
        ASSERT_NE(at, std::string::npos) << outcome.errors;
        const std::string named = outcome.errors.substr(at + line.size());
        EXPECT_EQ(named.find('\n'), named.size() - 1) << "not one last line: " << outcome.errors;
        EXPECT_TRUE(named.starts_with("preset " + preset)) << "the run's own preset is not named first: " << named;
      }
      EXPECT_GT(endedWell, 0);
      ExpectNothingLeftBehind(work);
    }
  }
}

// Another program holds the preferences' lock file (the test, as the user of the runs): a run
// that changed the preferences says after a moment that it waits, gives up after the limit,
// writes nothing and ends with exit code 1, its line naming the lock and its preset; the file
// stays as it was. Also as a user without root in a folder that user may not read.
TEST_F(PreferencesBatchEndToEnd, ALockHeldByAnotherProgramIsWaitedForWithALineAndOnlyUpToTheLimit)
{
  for (const bool unreadableFolder : {false, true})
  {
    SCOPED_TRACE(unreadableFolder ? "a folder that may not be read, as a user without root" : "a plain folder");
    const fs::path work = WorkFolder(unreadableFolder);
    const std::string preferences = (work / "prefs.json").string();
    const std::string lockFile = preferences + ".lock";
    ASSERT_EQ(RunBody(unreadableFolder,
                      [&] {
                        if (RunProgram(RunWords(work, scene_, "first", ""), (work / "first.out").string()).exitCode !=
                            headless::kExitOk)
                          return 100;
                        WriteText(work / "before.json", ReadFile(preferences));
                        if (unreadableFolder && ::chmod(work.c_str(), 0333) != 0)
                          return 101;
                        const int lock = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0200);
                        if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
                          return 102;
                        const auto start = std::chrono::steady_clock::now();
                        const ProgramRun run = RunProgram(RunWords(work, scene_, "held", "Preset of the held run"),
                                                          (work / "held.out").string(), (work / "held.err").string());
                        const auto waited = std::chrono::steady_clock::now() - start;
                        ::close(lock);
                        ::chmod(work.c_str(), 0755);
                        WriteText(work / "codes.txt",
                                  std::to_string(run.exitCode) + "\n" +
                                      std::to_string(
                                          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                                      "\n");
                        return 0;
                      }),
              0);
    int exitCode = -1;
    long long waitedMs = -1;
    std::ifstream(work / "codes.txt") >> exitCode >> waitedMs;
    const std::string errors = ReadFile((work / "held.err").string());
    EXPECT_EQ(exitCode, headless::kExitFailed) << errors;
    const std::string limit = std::to_string(host::kPreferencesLockLimitSeconds) + " s";
    EXPECT_EQ(errors, "c4d_headless: waiting for another program that holds the lock of the preferences " +
                          preferences + " (" + lockFile + "); this run gives up after " + limit +
                          "\nc4d_headless: cannot write preferences " + preferences +
                          ": another program held the lock " + lockFile + " for " + limit + NOT_WRITTEN +
                          "preset \"Preset of the held run\"\n");
    EXPECT_GE(waitedMs, host::kPreferencesLockLimitSeconds * 1000LL) << "the run did not wait up to the limit";
    EXPECT_LT(waitedMs, host::kPreferencesLockLimitSeconds * 6000LL) << "the run waited far beyond the limit";
    EXPECT_EQ(ReadFile(preferences), ReadFile((work / "before.json").string())) << "the file was written";
    ExpectNothingLeftBehind(work);
  }
}
}  // namespace
