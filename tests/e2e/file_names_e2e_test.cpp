// Every name the file system takes reaches it as it was: a scene, document, script, saved
// document or temporary folder whose path holds a byte that is not UTF-8 (Latin-1 é, 0xE9) or a
// backslash (an ordinary character of a name on this system) is read and written as any other.
// Every run is the real program c4d_headless, with every file in a folder of such a name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fresh_host.h"
#include "headless_output.h"
#include "library_materials.h"
#include "program_run.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;
using json = nlohmann::json;

const std::string PLUGIN = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";

// The names, each used for a folder and for the files in it.
struct Name
{
  const char* label;
  std::string text;
};

const Name NAMES[] = {
    {"Latin-1 byte", "caf\xE9"},
    {"backslash", "C:\\scenes"},
    {"both", "caf\xE9\\d"},
};

// The options whose file holds the name.
enum class Use
{
  Import,  // --import the scene, --temp a folder of the name, --save
  Load,    // --load the scene, --save
  Merge,   // --open a document, --merge the scene, --save
  Script,  // --script that sets the texture folder to a folder named with a backslash, --save
};

struct Row
{
  const char* label;
  Use use;
};

const Row ROWS[] = {
    {"--import, --temp and --save", Use::Import},
    {"--load and --save", Use::Load},
    {"--open, --merge and --save", Use::Merge},
    {"--script and --save", Use::Script},
};

class FileNamesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    vf::SampleSize size;
    size.materialLevel = 3;
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(size), (folder_ / "plain.VARKO").string()));
    // A document to open: the import of the plain scene, saved where no name is at stake.
    const ProgramRun saved = Run({"--import", Path("plain.VARKO"), "--save", Path("plain.json")});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Runs the program with the arguments; its temporary folder lies in the test folder, unless
  // the arguments give one.
  ProgramRun Run(std::vector<std::string> arguments) const
  {
    std::vector<std::string> words = {C4D_HEADLESS_PROGRAM, "--plugin", PLUGIN};
    if (std::find(arguments.begin(), arguments.end(), "--temp") == arguments.end())
    {
      fs::create_directories(folder_ / "tmp");
      words.insert(words.end(), {"--temp", Path("tmp")});
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunProgram(words, Path("stdout.txt"), Path("stderr.txt"));
  }

  // The arguments of the row, every file in the folder of the name; the document is saved to
  // saved.
  std::vector<std::string> Arguments(Use use, const fs::path& named, const std::string& name, const fs::path& saved)
  {
    const std::string scene = (named / (name + ".VARKO")).string();
    switch (use)
    {
      case Use::Import:
      {
        const fs::path temporary = named / (name + "-tmp");
        fs::create_directory(temporary);
        return {"--temp", temporary.string(), "--import", scene, "--save", saved.string()};
      }
      case Use::Load: return {"--load", scene, "--save", saved.string()};
      case Use::Merge:
      {
        const fs::path document = named / (name + ".json");
        fs::copy_file(folder_ / "plain.json", document);
        return {"--open", document.string(), "--merge", scene, "--save", saved.string()};
      }
      case Use::Script:
      {
        const fs::path script = named / (name + "-script.json");
        const json steps = {{"dialogs",
                             {{{"dialog", "options"}, {"set", 12205}, {"value", Path("maps\\new")}},
                              {{"dialog", "options"}, {"button", "ok"}}}}};
        std::ofstream(script) << steps.dump();
        return {"--import", Path("plain.VARKO"), "--script", script.string(), "--save", saved.string()};
      }
    }
    return {};
  }

  TempFolder temp_{"varko_file_names"};
  fs::path folder_;
};

json ReadDocument(const fs::path& path)
{
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// Each row with each name ends 0 without a line on the error stream, the console shows no
// failure, the document is saved under the name asked for, the scene's textures are written
// into the texture folder asked for, and every material comes from the material library
// (whose file lies in the temporary folder of the name for --import).
TEST_F(FileNamesTest, EveryOptionReadsAndWritesANameAsTheFileSystemHoldsIt)
{
  for (const Name& name : NAMES)
  {
    const fs::path named = folder_ / name.text;
    fs::create_directory(named);
    fs::copy_file(folder_ / "plain.VARKO", named / (name.text + ".VARKO"));
    for (const Row& row : ROWS)
    {
      SCOPED_TRACE(std::string(name.label) + ", " + row.label);
      const fs::path saved = named / (name.text + "-" + std::to_string(int(row.use)) + ".json");
      const ProgramRun run = Run(Arguments(row.use, named, name.text, saved));
      EXPECT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;

      const json document = ReadDocument(saved);
      EXPECT_FALSE(document.is_discarded()) << "the document is saved under its name";
      if (!document.is_discarded())
      {
        EXPECT_FALSE(document["materials"].empty());
        EXPECT_EQ(MaterialsNotFromLibrary(document), std::vector<std::string>());
      }

      const fs::path textures = row.use == Use::Script ? folder_ / "maps\\new" : named / "tex";
      for (const char* texture : {"tex_000.tif", "tex_001.tif"})
      {
        EXPECT_TRUE(fs::is_regular_file(textures / texture)) << textures / texture;
      }
      EXPECT_FALSE(fs::exists(folder_ / "maps")) << "a backslash separates no folders";
      fs::remove_all(named / "tex");
      fs::remove_all(folder_ / "maps\\new");
    }
  }
}
}  // namespace
