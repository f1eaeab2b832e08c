// The preferences file under the limits of every JSON file the host reads: the nesting depth,
// the length of a number's text and repeated keys are checked wherever the value sits, a value
// exactly at a limit loads, saves and reads back to the same bytes; a refused file changes
// nothing and says why; memory running out (on the C++ heap or in the host allocator) is told
// as such and leaves nothing allocated.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "address_sanitizer.h"
#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "unprivileged.h"

namespace fs = std::filesystem;

extern char** environ;

namespace
{
const std::string PREFIX = R"({"format":"c4dhost-preferences","version":1,"worldData":[)";
const std::string DEEPER = "nested deeper than 1000 levels";
const std::string LONGER = "a number longer than 1000 characters";
const std::string REPEATED = "a repeated key";

// `depth` levels, objects and arrays taking turns, around an empty array.
std::string Nested(int depth)
{
  std::string open;
  std::string close;
  for (int level = 1; level < depth; ++level)
  {
    open += level % 2 ? R"({"k":)" : "[";
    close.insert(0, level % 2 ? "}" : "]");
  }
  return open + "[]" + close;
}

// A file whose world container 5 holds one entry of that kind and JSON value.
std::string WithEntry(const std::string& type, const std::string& value)
{
  return PREFIX + R"({"id":5,"container":{"id":0,"entries":[{"id":1,"type":")" + type + R"(","value":)" + value +
         "}]}}]}";
}

// A file without world containers and with one more top-level member.
std::string WithMember(const std::string& member)
{
  return PREFIX + "]," + member + "}";
}

// An object with `count` members named k0, k1, ...; the last one named like the first when
// `repeatFirst`.
std::string WideObject(int count, bool repeatFirst)
{
  std::string text = "{";
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + std::string("\"k") + std::to_string(i == count - 1 && repeatFirst ? 0 : i) + "\":" + std::to_string(i);
  return text + "}";
}

class PreferencesTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
  }

  std::string Path(const std::string& name) const { return temp_ / name; }

  static std::string ReadFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  TempFolder temp_{"varko_prefs"};
};

// Each limit holds at the same value wherever the value sits: under a key the host does not
// know, inside the world containers, in arrays and objects. A refused file leaves the world
// containers as they were.
TEST_F(PreferencesTest, TheLimitsHoldWhereverTheValueSits)
{
  const std::string number1000 = "-0." + std::string(997, '3');
  const std::string number1001 = "-0." + std::string(998, '3');
  const std::string integer1001 = std::string(1001, '9');  // beyond 64 bits: read as a float
  const struct
  {
    const char* name;
    std::string content;
    std::string reason;  // empty: loads
  } cases[] = {
      {"1000 levels under an unknown key", WithMember(R"("window":)" + Nested(999)), ""},
      {"1001 levels under an unknown key", WithMember(R"("window":)" + Nested(1000)), DEEPER},
      {"1001 levels of arrays only", WithMember(R"("window":)" + std::string(1000, '[') + std::string(1000, ']')), DEEPER},
      {"1001 levels inside a container's value", WithEntry("string", Nested(995)), DEEPER},
      {"1001 levels inside the world data", PREFIX + Nested(999) + "]}", DEEPER},
      {"a number of 1000 characters", WithMember(R"("zoom":)" + number1000), ""},
      {"a number of 1001 characters", WithMember(R"("zoom":)" + number1001), LONGER},
      {"a number of 1001 characters in an array", WithMember(R"("zoom":[1,2,)" + number1001 + "]"), LONGER},
      {"an integer of 1001 digits", WithMember(R"("zoom":)" + integer1001), LONGER},
      {"a float entry of 1000 characters", WithEntry("float", number1000), ""},
      {"a float entry of 1001 characters", WithEntry("float", number1001), LONGER},
      {"an int32 entry of 1001 characters", WithEntry("int32", integer1001), LONGER},
      {"a number too long and beyond a double", WithMember(R"("zoom":1)" + std::string(1000, '0')), LONGER},
      {"a number beyond a double", WithMember(R"("zoom":-1e400)"), "a number out of range"},
      {"a repeated top-level key", PREFIX + R"(],"version":1})", REPEATED},
      {"a repeated key in a container entry", WithEntry("int32", R"(1,"id":2)"), REPEATED},
      {"a repeated key in a wide object", WithMember(R"("window":)" + WideObject(40, true)), REPEATED},
      {"a wide object without one", WithMember(R"("window":)" + WideObject(40, false)), ""},
      {"one key in two objects", WithMember(R"("window":[{"k":1},{"k":1}])"), ""},
  };
  BaseContainer kept(1);
  kept.SetString(1, "kept");
  for (const auto& [name, content, reason] : cases)
  {
    SCOPED_TRACE(name);
    host::Reset();
    ASSERT_TRUE(SetWorldPluginData(1027288, kept, false));
    WriteFile(Path("prefs.json"), content);
    std::string refusal;
    EXPECT_EQ(host::LoadPreferences(Path("prefs.json"), refusal), reason.empty());
    EXPECT_EQ(refusal, reason);
    if (reason.empty())
      continue;
    ASSERT_NE(GetWorldPluginData(1027288), nullptr);
    EXPECT_EQ(*GetWorldPluginData(1027288), kept);
    EXPECT_EQ(GetWorldPluginData(5), nullptr);
  }
}

// Values at the limits under keys the host does not know are written back unchanged, inside
// the file's object; the saved file loads again and saves the same bytes.
TEST_F(PreferencesTest, ValuesAtTheLimitsLoadSaveAndReadBackTheSame)
{
  const std::string number = "-0." + std::string(996, '3') + "1";
  BaseContainer preset(3);
  preset.SetFloat(1, 0.1);
  preset.SetString(2, "Caf\xC3\xA9");
  ASSERT_TRUE(SetWorldPluginData(1027288, preset, false));
  ASSERT_TRUE(host::SavePreferences(Path("own.json")));
  std::string content = ReadFile(Path("own.json"));
  content.erase(content.rfind('}'));
  content += R"(,"window":)" + Nested(999) + R"(,"zoom":)" + number + R"(,"name":"\u00e9\n"})";
  WriteFile(Path("prefs.json"), content);

  host::Reset();
  std::string reason;
  ASSERT_TRUE(host::LoadPreferences(Path("prefs.json"), reason)) << reason;
  ASSERT_NE(GetWorldPluginData(1027288), nullptr);
  EXPECT_EQ(*GetWorldPluginData(1027288), preset);
  ASSERT_TRUE(host::SavePreferences(Path("first.json")));
  const std::string first = ReadFile(Path("first.json"));
  EXPECT_EQ(nlohmann::ordered_json::parse(first), nlohmann::ordered_json::parse(content));
  EXPECT_NE(first.find("\n  \"window\": {\n    \"k\": [\n      {\n        \"k\": ["), std::string::npos)
      << "written as a member of the file's object";

  host::Reset();
  ASSERT_TRUE(host::LoadPreferences(Path("first.json"), reason)) << reason;
  ASSERT_TRUE(host::SavePreferences(Path("second.json")));
  EXPECT_EQ(ReadFile(Path("second.json")), first);
}

// Numbers under keys the host does not know are written back with the text they were read
// with, at every depth: integers beyond 64 bits, fractions longer than a double holds, exponents,
// negative zero and trailing zeros. Strings holding such text, escapes among them, are passed
// over as strings. The saved file loads again and saves the same bytes.
TEST_F(PreferencesTest, UnknownKeysKeepTheTextOfTheirNumbers)
{
  const std::string numbers[] = {
      "123456789012345678901234567890", "18446744073709551616", "-9223372036854775809", "0.1000000000000000055511151231257827",
      "1E5", "1e-7", "2.5E+300", "-0", "-0.0", "0.10", "1.0", "12", "-3", "18446744073709551615",
  };
  std::string list;
  for (const std::string& number : numbers)
    list += (list.empty() ? "" : ",") + number;
  const std::string content = PREFIX + "],\r\n" +
                              R"("zoom" :  1E5 , "list":[)" + list + R"(],)" +
                              R"("deep":{"a":[-0,{"b":[0.10,"1E5 \"-0\" \\",{"1e5":1e-7}]}],"e":[],"o":{}},)" +
                              R"("flags":[true,null,false,-0.0]})";
  WriteFile(Path("prefs.json"), content);
  std::string reason;
  ASSERT_TRUE(host::LoadPreferences(Path("prefs.json"), reason)) << reason;
  ASSERT_TRUE(host::SavePreferences(Path("first.json")));
  std::string expectedList;
  for (const std::string& number : numbers)
    expectedList += (expectedList.empty() ? "\n    " : ",\n    ") + number;
  const std::string expected = R"({
  "format": "c4dhost-preferences",
  "version": 1,
  "worldData": [],
  "zoom": 1E5,
  "list": [)" + expectedList + R"(
  ],
  "deep": {
    "a": [
      -0,
      {
        "b": [
          0.10,
          "1E5 \"-0\" \\",
          {
            "1e5": 1e-7
          }
        ]
      }
    ],
    "e": [],
    "o": {}
  },
  "flags": [
    true,
    null,
    false,
    -0.0
  ]
}
)";
  EXPECT_EQ(ReadFile(Path("first.json")), expected);

  host::Reset();
  ASSERT_TRUE(host::LoadPreferences(Path("first.json"), reason)) << reason;
  ASSERT_TRUE(host::SavePreferences(Path("second.json")));
  EXPECT_EQ(ReadFile(Path("second.json")), expected);
}

// The file itself: missing starts with none (and forgets the kept keys of an earlier file);
// one that is no regular file or is too large is refused without being read, a FIFO without
// waiting for a writer.
TEST_F(PreferencesTest, AFileThatCannotBeReadIsRefusedWithTheReason)
{
  WriteFile(Path("prefs.json"), WithMember(R"("window":1)"));
  ASSERT_TRUE(host::LoadPreferences(Path("prefs.json")));
  std::string reason;
  EXPECT_TRUE(host::LoadPreferences(Path("missing.json"), reason));
  ASSERT_TRUE(host::SavePreferences(Path("saved.json")));
  EXPECT_EQ(ReadFile(Path("saved.json")).find("window"), std::string::npos);

  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  {
    std::ofstream large(Path("large.json"));
  }
  fs::resize_file(Path("large.json"), (uintmax_t(256) << 20) + 1);  // sparse: nothing is written
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "Is a FIFO"},
      {"folder", "Is a directory"},
      {"large.json", "larger than 256 MiB"},
      {"prefs.json/inside", "Not a directory"},
  };
  for (const auto& [name, expected] : cases)
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(host::LoadPreferences(Path(name), reason));
    EXPECT_EQ(reason, expected);
  }
}

// ---- Another process using the same file ----

const std::string CHANGED_SINCE_READ =
    "the file changed since this run read it; this run's changes to the preferences were not written";

// What another process does to the preferences file between this process's load and its save.
enum class Meanwhile
{
  Nothing,
  Rewrites,
  RewritesToTheSameSize,
  Removes,
  Makes,
  WritesWhatThisSaveWrites,
};

ino_t InodeOf(const std::string& path)
{
  struct stat status = {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A save to the file last loaded: when the preferences are what the load read, nothing is
// written, whatever another process did to the file meanwhile; when they changed, the file is
// replaced only while it holds what the load read, and one rewritten (also to other bytes of the
// same size), removed or made meanwhile stays as the other process left it, the save refused with
// a reason that names what it did not write; a file that holds by then just what the save would
// write has lost nothing: the save succeeds without writing. A symbolic link stays a link: the
// file it names is compared and replaced.
TEST_F(PreferencesTest, ASaveNeverReplacesAFileChangedSinceTheLoad)
{
  BaseContainer kept;
  kept.SetInt32(1, 1);
  ASSERT_TRUE(SetWorldPluginData(5, kept, false));
  ASSERT_TRUE(host::SavePreferences(Path("layout.json")));
  host::Reset();
  const std::string original = ReadFile(Path("layout.json"));  // as the host writes it
  fs::remove(Path("layout.json"));
  const std::string other = original + "\n";
  std::string sameSize = original;
  sameSize.back() = ' ';
  BaseContainer added;
  added.SetInt32(2, 2);

  const struct
  {
    const char* name;
    bool existed;
    bool changedHere;
    Meanwhile meanwhile;
    bool throughLink;
    bool saved;
  } cases[] = {
      {"unchanged, the file left alone", true, false, Meanwhile::Nothing, false, true},
      {"unchanged, the file rewritten meanwhile", true, false, Meanwhile::Rewrites, false, true},
      {"unchanged, the file removed meanwhile", true, false, Meanwhile::Removes, false, true},
      {"unchanged through a link, the file rewritten meanwhile", true, false, Meanwhile::Rewrites, true, true},
      {"changed, the file left alone", true, true, Meanwhile::Nothing, false, true},
      {"changed through a link, the file left alone", true, true, Meanwhile::Nothing, true, true},
      {"a missing file, still missing", false, false, Meanwhile::Nothing, false, true},
      {"changed, the file rewritten meanwhile", true, true, Meanwhile::Rewrites, false, false},
      {"changed, the file rewritten to the same size", true, true, Meanwhile::RewritesToTheSameSize, false, false},
      {"changed through a link, the file rewritten meanwhile", true, true, Meanwhile::Rewrites, true, false},
      {"changed, the file removed meanwhile", true, true, Meanwhile::Removes, false, false},
      {"a missing file that this run does not change, made meanwhile", false, false, Meanwhile::Makes, false, true},
      {"a missing file, made meanwhile", false, true, Meanwhile::Makes, false, false},
      {"changed, the file rewritten meanwhile to what this save writes", true, true,
       Meanwhile::WritesWhatThisSaveWrites, false, true},
      {"a missing file, made meanwhile with what this save writes", false, true, Meanwhile::WritesWhatThisSaveWrites,
       false, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    const fs::path folder = temp_.Path() / "case";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string real = (folder / "prefs.json").string();
    const std::string path = c.throughLink ? (folder / "link.json").string() : real;
    if (c.throughLink)
      fs::create_symlink("prefs.json", path);
    if (c.existed)
      WriteFile(real, original);
    const ino_t inodeRead = InodeOf(real);

    std::string reason;
    ASSERT_TRUE(host::LoadPreferences(path, reason)) << reason;
    if (c.changedHere)
    {
      ASSERT_TRUE(SetWorldPluginData(9, added, false));
    }
    std::string expected = c.existed ? original : std::string();
    switch (c.meanwhile)
    {
      case Meanwhile::Nothing: break;
      case Meanwhile::Rewrites: expected = other; break;
      case Meanwhile::RewritesToTheSameSize: expected = sameSize; break;
      case Meanwhile::Removes: expected.clear(); break;
      case Meanwhile::Makes: expected = other; break;
      case Meanwhile::WritesWhatThisSaveWrites:
        // What this save writes, as a save elsewhere writes it.
        ASSERT_TRUE(host::SavePreferences(Path("elsewhere.json")));
        expected = ReadFile(Path("elsewhere.json"));
        break;
    }
    if (c.meanwhile == Meanwhile::Removes)
      fs::remove(real);
    else if (c.meanwhile != Meanwhile::Nothing)
      WriteFile(real, expected);

    const Bool saved = host::SavePreferences(path, reason);
    EXPECT_EQ(saved, c.saved) << reason;
    EXPECT_EQ(reason, c.saved ? "" : CHANGED_SINCE_READ + (c.changedHere ? ": setting 2 of plug-in 9" : ""));
    const bool written = c.saved && (c.changedHere || !c.existed) && c.meanwhile == Meanwhile::Nothing;
    if (written)
    {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
      EXPECT_EQ(ReadFile(real).find("\"id\": 9") != std::string::npos, c.changedHere) << ReadFile(real);
    }
    else if (expected.empty())
    {
      EXPECT_FALSE(fs::exists(real));
    }
    else
    {
      EXPECT_EQ(ReadFile(real), expected);
    }
    if (!written && c.meanwhile == Meanwhile::Nothing)
    {
      EXPECT_EQ(InodeOf(real), inodeRead) << "the file was replaced by the same bytes";
    }
    if (c.throughLink)
    {
      EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced";
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
      EXPECT_TRUE(entry.path() == real || entry.path() == path || entry.path() == real + ".lock")
          << "left beside it: " << entry.path();
    }
  }
}

// Runs the body as a user without root when the tests run as root (see unprivileged.h), else
// as it is; answers the body's answer.
int AsUserWithoutRoot(const std::function<int()>& body)
{
  return ::geteuid() == 0 ? RunUnprivileged(body) : body();
}

// A preset of the import's world container as the options dialog stores it: its name first.
BaseContainer Preset(const std::string& name, Int32 option)
{
  BaseContainer preset;
  preset.SetString(11401, String(name));
  preset.SetInt32(12409, option);
  return preset;
}

// A refused save names what this run changed that the file another process left lacks: its
// presets by their names (the user's own, from id 1010, before the ones the import keeps by
// itself), a removed one as removed, the update check's server, any other setting by entry
// and plug-in; after six names "and N more". What the file holds as this run would write it is
// not lost: a run whose every change is there, the preset list's counters aside, is not refused.
TEST_F(PreferencesTest, ARefusedSaveNamesWhatTheFileLacks)
{
  const std::string path = Path("prefs.json");
  const auto world = [](const std::vector<std::pair<Int32, BaseContainer>>& presets, Int32 count) {
    BaseContainer container;
    container.SetInt32(1006, count);
    for (const auto& [id, preset] : presets)
      container.SetContainer(id, preset);
    return container;
  };
  const BaseContainer read = world({{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}}, 2);
  const struct
  {
    const char* name;
    std::vector<std::pair<Int32, BaseContainer>> mine;  // the presets this run leaves
    std::vector<std::pair<Int32, BaseContainer>> other;  // the presets the other process wrote
    const char* server;                                  // this run's update server, if any
    const char* named;                                   // empty: saved without writing
  } cases[] = {
      {"a preset added, the other process added another",
       {{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}, {1011, Preset("Mine", 2)}},
       {{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}, {1011, Preset("Theirs", 2)}},
       nullptr,
       "preset \"Mine\""},
      {"user presets before the import's own, the server cut off; a removal the file holds too",
       {{1002, Preset("Last used options", 3)},
        {1003, Preset("Default options", 3)},
        {1011, Preset("A", 2)},
        {1012, Preset("B", 2)},
        {1013, Preset("C", 2)},
        {1014, Preset("D", 2)}},
       {},
       "https://updates.example",
       "preset \"A\", preset \"B\", preset \"C\", preset \"D\", preset \"Last used options\", "
       "preset \"Default options\" and 1 more"},
      {"a removed preset and the server",
       {{1003, Preset("Default options", 2)}},
       {{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}, {1011, Preset("Theirs", 2)}},
       "https://updates.example",
       "preset \"Gone\" (removed), the update check's server"},
      {"every change already in the file, the counters aside",
       {{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}, {1011, Preset("Same", 2)}},
       {{1003, Preset("Default options", 2)}, {1010, Preset("Gone", 2)}, {1011, Preset("Same", 2)}},
       nullptr,
       ""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    fs::remove(path);
    ASSERT_TRUE(SetWorldPluginData(1027288, read, false));
    ASSERT_TRUE(host::SavePreferences(path));
    host::Reset();
    std::string reason;
    ASSERT_TRUE(host::LoadPreferences(path, reason)) << reason;
    // The other process: its file, with counters of its own.
    ASSERT_TRUE(SetWorldPluginData(1027288, world(c.other, 7), false));
    ASSERT_TRUE(host::SavePreferences(Path("other.json")));
    const std::string otherFile = ReadFile(Path("other.json"));
    fs::rename(Path("other.json"), path);
    // This run.
    ASSERT_TRUE(SetWorldPluginData(1027288, world(c.mine, 3), false));
    if (c.server)
    {
      BaseContainer updater;
      updater.SetString(1000, String(c.server));
      ASSERT_TRUE(SetWorldPluginData(1028635, updater, false));
    }
    const Bool saved = host::SavePreferences(path, reason);
    EXPECT_EQ(saved, std::string(c.named).empty()) << reason;
    EXPECT_EQ(reason, std::string(c.named).empty() ? std::string()
                                                   : CHANGED_SINCE_READ + ": " + c.named);
    EXPECT_EQ(ReadFile(path), otherFile) << "the other process's file was written over";
  }
}

// The lock held by the preferences' process while it holds the lock file "NAME.lock" beside them.
bool LockFileIsHeld(const fs::path& lockFile)
{
  const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC);
  const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  const bool held = fd >= 0 && !taken && errno == EWOULDBLOCK;
  if (fd >= 0)
    ::close(fd);
  return held;
}

// From the check of the file to the rename over it, the save holds an exclusive lock on the
// lock file beside the preferences, which every process saving them takes for its check: of two
// processes ending at once, the second checks the file only once the first has replaced it. Also
// for a file that does not exist yet, for a user without root and in a folder that user may
// write and search but not read; the lock goes with the save and the lock file stays.
TEST_F(PreferencesTest, ThePreferencesAreLockedFromTheCheckToTheRename)
{
  fs::permissions(temp_.Path(), fs::perms(0755));
  enum Outcome
  {
    Held = 0,
    NotSaved = 1,
    GuardNotAsked = 2,
    NotHeld = 3,
    NotReleased = 4,
  };
  for (const fs::perms folderMode : {fs::perms(0755), fs::perms(0333)})
  {
    for (const bool existed : {true, false})
    {
      for (const bool withoutRoot : {false, true})
      {
        SCOPED_TRACE(std::string(existed ? "an existing file" : "a new file") + (withoutRoot ? ", without root" : "") +
                     (folderMode == fs::perms(0333) ? ", in a folder that may not be read" : ""));
        host::Reset();
        const fs::path folder = temp_.Path() / "locked";
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (withoutRoot && ::geteuid() == 0)
        {
          ASSERT_EQ(::chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        }
        const std::string path = (folder / "prefs.json").string();
        const fs::path lockFile = folder / "prefs.json.lock";
        const auto body = [&]() -> int {
          if (existed && !host::SavePreferences(path))
            return NotSaved;
          ::chmod(folder.c_str(), mode_t(folderMode));
          host::Reset();
          if (!host::LoadPreferences(path))
            return NotSaved;
          BaseContainer added;
          added.SetInt32(2, 2);
          SetWorldPluginData(9, added, false);
          int probe = GuardNotAsked;
          host::SetReplaceGuard([&](const fs::path&, const fs::path&) {
            probe = LockFileIsHeld(lockFile) ? Held : NotHeld;
            return std::string();
          });
          if (!host::SavePreferences(path))
            return NotSaved;
          host::SetReplaceGuard(nullptr);
          const bool released = fs::exists(lockFile) && !LockFileIsHeld(lockFile);
          ::chmod(folder.c_str(), 0755);
          return probe != Held ? probe : released ? Held : NotReleased;
        };
        EXPECT_EQ(withoutRoot ? AsUserWithoutRoot(body) : body(), Held)
            << "1: not saved, 2: the guard was not asked, 3: the lock was not held, 4: the lock stayed";
      }
    }
  }
}

// ---- Out of memory ----

// Presets with gradients whose alpha gradient the host allocator holds.
BaseContainer PresetsWithGradients(Int32 count)
{
  BaseContainer world(7);
  for (Int32 id = 0; id < count; ++id)
  {
    BaseContainer preset(id);
    preset.SetString(1, String("Preset " + std::to_string(id)));
    Gradient gradient;
    GradientKnot knot;
    knot.pos = 0.5;
    gradient.InsertKnot(knot);
    Gradient* alpha = gradient.AllocAlphaGradient();
    if (alpha)
    {
      alpha->InsertKnot(knot);
      alpha->AllocAlphaGradient();
    }
    preset.SetData(2, GeData(gradient));
    world.SetContainer(100 + id, preset);
  }
  return world;
}

// Every allocation of the host allocator fails in turn, from there on or only that one: the
// load either reads everything or is refused with "not enough memory", keeps the containers it
// had and leaves no host block behind.
TEST_F(PreferencesTest, HostAllocationsFailingAreToldAsNotEnoughMemory)
{
  const BaseContainer presets = PresetsWithGradients(3);
  ASSERT_TRUE(SetWorldPluginData(1027288, presets, false));
  ASSERT_TRUE(host::SavePreferences(Path("prefs.json")));
  BaseContainer kept(1);
  kept.SetString(1, "kept");
  for (const bool once : {false, true})
  {
    int refused = 0;
    for (Int64 successes = 0;; ++successes)
    {
      SCOPED_TRACE((once ? "only allocation " : "allocations from ") + std::to_string(successes + 1));
      ASSERT_LT(successes, 10000);
      host::Reset();
      ASSERT_TRUE(SetWorldPluginData(1027288, kept, false));
      const Int64 liveBefore = host::LiveAllocations();
      const Int64 requestsBefore = host::AllocationRequests();
      once ? host::FailOneAllocationAfter(successes) : host::FailAllocationsAfter(successes);
      std::string reason;
      const Bool loaded = host::LoadPreferences(Path("prefs.json"), reason);
      host::ClearAllocationFailure();
      const BaseContainer* world = GetWorldPluginData(1027288);
      ASSERT_NE(world, nullptr);
      if (loaded)
      {
        EXPECT_EQ(*world, presets);
        EXPECT_LE(host::AllocationRequests() - requestsBefore, successes) << "an allocation failed unnoticed";
        break;
      }
      ++refused;
      EXPECT_EQ(reason, "not enough memory");
      EXPECT_EQ(*world, kept);
      EXPECT_EQ(host::LiveAllocations(), liveBefore);
    }
    EXPECT_GT(refused, 0) << "the preferences took nothing from the host allocator";
  }
}

// Bytes of address space the process holds.
// Set in the environment of a process that runs one test again on its own.
constexpr const char* kNewProcessVariable = "VARKO_TEST_NEW_PROCESS";

rlim_t AddressSpaceBytes()
{
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * rlim_t(::sysconf(_SC_PAGESIZE));
}

enum LimitedLoad : int
{
  kLoaded = 0,
  kOutOfMemory = 1,
  kWrong = 2,
};

// Loads the file in a child process that may take `extra` bytes of address space beyond what
// it holds: allocations past that fail, as when memory runs out. The child checks the outcome
// after lifting the limit again.
int LoadWithAddressSpaceLimit(const std::string& path, const BaseContainer& expected, rlim_t extra)
{
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    host::Reset();
    BaseContainer kept(1);
    kept.SetString(1, "kept");
    SetWorldPluginData(1027288, kept, false);
    const Int64 liveBefore = host::LiveAllocations();
    std::string reason;
    ::malloc_trim(0);
    const rlimit limited{AddressSpaceBytes() + extra, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limited);
    const Bool loaded = host::LoadPreferences(path, reason);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &unlimited);
    const BaseContainer* world = GetWorldPluginData(1027288);
    if (loaded)
      std::_Exit(world && *world == expected ? kLoaded : kWrong);
    const bool unchanged = world && *world == kept && host::LiveAllocations() == liveBefore;
    std::_Exit(reason == "not enough memory" && unchanged ? kOutOfMemory : kWrong);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs the current test again in a new process of this program, where no earlier test has
// left a freed heap, and answers its exit code (-1 when it did not end by itself).
int RunCurrentTestInANewProcess()
{
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string program = "/proc/self/exe";
  char* arguments[] = {program.data(), filter.data(), nullptr};
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry)
    environment.push_back(*entry);
  std::string marker = std::string(kNewProcessVariable) + "=1";
  environment.push_back(marker.data());
  environment.push_back(nullptr);
  std::fflush(nullptr);
  pid_t child = 0;
  int status = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0 ||
      ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A few MB of presets read under address-space limits from none beyond the process's own to
// enough, in steps of 64 KiB: each load either reads everything or says that memory ran out,
// keeps the containers it had and leaves no host block; none ends by a signal.
TEST_F(PreferencesTest, RunningOutOfAddressSpaceIsToldAsNotEnoughMemory)
{
#ifdef VARKO_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  // The heap that earlier tests of this process freed would hold the file without asking for
  // address space, which no limit could then refuse.
  if (!std::getenv(kNewProcessVariable))
  {
    ASSERT_EQ(RunCurrentTestInANewProcess(), 0);
    return;
  }
  BaseContainer presets(7);
  for (Int32 id = 0; id < 1000; ++id)
  {
    BaseContainer preset(id);
    preset.SetString(1, String("Preset " + std::to_string(id)));
    for (Int32 entry = 10; entry < 40; ++entry)
      preset.SetFloat(entry, 1.0 / Float(entry + id));
    presets.SetContainer(100 + id, preset);
  }
  ASSERT_TRUE(SetWorldPluginData(1027288, presets, false));
  ASSERT_TRUE(host::SavePreferences(Path("prefs.json")));
  ASSERT_GT(fs::file_size(Path("prefs.json")), uintmax_t(2) << 20);

  int refused = 0;
  int loaded = 0;
  for (rlim_t extra = 0; extra < (rlim_t(512) << 20) && loaded < 3; extra += rlim_t(64) << 10)
  {
    SCOPED_TRACE(std::to_string(extra >> 10) + " KiB beyond the process's address space");
    const int outcome = LoadWithAddressSpaceLimit(Path("prefs.json"), presets, extra);
    ASSERT_TRUE(outcome == kLoaded || outcome == kOutOfMemory) << outcome;
    refused += outcome == kOutOfMemory ? 1 : 0;
    loaded += outcome == kLoaded ? 1 : 0;
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(loaded, 3);
}
}  // namespace
