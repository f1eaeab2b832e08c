// The program c4d_headless started with standard streams closed, as a service manager or a
// script (`>&-`, `2>&-`) may start it: the files it writes (the saved document, the
// preferences and their temporary files) never take the number of a closed stream, so no
// console line lands in them. A closed standard output is reported as a failed write to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "headless_output.h"
#include "host_testing.h"
#include "program_run.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
const std::string CLOSED_OUTPUT_LINE = "c4d_headless: cannot write to standard output: Bad file descriptor\n";

// Runs the words as a program with the descriptors `closed` closed, the other standard
// streams into files of the folder: standard input from /dev/null, standard output into
// stdout.txt, standard error into stderr.txt.
ProgramRun RunWithClosedStreams(std::vector<std::string> words, const std::set<int>& closed, const fs::path& folder)
{
  const std::string outputFile = folder / "stdout.txt";
  const std::string errorFile = folder / "stderr.txt";
  fs::remove(outputFile);
  fs::remove(errorFile);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const struct
  {
    int descriptor;
    const char* file;
    int flags;
  } streams[] = {{0, "/dev/null", O_RDONLY},
                 {1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC},
                 {2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC}};
  for (const auto& stream : streams)
  {
    if (closed.count(stream.descriptor) != 0)
      posix_spawn_file_actions_addclose(&actions, stream.descriptor);
    else
      posix_spawn_file_actions_addopen(&actions, stream.descriptor, stream.file, stream.flags, 0600);
  }
  ProgramRun run;
  run.exitCode = SpawnAndWait(std::move(words), actions);
  posix_spawn_file_actions_destroy(&actions);
  run.output = ReadFile(outputFile);
  run.errors = ReadFile(errorFile);
  return run;
}

// The printed text without the import's timing lines ("Sort Time:   0.001 seconds"), which
// differ from run to run.
std::string WithoutTimes(const std::string& printed)
{
  static const std::regex timeLine("[A-Za-z ]+ Time: +[0-9.]+ seconds");
  std::istringstream stream(printed);
  std::string kept;
  for (std::string line; std::getline(stream, line);)
  {
    if (!std::regex_match(line, timeLine))
      kept += line + "\n";
  }
  return kept;
}

// The names in the folder, but for the streams' own files.
std::set<std::string> FilesIn(const fs::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  names.erase("stdout.txt");
  names.erase("stderr.txt");
  return names;
}

class StandardStreamsTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    vf::SampleSize size;
    size.elements = 3;
    size.polysPerElement = 4;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), temp_ / "scene.VARKO"));
    ASSERT_TRUE(fs::create_directory(RunFolder()));
    ASSERT_TRUE(fs::create_directory(RunFolder() / "temp"));
  }

  // The folder of a run's outputs: the document, the preferences and the host's temporary
  // folder. Every run uses the same paths, so the console prints the same lines.
  fs::path RunFolder() const { return temp_.Path() / "run"; }

  // Arguments that print the console and the tree and write the document and the preferences.
  std::vector<std::string> Arguments(const std::vector<std::string>& actions) const
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN};
    words.insert(words.end(), actions.begin(), actions.end());
    const std::vector<std::string> outputs = {"--tree",  "--save", RunFolder() / "saved.json", "--prefs",
                                              RunFolder() / "prefs.json", "--temp", RunFolder() / "temp"};
    words.insert(words.end(), outputs.begin(), outputs.end());
    return words;
  }

  TempFolder temp_{"varko_streams"};
};

TEST_F(StandardStreamsTest, ClosedStreamsTakeNoFileAndTheOutputsAreAsWithEveryStreamOpen)
{
  // A document to open: the imported scene, saved by a run with every stream open.
  const std::string document = temp_ / "document.json";
  {
    std::vector<std::string> words = Arguments({"--import", temp_ / "scene.VARKO"});
    const ProgramRun made = RunWithClosedStreams(words, {}, RunFolder());
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    fs::rename(RunFolder() / "saved.json", document);
    fs::remove_all(RunFolder());
    fs::create_directories(RunFolder() / "temp");
  }
  const struct
  {
    const char* name;
    std::vector<std::string> actions;
  } runs[] = {
      {"open, tree and save", {"--open", document}},
      {"import, tree and save", {"--import", temp_ / "scene.VARKO"}},
  };
  const struct
  {
    const char* name;
    std::set<int> closed;
  } streams[] = {
      {"standard output closed", {1}},
      {"standard error closed", {2}},
      {"every standard stream closed", {0, 1, 2}},
  };
  for (const auto& run : runs)
  {
    SCOPED_TRACE(run.name);
    const std::vector<std::string> words = Arguments(run.actions);
    const ProgramRun open = RunWithClosedStreams(words, {}, RunFolder());
    ASSERT_EQ(open.exitCode, 0) << open.errors;
    ASSERT_FALSE(TreeLines(open.output).empty()) << open.output;
    const std::string savedOpen = ReadFile(RunFolder() / "saved.json");
    const std::string preferencesOpen = ReadFile(RunFolder() / "prefs.json");
    ASSERT_FALSE(savedOpen.empty());
    ASSERT_FALSE(preferencesOpen.empty());
    const std::set<std::string> filesOpen = FilesIn(RunFolder());

    for (const auto& stream : streams)
    {
      SCOPED_TRACE(stream.name);
      fs::remove(RunFolder() / "saved.json");
      fs::remove(RunFolder() / "prefs.json");
      const bool outputClosed = stream.closed.count(1) != 0;
      const bool errorClosed = stream.closed.count(2) != 0;

      const ProgramRun closed = RunWithClosedStreams(words, stream.closed, RunFolder());

      EXPECT_EQ(closed.exitCode, outputClosed ? 1 : 0) << closed.errors;
      EXPECT_EQ(ReadFile(RunFolder() / "saved.json"), savedOpen) << "the saved document differs";
      EXPECT_EQ(ReadFile(RunFolder() / "prefs.json"), preferencesOpen) << "the preferences differ";
      EXPECT_EQ(FilesIn(RunFolder()), filesOpen) << "a file was left or is missing";
      if (!outputClosed)
      {
        EXPECT_EQ(WithoutTimes(closed.output), WithoutTimes(open.output));
      }
      if (!errorClosed)
      {
        EXPECT_EQ(closed.errors, outputClosed ? CLOSED_OUTPUT_LINE : open.errors);
      }
    }
  }
}

// The program's own view of its descriptors: /proc/self/fd/N names what descriptor N holds, and
// the file check of --import says what it found there. A closed stream is /dev/null by the
// time any file is looked at, never a free number that the next file opened would take.
TEST_F(StandardStreamsTest, TheProgramFindsItsClosedStreamsTakenByDevNull)
{
  const struct
  {
    int closed;
    const char* path;
  } cases[] = {{0, "/proc/self/fd/0"}, {1, "/proc/self/fd/1"}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.path);
    const ProgramRun run =
        RunWithClosedStreams({C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN, "--import", c.path}, {c.closed}, RunFolder());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "c4d_headless: cannot read " + std::string(c.path) + ": Is a device\n");
  }
}

// Where /dev/null cannot be opened (a mount namespace with an empty /dev, made as a user
// without root can), a closed stream cannot be taken: the program runs nothing rather than
// write its files where console lines may go.
TEST_F(StandardStreamsTest, WithoutDevNullAClosedStreamEndsTheProgramBeforeItRuns)
{
  const std::vector<std::string> namespaceWords = {
      "/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
      "mount -t tmpfs none /dev && exec \"$@\"", "sh"};
  std::vector<std::string> probe = namespaceWords;
  probe.push_back("/bin/true");
  if (!fs::exists(probe[0]) || RunWithClosedStreams(probe, {}, RunFolder()).exitCode != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  std::vector<std::string> words = namespaceWords;
  const std::vector<std::string> program = Arguments({"--import", temp_ / "scene.VARKO"});
  words.insert(words.end(), program.begin(), program.end());

  const ProgramRun run = RunWithClosedStreams(words, {1}, RunFolder());

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "c4d_headless: cannot open /dev/null for a closed standard stream: No such file or directory\n");
  EXPECT_EQ(FilesIn(RunFolder()), std::set<std::string>{"temp"}) << "the run wrote a file";
}
}  // namespace
