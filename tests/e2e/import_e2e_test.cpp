// End-to-end imports: the headless host loads the plug-in module, imports a scene file
// through the plug-in's import command, prints the tree and saves the document (only when the
// import went through).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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
using json = nlohmann::json;

const std::string RULE_37(37, '=');

class ImportEndToEnd : public HeadlessHostTest
{
protected:
  ImportEndToEnd() : HeadlessHostTest("varko_e2e") {}

  // Builds the options for one import run through the plug-in with leak checking on. It prints the
  // tree to the fixture's output and saves to result.json, which the tests below expect only after
  // a successful import.
  headless::Options ImportOptions(const std::string& file)
  {
    headless::Options options;
    options.pluginPath = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
    options.preferences = Path("prefs.json");
    options.checkLeaks = true;
    options.importFile = file;
    options.printTree = true;
    options.saveFile = Path("result.json");
    options.output = output_;
    // The update check after a file of unknown version asks a port where nobody listens.
    options.updateServer = "http://127.0.0.1:1";
    return options;
  }

  // Parses without exceptions: with a null callback and `false`, an unreadable or missing
  // result.json yields a discarded value instead of throwing, which callers test with
  // is_discarded().
  json SavedDocument() const
  {
    std::ifstream in(Path("result.json"));
    return json::parse(in, nullptr, false);
  }

  // Matches whole console lines exactly, so labels, padding and spacing in the expected text must
  // agree character for character.
  static bool HasLine(const std::string& line)
  {
    const auto& lines = host::ConsoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The value of an entry of a saved container, or null.
json Entry(const json& container, int id)
{
  // Scans the container's entries in order and returns the value of the first one whose id
  // matches. A missing id gives JSON null, which then fails the equality checks instead of
  // throwing.
  for (const json& entry : container["entries"])
  {
    if (entry["id"] == id)
      return entry["value"];
  }
  return nullptr;
}

TEST_F(ImportEndToEnd, ASampleSceneBecomesARootNullWithItsImportRecord)
{
  vf::SceneDesc scene = vf::MakeSampleScene(vf::SampleSize{});
  scene.headerInfo = "Sample house";
  const std::string file = Path("sample.VARKO");
  ASSERT_TRUE(vf::WriteSceneFile(scene, file));

  ASSERT_EQ(headless::Run(ImportOptions(file)), headless::kExitOk);

  // The plug-in started, listed the file and logged the twelve phase times.
  EXPECT_TRUE(HasLine("File Opened from Plugins Menu"));
  EXPECT_TRUE(HasLine("Binary file version: 2.50"));
  EXPECT_TRUE(HasLine("Filename:  sample.VARKO"));
  // The padding after the label is part of the expected line, and the count must equal the number
  // of elements the fixture wrote.
  EXPECT_TRUE(HasLine("Loader: Element cnt:              " + std::to_string(scene.elements.size())));
  const auto& lines = host::ConsoleLines();
  const auto total = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("Total Run Time:", 0) == 0; });
  ASSERT_NE(total, lines.end());
  // The regex requires exactly three decimals, so a total printed as "1.5 seconds" would not
  // match.
  EXPECT_TRUE(std::regex_match(*total, std::regex("Total Run Time: +[0-9]+\\.[0-9]{3} seconds")));
  // The rule of 37 '=' must come directly after the total line.
  EXPECT_EQ(*(total + 1), RULE_37);
  // The twelve timing lines end with the total, so the first of them, the file load time, sits
  // eleven lines above it: total at index i means load time at i − 11.
  EXPECT_TRUE(std::regex_match(*(total - 11), std::regex("File Load Time: +[0-9]+\\.[0-9]{3} seconds")));
  EXPECT_TRUE(host::ShownBoxes().empty());

  // The tree follows the console on the output.
  const std::string output = Output();
  EXPECT_NE(output.find("File Opened from Plugins Menu\n"), std::string::npos);
  // The tree line names the root after the imported file's stem and lists the tag type that is
  // also checked on the saved record below.
  EXPECT_NE(output.find("Onull \"sample\" tags[1027290]\n"), std::string::npos) << output;

  const json saved = SavedDocument();
  ASSERT_FALSE(saved.is_discarded());
  EXPECT_EQ(saved["name"], "sample");
  // Objects are saved in tree order: the root first, then the grouping nulls and polygon
  // objects the import built below it.
  ASSERT_GE(saved["objects"].size(), 2u);
  const json& root = saved["objects"][0];
  // At least one object of type 5100 must appear anywhere in the saved list, not only directly
  // after the root.
  const auto polygonObjects = std::count_if(saved["objects"].begin(), saved["objects"].end(),
                                            [](const json& object) { return object["type"] == 5100; });
  EXPECT_GT(polygonObjects, 0);
  EXPECT_EQ(root["type"], 5140);
  EXPECT_EQ(root["name"], "sample");
  ASSERT_EQ(root["tags"].size(), 1u);
  const json& record = root["tags"][0];
  EXPECT_EQ(record["type"], 1027290);
  EXPECT_EQ(Entry(record["container"], 30106), "sample.VARKO");
  // The record keeps the file's folder apart from its name, so this must equal the fixture folder
  // where sample.VARKO was written.
  EXPECT_EQ(Entry(record["container"], 30104), folder_.string());
  EXPECT_EQ(Entry(record["container"], 30102), "2.50");
  // This is the header text set on the scene before writing, read back through the record.
  EXPECT_EQ(Entry(record["container"], 30108), "Sample house");
  EXPECT_TRUE(fs::exists(Path("prefs.json"))) << "the preferences are saved at the end";
}

struct BadFileCase
{
  const char* name;
  std::vector<uint8_t> bytes;
  int stringId;
  bool infoListed;  // the reader got as far as the section counts
};

TEST_F(ImportEndToEnd, ABadFileShowsItsMessageLeavesTheDocumentEmptyAndFails)
{
  // A valid sample scene is cut to its first 100 bytes, so the header is incomplete.
  std::vector<uint8_t> truncated = vf::WriteScene(vf::MakeSampleScene(vf::SampleSize{}));
  truncated.resize(100);
  vf::SceneDesc unknown = vf::MakeSampleScene(vf::SampleSize{});
  unknown.version = 30000;
  vf::SceneDesc withoutUvw = vf::MakeSampleScene(vf::SampleSize{});
  withoutUvw.uvws.clear();
  const std::string junk = "this is no scene file";
  // Only the texture-coordinate case reaches the section counts, because its file is otherwise
  // whole. The other three stop while reading the header.
  const std::vector<BadFileCase> cases = {
      {"not a scene file", std::vector<uint8_t>(junk.begin(), junk.end()), 10008, false},
      {"truncated header", truncated, 10012, false},
      {"unknown version", vf::WriteScene(unknown), 10007, false},
      {"polygons without texture coordinates", vf::WriteScene(withoutUvw), 10014, true},
  };
  for (const BadFileCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Reset before each case so the box and console checks concern this run alone.
    host::Reset();
    const std::string file = Path("bad.VARKO");
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    EXPECT_EQ(headless::Run(ImportOptions(file)), headless::kExitFailed);
    // An unknown version is followed by the update check, which fails.
    ASSERT_EQ(host::ShownBoxes().size(), c.stringId == 10007 ? 2u : 1u);
    if (c.stringId == 10007)
    {
      EXPECT_EQ(host::ShownBoxes()[1].text, GeLoadString(21002).ToUtf8());
    }
    EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(c.stringId).ToUtf8());
    // Guards against a vacuous match: two empty strings would make the previous equality pass.
    EXPECT_FALSE(host::ShownBoxes()[0].text.empty());
    EXPECT_EQ(HasLine("Loader: Shader cnt:               4"), c.infoListed);
    // No run printed a zero total, even though the reader stopped early.
    EXPECT_FALSE(HasLine("Total Run Time:         0.000 seconds"));
    EXPECT_EQ(Output().find("Onull \"bad\""), std::string::npos) << "the tree holds the failed import's root";
    EXPECT_FALSE(fs::exists(Path("result.json"))) << "a failed run saved the document";
  }
}

TEST_F(ImportEndToEnd, ArgumentsAndScriptsAreCheckedBeforeAnythingRuns)
{
  const std::string badScript = Path("bad_script.json");
  // The temporary stream closes at the end of the statement, so each script file is complete
  // before any run reads it.
  std::ofstream(badScript) << R"({"boxes": ["maybe"]})";
  const std::string unknownKey = Path("unknown_key.json");
  std::ofstream(unknownKey) << R"({"tickets": []})";
  const std::string unknownDialog = Path("unknown_dialog.json");
  std::ofstream(unknownDialog) << R"({"dialogs": [{"dialog": "nonesuch", "button": "ok"}]})";
  const std::string unknownGadget = Path("unknown_gadget.json");
  std::ofstream(unknownGadget) << R"({"dialogs": [{"dialog": "options", "set": 99999, "value": 1}]})";
  const std::string wrongKind = Path("wrong_kind.json");
  std::ofstream(wrongKind) << R"({"dialogs": [{"dialog": "options", "press": 12405}]})";
  const std::string unusedStep = Path("unused_step.json");
  std::ofstream(unusedStep) << R"({"dialogs": [{"dialog": "options", "button": "ok"}]})";
  const std::string goodScript = Path("script.json");
  std::ofstream(goodScript) << R"({"boxes": ["ok"], "files": [null]})";

  const std::string plugin = VARKO_PLUGIN_DIR "/VARKO_import_r26.so";
  const std::string notALibrary = Path("not_a_library.so");
  // A text file with a library's extension, so loading the plug-in from it fails.
  std::ofstream(notALibrary) << "text";
  struct Case
  {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;  // part of what the host reports on its error stream
  };
  const Case table[] = {
      {{"--bogus"}, headless::kExitBadUsage, "unknown option '--bogus' (see --help)"},
      {{"--import"}, headless::kExitBadUsage, "option '--import' needs a value (see --help)"},
      {{"--script", badScript}, headless::kExitBadUsage, "unknown box answer"},
      {{"--script", unknownKey}, headless::kExitBadUsage, "unknown key \"tickets\""},
      {{"--plugin", Path("missing.so")}, headless::kExitFailed, "cannot read " + Path("missing.so") + ": No such file or directory"},
      {{"--plugin", notALibrary}, headless::kExitFailed, "cannot start the plug-in " + notALibrary + ": " + notALibrary},
      {{"--script", unknownDialog, "--plugin", plugin}, headless::kExitBadUsage, "no dialog \"nonesuch\""},
      {{"--script", unknownGadget, "--plugin", plugin}, headless::kExitBadUsage, "has no gadget 99999"},
      {{"--script", wrongKind, "--plugin", plugin}, headless::kExitBadUsage, "does not fit the kind of gadget 12405"},
      {{"--script", unusedStep, "--plugin", plugin}, headless::kExitBadUsage,
       "script " + unusedStep + ": dialog step 1: options: ok: no dialog took this step\n"},
      {{"--script", goodScript, "--tree", "--plugin", plugin}, headless::kExitOk, ""},
  };
  for (const Case& entry : table)
  {
    SCOPED_TRACE(entry.arguments[0] + " " + entry.message);
    host::Reset();
    // The program name goes first, as argv[0] would hold it. The table's words follow.
    std::vector<std::string> words = {"c4d_headless"};
    words.insert(words.end(), entry.arguments.begin(), entry.arguments.end());
    // The pointers point into the strings of `words`, which must stay alive and unchanged until
    // Run returns.
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Stdout is captured only to keep it off the test log and is then discarded. Stderr is kept
    // and searched for the expected message.
    EXPECT_EQ(headless::Run(int(argv.size()), argv.data()), entry.exitCode);
    ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(entry.message), std::string::npos) << errors;
  }
}
}  // namespace
