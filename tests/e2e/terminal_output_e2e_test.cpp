// The program c4d_headless and the terminal, as a user meets them: standard output that
// cannot take what the run prints (a full disk, a file past `ulimit -f`) ends the run with
// one line on standard error and exit 1, while the save asked for is still written whole;
// and names from files and the command line (object names, file names, message box and
// status texts) reach the terminal with their control characters and their bytes outside
// UTF-8 shown as '?', so every line stays one line and carries no control sequence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "headless_output.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
const std::string FULL_DISK_LINE = "c4d_headless: cannot write to standard output: No space left on device\n";
const std::string FILE_TOO_LARGE_LINE = "c4d_headless: cannot write to standard output: File too large\n";

struct ProgramRun
{
  int exitCode = -1;   // -1: the program did not exit by itself
  std::string output;  // what reached the standard output file
  std::string errors;
};

// A line that a terminal shows as one line of text: well-formed UTF-8 (the host's String
// reads every other byte as U+FFFD, so the line would come back changed) without a C0
// control, DEL or C1 control in it.
bool HasControlCharacter(const std::string& line)
{
  if (String(std::string_view(line)).ToUtf8() != line)
    return true;
  for (size_t i = 0; i < line.size(); ++i)
  {
    const auto byte = static_cast<unsigned char>(line[i]);
    const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F))
      return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

class TerminalOutputTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    vf::SampleSize size;
    size.elements = 2;
    size.polysPerElement = 2;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Path("scene.VARKO")));
  }

  std::string Path(const std::string& name) const { return temp_ / name; }

  // A document of null objects with these names, in the host's file format.
  std::string WriteDocument(const std::string& name, const std::vector<std::string>& objectNames) const
  {
    BaseDocument* document = BaseDocument::Alloc();
    for (auto name = objectNames.rbegin(); name != objectNames.rend(); ++name)
    {
      BaseObject* object = BaseObject::Alloc(Onull);
      object->SetName(String(name->c_str()));
      document->InsertObject(object, nullptr, nullptr);
    }
    const bool saved = host::SaveDocument(document, Path(name));
    BaseDocument::Free(document);
    EXPECT_TRUE(saved);
    return Path(name);
  }

  // Runs c4d_headless in a child process as a user does, its standard output appended to
  // `outputPath` (created when missing), standard error into a file of its own. With a file
  // size limit, the child's files may not grow past it (`ulimit -f`); nothing is done about
  // SIGXFSZ here, so a program that let the signal end it would be seen to.
  ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& outputPath,
                        rlim_t fileSizeLimit = RLIM_INFINITY) const
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errorsPath = Path("stderr.txt");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
      const int output = ::open(outputPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
      const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
      if (output < 0 || errors < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
        std::_Exit(127);
      const rlimit fileSize{fileSizeLimit, fileSizeLimit};
      if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        std::_Exit(127);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
      return run;
    if (WIFEXITED(status))
      run.exitCode = WEXITSTATUS(status);
    if (fs::is_regular_file(outputPath))
      run.output = ReadFile(outputPath);
    run.errors = ReadFile(errorsPath);
    if (WIFSIGNALED(status))
      run.errors += "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return run;
  }

  // The plug-in in the test folder, beside a copy of its resources whose texts of these ids
  // are replaced (the text as the string table writes it, escapes included).
  std::string PluginWithTexts(const std::vector<std::pair<int, std::string>>& texts) const
  {
    const fs::path resources = fs::path(VARKO_PLUGIN_DIR) / "res";
    fs::copy(resources, Path("res"), fs::copy_options::recursive);
    const std::string table = Path("res/strings_en-US/c4d_strings.str");
    std::ofstream stream(table, std::ios::app);
    stream << "\n";
    for (const auto& [id, text] : texts)
      stream << id << " \"" << text << "\"\n";
    fs::copy_file(PLUGIN, Path("plugin.so"));
    return Path("plugin.so");
  }

  TempFolder temp_{"varko_terminal"};
};

// ---- Standard output that cannot take the output ----

TEST_F(TerminalOutputTest, StandardOutputOnAFullDiskEndsTheRunWithOneLineAndTheSaveStillMade)
{
  const std::string document = WriteDocument("document.json", {"First", "Second"});
  struct Case
  {
    const char* name;
    std::vector<std::string> arguments;
    bool saves;  // the arguments end with --save SAVED
  };
  const Case cases[] = {
      {"the console of an import", {"--import", Path("scene.VARKO"), "--save"}, true},
      {"the tree", {"--open", document, "--tree", "--save"}, true},
      {"the menu", {"--menu"}, false},
      {"the usage", {"--help"}, false},
      {"the versions", {"--version"}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--plugin", PLUGIN};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    if (c.saves)
      arguments.push_back(Path("expected.json"));
    const ProgramRun written = RunProgram(arguments, Path("written.txt"));
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    ASSERT_FALSE(written.output.empty()) << "the case prints nothing";
    fs::remove(Path("written.txt"));
    if (c.saves)
      arguments.back() = Path("saved.json");

    const ProgramRun full = RunProgram(arguments, "/dev/full");

    EXPECT_EQ(full.exitCode, 1) << full.errors;
    EXPECT_EQ(full.errors, FULL_DISK_LINE);
    if (c.saves)
    {
      EXPECT_EQ(ReadFile(Path("saved.json")), ReadFile(Path("expected.json"))) << "the save is not whole";
      fs::remove(Path("saved.json"));
    }
  }
}

// Standard output appends to a file that has nearly reached the file size limit, so the
// limit falls inside the tree: the console before it is written, the tree is cut there. The
// document saved in the same run is smaller than the limit and is written whole.
TEST_F(TerminalOutputTest, StandardOutputPastTheFileSizeLimitEndsTheRunWithOneLineAndTheSaveStillMade)
{
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i)
    names.push_back("Object number " + std::to_string(i) + " of the tree");
  const std::string document = WriteDocument("document.json", names);
  const std::vector<std::string> consoleOnly = {"--plugin", PLUGIN, "--open", document, "--save"};
  std::vector<std::string> withTree = consoleOnly;
  withTree.insert(withTree.end() - 1, "--tree");

  std::vector<std::string> arguments = consoleOnly;
  arguments.push_back(Path("expected.json"));
  const ProgramRun console = RunProgram(arguments, Path("console.txt"));
  ASSERT_EQ(console.exitCode, 0) << console.errors;
  arguments = withTree;
  arguments.push_back(Path("expected.json"));
  const ProgramRun printed = RunProgram(arguments, Path("printed.txt"));
  ASSERT_EQ(printed.exitCode, 0) << printed.errors;
  const size_t treeBytes = TreeLines(printed.output).size();
  ASSERT_EQ(printed.output.size(), console.output.size() + treeBytes);
  const uintmax_t documentBytes = fs::file_size(Path("expected.json"));

  // Earlier output fills the file to past the document's size; the run may add the console
  // and half of the tree.
  const std::string earlier(size_t(documentBytes) + 100, '#');
  std::ofstream(Path("log.txt")) << earlier;
  const size_t room = console.output.size() + treeBytes / 2;
  arguments = withTree;
  arguments.push_back(Path("saved.json"));

  const ProgramRun limited = RunProgram(arguments, Path("log.txt"), rlim_t(earlier.size() + room));

  EXPECT_EQ(limited.exitCode, 1) << limited.errors;
  EXPECT_EQ(limited.errors, FILE_TOO_LARGE_LINE);
  EXPECT_EQ(limited.output, earlier + printed.output.substr(0, room)) << "not the output up to the limit";
  EXPECT_EQ(ReadFile(Path("saved.json")), ReadFile(Path("expected.json"))) << "the save is not whole";
}

// ---- Names from files and the command line ----

TEST_F(TerminalOutputTest, ControlCharactersInNamesReachTheTerminalAsQuestionMarks)
{
  const std::string document = WriteDocument(
      "names.json", {"esc\x1B[31mred\x1B[0m", "line\nfeed", "carriage\rreturn", "del\x7F", "csi\xC2\x9B" "2J",
                     "tab\tbell\a", "W\xC3\xBCrfel \"quoted\""});
  const std::string plugin = PluginWithTexts({
      {10008, "The chosen\x1B[1m file\\nis not a Varko scene file.\x7F"},
      {10900, "Varko: reading\\nthe\xC2\x9B file\r..."},
  });
  std::ofstream(Path("junk.VARKO")) << "this is no scene file";
  std::ofstream(Path("raw\x9B" "2J\x85.VARKO")) << "this is no scene file either";
  struct Case
  {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;  // on standard error: these lines among others
    const char* tree;                // printed on standard output; null: none
  };
  const Case cases[] = {
      {"object names in the tree",
       {"--plugin", PLUGIN, "--open", document, "--tree"},
       {},
       "Onull \"esc?[31mred?[0m\"\n"
       "Onull \"line?feed\"\n"
       "Onull \"carriage?return\"\n"
       "Onull \"del?\"\n"
       "Onull \"csi?2J\"\n"
       "Onull \"tab?bell?\"\n"
       "Onull \"W\xC3\xBCrfel \\\"quoted\\\"\"\n"},
      {"a file name in a file check",
       {"--plugin", PLUGIN, "--import", Path("a\nb\x1B[2J.VARKO")},
       {"c4d_headless: cannot read " + Path("a?b?[2J.VARKO") + ": No such file or directory"},
       nullptr},
      {"an object name in a failure",
       {"--plugin", PLUGIN, "--open", document, "--select", "no\nsuch\x1B[2J\xC2\x85"},
       {"c4d_headless: --select no?such?[2J? failed: no object of that name"},
       nullptr},
      {"raw bytes outside UTF-8 in a file name",
       {"--plugin", PLUGIN, "--import", Path("raw\x9B" "2J\x85.VARKO")},
       {"c4d_headless: --import " + Path("raw?2J?.VARKO") + " failed"},
       nullptr},
      {"raw bytes outside UTF-8 in an object name",
       {"--plugin", PLUGIN, "--open", document, "--select", "csi\x9B" "2J nel\x85 cut\xE2\x82 \xC0\xAF"},
       {"c4d_headless: --select csi?2J nel? cut?? ?? failed: no object of that name"},
       nullptr},
      {"an argument in a refusal",
       {"--plugin", PLUGIN, "--bogus\n\x1B[2J"},
       {"c4d_headless: unknown option '--bogus??[2J' (see --help)"},
       nullptr},
      {"a message box",
       {"--plugin", plugin, "--import", Path("junk.VARKO")},
       {"c4d_headless: message box: The chosen?[1m file?is not a Varko scene file.?"},
       nullptr},
      {"the status bar",
       {"--plugin", plugin, "--progress", "--import", Path("scene.VARKO")},
       {"c4d_headless: status: Varko: reading?the? file?..."},
       nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove(Path("stdout.txt"));
    const ProgramRun run = RunProgram(c.arguments, Path("stdout.txt"));
    EXPECT_NE(run.exitCode, -1) << run.errors;
    if (c.tree)
    {
      EXPECT_EQ(TreeLines(run.output), c.tree) << run.output;
    }
    for (const std::string& line : Lines(run.output))
      EXPECT_FALSE(HasControlCharacter(line)) << "standard output: " << line;
    const std::vector<std::string> errorLines = Lines(run.errors);
    for (const std::string& line : errorLines)
      EXPECT_FALSE(HasControlCharacter(line)) << "standard error: " << line;
    for (const std::string& expected : c.lines)
    {
      EXPECT_NE(std::find(errorLines.begin(), errorLines.end(), expected), errorLines.end())
          << "no line \"" << expected << "\" in:\n"
          << run.errors;
    }
  }
}
}  // namespace
