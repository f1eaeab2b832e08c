// The headless host under a limit of its address space, as `prlimit --as` sets it, so that
// memory really runs out (in the C++ runtime and the libraries too, where --fail-alloc does not
// reach): the update check against a local server, the import of a sample scene and its load
// through the File menu, each with --save, --prefs and --check-leaks; the import also with a
// preferences file that is not there yet and with one whose world is empty (libcrypto's start and
// the plug-in's defaults meet a lack of memory there that a full file does not reach). The limits
// run from below what the start of the plug-in needs to above what the whole run needs, both
// measured first on this machine, in small steps. Every run ends by itself with 0, or with 1 and
// its line on standard error; none leaves a host block behind; a failed run writes nothing (the
// document as it was, the preferences as they were or, where the run may write them, a whole
// preferences file) and no run leaves a temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "address_space_run.h"
#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "headless_output.h"
#include "loopback_http_server.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

constexpr rlim_t kKiB = 1024;
constexpr rlim_t kMiB = 1024 * kKiB;
constexpr rlim_t kStep = 16 * kKiB;

const std::string OLD_DOCUMENT = "the document before the run\n";
const std::string EMPTY_WORLD = R"({"format": "c4dhost-preferences", "version": 1, "worldData": []})";

// The preferences file each run starts with.
enum class Preferences
{
  Full,        // what earlier runs wrote (presets and settings): a run that ends well writes nothing new
  Missing,     // not there yet: a run may make it
  EmptyWorld,  // a valid file with no world container: a run may write it
};

struct Action
{
  const char* name;
  std::vector<std::string> words;  // the action's arguments; "SCENE" stands for the sample scene
  Preferences preferences = Preferences::Full;
};

void PrintTo(const Action& action, std::ostream* stream)
{
  *stream << action.name;
}

class AddressSpaceEndToEnd : public HeadlessHostTest, public ::testing::WithParamInterface<Action>
{
protected:
  AddressSpaceEndToEnd() : HeadlessHostTest("varko_address_space_e2e") {}

  void SetUp() override
  {
    HeadlessHostTest::SetUp();
    ASSERT_NE(server_.Port(), 0);
    loopback::Answer answer;
    answer.body = "name=Varko\r\nversion=2.62\r\ndate=2027-01-02\r\ndownload=https://varko.example/get\r\n";
    server_.SetAnswer(answer);
    fs::create_directory(Path("work"));
    fs::create_directory(Path("temp"));
    ASSERT_TRUE(vf::WriteSampleSceneFile(vf::SampleSize{}, Path("work/sample.VARKO")));
  }

  // The run's arguments: the case's action, with the save, the preferences and the leak check.
  std::vector<std::string> Arguments(const std::vector<std::string>& action) const
  {
    std::vector<std::string> arguments = {"--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so", "--prefs",
                                          Path("work/prefs.json"), "--temp", Path("temp"), "--update-server",
                                          server_.BaseUrl(), "--check-leaks"};
    for (const std::string& word : action)
      arguments.push_back(word == "SCENE" ? Path("work/sample.VARKO") : word);
    return arguments;
  }

  LimitedRun Run(const std::vector<std::string>& arguments, rlim_t limit)
  {
    std::ofstream(Path("work/doc.json"), std::ios::binary | std::ios::trunc) << OLD_DOCUMENT;
    if (GetParam().preferences == Preferences::Missing)
      fs::remove(Path("work/prefs.json"));
    if (GetParam().preferences == Preferences::EmptyWorld)
      std::ofstream(Path("work/prefs.json"), std::ios::binary | std::ios::trunc) << EMPTY_WORLD;
    return RunWithAddressSpaceLimit(C4D_HEADLESS_PROGRAM, arguments, limit);
  }

  // The preferences after a run, which began with `before`: a full file stays as it was (every
  // run wants to write what it holds); a missing or empty one is as it was or a whole preferences
  // file that the host reads, never a part of one.
  void ExpectPreferencesWhole(const std::string& before, const std::string& errors)
  {
    const std::string path = Path("work/prefs.json");
    if (GetParam().preferences == Preferences::Full)
    {
      EXPECT_EQ(ReadFile(path), before);
      return;
    }
    if (!fs::exists(path) || ReadFile(path) == before)
      return;
    std::string reason;
    EXPECT_TRUE(host::LoadPreferences(path, reason)) << reason << "\n" << errors;
    host::ForgetPreferences();
  }

  // The smallest limit, to kStep, at which the run ends well.
  rlim_t SmallestLimitThatSucceeds(const std::vector<std::string>& arguments)
  {
    rlim_t low = kMiB;
    rlim_t high = 4096 * kMiB;
    if (Run(arguments, high).exitCode != headless::kExitOk)
      return 0;
    while (high - low > kStep)
    {
      const rlim_t middle = low + (high - low) / 2;
      (Run(arguments, middle).exitCode == headless::kExitOk ? high : low) = middle;
    }
    return high;
  }

  std::set<std::string> Entries() const
  {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("work")))
      names.insert(entry.path().filename().string());
    return names;
  }

  loopback::HttpServer server_;
};

TEST_P(AddressSpaceEndToEnd, EveryRunEndsInWordsAndAFailedRunWritesNothing)
{
#ifdef VARKO_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  std::vector<std::string> arguments = Arguments(GetParam().words);
  arguments.insert(arguments.end(), {"--save", Path("work/doc.json")});
  // Two runs without a limit: the document is the one a run that ends well saves, and a full
  // preferences file then holds what every run writes back.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Run(arguments, RLIM_INFINITY).exitCode, headless::kExitOk);
  const std::string savedDocument = ReadFile(Path("work/doc.json"));
  ASSERT_NE(savedDocument, OLD_DOCUMENT);
  ASSERT_FALSE(ReadFile(Path("work/prefs.json")).empty());
  if (GetParam().preferences == Preferences::Missing)
    fs::remove(Path("work/prefs.json"));
  if (GetParam().preferences == Preferences::EmptyWorld)
    std::ofstream(Path("work/prefs.json"), std::ios::binary | std::ios::trunc) << EMPTY_WORLD;
  const std::string preferences = ReadFile(Path("work/prefs.json"));

  // The start's needs (the same host with the plug-in and the preferences, and no action) and
  // the whole run's.
  const rlim_t started = SmallestLimitThatSucceeds(Arguments({}));
  const rlim_t whole = SmallestLimitThatSucceeds(arguments);
  ASSERT_GT(started, kMiB);
  ASSERT_GE(whole, started);
  const rlim_t from = started - kMiB / 2;
  const rlim_t to = whole + kMiB / 4;

  std::set<std::string> entries = Entries();
  entries.insert("prefs.json");  // a missing file may be made
  int endedWell = 0;
  int failed = 0;
  for (rlim_t limit = from; limit <= to && !HasFailure(); limit += kStep)
  {
    SCOPED_TRACE("address space limit " + std::to_string(limit / kKiB) + " KiB");
    const LimitedRun run = Run(arguments, limit);
    ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.errors;
    EXPECT_EQ(run.errors.find("host blocks left"), std::string::npos) << run.errors;
    std::set<std::string> left = Entries();
    left.insert("prefs.json");
    EXPECT_EQ(left, entries) << "a file was left beside the document or the preferences";
    ExpectPreferencesWhole(preferences, run.errors);
    // The loopback server always answers: a check that could not ask it lacked memory, and says so.
    EXPECT_EQ(run.errors.find("could not be asked"), std::string::npos) << run.errors;
    if (run.exitCode == headless::kExitOk)
    {
      ++endedWell;
      EXPECT_EQ(ReadFile(Path("work/doc.json")), savedDocument);
      continue;
    }
    ++failed;
    ASSERT_EQ(run.exitCode, headless::kExitFailed) << run.errors;
    EXPECT_NE(run.errors.find("c4d_headless: "), std::string::npos) << "a failure without its line";
    // Only the preferences, written after the save, can fail once the document is saved.
    const bool preferencesFailed = run.errors.find("c4d_headless: cannot write preferences ") != std::string::npos;
    const std::string document = ReadFile(Path("work/doc.json"));
    if (!(preferencesFailed && document == savedDocument))
    {
      EXPECT_EQ(document, OLD_DOCUMENT) << run.errors;
    }
  }
  std::printf("[ limits   ] %s: %llu to %llu KiB (start %llu, whole run %llu): %d ended well, %d failed\n",
              GetParam().name, static_cast<unsigned long long>(from / kKiB), static_cast<unsigned long long>(to / kKiB),
              static_cast<unsigned long long>(started / kKiB), static_cast<unsigned long long>(whole / kKiB),
              endedWell, failed);
  EXPECT_GT(endedWell, 0);
  EXPECT_GT(failed, 0);
}

const Action ACTIONS[] = {
    {"check_update", {"--check-update"}},
    {"import", {"--import", "SCENE"}},
    {"load", {"--load", "SCENE"}},
    {"import_preferences_missing", {"--import", "SCENE"}, Preferences::Missing},
    {"import_empty_world", {"--import", "SCENE"}, Preferences::EmptyWorld},
};

INSTANTIATE_TEST_SUITE_P(Actions, AddressSpaceEndToEnd, ::testing::ValuesIn(ACTIONS),
                         [](const ::testing::TestParamInfo<Action>& info) { return std::string(info.param.name); });
}  // namespace
