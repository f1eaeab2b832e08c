// A --save target that is a symbolic link stays a link: the file it names (through any chain
// of links, relative ones read from the link's own folder) is replaced, and a link that names
// a file in a folder that does not exist is refused before anything runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fresh_host.h"
#include "headless.h"
#include "host_testing.h"

namespace
{
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

struct Link
{
  const char* from;  // the link, in the test folder
  const char* to;    // what it says
};

struct LinkRow
{
  const char* name;
  std::vector<Link> links;  // made in this order; the first is the --save target
  const char* written;      // the file the document must land in; "" when the save is refused
};

const LinkRow LINK_ROWS[] = {
    {"ToAFileBesideIt", {{"doc.json", "real.json"}}, "real.json"},
    {"RelativeFromASubfolderToAMissingFile", {{"sub/doc.json", "../other/real.json"}}, "other/real.json"},
    {"ThroughASubfolderThatIsALink",
     {{"doc.json", "deep/real.json"}, {"deep", "other/inner"}},
     "other/inner/real.json"},
    {"ChainOfLinks", {{"doc.json", "second.json"}, {"second.json", "sub/third.json"}, {"sub/third.json", "../other/real.json"}},
     "other/real.json"},
    {"ToAMissingFolder", {{"doc.json", "no-such-folder/real.json"}}, ""},
};

class SaveLinkTest : public HeadlessHostTest, public ::testing::WithParamInterface<LinkRow>
{
protected:
  SaveLinkTest() : HeadlessHostTest("varko_save_links") {}
};

TEST_P(SaveLinkTest, TheLinkStaysAndTheFileItNamesIsReplaced)
{
  const LinkRow& row = GetParam();
  for (const char* folder : {"sub", "other", "other/inner"})
    fs::create_directory(folder_ / folder);
  std::ofstream(folder_ / "other" / "real.json") << "an earlier file";
  for (const Link& link : row.links)
    fs::create_symlink(link.to, folder_ / link.from);

  headless::Options options;
  options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
  options.checkLeaks = true;
  options.output = output_;
  options.errors = output_;
  options.saveFile = (folder_ / row.links.front().from).string();
  const int exitCode = headless::Run(options);

  for (const Link& link : row.links)
  {
    ASSERT_TRUE(fs::is_symlink(folder_ / link.from)) << link.from << " is no longer a link";
    EXPECT_EQ(fs::read_symlink(folder_ / link.from), link.to);
  }
  std::vector<std::string> temporary;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_))
    if (entry.path().extension() == ".tmp")
      temporary.push_back(entry.path().string());
  EXPECT_TRUE(temporary.empty()) << temporary.front();
  if (row.written[0] == '\0')
  {
    EXPECT_EQ(exitCode, headless::kExitFailed);
    EXPECT_EQ(Output(), "c4d_headless: cannot write " + options.saveFile + ": No such file or directory\n");
    EXPECT_EQ(ReadFile(folder_ / "other" / "real.json"), "an earlier file");
    return;
  }
  EXPECT_EQ(exitCode, headless::kExitOk) << Output();
  const std::string document = ReadFile(folder_ / row.written);
  EXPECT_NE(document.find("\"format\":\"c4dhost-document\""), std::string::npos) << document.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Forms, SaveLinkTest, ::testing::ValuesIn(LINK_ROWS),
                         [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });
}  // namespace
