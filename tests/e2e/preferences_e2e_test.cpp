// The preferences file through the headless host: a file beyond the limits of every JSON file
// the host reads, or one that is no preferences file, ends the run at once with one line that
// names the file and the reason, and the file stays byte for byte as it was; a value nested
// exactly to the limit is kept and written back; a large file loaded under a range of
// address-space limits either loads or ends with "not enough memory", never with a crash; of
// two runs at once on one file, none that ends well has lost its change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "address_sanitizer.h"
#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "loopback_http_server.h"
#include "program_run.h"
#include "unprivileged.h"

namespace
{
namespace fs = std::filesystem;

const std::string PREFIX = R"({"format":"c4dhost-preferences","version":1,"worldData":[)";

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// `depth` arrays inside each other.
std::string NestedArrays(int depth)
{
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// A preferences file with no world containers and one more top-level member.
std::string WithMember(const std::string& member)
{
  return PREFIX + "]," + member + "}";
}

struct LimitedRun
{
  bool exited = false;  // false: ended by a signal (or could not be started)
  int exitCode = -1;
  std::string errors;
};

// Runs the program c4d_headless with these arguments, its output discarded and its errors
// written to errorFile; with a `limit`, in a process that may hold at most that many bytes of
// address space: allocations past it fail, as when memory runs out.
LimitedRun RunWithAddressSpaceLimit(std::vector<std::string> arguments, rlim_t limit, const std::string& errorFile)
{
  arguments.insert(arguments.begin(), C4D_HEADLESS_PROGRAM);
  std::vector<char*> argv = ArgumentVector(arguments);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    const int output = ::open("/dev/null", O_WRONLY);
    const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0)
      ::_exit(126);
    const rlimit addressSpace{limit, limit};
    if (limit != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &addressSpace) != 0)
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  LimitedRun run;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return run;
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.errors = ReadFile(errorFile);
  return run;
}

class PreferencesEndToEnd : public HeadlessHostTest
{
protected:
  PreferencesEndToEnd() : HeadlessHostTest("varko_prefs_e2e") {}

  void SetUp() override
  {
    HeadlessHostTest::SetUp();
    // The host makes its own temporary folder in --temp: apart from the files the tests count.
    fs::create_directory(Path("temp"));
    errors_ = std::tmpfile();
    ASSERT_NE(errors_, nullptr);
  }

  void TearDown() override
  {
    if (errors_)
      std::fclose(errors_);
    HeadlessHostTest::TearDown();
  }

  headless::Options Options() const
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.preferences = Path("prefs.json");
    options.tempFolder = Path("temp");
    options.checkLeaks = true;
    options.output = output_;
    options.errors = errors_;
    return options;
  }

  // The host program's own messages since the last call.
  std::string Errors()
  {
    std::string text;
    std::rewind(errors_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), errors_)) > 0;)
      text.append(buffer, n);
    std::fclose(errors_);
    errors_ = std::tmpfile();
    return text;
  }

  size_t Entries() const { return size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator())); }

  std::FILE* errors_ = nullptr;
};

TEST_F(PreferencesEndToEnd, AFileBeyondTheLimitsEndsTheRunWithItsReasonAndStaysAsItWas)
{
  const std::string longNumber = "0." + std::string(999, '7');  // 1001 characters
  const std::string deepContainer = [] {
    std::string text = PREFIX + R"({"id":5,"container":)";
    for (int level = 0; level < 400; ++level)
      text += R"({"id":0,"entries":[{"id":1,"type":"container","value":)";
    text += R"({"id":0,"entries":[]})";
    for (int level = 0; level < 400; ++level)
      text += "}]}";
    return text + "}]}";
  }();
  const struct
  {
    const char* name;
    std::string content;
    std::string reason;
  } cases[] = {
      {"100,000 levels under a key the host does not know", WithMember(R"("window":)" + NestedArrays(100000)),
       "nested deeper than 1000 levels"},
      {"containers nested 1,200 levels deep", deepContainer, "nested deeper than 1000 levels"},
      {"a long number the host does not know", WithMember(R"("zoom":)" + longNumber),
       "a number longer than 1000 characters"},
      {"a long float entry",
       PREFIX + R"({"id":5,"container":{"id":0,"entries":[{"id":1,"type":"float","value":)" + longNumber + "}]}}]}",
       "a number longer than 1000 characters"},
      {"a number beyond a double", WithMember(R"("zoom":1e999)"), "a number out of range"},
      {"a repeated top-level key", WithMember(R"("format":"c4dhost-preferences")"), "a repeated key"},
      {"a repeated key deep inside", WithMember(R"("window":[{"x":1,"y":[{"a":1,"a":1}]}])"), "a repeated key"},
      {"not JSON", PREFIX + "]", "not JSON (it ends too early)"},
      {"another file", R"({"format":"c4dhost-document","version":1})", "not a preferences file"},
      {"a newer version", R"({"format":"c4dhost-preferences","version":2,"worldData":[]})",
       "an unknown preferences version"},
      {"a container of another form", PREFIX + R"({"id":5,"container":[]}]})", "not a valid preferences file"},
  };
  for (const auto& [name, content, reason] : cases)
  {
    SCOPED_TRACE(name);
    const headless::Options options = Options();
    WriteFile(options.preferences, content);
    const size_t entries = Entries();
    EXPECT_EQ(headless::Run(options), headless::kExitFailed);
    EXPECT_EQ(Errors(), "c4d_headless: cannot read preferences " + options.preferences + ": " + reason + "\n");
    EXPECT_EQ(ReadFile(options.preferences), content) << "the refused file was written";
    EXPECT_EQ(Entries(), entries) << "a file was left beside it";
  }
}

// A zero byte anywhere in the file, or anything but blanks after its object, is not JSON: the
// program run as a user runs it ends at once with the byte where the file stops being JSON
// (counted from 0, a byte order mark included), and the file stays byte for byte as it was,
// with what follows the stray byte (nothing is dropped by a rewrite).
TEST_F(PreferencesEndToEnd, AZeroByteOrTextAfterThePreferencesIsNotJson)
{
  const std::string zero(1, '\0');
  const std::string preferences = PREFIX + R"(],"note":"ab","window":[1,2]})";
  const struct
  {
    const char* name;
    std::string before;  // the stray bytes come at the byte after these
    std::string stray;
    std::string after;
  } cases[] = {
      {"a zero byte inside a string", PREFIX + R"(],"note":"a)", zero, R"(b","window":[1,2]})"},
      {"a zero byte between values", PREFIX + R"(],"note":"ab","window":[1,)", zero, R"(2]})"},
      {"a zero byte after a number", PREFIX + R"(],"note":"ab","window":[1)", zero, R"(,2]})"},
      {"a zero byte first", "", zero, preferences},
      {"a zero byte after the closing brace", preferences, zero, ""},
      {"a zero byte and more preferences after it", preferences, zero, R"({"other":1})"},
      {"a zero byte after trailing blanks", preferences + "\n \t\r\n", zero, "\n"},
      {"a zero byte after a byte order mark and blanks", "\xEF\xBB\xBF \n" + preferences + " ", zero, ""},
      {"a word after the preferences", preferences + "\n", "x", "\n"},
      {"a second object", preferences + "\n", "{", "}\n"},
      {"a closing brace too many", preferences, "}", ""},
  };
  const std::string errorFile = Path("errors.txt");
  WriteFile(errorFile, "");
  const std::string path = Path("prefs.json");
  const std::vector<std::string> arguments = {"--prefs", path, "--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so",
                                              "--temp", Path("temp"), "--check-leaks"};
  for (const auto& [name, before, stray, after] : cases)
  {
    SCOPED_TRACE(name);
    const std::string content = before + stray + after;
    WriteFile(path, content);
    const size_t entries = Entries();
    const LimitedRun run = RunWithAddressSpaceLimit(arguments, RLIM_INFINITY, errorFile);
    ASSERT_TRUE(run.exited) << run.errors;
    EXPECT_EQ(run.exitCode, headless::kExitFailed);
    EXPECT_EQ(run.errors,
              "c4d_headless: cannot read preferences " + path + ": not JSON (at byte " + std::to_string(before.size()) + ")\n");
    EXPECT_EQ(ReadFile(path), content) << "the refused file was written";
    EXPECT_EQ(Entries(), entries) << "a file was left beside it";
  }

  // Blanks after the preferences are no fault, and the file is read as it is.
  WriteFile(path, "\xEF\xBB\xBF\r\n" + preferences + " \n\t\r\n");
  const LimitedRun run = RunWithAddressSpaceLimit(arguments, RLIM_INFINITY, errorFile);
  EXPECT_EQ(run.exitCode, headless::kExitOk) << run.errors;
  EXPECT_EQ(nlohmann::json::parse(ReadFile(path)), nlohmann::json::parse(preferences));
}

// A value exactly at the nesting limit (the file's object is the first level) is kept, written
// back inside the file's object, and a second run writes the same bytes.
TEST_F(PreferencesEndToEnd, AValueNestedToTheLimitIsKeptAndWrittenBackTheSame)
{
  const std::string deepest = NestedArrays(998);
  const std::string value = R"({"a":)" + deepest + "}";  // 999 levels below the file's object
  const headless::Options options = Options();
  WriteFile(options.preferences, WithMember(R"("window":)" + value));
  ASSERT_EQ(headless::Run(options), headless::kExitOk) << Errors();
  const std::string first = ReadFile(options.preferences);
  const nlohmann::json written = nlohmann::json::parse(first);
  EXPECT_EQ(written["window"], nlohmann::json::parse(value));

  ASSERT_EQ(headless::Run(options), headless::kExitOk) << Errors();
  EXPECT_EQ(ReadFile(options.preferences), first);

  WriteFile(options.preferences, WithMember(R"("window":{"a":[)" + deepest + "]}"));
  EXPECT_EQ(headless::Run(options), headless::kExitFailed);
  EXPECT_EQ(Errors(), "c4d_headless: cannot read preferences " + options.preferences + ": nested deeper than 1000 levels\n");
}

// Preferences whose containers hold blocks of the host (gradients with alpha gradients) are
// read, kept and written back; at the end they go with the host, so --check-leaks finds no
// block left and the run does not end as a leak.
TEST_F(PreferencesEndToEnd, ContainersHoldingHostBlocksAreNoLeak)
{
  const headless::Options options = Options();
  fs::copy_file(fs::path(VARKO_SOURCE_DIR) / "fuzz" / "corpus" / "preferences" / "every_kind_gradient_spline.json",
                options.preferences);
  ASSERT_EQ(headless::Run(options), headless::kExitOk) << Errors();
  const std::string first = ReadFile(options.preferences);
  EXPECT_NE(first.find("\"alpha\""), std::string::npos) << "the gradients were not kept";
  ASSERT_EQ(headless::Run(options), headless::kExitOk) << Errors();
  EXPECT_EQ(ReadFile(options.preferences), first);
}

// ---- Out of memory ----

// A few MB of presets: a plug-in's world container with many sub-containers of the kinds the
// file keeps.
void StorePresets(Int32 count)
{
  BaseContainer world;
  for (Int32 id = 0; id < count; ++id)
  {
    BaseContainer preset(id);
    preset.SetString(1, String("Preset number " + std::to_string(id)));
    for (Int32 entry = 10; entry < 30; ++entry)
      preset.SetFloat(entry, 1.0 / Float(entry + id));
    preset.SetVector(40, Vector(id, 0.5, -1.0 / 3.0));
    preset.SetFilename(41, Filename("textures/preset" + std::to_string(id)));
    if (id % 10 == 0)
    {
      Gradient gradient;
      GradientKnot knot;
      knot.pos = 0.25;
      gradient.InsertKnot(knot);
      preset.SetData(50, GeData(gradient));
      SplineData spline;
      spline.InsertKnot(0.5, 0.5, 0);
      preset.SetData(51, GeData(spline));
    }
    world.SetContainer(1000 + id, preset);
  }
  ASSERT_TRUE(SetWorldPluginData(1027288, world, false));
}

// From the smallest limit under which the program starts at all, in steps of 1 MiB, up to the
// first limit under which the preferences load: every run before it ends with the one line
// that says memory ran out and exit code 1, never by a signal, and the file is never changed.
// The run that loads them gets past the load: it ends normally, or it says what failed next
// (the plug-in's libraries need more address space again).
TEST_F(PreferencesEndToEnd, AFileThatRunsOutOfMemoryIsToldAsOutOfMemory)
{
#ifdef VARKO_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  const std::string preferences = Path("prefs.json");
  StorePresets(1000);
  ASSERT_TRUE(host::SavePreferences(preferences));
  host::Reset();
  const std::string content = ReadFile(preferences);
  ASSERT_GT(content.size(), size_t(2) << 20);
  const std::string errorFile = (temp_ / "errors.txt");
  const std::vector<std::string> arguments = {"--prefs", preferences, "--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so",
                                              "--temp", Path("temp"), "--check-leaks"};

  constexpr rlim_t kMiB = rlim_t(1) << 20;
  rlim_t limit = 4 * kMiB;
  while (limit < 256 * kMiB && RunWithAddressSpaceLimit({"--version"}, limit, errorFile).exitCode != headless::kExitOk)
    limit += kMiB;
  ASSERT_LT(limit, 256 * kMiB) << "the program does not start";

  // From the smallest limit the program starts with up to the first run that ends well, every
  // run ends by itself: the load, the start of the plug-in or the save of the preferences at
  // the end fails with its line (for want of memory), or the run succeeds.
  const size_t entries = Entries();
  const std::string outOfMemory = "c4d_headless: cannot read preferences " + preferences + ": not enough memory\n";
  const std::string saveFailed = "c4d_headless: cannot write preferences " + preferences + ": Cannot allocate memory\n";
  int refused = 0;
  int unsaved = 0;
  for (; limit < 1024 * kMiB; limit += kMiB)
  {
    SCOPED_TRACE("address space limit " + std::to_string(limit / kMiB) + " MiB");
    const LimitedRun run = RunWithAddressSpaceLimit(arguments, limit, errorFile);
    ASSERT_TRUE(run.exited) << "signal " << -run.exitCode << "\n" << run.errors;
    // The file stays as it was also after a run that loads it: the host writes back the same bytes.
    EXPECT_EQ(ReadFile(preferences), content);
    EXPECT_EQ(Entries(), entries) << "a file was left beside the preferences";
    if (run.exitCode == headless::kExitOk)
      break;
    EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.errors;
    if (run.errors.find("cannot read preferences") != std::string::npos)
    {
      EXPECT_EQ(run.errors, outOfMemory);
      ++refused;
    }
    else if (run.errors.find("cannot start the plug-in") == std::string::npos)
    {
      EXPECT_TRUE(run.errors.ends_with(saveFailed)) << run.errors;
      ++unsaved;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(limit, 1024 * kMiB) << "no limit let the run succeed";
}
// ---- Two runs on one preferences file ----

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
// The update server's answer that the installed version is the newest: the update check ends well.
const std::string UP_TO_DATE = "name=Varko\r\nversion=2.62\r\ndate=2027-01-02\r\ndownload=https://varko.example/get/2.62\r\n";

// A script that adds a preset of that name in the import's options dialog ("new preset", then
// the name in the rename dialog) and confirms the import.
std::string PresetScript(const std::string& name)
{
  return R"({"dialogs": [{"dialog": "options", "press": 11408}, {"dialog": "rename", "value": ")" + name +
         R"("}, {"dialog": "options", "button": "ok"}]})";
}

struct PairPlan
{
  bool fileExists;  // a preferences file is there before the runs start
  bool heldAdds;    // the held run adds the preset "Preset of the held run"
  bool otherAdds;   // the other run adds the preset "Preset of the other run"
};

struct PairOutcome
{
  int held = -1;  // exit codes; -1: not run or not ended by itself
  int other = -1;
  std::string fileAfterOther;  // the preferences file as the other run left it
};

// The words of the run named "held" or "other" on the folder's preferences file, with a
// temporary folder of its own; one that adds imports the scene with the preset script. Its
// standard output and error go to RUN.out and RUN.err in the folder.
std::vector<std::string> RunWords(const fs::path& work, const std::string& scene, const std::string& run, bool adds)
{
  const std::string temp = (work / (run + "-temp")).string();
  fs::create_directory(temp);
  std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--prefs", (work / "prefs.json").string(), "--plugin", PLUGIN,
                                    "--temp", temp};
  if (adds)
  {
    const std::string script = (work / (run + ".json")).string();
    WriteFile(script, PresetScript("Preset of the " + run + " run"));
    words.insert(words.end(), {"--import", scene, "--script", script});
  }
  return words;
}

// A run that writes the folder's preferences file keeping only the update server's address.
bool KeepServerAddress(const fs::path& work, const std::string& server)
{
  return RunProgram({C4D_HEADLESS_PROGRAM, "--prefs", (work / "prefs.json").string(), "--plugin", PLUGIN, "--temp",
                     (work / "held-temp").string(), "--update-server", server},
                    (work / "stdout.txt").string())
             .exitCode == headless::kExitOk;
}

// Two runs of the program on the preferences file of the folder that surely overlap: the held
// run asks the loopback server for updates after its import, and the other run starts and ends
// while that request waits for its answer. A file there at the start is written by a run that
// only keeps the server address, so that a run that adds nothing changes nothing.
PairOutcome RunOverlappingPair(const fs::path& work, const std::string& scene, const PairPlan& plan)
{
  PairOutcome outcome;
  loopback::HttpServer server;
  if (server.Port() == 0)
    return outcome;
  std::vector<std::string> held = RunWords(work, scene, "held", plan.heldAdds);
  held.insert(held.end(), {"--check-update", "--update-server", server.BaseUrl()});
  const std::vector<std::string> other = RunWords(work, scene, "other", plan.otherAdds);
  if (plan.fileExists && !KeepServerAddress(work, server.BaseUrl()))
    return outcome;

  std::promise<int> otherEnded;
  loopback::Answer answer;
  answer.body = UP_TO_DATE;
  answer.onRequest = [&] {
    const ProgramRun run = RunProgram(other, (work / "other.out").string(), (work / "other.err").string());
    outcome.fileAfterOther = ReadFile((work / "prefs.json").string());
    otherEnded.set_value(run.exitCode);
  };
  server.SetAnswer(answer);
  outcome.held = RunProgram(held, (work / "held.out").string(), (work / "held.err").string()).exitCode;
  if (server.Requests() == 1)
    outcome.other = otherEnded.get_future().get();
  return outcome;
}

// The same two runs started at once, neither held.
PairOutcome RunSimultaneousPair(const fs::path& work, const std::string& scene)
{
  const std::vector<std::string> held = RunWords(work, scene, "held", true);
  const std::vector<std::string> other = RunWords(work, scene, "other", true);
  std::future<ProgramRun> otherRun = std::async(std::launch::async, [&] {
    return RunProgram(other, (work / "other.out").string(), (work / "other.err").string());
  });
  PairOutcome outcome;
  outcome.held = RunProgram(held, (work / "held.out").string(), (work / "held.err").string()).exitCode;
  outcome.other = otherRun.get().exitCode;
  return outcome;
}

// Exit codes 0 to 3 of both runs (or -1) in one exit code of a child process, and back.
int Encoded(const PairOutcome& outcome)
{
  return (outcome.held + 1) * 8 + outcome.other + 1;
}

PairOutcome Decoded(int code)
{
  PairOutcome outcome;
  if (code < 0 || code >= 40)
    return outcome;
  outcome.held = code / 8 - 1;
  outcome.other = code % 8 - 1;
  return outcome;
}

// No run that ends well has lost its preset: a run ends well and its preset is in the file, or
// it ends with exit code 1 and the one line saying that its changes were not written because
// the file changed meanwhile, which names its preset, and the other run ended well. Answers how many runs were refused.
int ExpectNoPresetLostSilently(const fs::path& work, const PairOutcome& outcome, const PairPlan& plan)
{
  const std::string preferences = ReadFile((work / "prefs.json").string());
  const std::string refusal = "c4d_headless: cannot write preferences " + (work / "prefs.json").string() +
                              ": the file changed since this run read it; this run's changes to the preferences "
                              "were not written: ";
  int refused = 0;
  const struct
  {
    const char* run;
    int exitCode;
    bool adds;
  } runs[] = {{"held", outcome.held, plan.heldAdds}, {"other", outcome.other, plan.otherAdds}};
  for (const auto& [run, exitCode, adds] : runs)
  {
    SCOPED_TRACE(std::string("the ") + run + " run");
    const std::string errors = ReadFile((work / (std::string(run) + ".err")).string());
    const bool kept = preferences.find("Preset of the " + std::string(run) + " run") != std::string::npos;
    if (exitCode == headless::kExitOk)
    {
      EXPECT_TRUE(kept || !adds) << "a run that ended well lost its preset";
      EXPECT_EQ(errors.find("cannot write preferences"), std::string::npos) << errors;
      continue;
    }
    ++refused;
    EXPECT_EQ(exitCode, headless::kExitFailed) << errors;
    // One last line, which names the run's own preset first.
    const size_t at = errors.rfind(refusal);
    EXPECT_NE(at, std::string::npos) << errors;
    const std::string named = at != std::string::npos ? errors.substr(at + refusal.size()) : std::string();
    EXPECT_TRUE(named.starts_with("preset \"Preset of the " + std::string(run) + " run\"")) << errors;
    EXPECT_EQ(named.find('\n'), named.size() - 1) << errors;
    EXPECT_FALSE(kept);
  }
  EXPECT_LT(refused, 2) << "both runs were refused";
  return refused;
}

// Two runs at once on one preferences file, each adding a preset or not: the run that ends
// second after the other changed the file is refused with its line and leaves the other run's
// file as it was; a run that changes nothing writes nothing and ends well; both changes are
// kept when only one run changed anything. Also as a user without root (the tests run as root
// drop to one), and for a file that the other run makes.
TEST_F(PreferencesEndToEnd, TwoRunsAtOnceNeverLoseAPresetSilently)
{
  const std::string scene = Path("scene.VARKO");
  ASSERT_EQ(RunProgram({VARKO_SCENE_GEN_PROGRAM, "--out", scene}, Path("gen.txt")).exitCode, 0);
  fs::permissions(folder_, fs::perms(0755));
  const struct
  {
    const char* name;
    PairPlan plan;
    int heldExit;  // the other run always ends well
  } cases[] = {
      {"both add a preset", {true, true, true}, headless::kExitFailed},
      {"both add a preset to a file the other run makes", {false, true, true}, headless::kExitFailed},
      {"the held run changes nothing", {true, false, true}, headless::kExitOk},
      {"the other run changes nothing", {true, true, false}, headless::kExitOk},
  };
  for (const bool withoutRoot : {false, true})
  {
    for (const auto& c : cases)
    {
      SCOPED_TRACE(std::string(c.name) + (withoutRoot ? ", as a user without root" : ""));
      const fs::path work = folder_ / "pair";
      fs::remove_all(work);
      fs::create_directory(work);
      PairOutcome outcome;
      if (withoutRoot && ::geteuid() == 0)
      {
        ASSERT_EQ(::chown(work.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        outcome = Decoded(RunUnprivileged([&] { return Encoded(RunOverlappingPair(work, scene, c.plan)); }));
        outcome.fileAfterOther.clear();  // not known out of the child
      }
      else
      {
        outcome = RunOverlappingPair(work, scene, c.plan);
      }
      ASSERT_EQ(outcome.other, headless::kExitOk) << ReadFile((work / "other.err").string());
      EXPECT_EQ(outcome.held, c.heldExit) << ReadFile((work / "held.err").string());
      EXPECT_EQ(ExpectNoPresetLostSilently(work, outcome, c.plan), c.heldExit == headless::kExitOk ? 0 : 1);
      if ((c.heldExit != headless::kExitOk || !c.plan.heldAdds) && !outcome.fileAfterOther.empty())
      {
        EXPECT_TRUE(ReadFile((work / "prefs.json").string()) == outcome.fileAfterOther)
            << "the file the other run left was written again";
      }
      for (const fs::directory_entry& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }

  // Runs started at the same instant: whichever ends last, no preset is lost without a word.
  for (int pair = 0; pair < 4; ++pair)
  {
    SCOPED_TRACE("simultaneous pair " + std::to_string(pair));
    const fs::path work = folder_ / "pair";
    fs::remove_all(work);
    fs::create_directory(work);
    const PairOutcome outcome = RunSimultaneousPair(work, scene);
    ExpectNoPresetLostSilently(work, outcome, {true, true, true});
  }
}
// A file that the run can no longer read at its end (its owner took the read right away while
// the run was held) cannot be compared with what the run read: it is left as it is, and the
// run says why its changes were not written, exit code 1. Run as a user without root, whom the
// mode binds.
TEST_F(PreferencesEndToEnd, AFileThatCannotBeReadAgainIsLeftAsItIs)
{
  const std::string scene = Path("scene.VARKO");
  ASSERT_EQ(RunProgram({VARKO_SCENE_GEN_PROGRAM, "--out", scene}, Path("gen.txt")).exitCode, 0);
  fs::permissions(folder_, fs::perms(0755));
  const fs::path work = folder_ / "work";
  fs::create_directory(work);
  const std::string preferences = (work / "prefs.json").string();
  const auto body = [&] {
    loopback::HttpServer server;
    std::vector<std::string> held = RunWords(work, scene, "held", true);
    held.insert(held.end(), {"--check-update", "--update-server", server.BaseUrl()});
    if (server.Port() == 0 || !KeepServerAddress(work, server.BaseUrl()))
      return 100;
    loopback::Answer answer;
    answer.body = UP_TO_DATE;
    answer.onRequest = [&] { ::chmod(preferences.c_str(), 0200); };
    server.SetAnswer(answer);
    return RunProgram(held, (work / "held.out").string(), (work / "held.err").string()).exitCode;
  };
  int exitCode = -1;
  if (::geteuid() == 0)
  {
    ASSERT_EQ(::chown(work.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    exitCode = RunUnprivileged(body);
  }
  else
  {
    exitCode = body();
  }
  const std::string errors = ReadFile((work / "held.err").string());
  EXPECT_EQ(exitCode, headless::kExitFailed) << errors;
  EXPECT_TRUE(errors.ends_with("c4d_headless: cannot write preferences " + preferences +
                               ": it cannot be read again to see whether it changed: Permission denied; this run's "
                               "changes to the preferences were not written: preset \"Preset of the held run\", "
                               "preset \"Last used options\", preset \"Default options\"\n"))
      << errors;
  EXPECT_EQ(fs::status(preferences).permissions(), fs::perms(0200));
  EXPECT_EQ(ReadFile(preferences).find("Preset of the held run"), std::string::npos);
  for (const fs::directory_entry& entry : fs::directory_iterator(work))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}
}  // namespace
