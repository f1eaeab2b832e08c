// The document file through the headless host: every expected document of the byte-identical
// test opens and saves again to the same bytes, a document in the indented spelling the host
// wrote before still opens with the same content, a save that cannot be written ends with
// the file's name and the reason, exit 1, and no file left behind, and an open that runs out
// of memory (the host's allocator failing, or the process's address space at its limit) ends
// with "not enough memory", exit 1, and no host block left.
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

#include "address_space_run.h"
#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"
#include "program_run.h"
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
  std::vector<char*> argv = ArgumentVector(words);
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
// Runs the headless host in this process with its streams in a file of their own; answers the
// exit code and what it wrote.
std::pair<int, std::string> RunCapturingOutput(headless::Options options)
{
  std::FILE* output = std::tmpfile();
  if (!output)
    return {-1, "no temporary file"};
  options.output = output;
  options.errors = output;
  host::Reset();
  const int exitCode = headless::Run(options);
  std::string text;
  std::rewind(output);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), output)) > 0;)
    text.append(buffer, n);
  std::fclose(output);
  return {exitCode, text};
}

// Every allocation of the open fails in turn, from there on (--fail-alloc K) and only there
// (--fail-alloc-once K): each run either opens the document as the clean run does (the saved
// bytes are the same) or ends with "not enough memory", exit 1 and no host block left. The
// document is small but has every kind of record: layers in a tree, a material with a shader
// tree, objects with built-in and plug-in tags, UVW coordinates and geometry, and containers
// with every kind of value and link.
TEST_F(DocumentFileTest, AnOpenThatRunsOutOfHostMemoryFailsCleanly)
{
  const fs::path document = fs::path(VARKO_SOURCE_DIR) / "tests" / "e2e" / "documents" / "every_kind.json";
  const std::string saved = Path("saved.json");
  headless::Options options = BaseOptions();
  options.openFile = document.string();
  options.saveFile = saved;
  ASSERT_EQ(RunCapturingOutput(options).first, headless::kExitOk);
  const std::string clean = ReadFile(saved);
  const std::string failure = "c4d_headless: --open " + document.string() + " failed: not enough memory\n";

  long long allocations = -1;  // of the open, found by the first mode
  for (const bool once : {false, true})
  {
    int failed = 0;
    for (long long k = 0;; ++k)
    {
      SCOPED_TRACE((once ? "--fail-alloc-once " : "--fail-alloc ") + std::to_string(k));
      options.failAllocation = k;
      options.failOnce = once;
      fs::remove(saved);
      const auto [exitCode, text] = RunCapturingOutput(options);
      if (exitCode == headless::kExitOk)
      {
        ASSERT_TRUE(ReadFile(saved) == clean) << "the document opened differently";
        if (!once)
        {
          allocations = k;
          break;
        }
        if (k >= allocations)
          break;
        continue;
      }
      ASSERT_EQ(exitCode, headless::kExitFailed) << text;
      ASSERT_NE(text.find(failure), std::string::npos) << text;
      ASSERT_EQ(text.find("host blocks left"), std::string::npos) << text;
      ++failed;
    }
    EXPECT_GT(failed, 20) << "the open takes its memory from the host";
  }
}

// The real program in a child process whose address space is limited to `bytes` (its standard
// output is dropped); answers how it ended and its error stream.
LimitedRun RunWithAddressSpaceLimit(const std::vector<std::string>& arguments, rlim_t bytes)
{
  return ::RunWithAddressSpaceLimit(C4D_HEADLESS_PROGRAM, arguments, bytes);
}

// The smallest limit of the address space, in steps of `step` bytes between low (too small)
// and high (enough), at which the program with these arguments exits with 0.
rlim_t SmallestLimitThatSucceeds(const std::vector<std::string>& arguments, rlim_t low, rlim_t high, rlim_t step)
{
  while (high - low > step)
  {
    const rlim_t middle = low + (high - low) / 2;
    const LimitedRun run = RunWithAddressSpaceLimit(arguments, middle);
    (run.exited && run.exitCode == 0 ? high : low) = middle;
  }
  return high;
}

// A document of a few megabytes with every kind of record: materials with channels, gradients
// and shader links, shaders owning shaders, polygon objects with texture, UVW and phong tags,
// and a container of many entries.
std::string LargeDocument()
{
  constexpr int kCount = 1500;
  std::string text = R"({"format":"c4dhost-document","version":1,"name":"large","path":"","container":{"id":0,"entries":[)";
  for (int i = 0; i < 10 * kCount; ++i)
  {
    text += i ? "," : "";
    text += R"({"id":)";
    text += std::to_string(i);
    text += R"(,"type":"string","value":"entry )";
    text += std::to_string(i);
    text += "\"}";
  }
  text += R"(]},"layers":[{"parent":-1,"name":"Layer","bits":0,"container":{"id":0,"entries":[]}}],"materials":[)";
  for (int i = 0; i < kCount; ++i)
  {
    text += i ? "," : "";
    text += R"({"type":5703,"name":"M","bits":0,"layer":0,"container":{"id":0,"entries":[)";
    text += R"({"id":20000,"type":"container","value":{"id":0,"entries":[{"id":1000,"type":"vector","value":[0.5,0.25,0.125]}]}},)";
    text += R"({"id":8006,"type":"link","value":{"shader":)";
    text += std::to_string(2 * i);
    text += R"(}},{"id":2000,"type":"gradient","value":{"mode":0,"interpolation":1,"knots":[{"color":[1,0,0],"brightness":1,)";
    text += R"("position":0,"bias":0.5,"index":0,"interpolation":1}]}}]}})";
  }
  text += R"(],"objects":[)";
  for (int i = 0; i < kCount; ++i)
  {
    text += i ? "," : "";
    text += R"({"parent":-1,"type":5100,"name":"P","bits":0,"layer":0,"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1],)";
    text += R"("container":{"id":0,"entries":[]},"tags":[)";
    text += R"({"type":5616,"name":"","bits":0,"container":{"id":0,"entries":[{"id":1010,"type":"link","value":{"material":)";
    text += std::to_string(i);
    text += R"(}}]}},{"type":5671,"name":"","bits":0,"container":{"id":0,"entries":[]},"uvw":[[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]]},)";
    text += R"({"type":5612,"name":"","bits":0,"container":{"id":0,"entries":[]}}],)";
    text += R"("points":[[0,0,0],[1,0,0],[1,1,0],[0,1,0]],"polygons":[[0,1,2,3]]})";
  }
  text += R"(],"shaders":[)";
  for (int i = 0; i < kCount; ++i)
  {
    text += i ? "," : "";
    text += R"({"owner":{"material":)";
    text += std::to_string(i);
    text += R"(},"parent":-1,"type":1011128,"name":"","bits":0,"container":{"id":0,"entries":[{"id":1001,"type":"link","value":{"shader":)";
    text += std::to_string(2 * i + 1);
    text += R"(}}]}},{"owner":{"shader":)";
    text += std::to_string(2 * i);
    text += R"(},"parent":-1,"type":5833,"name":"","bits":0,"container":{"id":0,"entries":[{"id":1000,"type":"filename","value":"/textures/t.tif"}]}})";
  }
  text += "]}\n";
  return text;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The program opens a document with its address space limited (as `ulimit -v` does), from the
// smallest limit at which it starts and ends at all to the smallest at which the open succeeds:
// at every limit it either opens the document or says "not enough memory" with exit 1; never
// an abort, never a host block left.
TEST_F(DocumentFileTest, AnOpenThatRunsOutOfAddressSpaceFailsCleanly)
{
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit on "
                    "the address space leaves it room to start";
  const std::string document = Path("large.json");
  std::ofstream(document, std::ios::binary) << LargeDocument();
  const std::vector<std::string> start = {"--plugin", VARKO_PLUGIN_DIR "/VARKO_import_r26.so", "--check-leaks"};
  std::vector<std::string> open = start;
  open.insert(open.end(), {"--open", document});

  constexpr rlim_t kMegabyte = 1 << 20;
  const rlim_t started = SmallestLimitThatSucceeds(start, 0, 4096 * kMegabyte, kMegabyte);
  const rlim_t opened = SmallestLimitThatSucceeds(open, started, 4096 * kMegabyte, kMegabyte);
  ASSERT_GT(opened, started + 4 * kMegabyte) << "the open needs hardly more than the start";
  constexpr int kLimits = 24;
  const std::string failure = "c4d_headless: --open " + document + " failed: not enough memory\n";
  int failures = 0;
  for (int i = 0; i <= kLimits; ++i)
  {
    const rlim_t limit = started + (opened - started) * rlim_t(i) / kLimits;
    SCOPED_TRACE("address space " + std::to_string(limit / 1024) + " KiB");
    const LimitedRun run = RunWithAddressSpaceLimit(open, limit);
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << ": " << run.errors;
    if (run.exitCode == 0)
      continue;
    ++failures;
    EXPECT_EQ(run.exitCode, headless::kExitFailed) << run.errors;
    EXPECT_EQ(run.errors, failure);
  }
  EXPECT_GE(failures, kLimits / 2);
}
}  // namespace
