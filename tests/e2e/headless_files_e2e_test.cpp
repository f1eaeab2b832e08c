// The headless host and the files it is given: anything but a regular file is refused at
// once (never blocking in an open call), preferences reached through a symbolic link update
// the file it points to and keep the keys the host does not know, host blocks left at the
// end are reported, and injected allocation failures end the import with its message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "headless.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

class HeadlessFilesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("folder"));
    vf::SampleSize size;
    size.elements = 2;
    size.polysPerElement = 2;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), Path("scene.VARKO")));
  }

  void TearDown() override
  {
    host::Reset();
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  headless::Options BaseOptions() const
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.checkLeaks = true;
    return options;
  }

  // Runs the host; answers the exit code and what it wrote on its error stream.
  std::pair<int, std::string> Run(headless::Options options) const
  {
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    options.output = output;
    options.errors = errors;
    host::Reset();
    const int exitCode = headless::Run(options);
    std::string text;
    std::rewind(errors);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), errors)) > 0;)
      text.append(buffer, n);
    std::fclose(output);
    std::fclose(errors);
    return {exitCode, text};
  }

  TempFolder temp_{"varko_headless"};
  fs::path folder_;
};

struct RefusedFileCase
{
  const char* name;
  std::string headless::Options::*field;
  const char* file;  // inside the test folder, or an absolute path
  int exitCode;
};

TEST_F(HeadlessFilesTest, NonRegularFilesAreRefusedWithoutBlocking)
{
  const RefusedFileCase cases[] = {
      {"scene FIFO", &headless::Options::importFile, "fifo", headless::kExitFailed},
      {"scene folder", &headless::Options::importFile, "folder", headless::kExitFailed},
      {"script FIFO", &headless::Options::scriptFile, "fifo", headless::kExitBadUsage},
      {"script folder", &headless::Options::scriptFile, "folder", headless::kExitBadUsage},
      {"preferences FIFO", &headless::Options::preferences, "fifo", headless::kExitFailed},
      {"document folder", &headless::Options::openFile, "folder", headless::kExitFailed},
      {"save target device", &headless::Options::saveFile, "/dev/null", headless::kExitFailed},
      {"save target FIFO", &headless::Options::saveFile, "fifo", headless::kExitFailed},
  };
  for (const RefusedFileCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    headless::Options options = BaseOptions();
    const std::string file = c.file[0] == '/' ? std::string(c.file) : Path(c.file);
    options.*c.field = file;
    const auto [exitCode, errors] = Run(options);
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_NE(errors.find(file + " is not a regular file"), std::string::npos) << errors;
  }
}

// The host stand-in's file object refuses a FIFO itself, so no caller can block on one.
TEST_F(HeadlessFilesTest, TheHostsFileObjectRefusesAFifo)
{
  BaseFile* file = BaseFile::Alloc();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Open(Filename(Path("fifo").c_str()), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  EXPECT_EQ(file->GetError(), FILEERROR::OPEN);
  BaseFile::Free(file);
}

TEST_F(HeadlessFilesTest, PreferencesThroughALinkUpdateTheirTargetAndKeepUnknownKeys)
{
  BaseContainer presets;
  presets.SetInt32(1006, 1);
  ASSERT_TRUE(SetWorldPluginData(1027288, presets, false));
  ASSERT_TRUE(host::SavePreferences(Path("real.json")));
  json stored;
  {
    std::ifstream in(Path("real.json"));
    stored = json::parse(in, nullptr, false);
  }
  stored["window"] = {{"width", 1200}};
  const std::string compact = stored.dump();
  std::ofstream(Path("real.json")) << compact;
  fs::create_symlink(Path("real.json"), Path("link.json"));

  headless::Options options = BaseOptions();
  options.preferences = Path("link.json");
  ASSERT_EQ(Run(options).first, headless::kExitOk);

  EXPECT_TRUE(fs::is_symlink(Path("link.json")));
  std::ifstream in(Path("real.json"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text, compact) << "the host wrote the file back through the link";
  const json written = json::parse(text, nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written["window"], json({{"width", 1200}}));
  EXPECT_EQ(written["worldData"], stored["worldData"]);
}

// Every injected failure, from an index on or at that index only, ends the import with its
// message and leaves no host block; a failure past the last allocation lets it succeed.
TEST_F(HeadlessFilesTest, InjectedAllocationFailuresEndTheImportWithItsMessage)
{
  for (const bool once : {false, true})
  {
    int failed = 0;
    for (long long k = 0; k < 100000; k += 7)
    {
      headless::Options options = BaseOptions();
      options.importFile = Path("scene.VARKO");
      options.failAllocation = k;
      options.failOnce = once;
      const auto [exitCode, errors] = Run(options);
      EXPECT_NE(exitCode, headless::kExitLeaks) << k << errors;
      if (exitCode == headless::kExitOk)
        break;
      ++failed;
      EXPECT_EQ(exitCode, headless::kExitFailed) << k;
      EXPECT_NE(errors.find("message box: "), std::string::npos) << k << errors;
    }
    EXPECT_GT(failed, 0);
  }
}
}  // namespace
