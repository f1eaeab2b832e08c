// The document file through the headless host: every expected document of the byte-identical
// test opens and saves again to the same bytes, a document in the indented spelling the host
// wrote before still opens with the same content, and a save that cannot be written ends with
// the file's name and the reason, exit 1, and no file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

std::string ReadFile(const fs::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

class DocumentFileTest : public HeadlessHostTest
{
protected:
  DocumentFileTest() : HeadlessHostTest("varko_document_file") {}

  headless::Options BaseOptions() const
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.checkLeaks = true;
    options.output = output_;
    options.errors = output_;
    return options;
  }

  size_t Entries() const
  {
    return size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  // Opens the document and saves it again; answers the exit code.
  int OpenAndSave(const fs::path& document, const std::string& target)
  {
    headless::Options options = BaseOptions();
    options.openFile = document.string();
    options.saveFile = target;
    host::Reset();
    return headless::Run(options);
  }
};

TEST_F(DocumentFileTest, ExpectedDocumentsOpenAndSaveToTheSameBytes)
{
  const fs::path golden = fs::path(VARKO_SOURCE_DIR) / "tests" / "e2e" / "golden";
  int documents = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(golden))
  {
    SCOPED_TRACE(entry.path().filename().string());
    ++documents;
    const std::string saved = Path("saved.json");
    ASSERT_EQ(OpenAndSave(entry.path(), saved), headless::kExitOk) << Output();
    EXPECT_TRUE(ReadFile(saved) == ReadFile(entry.path())) << "the document changed on the way";
  }
  EXPECT_GT(documents, 0);
}

TEST_F(DocumentFileTest, ADocumentInTheIndentedSpellingStillOpens)
{
  const fs::path older = fs::path(VARKO_SOURCE_DIR) / "tests" / "e2e" / "documents" / "indented_flat.json";
  const std::string saved = Path("saved.json");
  ASSERT_EQ(OpenAndSave(older, saved), headless::kExitOk) << Output();
  const std::string text = ReadFile(saved);
  EXPECT_NE(text, ReadFile(older)) << "saved in the indented spelling";
  // The same values (a whole-number float may now be written as an integer).
  EXPECT_EQ(nlohmann::ordered_json::parse(text), nlohmann::ordered_json::parse(ReadFile(older)));
}

// The program c4d_headless imports the scene and saves its document in a child process whose
// files may not grow past `limit` bytes, as a user runs it under `ulimit -f`: nothing is done
// about SIGXFSZ here, so a host that let the signal end it would be seen to. A write past the
// limit then fails (EFBIG), as on a full disk. Answers the exit code (-1 when the program did
// not exit by itself) and the error stream.
std::pair<int, std::string> SaveWithFileSizeLimit(const std::string& scene, const std::string& target, rlim_t limit)
{
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return {-1, "no pipe"};
  std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so",
                                    "--check-leaks", "--import", scene, "--save", target};
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    const int nothing = ::open("/dev/null", O_WRONLY);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    const rlimit fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(pipeEnds[1]);
  std::string errors;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
    errors.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return {-1, errors};
  if (!WIFEXITED(status))
    return {-1, errors + "(ended by signal " + std::to_string(WTERMSIG(status)) + ")"};
  return {WEXITSTATUS(status), errors};
}

TEST_F(DocumentFileTest, ASaveThatCannotBeWrittenLeavesNoFile)
{
  vf::SampleSize size;
  size.elements = 4;
  const std::string scene = Path("scene.VARKO");
  ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), scene));
  headless::Options options = BaseOptions();
  options.importFile = scene;
  options.saveFile = Path("probe.json");
  ASSERT_EQ(headless::Run(options), headless::kExitOk) << Output();
  const uintmax_t documentBytes = fs::file_size(options.saveFile);
  fs::remove(options.saveFile);
  ASSERT_GT(documentBytes, 1000u);

  const std::string target = Path("scene.json");
  options.saveFile = target;
  const size_t entriesBefore = Entries();
  for (const bool replacing : {false, true})
  {
    SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
    if (replacing)
      std::ofstream(target) << "an earlier file";
    const auto [exitCode, errors] = SaveWithFileSizeLimit(scene, target, rlim_t(documentBytes / 2));
    EXPECT_EQ(exitCode, headless::kExitFailed);
    EXPECT_NE(errors.find("cannot save the document to " + target + ": File too large"), std::string::npos) << errors;
    EXPECT_EQ(Entries(), entriesBefore + (replacing ? 1 : 0)) << "a temporary or partial file was left";
    EXPECT_EQ(fs::exists(target), replacing);
    if (replacing)
    {
      EXPECT_EQ(ReadFile(target), "an earlier file");
    }
  }
}
}  // namespace
